#include "format/armour_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "format/armour_codec.h"
#include "format/armour_writer.h"
#include "format_fixture.h"
#include "host/line_store.h"
#include "platform/file.h"
#include "support/archive_builder.h"
#include "support/scratch_files.h"
#include "support/test_data.h"

namespace tarnel {
namespace {

using testing_support::ArmourDataLines;
using testing_support::HeldLines;
using testing_support::JoinLines;
using testing_support::RandomBytes;
using testing_support::ReadWhole;
using testing_support::ScratchDir;
using testing_support::WriteWhole;
using Bytes = std::vector<std::uint8_t>;

constexpr ArmourStopKind kNoStop = ArmourStopKind::None;
constexpr ArmourStopKind kEndOfText = ArmourStopKind::EndOfText;

// A whole armoured text: note, empty line, Begin line, data lines, End TRN.
std::vector<std::string> ArmourText(const std::vector<std::string>& data,
                                    const std::string& begin = "Begin TRNX03") {
    std::vector<std::string> lines = {"Save this file as A.ASC", "", begin};
    lines.insert(lines.end(), data.begin(), data.end());
    lines.push_back("End TRN");
    return lines;
}

HeldLines StoreOf(const std::vector<std::string>& lines) {
    return HeldLines(lines);
}

class ArmourReaderTest : public ::testing::Test {
  protected:
    ScratchDir dir;
    ArmourReader reader;

    void OpenText(const std::string& text, const std::string& name = "A.ASC") {
        WriteWhole(dir / name, text);
        ASSERT_EQ(reader.OpenFile(dir / name), 0);
    }
};

TEST_F(ArmourReaderTest, FindsTheBeginLineOnlyWhereAndAsWritten) {
    struct Case {
        const char* why;
        std::size_t linesBefore;
        std::string begin;
        bool found;
        char kind;
        int version;
    };
    const Case cases[] = {
        {"right after the note", 2, "Begin TRNX03", true, 'X', 3},
        {"Blowfish", 0, "Begin TRNX04", true, 'X', 4},
        {"after 99 lines", 99, "Begin TRNX03", true, 'X', 3},
        {"after 100 lines", 100, "Begin TRNX03", false, 0, 0},
        {"lower case", 2, "begin TRNX03", false, 0, 0},
        {"indented", 2, " Begin TRNX03", false, 0, 0},
        {"version 1.0", 2, "Begin TRN702", true, '7', 2},
        {"no digits", 2, "Begin TRNX", true, 'X', 0},
        {"letters for digits", 2, "Begin TRNXab", true, 'X', 0},
        {"one digit", 2, "Begin TRNX4", true, 'X', 4},
        {"split file seam is not a Begin line", 2, "Begin TRN", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<std::string> lines(c.linesBefore, "Received: from somewhere");
        lines.push_back(c.begin);
        lines.push_back(std::string(64, '+'));
        const HeldLines store = StoreOf(lines);
        for (bool fromFile : {true, false}) {
            if (fromFile) {
                OpenText(JoinLines(lines, "\r\n"));
            } else {
                reader.SetLineSource(store);
            }
            EXPECT_EQ(reader.FindBeginLine(), c.found) << (fromFile ? "file" : "store");
            EXPECT_EQ(reader.stop().kind, kNoStop);
            if (c.found) {
                EXPECT_EQ(reader.beginKind, c.kind);
                EXPECT_EQ(reader.Version, c.version);
                EXPECT_EQ(reader.beginLineNumber, c.linesBefore + 1);
                EXPECT_EQ(reader.lineNumber, c.linesBefore + 2);
            }
        }
    }
}

TEST_F(ArmourReaderTest, EmptySourceHasNoBeginLineAndNoStop) {
    OpenText("");
    EXPECT_FALSE(reader.FindBeginLine());
    EXPECT_EQ(reader.stop().kind, kNoStop);
    const HeldLines empty;
    reader.SetLineSource(empty);
    EXPECT_FALSE(reader.FindBeginLine());
    EXPECT_EQ(reader.stop().kind, kNoStop);
}

// Reads the archive bytes of a text, with the line number after each 48-byte line.
struct Reading {
    Bytes bytes;
    std::vector<std::uint32_t> lineNumbers;
};

Reading ReadAll(ArmourReader& reader, std::size_t lines) {
    Reading r;
    for (std::size_t n = 0; n < lines; ++n) {
        std::uint8_t line[48];
        EXPECT_EQ(reader.ReadArchiveBytes(48, line), 48u);
        EXPECT_EQ(reader.stop().kind, kNoStop);
        r.bytes.insert(r.bytes.end(), line, line + 48);
        r.lineNumbers.push_back(reader.lineNumber);
    }
    return r;
}

TEST_F(ArmourReaderTest, LineFeedOnlyTextReadsLikeCrLfText) {
    const Bytes data = RandomBytes(48 * 6, 21);
    const auto lines = ArmourText(ArmourDataLines(data));
    std::vector<Reading> readings;
    for (const char* lineEnd : {"\r\n", "\n"}) {
        OpenText(JoinLines(lines, lineEnd));
        ASSERT_TRUE(reader.FindBeginLine());
        readings.push_back(ReadAll(reader, 6));
    }
    const HeldLines store = StoreOf(lines);
    reader.SetLineSource(store);
    ASSERT_TRUE(reader.FindBeginLine());
    readings.push_back(ReadAll(reader, 6));
    for (const Reading& r : readings) {
        EXPECT_EQ(r.bytes, data);
        EXPECT_EQ(r.lineNumbers, readings[0].lineNumbers);
    }
    EXPECT_EQ(readings[0].lineNumbers.back(), 10u);
}

// Bytes are handed out across line boundaries in any piece size; StartNewLine drops the rest.
TEST_F(ArmourReaderTest, PiecesAndStartNewLine) {
    const Bytes data = RandomBytes(48 * 4, 22);
    OpenText(JoinLines(ArmourText(ArmourDataLines(data)), "\r\n"));
    ASSERT_TRUE(reader.FindBeginLine());
    Bytes got(100);
    EXPECT_EQ(reader.ReadArchiveBytes(19, got.data()), 19u);
    EXPECT_EQ(reader.ReadArchiveBytes(40, got.data() + 19), 40u);  // crosses into line 2
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 59), Bytes(data.begin(), data.begin() + 59));
    const std::uint64_t position = reader.Position();
    reader.StartNewLine();
    EXPECT_EQ(reader.Position(), position);  // the file stands at the next line already
    EXPECT_EQ(reader.ReadArchiveBytes(1, got.data()), 1u);
    EXPECT_EQ(got[0], data[96]);
    // Back to the second data line, as Decrypt positions an entry.
    reader.Seek(position - 66);
    reader.lineNumber = 5;
    EXPECT_EQ(reader.ReadArchiveBytes(3, got.data()), 3u);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 3), Bytes(data.begin() + 48, data.begin() + 51));
}

// A file is read as if by reads of 82 bytes, each followed by a seek to just after its line
// feed: lines longer than 82 come in pieces, each counted as a line.
TEST_F(ArmourReaderTest, LinesComeInPiecesOfAtMost82Characters) {
    struct Case {
        const char* why;
        std::string text;
        std::vector<std::string> pieces;
    };
    const std::string a80(80, 'a'), a81(81, 'a'), a82(82, 'a'), a200(200, 'a');
    const Case cases[] = {
        {"80 characters and CR LF fit one read", a80 + "\r\nz\r\n", {a80, "z"}},
        {"81 and CR: the line feed is the 83rd byte", a81 + "\r\nz\r\n", {a81 + "\r", "", "z"}},
        {"82 and LF", a82 + "\nz\n", {a82, "", "z"}},
        {"200 characters", a200 + "\r\n", {a82, a82, std::string(36, 'a')}},
        {"CR alone is kept", "a\rb\n", {"a\rb"}},
        {"no final line end", "abc", {"abc"}},
        {"empty lines", "\r\n\n\r\n", {"", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        OpenText(c.text);
        reader.lineNumber = 1;
        std::vector<std::string> pieces;
        while (!reader.AtEnd()) {
            reader.ReadArmourLine();
            pieces.emplace_back(reader.line());
        }
        EXPECT_EQ(pieces, c.pieces);
        EXPECT_EQ(reader.lineNumber, 1 + c.pieces.size());
    }
    // The line store cuts a long line instead.
    const HeldLines store = StoreOf({a200, "z"});
    reader.SetLineSource(store);
    reader.lineNumber = 1;
    reader.ReadArmourLine();
    EXPECT_EQ(reader.line(), a82);
    reader.ReadArmourLine();
    EXPECT_EQ(reader.line(), "z");
    EXPECT_EQ(reader.stop().kind, kNoStop);
    reader.ReadArmourLine();
    EXPECT_EQ(reader.stop().kind, kEndOfText);
    EXPECT_EQ(reader.line(), "");
}

TEST_F(ArmourReaderTest, TextCutShortStopsWithEndOfFile) {
    const Bytes data = RandomBytes(48 * 5, 23);
    auto lines = ArmourText(ArmourDataLines(data));
    lines.resize(3 + 2);  // two of five data lines, no End TRN
    const HeldLines store = StoreOf(lines);
    for (bool fromFile : {true, false}) {
        SCOPED_TRACE(fromFile ? "file" : "store");
        if (fromFile) {
            OpenText(JoinLines(lines, "\r\n"));
        } else {
            reader.SetLineSource(store);
        }
        ASSERT_TRUE(reader.FindBeginLine());
        Bytes got(48 * 5);
        EXPECT_EQ(reader.ReadArchiveBytes(got.size(), got.data()), 96u);
        EXPECT_EQ(reader.stop().kind, kEndOfText);
        EXPECT_EQ(Bytes(got.begin(), got.begin() + 96), Bytes(data.begin(), data.begin() + 96));
    }
}

// ---- split files

// Splits the data lines into files of perFile lines as the split job lays them out, with
// optional extra lines (mail headers) before each split file's note.
void WriteSplit(const ScratchDir& dir, const std::vector<std::string>& data, std::size_t perFile,
                const std::vector<std::string>& mailHeaders = {}) {
    std::vector<std::string> all = data;
    all.push_back("End TRN");
    std::size_t k = 1;
    for (std::size_t at = 0; at < all.size(); at += perFile, ++k) {
        const std::string name = SplitFileName(dir / "A.T01", static_cast<unsigned>(k));
        std::vector<std::string> lines = k > 1 ? mailHeaders : std::vector<std::string>{};
        lines.push_back("Save this file as A.T0" + std::to_string(k));
        lines.push_back("");
        lines.push_back(k == 1 ? "Begin TRNX03" : "Begin TRN");
        for (std::size_t i = at; i < at + perFile && i < all.size(); ++i) {
            lines.push_back(all[i]);
        }
        if (at + perFile < all.size()) {
            lines.push_back("End TRN");
        }
        WriteWhole(name, JoinLines(lines, "\r\n"));
    }
}

TEST_F(ArmourReaderTest, SplitFilesReadLikeTheUnsplitTextWithItsLineNumbers) {
    const Bytes data = RandomBytes(48 * 10, 25);
    const auto dataLines = ArmourDataLines(data);
    OpenText(JoinLines(ArmourText(dataLines), "\r\n"));
    ASSERT_TRUE(reader.FindBeginLine());
    const Reading unsplit = ReadAll(reader, 10);

    const std::vector<std::string> mail = {"From: someone", "Subject: part", "",
                                           "Begin TRNX03 is not the seam", "Begin TRNlook"};
    for (std::size_t perFile : {4u, 5u, 9u}) {
        for (bool withMail : {false, true}) {
            SCOPED_TRACE(testing::Message() << perFile << " per file, mail " << withMail);
            WriteSplit(dir, dataLines, perFile, withMail ? mail : std::vector<std::string>{});
            ArmourReader split;
            ASSERT_EQ(split.OpenFile(dir / "A.T01"), 0);
            split.SetSplit(true, dir / "A.T01", 1);
            ASSERT_TRUE(split.FindBeginLine());
            const Reading r = ReadAll(split, 10);
            EXPECT_EQ(r.bytes, unsplit.bytes);
            EXPECT_EQ(r.lineNumbers, unsplit.lineNumbers);
            EXPECT_EQ(split.splitFileNumber, (10 + perFile - 1) / perFile);
        }
    }
}

// Open walks entries by skipping lines; across a seam it must land where the unsplit text does.
TEST_F(ArmourReaderTest, SkippingLinesAcrossSplitFiles) {
    const Bytes data = RandomBytes(48 * 10, 26);
    const auto dataLines = ArmourDataLines(data);
    WriteSplit(dir, dataLines, 3, {"X-Mailer: test"});
    for (std::int32_t skip = 0; skip < 10; ++skip) {
        SCOPED_TRACE(skip);
        ArmourReader split;
        ASSERT_EQ(split.OpenFile(dir / "A.T01"), 0);
        split.SetSplit(true, dir / "A.T01", 1);
        ASSERT_TRUE(split.FindBeginLine());
        split.SkipLines(skip);
        EXPECT_EQ(split.stop().kind, kNoStop);
        EXPECT_EQ(split.lineNumber, 4u + static_cast<std::uint32_t>(skip));
        std::uint8_t line[48];
        ASSERT_EQ(split.ReadArchiveBytes(48, line), 48u);
        EXPECT_EQ(Bytes(line, line + 48),
                  Bytes(data.begin() + 48 * skip, data.begin() + 48 * (skip + 1)));
    }
}

// The driver's ReadControl: Pump comes every kStepsPerPump lines of a long loop, and once it
// says Cancelled the read stops there and says so.
TEST_F(ArmourReaderTest, ReadControlPumpsAndCancelsLongLoops) {
    struct Control : ReadControl {
        unsigned pumps = 0;
        unsigned cancelAtPump = 2;
        void Pump() override { ++pumps; }
        bool Cancelled() override { return pumps >= cancelAtPump; }
    };
    const Bytes data = RandomBytes(48 * 9000, 30);
    WriteWhole(dir / "L.ASC", JoinLines(ArmourText(ArmourDataLines(data)), "\r\n"));
    Control control;
    ArmourReader controlled(control);
    ASSERT_EQ(controlled.OpenFile(dir / "L.ASC"), 0);
    ASSERT_TRUE(controlled.FindBeginLine());
    controlled.SkipLines(9000);
    EXPECT_EQ(control.pumps, 2u);
    EXPECT_EQ(controlled.stop().kind, ArmourStopKind::Cancelled);
    // Asked before each of lines 1 .. 8192; the 8192nd ask cancels.
    EXPECT_EQ(controlled.lineNumber, 4u + 2 * ArmourReader::kStepsPerPump - 1);
    std::uint8_t line[48];
    EXPECT_EQ(controlled.ReadArchiveBytes(48, line), 0u);
    EXPECT_EQ(controlled.stop().kind, ArmourStopKind::Cancelled);

    control.cancelAtPump = 100;
    controlled.SkipLines(100);
    EXPECT_EQ(controlled.stop().kind, kNoStop);
}

TEST_F(ArmourReaderTest, BrokenSplitSets) {
    const Bytes data = RandomBytes(48 * 6, 27);
    const auto dataLines = ArmourDataLines(data);
    struct Case {
        const char* why;
        void (*damage)(const ScratchDir&);
        ArmourStopKind stop;
        std::string splitFile;  // "%" stands for the scratch directory
        std::size_t delivered;
    };
    const Case cases[] = {
        {"second split file missing",
         [](const ScratchDir& d) { std::filesystem::remove(d / "A.T02"); },
         ArmourStopKind::SplitFileMissing, "%/A.T02", 96},
        {"second split file without Begin TRN",
         [](const ScratchDir& d) { WriteWhole(d / "A.T02", "Save this file as A.T02\r\n\r\n"); },
         kEndOfText, "", 96},
        {"second split file cut after Begin TRN",
         [](const ScratchDir& d) { WriteWhole(d / "A.T02", "\r\n\r\nBegin TRN\r\n"); }, kEndOfText,
         "", 96},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        WriteSplit(dir, dataLines, 2);
        c.damage(dir);
        ArmourReader split;
        ASSERT_EQ(split.OpenFile(dir / "A.T01"), 0);
        split.SetSplit(true, dir / "A.T01", 1);
        ASSERT_TRUE(split.FindBeginLine());
        Bytes got(data.size());
        EXPECT_EQ(split.ReadArchiveBytes(got.size(), got.data()), c.delivered);
        EXPECT_EQ(split.stop().kind, c.stop);
        std::string expected = c.splitFile;
        if (auto at = expected.find('%'); at != std::string::npos) {
            expected.replace(at, 1, dir.path());
        }
        EXPECT_EQ(split.stop().splitFile, expected);
    }
}

// Without a split source "End TRN" is just another line to decode; nothing follows it.
TEST_F(ArmourReaderTest, EndLineOfAnUnsplitSourceIsNotFollowed) {
    const Bytes data = RandomBytes(48, 28);
    OpenText(JoinLines(ArmourText(ArmourDataLines(data)), "\r\n"));
    ASSERT_TRUE(reader.FindBeginLine());
    Bytes got(96);
    EXPECT_EQ(reader.ReadArchiveBytes(96, got.data()), 96u);
    EXPECT_EQ(reader.stop().kind, kNoStop);
    std::uint8_t more = 0;
    EXPECT_EQ(reader.ReadArchiveBytes(1, &more), 0u);
    EXPECT_EQ(reader.stop().kind, kEndOfText);
}

// Damaged armour, generated with a fixed seed: a text cut anywhere stops with the end-of-file
// stop after the lines it reached; changed characters inside data lines are not
// noticed by the reader (the CRC finds them later) and change only their own group.
TEST_F(ArmourReaderTest, DamagedTexts) {
    const Bytes data = RandomBytes(48 * 8, 29);
    const std::string good = JoinLines(ArmourText(ArmourDataLines(data)), "\r\n");
    const std::size_t firstData = good.find("Begin TRNX03\r\n") + 14;
    struct Damage {
        std::string why;
        std::string text;
        bool endOfFile;
        std::size_t delivered;
    };
    std::vector<Damage> damages;
    std::mt19937 random(777);
    for (int n = 0; n < 60; ++n) {
        const std::size_t cut = firstData + random() % (8 * 66);
        // Any piece of a line is a line: the decoder pads a short one and checks nothing.
        const std::size_t complete = (cut - firstData + 65) / 66;
        damages.push_back(
            {"cut at " + std::to_string(cut), good.substr(0, cut), complete < 8, complete * 48});
    }
    for (int n = 0; n < 60; ++n) {
        std::string text = good;
        const std::size_t line = random() % 8;
        const std::size_t column = random() % 64;
        text[firstData + 66 * line + column] = static_cast<char>('!' + random() % 90);
        damages.push_back({"changed " + std::to_string(line) + ":" + std::to_string(column), text,
                           false, 8 * 48});
    }
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.why);
        ArmourReader r;
        WriteWhole(dir / "D.ASC", d.text);
        ASSERT_EQ(r.OpenFile(dir / "D.ASC"), 0);
        ASSERT_TRUE(r.FindBeginLine());
        Bytes got(data.size());
        EXPECT_EQ(r.ReadArchiveBytes(got.size(), got.data()), d.delivered);
        EXPECT_EQ(r.stop().kind, d.endOfFile ? kEndOfText : kNoStop);
        if (d.why.rfind("changed", 0) == 0) {
            std::size_t differing = 0;
            for (std::size_t i = 0; i < d.delivered; ++i) {
                differing += got[i] != data[i];
            }
            EXPECT_LE(differing, 3u);  // one group at most
        }
    }
}

// The writer's output read back through the entry-header reader of the binary layout.
TEST_F(ArmourReaderTest, WriterOutputReadsBackThroughTheByteSource) {
    EntryHeader header;
    header.Method = 0;
    header.PlainSize = 1234;
    header.nameLength = 5;
    std::memcpy(header.Name, "A.TXT", 5);
    std::uint8_t headerBytes[kMaxHeaderLength];
    const std::uint16_t length = SerializeEntryHeader(header, headerBytes);
    const std::uint8_t body[19] = {1};

    LineStore store;
    testing_support::StoreSink sink{store};
    ArmourWriter writer;
    writer.SetLineSink(sink);
    writer.armourLineCounter = 1;
    EXPECT_TRUE(writer.BeginArmour("MESSAGE.TRN", "X03"));
    EXPECT_TRUE(writer.WriteArchiveBytes(19, body));
    EXPECT_TRUE(writer.PadArmourLine());
    const std::uint8_t lengthBytes[2] = {static_cast<std::uint8_t>(length), 0};
    EXPECT_TRUE(writer.WriteArchiveBytes(2, lengthBytes));
    EXPECT_TRUE(writer.WriteArchiveBytes(length, headerBytes));
    EXPECT_TRUE(writer.PadArmourLine());
    EXPECT_TRUE(writer.EndArmour());

    const HeldLines written(std::vector<std::string>(store.begin(), store.end()));
    reader.SetLineSource(written);
    ASSERT_TRUE(reader.FindBeginLine());
    std::uint8_t bodyBack[19];
    ASSERT_EQ(reader.ReadArchiveBytes(19, bodyBack), 19u);
    reader.StartNewLine();
    ArchiveCipher cipher;
    EntryHeader back;
    const EntryReadResult r = ReadEntryHeader(reader.AsByteSource(), false, cipher, back);
    EXPECT_EQ(r.status, EntryReadStatus::Ok);
    EXPECT_STREQ(back.Name, "A.TXT");
    EXPECT_EQ(back.PlainSize, 1234u);
    EXPECT_EQ(reader.lineNumber, 6u);
}

}  // namespace
}  // namespace tarnel
