// LZSS codec of compressed entries: a 4096-byte ring, matches of 3 to 18 bytes found through one
// binary search tree per first byte, a node inserted at depth 30 or more splayed to its root.
//
// Stream format: groups of one flag byte (bits used from the least significant up; 1 = literal,
// 0 = match) and eight items; a literal is one byte, a match two: the low 8 bits of the absolute
// ring position, then bits 8-11 of it times 16 plus (length - 3). The ring starts zero-filled
// and the first byte of the stream goes to ring position 4078. The last group may be short.
//
// Promises: LzssCompress produces exactly the stream of the reference algorithm (insertion of
// r-1 ... r-18 then r, a longer match replaces a shorter one only when strictly longer, node
// replacement at length 18, the splay rule), so archives are byte for byte reproducible.
// LzssDecompress accepts every stream of that format and stops without error wherever its input
// ends, after the last complete item. Every run starts from a fresh work area: nothing carries
// over between runs, and one object may be reused for any number of runs.
// Input arrives through refill into the caller's 8192-byte input buffer, output leaves through
// flush from the codec's own 8192-byte buffer: flush is called with exactly kLzssBlockSize bytes
// whenever that buffer becomes full during a run. The run does NOT pass on the final partial
// block: after a run that returned kDone the caller calls LzssFinish once (its count may be 0).
// Either callback can stop a run; it then returns kStopped at once without further callbacks.
// Needs: nothing; no heap, no exceptions, no C++ runtime. LzssCodec is large (about 42 KB): the
// caller allocates it (new, static storage), never on a small stack.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnel {

inline constexpr std::size_t kLzssBlockSize = 8192;  // input and output buffer size
inline constexpr int kLzssN = 4096;                  // ring size
inline constexpr int kLzssF = 18;                    // longest match
inline constexpr int kLzssThreshold = 2;             // matches this short are sent as literals
inline constexpr std::uint16_t kLzssNil = 4096;      // no node

// Fills buffer[0 .. 8191] with the next input bytes and returns their count (0 to 8192);
// 0 is the end of input, after which refill is not called again in that run. A negative
// return stops the run.
using LzssRefill = int (*)(void* context, std::uint8_t* buffer);
// Receives count output bytes; returns false to stop the run.
using LzssFlush = bool (*)(void* context, const std::uint8_t* data, std::size_t count);

struct LzssStreams {
    LzssRefill refill = nullptr;
    LzssFlush flush = nullptr;
    void* context = nullptr;
    std::uint8_t* input = nullptr;  // the caller's kLzssBlockSize-byte input buffer
};

enum class LzssResult {
    kDone,     // the input ended; LzssFinish passes on the final partial block
    kStopped,  // a callback said stop; the output of the run is incomplete
};

// The whole work area. Callers treat the members as private; they are public only so that the
// object stays a plain aggregate that static storage can hold.
struct LzssCodec {
    // Compressor trees over window positions 0 .. 4095 (4096 = NIL): child[p][0] and
    // child[p][1] are the left and right child of p, side by side so that one step of a search
    // touches one cache line; child[4097 + c][1] is the root of the tree of strings starting
    // with byte c. Row 4096 is never written: a search step reads it, and the window from 4097
    // on, for a child that is NIL before it knows whether it goes there.
    std::uint16_t child[kLzssN + 257][2];
    std::uint16_t dad[kLzssN + 1];
    // Compressor ring; bytes 4096 .. 4112 mirror bytes 0 .. 16.
    std::uint8_t window[kLzssN + kLzssF - 1];
    // The decoder's ring is kept unrolled as the last 4096 bytes written, in front of the output
    // buffer, so that copies need no wrapping. Spare room behind the buffer takes the overrun of
    // the group that fills it.
    static constexpr std::size_t kOutputSpare = 160;
    std::uint8_t history[kLzssN + kLzssBlockSize + kOutputSpare];
    std::size_t outputCount;  // bytes waiting in the output buffer (history + 4096)

    // Input state: the caller's buffer, read position and fill count.
    const std::uint8_t* input;
    std::size_t inputPos;
    std::size_t inputFill;
    bool inputEnded;

    std::uint32_t splayCount;  // splays of the current run, for tests and statistics
};

// Compresses the whole input into the stream described above; an empty input gives an empty
// stream.
LzssResult LzssCompress(LzssCodec& codec, const LzssStreams& streams);
// Decompresses until the input ends.
LzssResult LzssDecompress(LzssCodec& codec, const LzssStreams& streams);
// Passes the final partial output block (0 to 8191 bytes) to streams.flush; returns its answer.
bool LzssFinish(LzssCodec& codec, const LzssStreams& streams);

// Debug check of the compressor's trees as they stand (between two insertions, e.g. inside a
// refill callback): every node reachable once from the root slot of its first byte, parent links
// matching, strings in strictly increasing order from left to right, no other position marked
// as in a tree.
bool LzssCheckTrees(const LzssCodec& codec);

}  // namespace tarnel
