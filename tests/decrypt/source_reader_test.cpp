// The binary source read through its read-ahead buffer against the file's own bytes: reads that
// start, end and cross the buffered blocks, jumps back and forth, reads larger than a block and
// reads at and beyond the end of the file.
#include "decrypt/source_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/scratch_files.h"
#include "support/scripted_host.h"

namespace tarnel {
namespace {

using testing_support::ScratchDir;
using testing_support::WriteWhole;

constexpr std::size_t kBlock = 64 * 1024;  // the reader's block

std::string Noise(std::size_t count) {
    std::string bytes(count, '\0');
    std::uint32_t seed = 99;
    for (char& c : bytes) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 23);
    }
    return bytes;
}

// A seek (unless at is kOn) and a read of count bytes.
struct Request {
    std::uint64_t at;
    std::size_t count;
};
constexpr std::uint64_t kOn = UINT64_MAX;  // read on from where the last request ended

struct ScriptCase {
    const char* name;
    std::size_t fileSize;
    std::vector<Request> requests;
};

const ScriptCase kScripts[] = {
    {"HeadersOfSmallEntries",  // as Open and the job read them: length, header, IV, data
     3 * kBlock + 100,
     {{0, 2},
      {kOn, 40},
      {kOn, 8},
      {kOn, 8192},
      {kOn, 8192},
      {13000, 2},
      {kOn, 280},
      {kOn, 8},
      {kOn, 8192},
      {kBlock - 3, 2},
      {kOn, 40},
      {kOn, 8192}}},
    {"JumpsBeyondABlockAndBack",
     10 * kBlock,
     {{5 * kBlock + 17, 2},
      {kOn, 40},
      {kOn, 8},
      {100, 2},
      {kOn, 290},
      {kOn, 8192},
      {9 * kBlock, 2},
      {4 * kBlock - 1, 2},
      {2 * kBlock, 8}}},
    {"ReadsOfABlockAndMore",
     5 * kBlock + 5,
     {{7, kBlock}, {kOn, kBlock + 1}, {kOn, 3}, {kOn, 2 * kBlock}, {1, 8}}},
    {"TheEndOfTheFile",
     kBlock + 10,
     {{kBlock, 8},
      {kOn, 8},
      {kOn, 8},
      {kBlock + 10, 1},
      {kBlock + 500, 8},
      {0, 2 * kBlock},
      {kOn, 1}}},
    {"AnEmptyFile", 0, {{0, 2}, {kOn, 40}, {5, 1}}},
};

class SourceReaderScript : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(SourceReaderScript, GivesTheFilesBytesAtEveryPosition) {
    const ScriptCase& c = GetParam();
    ScratchDir dir{"source-reader"};
    const std::string file = Noise(c.fileSize);
    const std::string path = dir / "archive.trn";
    WriteWhole(path, file);
    ScriptedHost host;
    SourceReader reader(host);
    ASSERT_EQ(reader.OpenBinary(path), 0);
    std::uint64_t position = 0;
    for (std::size_t i = 0; i < c.requests.size(); ++i) {
        const Request& request = c.requests[i];
        if (request.at != kOn) {
            reader.Seek(request.at);
            position = request.at;
        }
        ASSERT_EQ(reader.Position(), position) << "request " << i;
        std::vector<std::uint8_t> got(request.count);
        const std::size_t n = reader.ReadArchiveBytes(request.count, got.data());
        const std::size_t expected =
            position >= file.size()
                ? 0
                : std::min<std::size_t>(request.count,
                                        file.size() - static_cast<std::size_t>(position));
        ASSERT_EQ(n, expected) << "request " << i;
        if (n > 0) {
            EXPECT_EQ(std::string(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(n)),
                      file.substr(static_cast<std::size_t>(position), n))
                << "request " << i;
        }
        position += n;
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, SourceReaderScript, ::testing::ValuesIn(kScripts),
                         [](const ::testing::TestParamInfo<ScriptCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace tarnel
