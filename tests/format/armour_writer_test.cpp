#include "format/armour_writer.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "crypto/random.h"
#include "format/armour_codec.h"
#include "format/buffered_io.h"
#include "format_fixture.h"
#include "host/line_store.h"
#include "platform/file.h"
#include "support/scratch_files.h"
#include "support/test_data.h"

namespace tarnel {
namespace {

using testing_support::CrLfLines;
using testing_support::RandomBytes;
using testing_support::ReadWhole;
using testing_support::ScratchDir;
using testing_support::StoreSink;
using Bytes = std::vector<std::uint8_t>;

Bytes DecodeLine(const std::string& line) {
    // A full line has 64 characters of 6 bits, and 64 * 6 / 8 = 48 bytes. Filler is decoded along
    // with the payload, so a caller that wants the payload alone cuts the result to the length it
    // wrote.
    Bytes out(48);
    DecodeArmourLine(line.data(), line.size(), out.data());
    return out;
}

// Writes a small armour (body, one header group, one data group) and returns its lines.
struct Written {
    std::vector<std::string> lines;
    std::uint32_t counter;
    std::uint32_t beginLine;
};

Written WriteSample(ArmourWriter& writer, const Bytes& body, const Bytes& header,
                    const Bytes& data) {
    RandomSeed = 99;  // the same filler for every target
    writer.armourLineCounter = 1;
    EXPECT_TRUE(writer.BeginArmour("LETTERS.ASC", "X04"));
    EXPECT_TRUE(writer.WriteArchiveBytes(body.size(), body.data()));
    EXPECT_TRUE(writer.PadArmourLine());
    EXPECT_TRUE(writer.WriteArchiveBytes(header.size(), header.data()));
    EXPECT_TRUE(writer.PadArmourLine());
    EXPECT_TRUE(writer.WriteArchiveBytes(data.size(), data.data()));
    EXPECT_TRUE(writer.PadArmourLine());
    EXPECT_TRUE(writer.EndArmour());
    return {{}, writer.armourLineCounter, writer.beginLine};
}

TEST(ArmourWriter, FileAndLineStoreGetTheSameLayout) {
    const Bytes body = RandomBytes(19, 1), header = RandomBytes(42, 2), data = RandomBytes(100, 3);
    ScratchDir dir;
    File file = File::CreateTruncate(dir / "LETTERS.ASC");
    ArmourWriter toFile;
    toFile.SetAsciiFile(file);
    Written inFile = WriteSample(toFile, body, header, data);
    ASSERT_TRUE(toFile.Flush());
    ASSERT_EQ(file.Close(), 0);
    const std::string text = ReadWhole(dir / "LETTERS.ASC");
    inFile.lines = CrLfLines(text);
    EXPECT_EQ(text.substr(text.size() - 9), "End TRN\r\n");

    LineStore store;
    ArmourWriter toStore;
    StoreSink sink{store};
    toStore.SetLineSink(sink);
    Written inStore = WriteSample(toStore, body, header, data);
    inStore.lines.assign(store.begin(), store.end());

    // 3 lines of note and Begin, 1 for the body, 1 for the header group, 3 for 100 data bytes.
    ASSERT_EQ(inFile.lines.size(), 3u + 1u + 1u + 3u + 1u);
    EXPECT_EQ(inFile.lines, inStore.lines);
    EXPECT_EQ(inFile.lines[0], "Save this file as LETTERS.ASC");
    EXPECT_EQ(inFile.lines[1], "");
    EXPECT_EQ(inFile.lines[2], "Begin TRNX04");
    EXPECT_EQ(inFile.lines.back(), "End TRN");
    for (std::size_t i = 3; i + 1 < inFile.lines.size(); ++i) {
        EXPECT_EQ(inFile.lines[i].size(), 64u) << i;
    }
    EXPECT_EQ(inFile.beginLine, 3u);
    EXPECT_EQ(inStore.beginLine, 3u);
    // The file does not count its "End TRN" line; the line store does.
    EXPECT_EQ(inFile.counter, 9u);
    EXPECT_EQ(inStore.counter, 10u);
    EXPECT_EQ(toFile.tag, "X04");

    const Bytes first = DecodeLine(inFile.lines[3]);
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 19), body);
    Bytes carried;
    for (std::size_t i = 5; i < 8; ++i) {
        const Bytes line = DecodeLine(inFile.lines[i]);
        carried.insert(carried.end(), line.begin(), line.end());
    }
    EXPECT_EQ(Bytes(carried.begin(), carried.begin() + 100), data);
}

// However the bytes are cut into calls, the lines are the same.
TEST(ArmourWriter, PiecesAcrossTheLineBoundaryGiveTheSameLines) {
    const Bytes data = RandomBytes(48 * 5, 7);
    auto linesFor = [&](const std::vector<std::size_t>& pieces) {
        LineStore store;
        ArmourWriter writer;
        StoreSink sink{store};
        writer.SetLineSink(sink);
        std::size_t at = 0;
        for (std::size_t piece : pieces) {
            EXPECT_TRUE(writer.WriteArchiveBytes(piece, data.data() + at));
            at += piece;
        }
        EXPECT_EQ(at, data.size());
        EXPECT_EQ(writer.fill(), 0u);
        return std::vector<std::string>(store.begin(), store.end());
    };
    const auto whole = linesFor({data.size()});
    ASSERT_EQ(whole.size(), 5u);
    const std::vector<std::vector<std::size_t>> cuts = {
        {1, 47, 48, 49, 95}, {47, 1, 0, 48, 144}, {96, 96, 48}, {8, 8, 8, 8, 8, 8, 192}};
    for (const auto& cut : cuts) {
        EXPECT_EQ(linesFor(cut), whole);
    }
}

TEST(ArmourWriter, PadFillsWithTheRandomSourceAndNothingWhenEmpty) {
    LineStore store;
    ArmourWriter writer;
    StoreSink sink{store};
    writer.SetLineSink(sink);
    EXPECT_TRUE(writer.PadArmourLine());
    EXPECT_EQ(store.Count(), 0u);

    const std::uint8_t five[5] = {1, 2, 3, 4, 5};
    EXPECT_TRUE(writer.WriteArchiveBytes(5, five));
    RandomSeed = 4711;
    EXPECT_TRUE(writer.PadArmourLine());
    ASSERT_EQ(store.Count(), 1u);
    RandomSeed = 4711;
    Bytes expected(five, five + 5);
    for (int i = 0; i < 43; ++i) {
        expected.push_back(RandomByte());
    }
    EXPECT_EQ(DecodeLine(store.Line(1)), expected);

    EXPECT_TRUE(writer.WriteArchiveBytes(5, five));
    writer.Reset();
    EXPECT_TRUE(writer.PadArmourLine());
    EXPECT_EQ(store.Count(), 1u);
}

// The encrypt job's header rewrite: the lines of the entry header are replaced in place and
// nothing is counted.
TEST(ArmourWriter, HeaderRewriteReplacesLinesInFileAndStore) {
    const Bytes preliminary(34, 0), final_ = RandomBytes(34, 9), data = RandomBytes(96, 10);
    ScratchDir dir;
    File file = File::CreateTruncate(dir / "A.ASC");
    LineStore store;
    ArmourWriter toFile, toStore;
    toFile.SetAsciiFile(file);
    StoreSink sink{store};
    toStore.SetLineSink(sink);
    for (ArmourWriter* w : {&toFile, &toStore}) {
        RandomSeed = 98;
        w->armourLineCounter = 1;
        EXPECT_TRUE(w->BeginArmour("A.ASC", "X03"));
        const ArmourWriter::Mark entry = w->Here();
        EXPECT_TRUE(w->WriteArchiveBytes(preliminary.size(), preliminary.data()));
        EXPECT_TRUE(w->PadArmourLine());
        EXPECT_TRUE(w->WriteArchiveBytes(data.size(), data.data()));
        const std::uint64_t endPos = w->OutputPosition();
        const std::uint32_t counter = w->armourLineCounter;
        EXPECT_TRUE(
            w->Rewrite(entry, {std::span(final_.data(), 20), std::span(final_).subspan(20)}));
        EXPECT_EQ(w->OutputPosition(), endPos);
        EXPECT_EQ(w->armourLineCounter, counter);
        EXPECT_TRUE(w->EndArmour());
    }
    ASSERT_TRUE(toFile.Flush());
    ASSERT_EQ(file.Close(), 0);
    const auto lines = CrLfLines(ReadWhole(dir / "A.ASC"));
    ASSERT_EQ(lines, std::vector<std::string>(store.begin(), store.end()));
    ASSERT_EQ(lines.size(), 3u + 1u + 2u + 1u);
    const Bytes header = DecodeLine(lines[3]);
    EXPECT_EQ(Bytes(header.begin(), header.begin() + 34), final_);
    EXPECT_EQ(DecodeLine(lines[4]), Bytes(data.begin(), data.begin() + 48));
}

TEST(ArmourWriter, BinaryTargetPassesBytesAndCutsBack) {
    ScratchDir dir;
    File file = File::CreateTruncate(dir / "B.TRN");
    ASSERT_EQ(file.Write("STUB", 4), 4u);
    ArmourWriter writer;
    writer.SetBinaryFile(file, 4);
    const Bytes head = RandomBytes(24, 11), entry = RandomBytes(5000, 12);
    EXPECT_TRUE(writer.WriteArchiveBytes(head.size(), head.data()));
    const std::uint64_t entryStart = writer.OutputPosition();
    EXPECT_EQ(entryStart, 28u);
    EXPECT_TRUE(writer.WriteArchiveBytes(entry.size(), entry.data()));
    EXPECT_TRUE(writer.PadArmourLine());  // no effect on a binary target
    EXPECT_EQ(writer.OutputPosition(), 28u + 5000u);
    // A compressed entry that grew is cut back and written again.
    ASSERT_TRUE(writer.TruncateOutput(entryStart));
    EXPECT_TRUE(writer.WriteArchiveBytes(10, entry.data()));
    EXPECT_TRUE(writer.Rewrite({4, 0}, {std::span(head).subspan(20)}));
    EXPECT_EQ(writer.OutputPosition(), entryStart + 10);
    ASSERT_TRUE(writer.Flush());
    ASSERT_EQ(file.Close(), 0);
    std::string expected = "STUB";
    expected.append(head.begin() + 20, head.end());
    expected.append(head.begin() + 4, head.end());
    expected.append(entry.begin(), entry.begin() + 10);
    EXPECT_EQ(ReadWhole(dir / "B.TRN"), expected);
}

TEST(ArmourWriter, RefusedLineStoreLineFailsTheCallThatEmittedIt) {
    LineStore store;
    store.SetByteLimit(64 * 2);
    ArmourWriter writer;
    StoreSink sink{store};
    writer.SetLineSink(sink);
    const Bytes data = RandomBytes(48 * 4, 13);
    EXPECT_TRUE(writer.WriteArchiveBytes(48, data.data()));
    EXPECT_TRUE(writer.WriteArchiveBytes(40, data.data() + 48));   // buffered, nothing emitted
    EXPECT_TRUE(writer.WriteArchiveBytes(8, data.data() + 88));    // second line fits
    EXPECT_TRUE(writer.WriteArchiveBytes(47, data.data() + 96));   // nothing emitted
    EXPECT_FALSE(writer.WriteArchiveBytes(1, data.data() + 143));  // third line refused
    EXPECT_EQ(store.Count(), 2u);
    EXPECT_EQ(writer.armourLineCounter, 3u);  // the refused line is not counted
    // A rewrite over a line the store does not hold fails the same way.
    EXPECT_TRUE(writer.Rewrite({0, 2}, {std::span(data).first(48)}));
    EXPECT_FALSE(writer.Rewrite({0, 3}, {std::span(data).first(48)}));
    EXPECT_EQ(store.Count(), 2u);
}

// A full disk: buffered lines are reported no later than the flush, and once a write failed
// every later call fails too.
TEST(ArmourWriter, FullDiskIsReportedAndSticks) {
    const Bytes line = RandomBytes(48, 14);
    {
        File full = File::OpenWrite("/dev/full");
        ArmourWriter writer;
        writer.SetAsciiFile(full);
        EXPECT_TRUE(writer.BeginArmour("X.ASC", "X03"));
        EXPECT_TRUE(writer.WriteArchiveBytes(48, line.data()));  // still in the buffer
        EXPECT_FALSE(writer.Flush());
        EXPECT_EQ(writer.outputError(), ENOSPC);
        EXPECT_FALSE(writer.WriteArchiveBytes(48, line.data()));
    }
    {
        File full = File::OpenWrite("/dev/full");
        ArmourWriter writer;
        writer.SetAsciiFile(full);
        std::size_t firstFailure = 0;
        for (std::size_t n = 1; n <= 3000; ++n) {
            const bool ok = writer.WriteArchiveBytes(48, line.data());
            if (!ok && firstFailure == 0) {
                firstFailure = n;
            }
            if (firstFailure != 0) {
                ASSERT_FALSE(ok) << "line " << n << " after a failure";
            }
        }
        EXPECT_GT(firstFailure, 0u);
        EXPECT_FALSE(writer.Flush());
    }
    {
        File full = File::OpenWrite("/dev/full");
        ArmourWriter writer;
        writer.SetBinaryFile(full);
        const Bytes block = RandomBytes(BufferedOutput::kCapacity + 1, 15);  // bypasses the buffer
        EXPECT_FALSE(writer.WriteArchiveBytes(block.size(), block.data()));
    }
}

}  // namespace
}  // namespace tarnel
