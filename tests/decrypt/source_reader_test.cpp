#include "decrypt/source_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "format/armour_codec.h"
#include "format/armour_reader.h"
#include "host/host.h"
#include "host/line_store.h"
#include "host/session.h"
#include "support/archive_builder.h"
#include "support/scratch_files.h"
#include "support/scripted_host.h"
#include "support/test_data.h"

namespace tarnel {
namespace {

using testing_support::ArmourDataLines;
using testing_support::JoinLines;
using testing_support::RandomBytes;
using testing_support::ScratchDir;
using testing_support::WriteWhole;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kEndOfFile = "Unexpected end of file reached.";

// A split set A.T01, A.T02, ... of two data lines per file.
void WriteSplit(const ScratchDir& dir, const std::vector<std::string>& data) {
    std::vector<std::string> all = data;
    all.push_back("End TRN");
    unsigned k = 1;
    for (std::size_t at = 0; at < all.size(); at += 2, ++k) {
        std::vector<std::string> lines = {"Save this file as A.T0" + std::to_string(k), "",
                                          k == 1 ? "Begin TRNX03" : "Begin TRN"};
        for (std::size_t i = at; i < at + 2 && i < all.size(); ++i) {
            lines.push_back(all[i]);
        }
        if (at + 2 < all.size()) {
            lines.push_back("End TRN");
        }
        WriteWhole(SplitFileName(dir / "A.T01", k), JoinLines(lines));
    }
}

class SourceReaderTest : public ::testing::Test {
  protected:
    ScriptedHost host;
    ScratchDir dir;
    SourceReader reader{host};
};

// The armour reader's stops become the job's error box and `abortFlag`, from a file and from
// `Editor3` alike.
TEST_F(SourceReaderTest, TextCutShortIsTheEndOfFileMessage) {
    const Bytes data = RandomBytes(48 * 5, 23);
    std::vector<std::string> lines = {"Save this file as A.ASC", "", "Begin TRNX03"};
    const auto dataLines = ArmourDataLines(data);
    lines.insert(lines.end(), dataLines.begin(), dataLines.begin() + 2);  // no End TRN
    LineStore store;
    for (const auto& line : lines) {
        store.Append(line);
    }
    WriteWhole(dir / "A.ASC", JoinLines(lines));
    for (bool fromFile : {true, false}) {
        SCOPED_TRACE(fromFile ? "file" : "store");
        host.session().abortFlag = false;
        if (fromFile) {
            ASSERT_EQ(reader.OpenAscii(dir / "A.ASC", false), 0);
        } else {
            reader.SetLineStore(store);
        }
        ASSERT_TRUE(reader.armour().FindBeginLine());
        Bytes got(48 * 5);
        EXPECT_EQ(reader.ReadArchiveBytes(got.size(), got.data()), 96u);
        EXPECT_TRUE(host.session().abortFlag);
        EXPECT_EQ(Bytes(got.begin(), got.begin() + 96), Bytes(data.begin(), data.begin() + 96));
    }
    EXPECT_EQ(host.MessageTexts(), (std::vector<std::string>{kEndOfFile, kEndOfFile}));
    EXPECT_EQ(host.messages()[0].kind, MessageKind::Error);
}

TEST_F(SourceReaderTest, BrokenSplitSetsAreReportedOnce) {
    const Bytes data = RandomBytes(48 * 6, 27);
    const auto dataLines = ArmourDataLines(data);
    struct Case {
        const char* why;
        void (*damage)(const ScratchDir&);
        std::string message;  // "%" stands for the scratch directory
    };
    const Case cases[] = {
        {"second split file missing",
         [](const ScratchDir& d) { std::filesystem::remove(d / "A.T02"); },
         "Error opening split file:\r%/A.T02"},
        {"second split file without Begin TRN",
         [](const ScratchDir& d) { WriteWhole(d / "A.T02", "Save this file as A.T02\r\n\r\n"); },
         kEndOfFile},
    };
    for (bool skipping : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.why << (skipping ? ", skipping" : ", reading"));
            WriteSplit(dir, dataLines);
            c.damage(dir);
            ScriptedHost local;
            SourceReader split(local);
            ASSERT_EQ(split.OpenAscii(dir / "A.T01", true), 0);
            ASSERT_TRUE(split.armour().FindBeginLine());
            if (skipping) {
                split.SkipLines(5);
            } else {
                Bytes got(data.size());
                EXPECT_EQ(split.ReadArchiveBytes(got.size(), got.data()), 96u);
            }
            EXPECT_TRUE(local.session().abortFlag);
            std::string expected = c.message;
            if (auto at = expected.find('%'); at != std::string::npos) {
                expected.replace(at, 1, dir.path());
            }
            EXPECT_EQ(local.MessageTexts(), std::vector<std::string>{expected});
            EXPECT_EQ(local.messages()[0].kind, MessageKind::Error);
        }
    }
}

// A job that was cancelled already reads no further and adds no message.
TEST_F(SourceReaderTest, CancelledJobStopsTheArmourSilently) {
    WriteSplit(dir, ArmourDataLines(RandomBytes(48 * 6, 28)));
    ASSERT_EQ(reader.OpenAscii(dir / "A.T01", true), 0);
    ASSERT_TRUE(reader.armour().FindBeginLine());
    host.session().abortFlag = true;
    reader.SkipLines(5);
    EXPECT_EQ(reader.armour().lineNumber, 4u);
    std::uint8_t line[48];
    EXPECT_EQ(reader.ReadArchiveBytes(48, line), 0u);
    EXPECT_TRUE(host.messages().empty());
}

TEST_F(SourceReaderTest, BinarySourcePassesBytesThrough) {
    const Bytes data = RandomBytes(40000, 24);
    WriteWhole(dir / "B.TRN", std::string(data.begin(), data.end()));
    ASSERT_EQ(reader.OpenBinary(dir / "B.TRN"), 0);
    Bytes got(data.size() + 10);
    EXPECT_EQ(reader.ReadArchiveBytes(5, got.data()), 5u);
    EXPECT_EQ(reader.ReadArchiveBytes(30000, got.data() + 5), 30000u);
    EXPECT_EQ(reader.Position(), 30005u);
    EXPECT_EQ(reader.ReadArchiveBytes(20000, got.data() + 30005), 9995u);  // short at the end
    got.resize(data.size());
    EXPECT_EQ(got, data);
    reader.Seek(7);
    std::uint8_t one = 0;
    EXPECT_EQ(reader.ReadArchiveBytes(1, &one), 1u);
    EXPECT_EQ(one, data[7]);
    EXPECT_TRUE(host.messages().empty());
}

// A binary source through its read-ahead buffer against the file's own bytes: reads that start,
// end and cross the buffered blocks, jumps back and forth, reads larger than a block and reads
// at and beyond the end of the file.
constexpr std::size_t kBlock = 64 * 1024;  // the reader's block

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
    const Bytes noise = RandomBytes(c.fileSize, 99);
    const std::string file(noise.begin(), noise.end());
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
