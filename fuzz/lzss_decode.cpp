// The LZSS decoder on arbitrary bytes: it never crashes, gives the same output whatever the
// refill pieces, and agrees with the decoding rule written out naively below.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "crypto/lzss.h"
#include "fuzz/lzss_fuzz_io.h"

namespace {

using tarnel::fuzz::Bytes;

Bytes NaiveDecode(const std::uint8_t* data, std::size_t size) {
    std::uint8_t ring[4096] = {};
    unsigned r = 4078;
    std::size_t at = 0;
    Bytes out;
    while (at < size) {
        const unsigned flags = data[at++];
        for (int k = 0; k < 8; ++k) {
            if ((flags >> k) & 1u) {
                if (at >= size) {
                    return out;
                }
                out.push_back(data[at]);
                ring[r++ % 4096] = data[at++];
                continue;
            }
            if (at + 2 > size) {
                return out;
            }
            const unsigned position = data[at] | ((data[at + 1] & 0xF0u) << 4);
            const unsigned length = (data[at + 1] & 0x0Fu) + 3;
            at += 2;
            for (unsigned j = 0; j < length; ++j) {
                const std::uint8_t b = ring[(position + j) % 4096];
                out.push_back(b);
                ring[r++ % 4096] = b;
            }
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnel;
    const Bytes whole = fuzz::RunCodec(LzssDecompress, data, size, fuzz::kWholeBlocks);
    const Bytes odd = fuzz::RunCodec(LzssDecompress, data, size, fuzz::kOddPieces);
    if (whole != odd || whole != NaiveDecode(data, size)) {
        std::abort();
    }
    return 0;
}
