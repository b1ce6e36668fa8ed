// The exact size of LzssCompress's stream, found without building it.
//
// The compressor's trees find, for every position it codes, the longest match among the strings
// of the last 4078 positions (and the 18 zero-filled positions in front of the first byte); the
// shape of the trees decides only which of several equally long matches is sent, never its
// length. So the lengths, the parse and the stream size follow from the input alone, and this
// sizer finds them with hash chains over three-byte prefixes, counting items instead of building
// a stream. On data that does not compress the chains are nearly empty and a pass costs a small
// part of a compression.
//
// Promises: LzssSizeFinish returns exactly the byte count of the stream LzssCompress produces
// for the bytes fed since LzssSizeStart, however the input was cut into pieces. Feeding keeps
// only a window of the input, so an input of any length needs no more than the sizer itself.
// Needs: nothing; no heap, no exceptions, no C++ runtime. LzssSizer is large (about 350 KB): the
// caller allocates it, never on a small stack.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnel {

struct LzssSizer {
    // Callers treat the members as private; see LzssCodec for why they are public.
    static constexpr int kHashBits = 15;
    static constexpr std::size_t kKeep = 4096 + 64;  // bytes kept behind the next position
    static constexpr std::size_t kSpan = 65536;      // room for new bytes
    static constexpr std::size_t kSlack = 32;        // zeros behind the end for wide loads

    // Most recent position (counted from the first zero-filled one) with a given prefix hash,
    // and for each position modulo 4096 the one before it with the same hash.
    std::uint64_t head[1u << kHashBits];
    std::uint64_t previous[4096];
    std::uint8_t buffer[kKeep + kSpan + kSlack];
    std::uint64_t base;      // position of buffer[0]
    std::uint64_t end;       // position after the last byte fed
    std::uint64_t next;      // the next position to code
    std::uint64_t inserted;  // positions below this are in the chains
    std::uint64_t literals;
    std::uint64_t matches;
};

void LzssSizeStart(LzssSizer& sizer);
void LzssSizeFeed(LzssSizer& sizer, const std::uint8_t* data, std::size_t count);
// Ends the input and returns the stream's size in bytes. Feeding again needs LzssSizeStart.
std::uint64_t LzssSizeFinish(LzssSizer& sizer);

}  // namespace tarnel
