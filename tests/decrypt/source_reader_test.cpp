#include "decrypt/source_reader.h"

#include <gtest/gtest.h>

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
#include "support/scratch_files.h"
#include "support/scripted_host.h"

namespace tarnel {
namespace {

using testing_support::ScratchDir;
using testing_support::WriteWhole;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kEndOfFile = "Unexpected end of file reached.";

Bytes Pattern(std::size_t count, std::uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (auto& b : bytes) {
        b = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

std::vector<std::string> DataLines(const Bytes& bytes) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < bytes.size(); at += 48) {
        char chars[64];
        EncodeArmourLine(bytes.data() + at, chars);
        lines.emplace_back(chars, 64);
    }
    return lines;
}

std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += line + "\r\n";
    }
    return text;
}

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
        WriteWhole(SplitFileName(dir / "A.T01", k), Join(lines));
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
    const Bytes data = Pattern(48 * 5, 23);
    std::vector<std::string> lines = {"Save this file as A.ASC", "", "Begin TRNX03"};
    const auto dataLines = DataLines(data);
    lines.insert(lines.end(), dataLines.begin(), dataLines.begin() + 2);  // no End TRN
    LineStore store;
    for (const auto& line : lines) {
        store.Append(line);
    }
    WriteWhole(dir / "A.ASC", Join(lines));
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
    const Bytes data = Pattern(48 * 6, 27);
    const auto dataLines = DataLines(data);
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
    WriteSplit(dir, DataLines(Pattern(48 * 6, 28)));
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
    const Bytes data = Pattern(40000, 24);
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

}  // namespace
}  // namespace tarnel
