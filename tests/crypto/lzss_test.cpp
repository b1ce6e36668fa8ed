#include "crypto/lzss.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "crypto/lzss_size.h"

namespace tarnel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------------------------------------
// Independent reference: the algorithm as written, with byte loops and no shortcuts. Any
// change in the real compressor's choices shows up as a different stream.

class ReferenceCompressor {
  public:
    // s is the ring position to be overwritten next and r the start of the look-ahead; s stays 18
    // ahead of r modulo 4096 (4078 + 18 = 4096, which is 0). Each round writes one literal or
    // match for the string at r, then moves both forward by the bytes covered. Everything is reset
    // first, so one object can serve many inputs.
    Bytes Run(const Bytes& input) {
        in_ = &input;
        at_ = 0;
        out_.clear();
        std::fill(std::begin(text_), std::end(text_), 0);
        for (int i = 0; i <= kN; ++i) {
            lson_[i] = rson_[i] = 0;
            dad_[i] = kNil;
        }
        for (int i = kN + 1; i <= kN + 256; ++i) {
            rson_[i] = kNil;
        }
        int s = 0;
        int r = kN - kF;
        int len = 0;
        int c = 0;
        for (; len < kF && (c = Get()) >= 0; ++len) {
            text_[r + len] = static_cast<std::uint8_t>(c);
        }
        if (len == 0) {
            return out_;
        }
        // These 18 strings begin in the zero fill before the look-ahead and make it available for
        // matches from the first byte. r itself goes in last, because Insert leaves the match for
        // the latest string in matchPosition_ and matchLength_.
        for (int i = 1; i <= kF; ++i) {
            Insert(r - i);
        }
        Insert(r);
        // One flag byte plus eight items of at most two bytes make 17. A set flag bit means a
        // literal, a clear one a match, lowest bit first.
        std::uint8_t group[17] = {0};
        int groupLength = 1;
        unsigned mask = 1;
        do {
            // Near the end of the input the bytes beyond len are leftovers, and a match must not
            // count them.
            if (matchLength_ > len) {
                matchLength_ = len;
            }
            // A match takes two bytes, so one of length 2 or less gains nothing over literals.
            // Lengths 3 to 18 are stored as 0 to 15, which fits four bits.
            if (matchLength_ <= 2) {
                matchLength_ = 1;
                group[0] = static_cast<std::uint8_t>(group[0] | mask);
                group[groupLength++] = text_[r];
            } else {
                // The 12-bit position is split: its low 8 bits go first, its high 4 bits into the
                // upper half of the second byte. Position 4078 (0xFEE) with length 3 gives 0xEE,
                // 0xF0.
                group[groupLength++] = static_cast<std::uint8_t>(matchPosition_ & 0xFF);
                group[groupLength++] =
                    static_cast<std::uint8_t>(((matchPosition_ >> 8) << 4) + (matchLength_ - 3));
            }
            mask <<= 1;
            if (mask == 256) {
                out_.insert(out_.end(), group, group + groupLength);
                group[0] = 0;
                groupLength = 1;
                mask = 1;
            }
            // Saved because each Insert below overwrites matchLength_ with the result for the next
            // string.
            const int last = matchLength_;
            int i = 0;
            for (; i < last && (c = Get()) >= 0; ++i) {
                // The old string at s must leave its tree before its first byte changes, or the
                // tree would no longer be in order.
                Delete(s);
                text_[s] = static_cast<std::uint8_t>(c);
                // The first 17 bytes are mirrored behind the ring, so a comparison starting at
                // 4095 can read on to index 4112 without wrapping.
                if (s < kF - 1) {
                    text_[s + kN] = static_cast<std::uint8_t>(c);
                }
                s = (s + 1) % kN;
                r = (r + 1) % kN;
                Insert(r);
            }
            // Once input runs out, the window still moves on while the look-ahead shrinks. Because
            // the match was cut to len, len reaches 0 no earlier than the last step, and then
            // there is no string left to insert.
            for (; i < last; ++i) {
                Delete(s);
                s = (s + 1) % kN;
                r = (r + 1) % kN;
                --len;
                if (len != 0) {
                    Insert(r);
                }
            }
        } while (len > 0);
        // A full group has already been written and leaves groupLength at 1, so no lone flag byte
        // follows it.
        if (groupLength > 1) {
            out_.insert(out_.end(), group, group + groupLength);
        }
        return out_;
    }

  private:
    static constexpr int kN = 4096;
    static constexpr int kF = 18;
    static constexpr int kNil = 4096;

    int Get() { return at_ < in_->size() ? (*in_)[at_++] : -1; }

    bool IsSlot(int node) const { return node > kN; }

    // Walks down the tree for the first byte of the string at r, hangs r in at the first free link
    // and records the longest match met on the way. Only a strictly longer match replaces the
    // current one, so among equal lengths the node nearest the root wins. The tree's shape
    // therefore affects the stream, and the splay limit is part of the expected result.
    void Insert(int r) {
        int cmp = 1;
        int p = kN + 1 + text_[r];
        int depth = 0;
        lson_[r] = rson_[r] = kNil;
        matchLength_ = 0;
        for (;;) {
            ++depth;
            if (cmp >= 0) {
                if (rson_[p] == kNil) {
                    rson_[p] = r;
                    dad_[r] = p;
                    break;
                }
                p = rson_[p];
            } else {
                if (lson_[p] == kNil) {
                    lson_[p] = r;
                    dad_[r] = p;
                    break;
                }
                p = lson_[p];
            }
            // All strings in this tree share their first byte, so comparing starts at the second
            // and the length is at least 1.
            int i = 1;
            cmp = 0;
            while (i < kF) {
                cmp = static_cast<int>(text_[r + i]) - static_cast<int>(text_[p + i]);
                if (cmp != 0) {
                    break;
                }
                ++i;
            }
            if (i > matchLength_) {
                matchPosition_ = p;
                matchLength_ = i;
                // With all 18 bytes equal, r takes over p's place and links, and p leaves the
                // tree. This keeps equal strings from piling up and prefers the newer position. A
                // missing child makes the dad_ writes land in entry kNil, which belongs to no ring
                // position.
                if (i == kF) {
                    dad_[r] = dad_[p];
                    lson_[r] = lson_[p];
                    rson_[r] = rson_[p];
                    dad_[lson_[p]] = r;
                    dad_[rson_[p]] = r;
                    ReplaceChild(dad_[p], p, r);
                    dad_[p] = kNil;
                    break;
                }
            }
        }
        // depth is the distance of r from its slot: a tree's root has 1. From 30 on, r is moved to
        // the root.
        if (depth >= 30) {
            Splay(r);
        }
    }

    void ReplaceChild(int parent, int old, int now) {
        // A slot has only a right child, and lson_ has no entry for it, so it must be told apart
        // before the left side is chosen.
        if (IsSlot(parent) || rson_[parent] == old) {
            rson_[parent] = now;
        } else {
            lson_[parent] = now;
        }
    }

    // Textbook rotations at the parent y of x.
    void RotateRight(int x) {  // x is the left child of y
        // x's right subtree lies between x and y in order, so it becomes y's left subtree. The
        // parent top is linked last, to x in place of y.
        const int y = dad_[x];
        const int top = dad_[y];
        lson_[y] = rson_[x];
        if (rson_[x] != kNil) {
            dad_[rson_[x]] = y;
        }
        rson_[x] = y;
        dad_[y] = x;
        dad_[x] = top;
        ReplaceChild(top, y, x);
    }

    void RotateLeft(int x) {  // x is the right child of y
        const int y = dad_[x];
        const int top = dad_[y];
        rson_[y] = lson_[x];
        if (lson_[x] != kNil) {
            dad_[lson_[x]] = y;
        }
        lson_[x] = y;
        dad_[y] = x;
        dad_[x] = top;
        ReplaceChild(top, y, x);
    }

    void RotateUp(int x) {
        if (lson_[dad_[x]] == x) {
            RotateRight(x);
        } else {
            RotateLeft(x);
        }
    }

    // Lifts x until its parent is a slot. If x and its parent are children on the same side, the
    // parent is rotated first, which is what shortens a long chain; otherwise x is rotated twice.
    // With no grandparent node, one rotation is enough.
    void Splay(int x) {
        while (!IsSlot(dad_[x])) {
            const int p = dad_[x];
            const int g = dad_[p];
            if (IsSlot(g)) {
                RotateUp(x);
            } else if ((lson_[g] == p && lson_[p] == x) || (rson_[g] == p && rson_[p] == x)) {
                RotateUp(p);
                RotateUp(x);
            } else {
                RotateUp(x);
                RotateUp(x);
            }
        }
    }

    // Takes p out and puts q in its place: the only child, or for two children the largest node of
    // the left subtree. A position that is not in a tree has dad_ set to kNil and is left alone,
    // as happens before the ring has filled. For a leaf, q is kNil, so the parent's link simply
    // becomes empty.
    void Delete(int p) {
        if (dad_[p] == kNil) {
            return;
        }
        int q;
        if (rson_[p] == kNil) {
            q = lson_[p];
        } else if (lson_[p] == kNil) {
            q = rson_[p];
        } else {
            q = lson_[p];
            if (rson_[q] != kNil) {
                while (rson_[q] != kNil) {
                    q = rson_[q];
                }
                // q has no right child here, so its left child can take its old place before q
                // adopts p's left subtree.
                rson_[dad_[q]] = lson_[q];
                dad_[lson_[q]] = dad_[q];
                lson_[q] = lson_[p];
                dad_[lson_[p]] = q;
            }
            rson_[q] = rson_[p];
            dad_[rson_[p]] = q;
        }
        dad_[q] = dad_[p];
        ReplaceChild(dad_[p], p, q);
        dad_[p] = kNil;
    }

    int lson_[kN + 1];
    // The 256 extra entries, from 4097 on, are the slots: one tree per first byte, with its root
    // as right child.
    int rson_[kN + 257];
    int dad_[kN + 1];
    std::uint8_t text_[kN + kF - 1];
    int matchPosition_ = 0;
    int matchLength_ = 0;
    // Borrowed from the caller of Run and used only while it executes.
    const Bytes* in_ = nullptr;
    std::size_t at_ = 0;
    Bytes out_;
};

// The decoding rule as written, with the ring's first content as a parameter.
Bytes ReferenceDecode(const Bytes& stream, std::uint8_t ringFill) {
    std::uint8_t ring[4096];
    std::memset(ring, ringFill, sizeof ring);
    unsigned r = 4078;
    unsigned flags = 0;
    std::size_t at = 0;
    Bytes out;
    for (;;) {
        // The ones in the high byte count the items: after each of seven shifts bit 8 is still 1,
        // and after the eighth it is 0, which calls for a new flag byte.
        flags >>= 1;
        if ((flags & 0x100u) == 0) {
            if (at >= stream.size()) {
                break;
            }
            flags = stream[at++] | 0xFF00u;
        }
        if (flags & 1u) {
            if (at >= stream.size()) {
                break;
            }
            out.push_back(stream[at]);
            ring[r] = stream[at++];
            r = (r + 1) % 4096;
        } else {
            // A match with only one of its two bytes present is dropped, so a cut stream ends at
            // the last complete item.
            if (at + 1 >= stream.size()) {
                break;
            }
            const unsigned i = stream[at++];
            const unsigned j = stream[at++];
            const unsigned position = i + 16 * (j & 0xF0u);
            const unsigned length = (j & 0x0Fu) + 3;
            // Copying goes byte by byte through the ring, so a match may read bytes it has just
            // written. At distance 1 it repeats a single byte.
            for (unsigned k = 0; k < length; ++k) {
                const std::uint8_t b = ring[(position + k) % 4096];
                out.push_back(b);
                ring[r] = b;
                r = (r + 1) % 4096;
            }
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Driving the codec through its callbacks.

// Refill piece sizes, used in turn; every run also checks that the codec passes full blocks.
const std::vector<std::size_t> kWhole = {8192};
// The pieces mix single bytes with sizes at and just below a block, so refills fall at changing
// places within items and the look-ahead.
const std::vector<std::size_t> kIrregular = {1, 7, 8192, 300, 4095, 13, 8191, 2};
const std::vector<std::size_t> kByteByByte = {1};

// State of one run. The input and the piece list are borrowed and must outlive it. The stop
// numbers of -1 never match, since both counters are raised before they are compared.
struct Feed {
    const Bytes* in = nullptr;
    std::size_t at = 0;
    const std::vector<std::size_t>* pieces = &kWhole;
    std::size_t nextPiece = 0;
    int refills = 0;
    int flushes = 0;
    int stopAtRefill = -1;  // refill number (from 1) that answers "stop"
    int stopAtFlush = -1;   // flush number (from 1) that answers "stop"
    bool shortFlushDuringRun = false;
    std::function<void()> onRefill;
    Bytes out;
};

int FeedRefill(void* context, std::uint8_t* buffer) {
    auto& feed = *static_cast<Feed*>(context);
    if (++feed.refills == feed.stopAtRefill) {
        return -1;
    }
    if (feed.onRefill) {
        feed.onRefill();
    }
    const std::size_t piece = (*feed.pieces)[feed.nextPiece++ % feed.pieces->size()];
    // The last piece is cut to what is left; after that n is 0, which tells the codec that the
    // input has ended. Pieces must not exceed the fixture's input_ buffer.
    const std::size_t n = std::min(piece, feed.in->size() - feed.at);
    if (n > 0) {
        std::memcpy(buffer, feed.in->data() + feed.at, n);
    }
    feed.at += n;
    return static_cast<int>(n);
}

bool FeedFlush(void* context, const std::uint8_t* data, std::size_t count) {
    auto& feed = *static_cast<Feed*>(context);
    // A refused flush is counted, but its data is not added to out. CallbacksStopTheRun relies on
    // this.
    if (++feed.flushes == feed.stopAtFlush) {
        return false;
    }
    if (count != kLzssBlockSize) {
        feed.shortFlushDuringRun = true;
    }
    feed.out.insert(feed.out.end(), data, data + count);
    return true;
}

class LzssTest : public ::testing::Test {
  protected:
    // One codec for every run of a test: each run must start afresh.
    std::unique_ptr<LzssCodec> codec_ = std::make_unique<LzssCodec>();
    std::uint8_t input_[kLzssBlockSize] = {};

    // The result keeps a pointer to feed, so the Feed has to live until LzssFinish is done.
    LzssStreams Streams(Feed& feed) { return LzssStreams{FeedRefill, FeedFlush, &feed, input_}; }

    using Run = LzssResult (*)(LzssCodec&, const LzssStreams&);

    Bytes RunToEnd(Run run, const Bytes& in, const std::vector<std::size_t>& pieces,
                   std::function<void()> onRefill = {}) {
        Feed feed;
        feed.in = &in;
        feed.pieces = &pieces;
        feed.onRefill = std::move(onRefill);
        const LzssStreams streams = Streams(feed);
        EXPECT_EQ(run(*codec_, streams), LzssResult::kDone);
        // Must be checked before LzssFinish, which may pass on a short block.
        EXPECT_FALSE(feed.shortFlushDuringRun);
        EXPECT_TRUE(LzssFinish(*codec_, streams));
        // What remains after taking off the earlier full blocks is the final flush, and it must be
        // shorter than a block. The check also demands that this flush happens for empty output:
        // with 0 flushes the unsigned arithmetic yields exactly kLzssBlockSize, which fails.
        EXPECT_LT(feed.out.size() - static_cast<std::size_t>(feed.flushes - 1) * kLzssBlockSize,
                  kLzssBlockSize);
        return feed.out;
    }

    Bytes Compress(const Bytes& in, const std::vector<std::size_t>& pieces = kWhole) {
        return RunToEnd(LzssCompress, in, pieces);
    }
    Bytes Decompress(const Bytes& in, const std::vector<std::size_t>& pieces = kWhole) {
        return RunToEnd(LzssDecompress, in, pieces);
    }
};

// ---------------------------------------------------------------------------------------------
// Inputs.

Bytes RandomBytes(std::size_t size, std::uint32_t seed, int alphabet = 256) {
    // Seeds make the bytes repeatable, though std::uniform_int_distribution may differ between
    // standard libraries. That does no harm, as expected streams are computed from the same input
    // and not stored.
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> byte(0, alphabet - 1);
    Bytes out(size);
    for (auto& b : out) {
        b = static_cast<std::uint8_t>(byte(gen));
    }
    return out;
}

Bytes Text(std::size_t size) {
    static const char* const kWords[] = {
        "the ",   "archive ", "password ", "is ",     "never ",    "kept ", "and ",
        "every ", "entry ",   "holds ",    "its ",    "own ",      "IV; ",  "blocks ",
        "of ",    "8192 ",    "bytes ",    "are ",    "padded.\n", "Wipe ", "overwrites ",
        "free ",  "space ",   "slack ",    "files, ", "then ",
    };
    std::mt19937 gen(7);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
    Bytes out;
    while (out.size() < size) {
        for (const char* w = kWords[pick(gen)]; *w != 0; ++w) {
            out.push_back(static_cast<std::uint8_t>(*w));
        }
    }
    out.resize(size);
    return out;
}

// Repeats of earlier pieces at random distances and lengths, so that many equally long matches
// compete, with a few literals between them.
Bytes Phrases(std::size_t size, std::uint32_t seed) {
    std::mt19937 gen(seed);
    Bytes out = RandomBytes(64, seed, 4);
    while (out.size() < size) {
        // Distances reach 5000, beyond the 4096-byte ring, so some repeats are out of the
        // compressor's reach. When length exceeds back, the copy runs into its own output and
        // makes a short cycle.
        const std::size_t back = std::uniform_int_distribution<std::size_t>(
            1, std::min<std::size_t>(out.size(), 5000))(gen);
        const std::size_t length = std::uniform_int_distribution<std::size_t>(1, 40)(gen);
        const std::size_t from = out.size() - back;
        for (std::size_t k = 0; k < length; ++k) {
            out.push_back(out[from + k]);
        }
        out.push_back(static_cast<std::uint8_t>(gen() & 3));
    }
    out.resize(size);
    return out;
}

// "A" followed by a counter: the strings at the "A"s arrive in increasing order, so the tree of
// "A" degenerates into a chain and the depth limit forces splays again and again.
Bytes Ascending(std::size_t size) {
    // Each step adds three bytes, the counter with its high byte first so that byte order equals
    // numeric order. The largest size used, 100000, needs about 33,000 steps, so the 16-bit
    // counter does not wrap.
    Bytes out;
    for (unsigned k = 0; out.size() < size; ++k) {
        out.push_back('A');
        out.push_back(static_cast<std::uint8_t>(k >> 8));
        out.push_back(static_cast<std::uint8_t>(k));
    }
    out.resize(size);
    return out;
}

// The same with a descending counter, for the mirror-image rotations.
Bytes Descending(std::size_t size) {
    Bytes out;
    for (unsigned k = 0xFFFF; out.size() < size; --k) {
        out.push_back('Z');
        out.push_back(static_cast<std::uint8_t>(k >> 8));
        out.push_back(static_cast<std::uint8_t>(k));
    }
    out.resize(size);
    return out;
}

Bytes Zeros(std::size_t size) {
    return Bytes(size, 0);
}

// Copies of one string, each with one byte replaced at a place that moves along it: many
// strings agree in their first 8 or 16 bytes and part right after, where the compressor's
// comparison passes from one word to the next or to the last byte.
Bytes NearRepeats(std::size_t size, std::uint32_t seed) {
    std::mt19937 gen(seed);
    const Bytes base = RandomBytes(23, seed, 4);
    Bytes out;
    for (std::size_t k = 0; out.size() < size; ++k) {
        Bytes copy = base;
        copy[k % copy.size()] = static_cast<std::uint8_t>(gen() & 3);
        out.insert(out.end(), copy.begin(), copy.end());
    }
    out.resize(size);
    return out;
}

// Runs of one byte, of lengths 1 to 40, from three values: matches of the longest length one
// after the other, and runs ending just short of it or just past it.
Bytes Runs(std::size_t size, std::uint32_t seed) {
    std::mt19937 gen(seed);
    Bytes out;
    while (out.size() < size) {
        const auto value = static_cast<std::uint8_t>(gen() % 3);
        const std::size_t length = 1 + gen() % 40;
        out.insert(out.end(), length, value);
    }
    out.resize(size);
    return out;
}

// Random bytes repeating with the given period: at 4078 every match reaches the oldest string
// still in the trees, at 4079 just beyond it.
Bytes Periodic(std::size_t size, std::size_t period) {
    const Bytes block = RandomBytes(period, static_cast<std::uint32_t>(period));
    Bytes out(size);
    for (std::size_t k = 0; k < size; ++k) {
        out[k] = block[k % period];
    }
    return out;
}

// make must return the same bytes for the same size, which the fixed seeds ensure; the lambdas
// capture nothing and so convert to plain function pointers.
struct Content {
    const char* name;
    Bytes (*make)(std::size_t size);
};

const Content kContents[] = {
    {"zeros", Zeros},
    {"text", Text},
    {"random", [](std::size_t n) { return RandomBytes(n, 1); }},
    {"random4", [](std::size_t n) { return RandomBytes(n, 2, 4); }},
    {"phrases", [](std::size_t n) { return Phrases(n, 3); }},
    {"ascending", Ascending},
    {"descending", Descending},
    {"near repeats", [](std::size_t n) { return NearRepeats(n, 4); }},
    {"runs", [](std::size_t n) { return Runs(n, 5); }},
    {"period 4077", [](std::size_t n) { return Periodic(n, 4077); }},
    {"period 4078", [](std::size_t n) { return Periodic(n, 4078); }},
    {"period 4079", [](std::size_t n) { return Periodic(n, 4079); }},
};

// Sizes around the look-ahead, the window and the 8192-byte blocks.
const std::size_t kSizes[] = {0,    1,    2,    3,    17,   18,   19,   100,  4077,
                              4078, 4095, 4096, 4097, 4114, 8191, 8192, 8193, 20000};

// ---------------------------------------------------------------------------------------------

TEST_F(LzssTest, OutputEqualsReferenceAndRoundTrips) {
    ReferenceCompressor reference;
    for (const Content& content : kContents) {
        for (const std::size_t size : kSizes) {
            SCOPED_TRACE(std::string(content.name) + " " + std::to_string(size));
            const Bytes in = content.make(size);
            const Bytes stream = Compress(in);
            // A round trip alone would accept any valid choice of matches; equality with the
            // reference also fixes which match was chosen. The decoder is then checked with the
            // codec still holding the compressor's state.
            ASSERT_EQ(stream, reference.Run(in));
            ASSERT_EQ(Decompress(stream), in);
            ASSERT_EQ(ReferenceDecode(stream, 0), in);
        }
    }
}

TEST_F(LzssTest, LongInputsEqualReference) {
    ReferenceCompressor reference;
    const Bytes inputs[] = {
        Text(300000),     Phrases(300000, 11),   RandomBytes(70000, 12, 2), NearRepeats(200000, 13),
        Runs(200000, 14), Periodic(100000, 4078)};
    for (const Bytes& in : inputs) {
        const Bytes stream = Compress(in);
        EXPECT_EQ(stream, reference.Run(in));
        EXPECT_EQ(Decompress(stream), in);
    }
}

// A refill of one byte is not the end of the input, so the compressor must keep asking until its
// look-ahead is full, and the decoder must cope with a match split between two refills.
TEST_F(LzssTest, PieceSizesDoNotChangeTheResult) {
    const Bytes inputs[] = {Text(50000), Phrases(30001, 5), RandomBytes(17000, 6)};
    for (const Bytes& in : inputs) {
        const Bytes stream = Compress(in);
        for (const auto* pieces : {&kIrregular, &kByteByByte}) {
            EXPECT_EQ(Compress(in, *pieces), stream);
            EXPECT_EQ(Decompress(stream, *pieces), in);
        }
    }
}

// The sizer counts the stream the compressor builds, byte for byte, over the whole grid and
// however the input is cut.
TEST_F(LzssTest, SizerPredictsTheStreamSizeExactly) {
    auto sizer = std::make_unique<LzssSizer>();
    auto predict = [&](const Bytes& in, const std::vector<std::size_t>& pieces) {
        // The order is start, any number of feeds, finish. Empty input gets no feed at all and
        // must still give 0.
        LzssSizeStart(*sizer);
        std::size_t at = 0;
        for (std::size_t k = 0; at < in.size(); ++k) {
            const std::size_t n = std::min(pieces[k % pieces.size()], in.size() - at);
            LzssSizeFeed(*sizer, in.data() + at, n);
            at += n;
        }
        return LzssSizeFinish(*sizer);
    };
    for (const Content& content : kContents) {
        for (const std::size_t size : kSizes) {
            SCOPED_TRACE(std::string(content.name) + " " + std::to_string(size));
            const Bytes in = content.make(size);
            const std::uint64_t actual = Compress(in).size();
            for (const auto* pieces : {&kWhole, &kIrregular, &kByteByByte}) {
                ASSERT_EQ(predict(in, *pieces), actual);
            }
        }
    }
    const Bytes longInputs[] = {
        Text(300000),      Phrases(300000, 11), RandomBytes(200000, 12), RandomBytes(70000, 12, 2),
        Ascending(100000), Zeros(100000)};
    for (const Bytes& in : longInputs) {
        EXPECT_EQ(predict(in, kIrregular), Compress(in).size());
    }
}

TEST_F(LzssTest, EmptyInputGivesEmptyStream) {
    EXPECT_TRUE(Compress({}).empty());
    EXPECT_TRUE(Decompress({}).empty());
}

TEST_F(LzssTest, EightLiteralsFillOneGroup) {
    const Bytes in = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    // Eight literals set all flag bits and end the stream without an empty second group. The ninth
    // opens a new group whose flag byte has only bit 0 set.
    const Bytes expected = {0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    EXPECT_EQ(Compress(in), expected);
    const Bytes nine = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'};
    const Bytes second = {0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x01, 'i'};
    EXPECT_EQ(Compress(nine), second);
}

TEST_F(LzssTest, MatchPositionIsAbsoluteInTheRing) {
    // "abcabc": the second "abc" copies from ring position 4078, where the stream starts.
    const Bytes in = {'a', 'b', 'c', 'a', 'b', 'c'};
    // Flag byte 0x07 marks three literals, and its clear bit 3 a match. 0xEE and 0xF0 give
    // position 0xFEE = 4078 and length 0 + 3.
    const Bytes expected = {0x07, 'a', 'b', 'c', 0xEE, 0xF0};
    EXPECT_EQ(Compress(in), expected);
}

TEST_F(LzssTest, ZeroRunsMatchIntoTheZeroFilledRing) {
    Bytes in = Zeros(1000);
    const Bytes tail = Text(200);
    in.insert(in.end(), tail.begin(), tail.end());
    const Bytes stream = Compress(in);
    ASSERT_GE(stream.size(), 3u);
    EXPECT_EQ(stream[0] & 1u, 0u) << "the first item should be a match into the initial zeros";
    EXPECT_EQ(Decompress(stream), in);
    // Decoding with a ring full of spaces must go wrong, which shows that the stream really
    // depends on the zero fill.
    EXPECT_NE(ReferenceDecode(stream, ' '), in);
}

TEST_F(LzssTest, ForeignStreamsDecodeAsTheRuleSays) {
    // Streams this compressor never writes: any positions, including the one about to be
    // overwritten (a full ring back), and groups of matches only.
    Bytes matchesOnly;
    for (unsigned k = 0; k < 3000; ++k) {
        matchesOnly.push_back(k % 9 == 0 ? 0x00 : 0x5A);
        const unsigned position = (4078 + 7 * k) % 4096;
        matchesOnly.push_back(static_cast<std::uint8_t>(position));
        matchesOnly.push_back(static_cast<std::uint8_t>(((position >> 4) & 0xF0u) | (k % 16)));
    }
    // In the second stream all bytes are below 16, so the upper four flag bits are clear and the
    // last four items of a group are matches, all from ring positions 0 to 15.
    const Bytes streams[] = {RandomBytes(30000, 13), RandomBytes(30000, 14, 16), matchesOnly};
    for (const Bytes& stream : streams) {
        const Bytes expected = ReferenceDecode(stream, 0);
        EXPECT_EQ(Decompress(stream), expected);
        EXPECT_EQ(Decompress(stream, kIrregular), expected);
        EXPECT_EQ(Decompress(stream, kByteByByte), expected);
    }
}

TEST_F(LzssTest, TruncatedStreamsDecodeToThePrefixOfCompleteItems) {
    const Bytes in = Phrases(3000, 8);
    const Bytes stream = Compress(in);
    // Cuts at every byte, from the empty stream to the whole one, so they also fall behind a flag
    // byte and inside a match.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        const Bytes part(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
        const Bytes out = Decompress(part, kIrregular);
        ASSERT_EQ(out, ReferenceDecode(part, 0)) << "cut " << cut;
        // This form of std::equal reads out.size() bytes from in, so it relies on the decoded part
        // not being longer than the input.
        ASSERT_TRUE(std::equal(out.begin(), out.end(), in.begin())) << "cut " << cut;
    }
}

TEST_F(LzssTest, DeepTreesAreSplayedAndStayOrdered) {
    const Bytes inputs[] = {Ascending(12000), Descending(12000), Phrases(12000, 9),
                            NearRepeats(12000, 10), Runs(12000, 11)};
    for (const Bytes& in : inputs) {
        int checks = 0;
        int broken = 0;
        const Bytes stream = RunToEnd(LzssCompress, in, kByteByByte, [&] {
            ++checks;
            if (!LzssCheckTrees(*codec_)) {
                ++broken;
            }
        });
        EXPECT_GT(checks, 10000);
        EXPECT_EQ(broken, 0);
        EXPECT_TRUE(LzssCheckTrees(*codec_));
        EXPECT_EQ(Decompress(stream), in);
    }
    Compress(Ascending(12000));
    EXPECT_GT(codec_->splayCount, 100u);
}

TEST_F(LzssTest, TreeCheckFindsBrokenLinks) {
    Compress(Text(5000));
    ASSERT_TRUE(LzssCheckTrees(*codec_));
    // Index 1 is the right child, so this is the root of the tree for 'e'. The assertions make
    // sure that it has two real children to tamper with.
    const int root = codec_->child[kLzssN + 1 + 'e'][1];
    ASSERT_NE(root, kLzssNil);
    ASSERT_NE(codec_->child[root][0], kLzssNil);
    ASSERT_NE(codec_->child[root][1], kLzssNil);
    std::swap(codec_->child[root][0], codec_->child[root][1]);  // order broken, links intact
    EXPECT_FALSE(LzssCheckTrees(*codec_));
    std::swap(codec_->child[root][0], codec_->child[root][1]);
    // The second fault is of the other kind: the order is right again, but the left child names
    // its sibling as parent. The codec stays damaged, which affects no other test because each has
    // its own fixture.
    codec_->dad[codec_->child[root][0]] = static_cast<std::uint16_t>(codec_->child[root][1]);
    EXPECT_FALSE(LzssCheckTrees(*codec_));
}

TEST_F(LzssTest, CallbacksStopTheRun) {
    const Bytes plain = RandomBytes(40000, 10);
    const Bytes stream = Compress(Text(100000));
    struct Case {
        const char* what;
        Run run;
        const Bytes* in;
        int stopAtRefill;
        int stopAtFlush;
    };
    const Case cases[] = {
        {"compress, first refill", LzssCompress, &plain, 1, -1},
        {"compress, later refill", LzssCompress, &plain, 3, -1},
        {"compress, flush", LzssCompress, &plain, -1, 2},
        {"decompress, first refill", LzssDecompress, &stream, 1, -1},
        {"decompress, later refill", LzssDecompress, &stream, 4, -1},
        {"decompress, flush", LzssDecompress, &stream, -1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Feed feed;
        feed.in = c.in;
        feed.pieces = &kIrregular;
        feed.stopAtRefill = c.stopAtRefill;
        feed.stopAtFlush = c.stopAtFlush;
        EXPECT_EQ(c.run(*codec_, Streams(feed)), LzssResult::kStopped);
        // The counter must equal the stop number exactly, so the codec may not call the same
        // callback again after being told to stop.
        if (c.stopAtRefill > 0) {
            EXPECT_EQ(feed.refills, c.stopAtRefill);
        } else {
            EXPECT_EQ(feed.flushes, c.stopAtFlush);
        }
        // Output so far consists of full blocks only. Stopping at flush 2 gives two counted
        // flushes but one stored block, hence the subtraction; when a refill stops the run,
        // nothing was refused.
        EXPECT_EQ(feed.out.size(), static_cast<std::size_t>(feed.flushes) * kLzssBlockSize -
                                       (c.stopAtFlush > 0 ? kLzssBlockSize : 0));
    }
}

}  // namespace
}  // namespace tarnel
