#include "host/lzss_bridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "crypto/lzss.h"
#include "platform/io_error.h"

namespace tarnel {
namespace {

// Random bytes do not shrink, so compressing them fills several whole output blocks.
std::vector<std::uint8_t> RandomBytes(std::size_t count) {
    std::mt19937 random(7);
    std::vector<std::uint8_t> bytes(count);
    for (std::uint8_t& b : bytes) {
        b = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

// Feeds bytes block by block and collects what the codec flushes; throws at the call numbered
// throwAt (counting refill and flush calls together from 1), and counts calls after it.
struct Streams {
    explicit Streams(std::vector<std::uint8_t> in, int throwAtCall = 0)
        : input(std::move(in)), throwAt(throwAtCall) {}

    int Refill(std::uint8_t* buffer) {
        Count();
        const std::size_t n = std::min(kLzssBlockSize, input.size() - offset);
        std::memcpy(buffer, input.data() + offset, n);
        offset += n;
        return static_cast<int>(n);
    }
    bool Flush(const std::uint8_t* data, std::size_t count) {
        Count();
        output.insert(output.end(), data, data + count);
        return true;
    }
    void Count() {
        ++calls;
        if (thrown) {
            ++callsAfterThrow;
        }
        if (calls == throwAt) {
            thrown = true;
            throw IoError("Error reading", 5);
        }
    }

    std::vector<std::uint8_t> input;
    std::size_t offset = 0;
    std::vector<std::uint8_t> output;
    int throwAt = 0;
    int calls = 0;
    bool thrown = false;
    int callsAfterThrow = 0;
};

std::vector<std::uint8_t> RunCodec(LzssDirection direction, Streams& streams,
                                   bool mayFinish = true) {
    auto codec = std::make_unique<LzssCodec>();
    std::vector<std::uint8_t> buffer(kLzssBlockSize);
    RunLzss(
        direction, *codec, buffer.data(),
        [&](std::uint8_t* block) { return streams.Refill(block); },
        [&](const std::uint8_t* data, std::size_t count) { return streams.Flush(data, count); },
        [&] { return mayFinish; });
    return streams.output;
}

TEST(LzssBridgeTest, CompressedBytesDecompressToTheInput) {
    const std::vector<std::uint8_t> plain = RandomBytes(3 * kLzssBlockSize + 100);
    Streams compress(plain);
    const std::vector<std::uint8_t> packed = RunCodec(LzssDirection::Compress, compress);
    ASSERT_GT(packed.size(), 2 * kLzssBlockSize);
    Streams decompress(packed);
    EXPECT_EQ(RunCodec(LzssDirection::Decompress, decompress), plain);
}

TEST(LzssBridgeTest, WithoutMayFinishTheFinalPartialBlockStaysBack) {
    Streams compress(RandomBytes(kLzssBlockSize));
    const std::vector<std::uint8_t> packed = RunCodec(LzssDirection::Compress, compress, false);
    EXPECT_EQ(packed.size() % kLzssBlockSize, 0u);
    EXPECT_GT(compress.offset, 0u);
}

TEST(LzssBridgeTest, AnExceptionInACallbackStopsTheRunAndLeavesAfterIt) {
    // Over 3 * 8192 random bytes the compressor calls refill, flush, refill, flush, ... and
    // its last flush comes from LzssFinish; the decompressor over their packed form calls
    // refill, refill, flush, ... and its ninth call is the flush of LzssFinish.
    struct Case {
        LzssDirection direction;
        int throwAt;
    };
    const Case cases[] = {{LzssDirection::Compress, 1},   {LzssDirection::Compress, 2},
                          {LzssDirection::Compress, 3},   {LzssDirection::Compress, 8},
                          {LzssDirection::Decompress, 1}, {LzssDirection::Decompress, 3},
                          {LzssDirection::Decompress, 9}};
    const std::vector<std::uint8_t> plain = RandomBytes(3 * kLzssBlockSize);
    Streams pack(plain);
    const std::vector<std::uint8_t> packed = RunCodec(LzssDirection::Compress, pack);
    for (const Case& c : cases) {
        Streams streams(c.direction == LzssDirection::Compress ? plain : packed, c.throwAt);
        EXPECT_THROW(RunCodec(c.direction, streams), IoError) << c.throwAt;
        EXPECT_TRUE(streams.thrown) << c.throwAt;
        EXPECT_EQ(streams.callsAfterThrow, 0) << c.throwAt;
    }
}

}  // namespace
}  // namespace tarnel
