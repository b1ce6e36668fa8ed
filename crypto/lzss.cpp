#include "crypto/lzss.h"

#include <cassert>
#include <cstring>

namespace tarnel {
namespace {

constexpr int N = kLzssN;
constexpr int F = kLzssF;
constexpr int NIL = kLzssNil;
constexpr int kRootBase = N + 1;  // child[kRootBase + c][1] is the root of byte c
constexpr int kSplayDepth = 30;
constexpr std::size_t kBlock = kLzssBlockSize;
constexpr std::size_t kOut = N;  // offset of the output buffer in LzssCodec::history

inline std::uint64_t Load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline std::uint64_t LoadBigEndian64(const std::uint8_t* p) {
    return __builtin_bswap64(Load64(p));
}

// The tree walk's choices are close to random, so they are made with conditional moves, which
// cost a cycle, and not with branches, which cost a pipeline refill when mispredicted; on x86-64
// the moves are written out, because compilers turn a selection on the walk's critical path back
// into a branch.

// Makes p the best match when its rank is below the best one's.
inline void KeepBetter(int rank, int p, int& bestRank, int& bestPosition) {
#if defined(__x86_64__)
    asm("cmpl %[bestRank], %[rank]\n\t"
        "cmovll %[rank], %[bestRank]\n\t"
        "cmovll %[p], %[bestPosition]"
        : [bestRank] "+r"(bestRank), [bestPosition] "+r"(bestPosition)
        : [rank] "r"(rank), [p] "r"(p)
        : "cc");
#else
    if (rank < bestRank) {
        bestRank = rank;
        bestPosition = p;
    }
#endif
}

// One step down: when high > low, node, word and links take the right child's values, otherwise
// they keep the left one's. Returns whether it went right.
inline bool StepRight(std::uint64_t high, std::uint64_t low, int& node, int rightNode,
                      std::uint64_t& word, std::uint64_t rightWord, std::uint32_t& links,
                      std::uint32_t rightLinks) {
#if defined(__x86_64__)
    bool right;
    asm("cmpq %[low], %[high]\n\t"
        "cmoval %[rightNode], %[node]\n\t"
        "cmovaq %[rightWord], %[word]\n\t"
        "cmoval %[rightLinks], %[links]"
        : [node] "+r"(node), [word] "+r"(word), [links] "+r"(links), "=@cca"(right)
        : [high] "r"(high), [low] "r"(low), [rightNode] "r"(rightNode), [rightWord] "r"(rightWord),
          [rightLinks] "r"(rightLinks));
    return right;
#else
    const bool right = high > low;
    node = right ? rightNode : node;
    word = right ? rightWord : word;
    links = right ? rightLinks : links;
    return right;
#endif
}

void ResetWorkArea(LzssCodec& codec, const LzssStreams& streams) {
    std::memset(&codec, 0, sizeof codec);
    codec.input = streams.input;
    codec.inputPos = kBlock;
    codec.inputFill = kBlock;
}

// Result of an input read: a byte 0..255, or one of these.
constexpr int kEndOfInput = -1;
constexpr int kStop = -2;

// Reads the next input byte, refilling the caller's buffer when it is used up. End of input is
// latched: refill is not asked again once it has said 0.
inline int NextInputByte(LzssCodec& codec, const LzssStreams& streams) {
    if (codec.inputPos >= codec.inputFill) [[unlikely]] {
        if (codec.inputEnded) {
            return kEndOfInput;
        }
        const int got = streams.refill(streams.context, streams.input);
        assert(got <= static_cast<int>(kBlock));
        if (got < 0) {
            return kStop;
        }
        if (got == 0) {
            codec.inputEnded = true;
            return kEndOfInput;
        }
        codec.inputFill = static_cast<std::size_t>(got);
        codec.inputPos = 0;
    }
    return codec.input[codec.inputPos++];
}

// Hands the full output buffer to flush once the buffer holds kBlock bytes or more, and moves
// the overrun to its start again; the decoder (keepHistory) also keeps the last N bytes written
// in front of the buffer, which the compressor does not read.
inline bool DrainFullBlock(LzssCodec& codec, const LzssStreams& streams, bool keepHistory) {
    if (codec.outputCount < kBlock) {
        return true;
    }
    if (!streams.flush(streams.context, codec.history + kOut, kBlock)) {
        return false;
    }
    codec.outputCount -= kBlock;
    if (keepHistory) {
        std::memmove(codec.history, codec.history + kBlock, kOut + codec.outputCount);
    } else {
        std::memcpy(codec.history + kOut, codec.history + kOut + kBlock, codec.outputCount);
    }
    return true;
}

// The compressor's tree operations over the work area, with the arrays held in locals.
class Trees {
  public:
    explicit Trees(LzssCodec& codec)
        : child_(codec.child), dad_(codec.dad), window_(codec.window), splays_(codec.splayCount) {}

    int matchPosition = 0;
    int matchLength = 0;

    // Inserts r; the walk's match is left in matchPosition and matchLength. The main loop's
    // call inlines the walk, the others share one copy.
    [[gnu::noinline]] void Insert(int r) { InsertInline(r); }

    [[gnu::always_inline]] inline void InsertInline(int r) {
        // Strings are compared as big-endian words, so that one unsigned comparison orders
        // them as the byte loop over key[1 .. F-1] would, and the count of leading equal bits
        // gives that loop's final index i.
        const std::uint8_t* const key = window_ + r;
        const std::uint64_t key1 = LoadBigEndian64(key + 1);
        child_[r][1] = child_[r][0] = NIL;
        int p = kRootBase + key[0];
        int q = child_[p][1];
        if (q == NIL) {
            child_[p][1] = static_cast<std::uint16_t>(r);
            dad_[r] = static_cast<std::uint16_t>(p);
            matchLength = 0;
            return;
        }
        // The best match so far kept as its position and 64 - 8 * length, which for a match
        // ending in the first word is the bit number of the first difference rounded down to
        // its byte: a longer match is a smaller number.
        int bestPosition = 0;
        int bestRank = 64;
        int depth = 1;
        bool right;
        // A step fetches the first word and the links of both children before it knows which
        // one it goes to, so that the next step's loads overlap this step's comparison. A NIL
        // child reads the spare row of child_ and the window's mirror: both exist.
        std::uint64_t node1 = LoadBigEndian64(window_ + q + 1);
        std::uint32_t links = LoadLinks(q);
        for (;;) {
            p = q;
            const int below0 = static_cast<int>(links & 0xFFFFu);
            const int below1 = static_cast<int>(links >> 16);
            const std::uint64_t next1Left = LoadBigEndian64(window_ + below0 + 1);
            const std::uint64_t next1Right = LoadBigEndian64(window_ + below1 + 1);
            const std::uint32_t linksLeft = LoadLinks(below0);
            const std::uint32_t linksRight = LoadLinks(below1);
            // The step goes right when high > low.
            std::uint64_t high = key1;
            std::uint64_t low = node1;
            const std::uint64_t diff = key1 ^ node1;
            if (diff != 0) [[likely]] {
                KeepBetter((__builtin_clzll(diff) ^ 63) & ~7, p, bestRank, bestPosition);
            } else {
                const std::uint8_t* node = window_ + p;
                high = LoadBigEndian64(key + 9);
                low = LoadBigEndian64(node + 9);
                int i;
                if (high != low) {
                    i = 9 + (__builtin_clzll(high ^ low) >> 3);
                } else {
                    // Equal in 16 bytes: the last one decides, an equal one counting as
                    // greater.
                    high = key[F - 1] + 1u;
                    low = node[F - 1];
                    i = key[F - 1] != node[F - 1] ? F - 1 : F;
                }
                KeepBetter(64 - 8 * i, p, bestRank, bestPosition);
                if (i >= F) [[unlikely]] {
                    Replace(p, r);
                    break;
                }
            }
            ++depth;
            q = below0;
            node1 = next1Left;
            links = linksLeft;
            right = StepRight(high, low, q, below1, node1, next1Right, links, linksRight);
            if (q == NIL) {
                child_[p][right] = static_cast<std::uint16_t>(r);
                dad_[r] = static_cast<std::uint16_t>(p);
                break;
            }
        }
        matchPosition = bestPosition;
        matchLength = (64 - bestRank) / 8;
        if (depth >= kSplayDepth) [[unlikely]] {
            Splay(r);
        }
    }

    void Delete(int p) {
        if (dad_[p] == NIL) {
            return;
        }
        const int left = child_[p][0];
        const int right = child_[p][1];
        int q;
        if (left == NIL || right == NIL) {
            // The one child, or NIL for none.
            q = left ^ right ^ NIL;
        } else {
            q = left;
            if (child_[q][1] != NIL) {
                do {
                    q = child_[q][1];
                } while (child_[q][1] != NIL);
                const int above = dad_[q];
                const int below = child_[q][0];
                child_[above][1] = static_cast<std::uint16_t>(below);
                dad_[below] = static_cast<std::uint16_t>(above);
                child_[q][0] = static_cast<std::uint16_t>(left);
                dad_[left] = static_cast<std::uint16_t>(q);
            }
            child_[q][1] = static_cast<std::uint16_t>(right);
            dad_[right] = static_cast<std::uint16_t>(q);
        }
        const int parent = dad_[p];
        dad_[q] = static_cast<std::uint16_t>(parent);
        SetChild(parent, p, q);
        dad_[p] = NIL;
    }

  private:
    // Both links of p, the left one in the low half.
    std::uint32_t LoadLinks(int p) const {
        std::uint32_t links;
        std::memcpy(&links, child_[p], sizeof links);
        return links;
    }

    // Points the parent's link that held old at now. A root slot has only its right link.
    // Which side old hangs on is close to random: the link is indexed, not branched to.
    void SetChild(int parent, int old, int now) {
        child_[parent][child_[parent][1] == old] = static_cast<std::uint16_t>(now);
    }

    // r takes over p's place, parent and children; p leaves the tree.
    void Replace(int p, int r) {
        dad_[r] = dad_[p];
        child_[r][0] = child_[p][0];
        child_[r][1] = child_[p][1];
        dad_[child_[p][0]] = static_cast<std::uint16_t>(r);
        dad_[child_[p][1]] = static_cast<std::uint16_t>(r);
        SetChild(dad_[p], p, r);
        dad_[p] = NIL;
    }

    // Rotates x over its parent, which must be a node.
    void Rotate(int x) {
        const int p = dad_[x];
        const int above = dad_[p];
        if (child_[p][0] == x) {
            const int b = child_[x][1];
            child_[p][0] = static_cast<std::uint16_t>(b);
            dad_[b] = static_cast<std::uint16_t>(p);
            child_[x][1] = static_cast<std::uint16_t>(p);
        } else {
            const int b = child_[x][0];
            child_[p][1] = static_cast<std::uint16_t>(b);
            dad_[b] = static_cast<std::uint16_t>(p);
            child_[x][0] = static_cast<std::uint16_t>(p);
        }
        dad_[p] = static_cast<std::uint16_t>(x);
        dad_[x] = static_cast<std::uint16_t>(above);
        SetChild(above, p, x);
    }

    // Bottom-up splay of x to the root of its tree.
    void Splay(int x) {
        ++splays_;
        for (;;) {
            const int p = dad_[x];
            if (p > N) {
                return;
            }
            const int g = dad_[p];
            if (g > N) {
                Rotate(x);
                return;
            }
            if ((child_[p][0] == x) == (child_[g][0] == p)) {
                Rotate(p);
                Rotate(x);
            } else {
                Rotate(x);
                Rotate(x);
            }
        }
    }

    std::uint16_t (*child_)[2];
    std::uint16_t* dad_;
    const std::uint8_t* window_;
    std::uint32_t& splays_;
};

}  // namespace

LzssResult LzssCompress(LzssCodec& codec, const LzssStreams& streams) {
    ResetWorkArea(codec, streams);
    for (int i = 0; i < N; ++i) {
        codec.dad[i] = NIL;
    }
    for (int i = kRootBase; i < kRootBase + 256; ++i) {
        codec.child[i][1] = NIL;
    }
    std::uint8_t* const window = codec.window;
    std::uint8_t* const out = codec.history + kOut;

    int s = 0;
    int r = N - F;
    int len = 0;
    while (len < F) {
        const int c = NextInputByte(codec, streams);
        if (c == kStop) {
            return LzssResult::kStopped;
        }
        if (c == kEndOfInput) {
            break;
        }
        window[r + len] = static_cast<std::uint8_t>(c);
        ++len;
    }
    if (len == 0) {
        return LzssResult::kDone;
    }

    Trees trees(codec);
    for (int i = 1; i <= F; ++i) {
        trees.Insert(r - i);
    }
    trees.Insert(r);

    // The group is built in place: its flag byte is reserved at flagAt and set when it closes.
    std::size_t flagAt = codec.outputCount++;
    unsigned flags = 0;
    unsigned mask = 1;
    do {
        if (trees.matchLength > len) {
            trees.matchLength = len;
        }
        if (trees.matchLength <= kLzssThreshold) {
            trees.matchLength = 1;
            flags |= mask;
            out[codec.outputCount++] = window[r];
        } else {
            const unsigned pos = static_cast<unsigned>(trees.matchPosition);
            out[codec.outputCount++] = static_cast<std::uint8_t>(pos);
            out[codec.outputCount++] = static_cast<std::uint8_t>(
                ((pos >> 4) & 0xF0u) |
                static_cast<unsigned>(trees.matchLength - (kLzssThreshold + 1)));
        }
        mask <<= 1;
        if (mask == 0x100u) {
            out[flagAt] = static_cast<std::uint8_t>(flags);
            if (!DrainFullBlock(codec, streams, false)) {
                return LzssResult::kStopped;
            }
            flagAt = codec.outputCount++;
            flags = 0;
            mask = 1;
        }

        const int coded = trees.matchLength;
        int i = 0;
        for (; i < coded; ++i) {
            const int c = NextInputByte(codec, streams);
            if (c < 0) {
                if (c == kStop) {
                    return LzssResult::kStopped;
                }
                break;
            }
            trees.Delete(s);
            window[s] = static_cast<std::uint8_t>(c);
            if (s < F - 1) {
                window[s + N] = static_cast<std::uint8_t>(c);
            }
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            trees.InsertInline(r);
        }
        for (; i < coded; ++i) {
            trees.Delete(s);
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            if (--len != 0) {
                trees.Insert(r);
            }
        }
    } while (len > 0);

    if (mask != 1) {
        out[flagAt] = static_cast<std::uint8_t>(flags);
    } else {
        --codec.outputCount;
    }
    return DrainFullBlock(codec, streams, false) ? LzssResult::kDone : LzssResult::kStopped;
}

LzssResult LzssDecompress(LzssCodec& codec, const LzssStreams& streams) {
    ResetWorkArea(codec, streams);
    std::uint8_t* const base = codec.history + kOut;
    // Ring position of the next output byte; the unrolled copy source of a match follows from
    // the distance between that and the match's absolute position (0 meaning a full ring back).
    unsigned r = N - F;
    constexpr std::size_t kFullGroup = 17;

    for (;;) {
        if (codec.inputFill - codec.inputPos >= kFullGroup) {
            // A whole group is in the buffer: no end-of-input tests per item.
            const std::uint8_t* in = codec.input + codec.inputPos;
            std::uint8_t* o = base + codec.outputCount;
            unsigned flags = *in++;
            for (int k = 0; k < 8; ++k, flags >>= 1) {
                if (flags & 1u) {
                    *o++ = *in++;
                    ++r;
                } else {
                    const unsigned lo = in[0];
                    const unsigned hi = in[1];
                    in += 2;
                    const unsigned pos = lo | ((hi & 0xF0u) << 4);
                    const unsigned length = (hi & 0x0Fu) + 3;
                    unsigned distance = (r - pos) & (N - 1);
                    if (distance == 0) {
                        distance = N;
                    }
                    const std::uint8_t* from = o - distance;
                    if (distance >= F) {
                        std::memcpy(o, from, F);
                    } else {
                        for (unsigned j = 0; j < length; ++j) {
                            o[j] = from[j];
                        }
                    }
                    o += length;
                    r += length;
                }
            }
            codec.inputPos = static_cast<std::size_t>(in - codec.input);
            codec.outputCount = static_cast<std::size_t>(o - base);
        } else {
            // Near the end of the buffer: byte by byte, refilling and stopping anywhere.
            int c = NextInputByte(codec, streams);
            if (c == kStop) {
                return LzssResult::kStopped;
            }
            if (c == kEndOfInput) {
                break;
            }
            unsigned flags = static_cast<unsigned>(c);
            bool ended = false;
            for (int k = 0; k < 8; ++k, flags >>= 1) {
                c = NextInputByte(codec, streams);
                if (c < 0) {
                    ended = true;
                    break;
                }
                if (flags & 1u) {
                    base[codec.outputCount++] = static_cast<std::uint8_t>(c);
                    ++r;
                    continue;
                }
                const unsigned lo = static_cast<unsigned>(c);
                c = NextInputByte(codec, streams);
                if (c < 0) {
                    ended = true;
                    break;
                }
                const unsigned hi = static_cast<unsigned>(c);
                const unsigned pos = lo | ((hi & 0xF0u) << 4);
                const unsigned length = (hi & 0x0Fu) + 3;
                unsigned distance = (r - pos) & (N - 1);
                if (distance == 0) {
                    distance = N;
                }
                std::uint8_t* o = base + codec.outputCount;
                const std::uint8_t* from = o - distance;
                for (unsigned j = 0; j < length; ++j) {
                    o[j] = from[j];
                }
                codec.outputCount += length;
                r += length;
            }
            if (ended) {
                if (c == kStop) {
                    return LzssResult::kStopped;
                }
                break;
            }
        }
        if (!DrainFullBlock(codec, streams, true)) {
            return LzssResult::kStopped;
        }
    }
    return DrainFullBlock(codec, streams, true) ? LzssResult::kDone : LzssResult::kStopped;
}

bool LzssFinish(LzssCodec& codec, const LzssStreams& streams) {
    const std::size_t count = codec.outputCount;
    codec.outputCount = 0;
    return streams.flush(streams.context, codec.history + kOut, count);
}

namespace {

// The leftmost node below node, or -1 when a link leaves the node range or loops.
int Leftmost(const std::uint16_t (*child)[2], int node) {
    for (int steps = 0; child[node][0] != NIL; ++steps) {
        node = child[node][0];
        if (node >= N || steps > N) {
            return -1;
        }
    }
    return node;
}

}  // namespace

bool LzssCheckTrees(const LzssCodec& codec) {
    const std::uint16_t(*child)[2] = codec.child;
    const std::uint16_t* dad = codec.dad;
    const std::uint8_t* window = codec.window;
    int inTrees = 0;
    for (int p = 0; p < N; ++p) {
        if (dad[p] != NIL) {
            ++inTrees;
        }
    }
    int visited = 0;
    for (int c = 0; c < 256; ++c) {
        const int slot = kRootBase + c;
        const int root = child[slot][1];
        if (root == NIL) {
            continue;
        }
        if (root >= N || dad[root] != slot) {
            return false;
        }
        // In-order walk by parent links; it needs no stack and ends back at the slot.
        int node = Leftmost(child, root);
        int previous = NIL;
        while (node != slot) {
            if (node < 0 || node >= N || window[node] != c || ++visited > inTrees) {
                return false;
            }
            const int left = child[node][0];
            const int right = child[node][1];
            if ((left != NIL && (left >= N || dad[left] != node)) ||
                (right != NIL && (right >= N || dad[right] != node))) {
                return false;
            }
            if (previous != NIL && std::memcmp(window + previous, window + node, F) >= 0) {
                return false;
            }
            previous = node;
            if (right != NIL) {
                node = Leftmost(child, right);
            } else {
                int from = node;
                node = dad[node];
                for (int steps = 0; node != slot && node < N && child[node][1] == from; ++steps) {
                    if (steps > N) {
                        return false;
                    }
                    from = node;
                    node = dad[node];
                }
            }
        }
    }
    return visited == inTrees;
}

}  // namespace tarnel
