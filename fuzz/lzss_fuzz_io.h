// Memory streams for the LZSS fuzz targets: refill from a byte range in pieces of a chosen
// pattern, flush into a vector.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "crypto/lzss.h"

namespace tarnel::fuzz {

using Bytes = std::vector<std::uint8_t>;

// Piece sizes used in turn by refill: whole blocks, or small and odd pieces that cut items,
// groups and blocks everywhere.
inline constexpr std::size_t kWholeBlocks[] = {kLzssBlockSize};
inline constexpr std::size_t kOddPieces[] = {1, 5, 8192, 2, 17, 4099, 3};

struct MemoryStreams {
    const std::uint8_t* data;
    std::size_t size;
    const std::size_t* pieces;
    std::size_t pieceCount;
    std::size_t at = 0;
    std::size_t next = 0;
    Bytes out;
};

inline int MemoryRefill(void* context, std::uint8_t* buffer) {
    auto& m = *static_cast<MemoryStreams*>(context);
    const std::size_t n = std::min(m.pieces[m.next++ % m.pieceCount], m.size - m.at);
    if (n > 0) {
        std::memcpy(buffer, m.data + m.at, n);
    }
    m.at += n;
    return static_cast<int>(n);
}

inline bool MemoryFlush(void* context, const std::uint8_t* data, std::size_t count) {
    static_cast<MemoryStreams*>(context)->out.insert(
        static_cast<MemoryStreams*>(context)->out.end(), data, data + count);
    return true;
}

// Runs one whole pass of run over data[0 .. size-1] and returns everything flushed.
template <std::size_t PieceCount>
Bytes RunCodec(LzssResult (*run)(LzssCodec&, const LzssStreams&), const std::uint8_t* data,
               std::size_t size, const std::size_t (&pieces)[PieceCount]) {
    static auto* const codec = new LzssCodec;
    static std::uint8_t input[kLzssBlockSize];
    MemoryStreams m{data, size, pieces, PieceCount, 0, 0, {}};
    const LzssStreams streams{MemoryRefill, MemoryFlush, &m, input};
    if (run(*codec, streams) != LzssResult::kDone || !LzssFinish(*codec, streams)) {
        std::abort();
    }
    return m.out;
}

}  // namespace tarnel::fuzz
