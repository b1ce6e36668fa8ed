// LZSS round trip on arbitrary input: decompressing the compressed stream gives the input back,
// compressing again, with other refill pieces, gives the same stream, and the sizer predicts
// the stream's length exactly.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "crypto/lzss.h"
#include "crypto/lzss_size.h"
#include "fuzz/lzss_fuzz_io.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnel;
    const fuzz::Bytes stream = fuzz::RunCodec(LzssCompress, data, size, fuzz::kWholeBlocks);
    const fuzz::Bytes again = fuzz::RunCodec(LzssCompress, data, size, fuzz::kOddPieces);
    if (stream != again) {
        std::abort();
    }
    static auto* const sizer = new LzssSizer;
    LzssSizeStart(*sizer);
    // In two pieces, so that the corpus also cuts the sizer's input somewhere inside.
    LzssSizeFeed(*sizer, data, size / 3);
    LzssSizeFeed(*sizer, data + size / 3, size - size / 3);
    if (LzssSizeFinish(*sizer) != stream.size()) {
        std::abort();
    }
    const fuzz::Bytes plain =
        fuzz::RunCodec(LzssDecompress, stream.data(), stream.size(), fuzz::kOddPieces);
    if (plain.size() != size || (size > 0 && std::memcmp(plain.data(), data, size) != 0)) {
        std::abort();
    }
    return 0;
}
