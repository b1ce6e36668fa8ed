// The data area read on worker threads against the same area read in turn: every size around
// the data block and the chunk, files that end inside the area, one reader carried from an
// entry left half-way to the next, and the areas of many entries decrypted ahead as planned,
// with entries skipped, left half-way and not as planned.
#include "decrypt/data_area_reader.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "crypto/blowfish.h"
#include "decrypt/source_reader.h"
#include "format/binary_layout.h"
#include "support/scratch_files.h"
#include "support/scripted_host.h"

namespace tarnel {
namespace {

using testing_support::ScratchDir;
using testing_support::WriteWhole;

// Two data blocks a chunk, so that a few dozen KiB already cycle through every slot.
constexpr std::size_t kChunk = 2 * kDataBlockSize;
constexpr unsigned kWorkers = 3;
constexpr std::size_t kPrefix = 24;  // what lies before the area: the header, DataIv
constexpr std::uint8_t kDataIv[8] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};

std::string Noise(std::size_t count, std::uint32_t seed) {
    std::string bytes(count, '\0');
    for (char& c : bytes) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 23);
    }
    return bytes;
}

void KeyCipher(ArchiveCipher& cipher) {
    cipher.kind = CipherKind::Blowfish;
    for (std::uint32_t k = 0; k < 5; ++k) {
        cipher.blowfish.K[k] = 0x01234567u * (k + 3);
    }
    BlowfishSetup(cipher.blowfish, 5);
    ArchiveCipherStart(cipher, kDataIv);
}

// What the decrypt job sees: each request's count and, when complete, its bytes.
struct Transcript {
    std::vector<std::size_t> counts;
    std::string bytes;
    std::uint64_t positionAfter = 0;
    bool parallel = false;
    bool whole = false;  // the area was read to its end
};

// The area's data blocks as the job requests them: until size bytes, a short block or stopAfter
// blocks.
Transcript ReadBlocks(DataAreaReader& data, std::uint32_t size, std::uint32_t stopAfter) {
    Transcript transcript;
    std::vector<std::uint8_t> buffer(kDataBlockSize);
    std::uint32_t remaining = size;
    for (std::uint32_t blocks = 0; remaining > 0 && blocks < stopAfter; ++blocks) {
        const std::uint32_t k = ChunkSize(remaining);
        const std::uint32_t n = PaddedSize(k);
        const std::size_t got = data.Read(n, buffer.data());
        transcript.counts.push_back(got);
        if (got < n) {
            break;
        }
        transcript.bytes.append(reinterpret_cast<const char*>(buffer.data()), n);
        remaining -= k;
    }
    transcript.whole = remaining == 0;
    return transcript;
}

class DataAreaReaderTest : public ::testing::Test {
  protected:
    // The entry's plain bytes, CBC-encrypted with DataIv, behind kPrefix bytes and in front of
    // some bytes of a next entry; the file is cut after cut bytes of the area when given.
    std::string WriteEntry(std::uint32_t storedSize, std::uint64_t cut = UINT64_MAX) {
        plain_ = Noise(PaddedSize(storedSize), storedSize);
        std::string area = plain_;
        ArchiveCipher cipher;
        KeyCipher(cipher);
        BlowfishCbcEncrypt(cipher.blowfish, area.size(), reinterpret_cast<std::uint8_t*>(&area[0]));
        std::string file = Noise(kPrefix, 7) + area + Noise(40, 9);
        if (cut != UINT64_MAX) {
            file.resize(kPrefix + cut);
        }
        const std::string path = scratch_ / ("entry" + std::to_string(files_++));
        WriteWhole(path, file);
        return path;
    }

    // Reads the area as the job does: data blocks until storedSize bytes or a short one.
    Transcript ReadEntry(DataAreaReader& data, SourceReader& reader, std::uint32_t storedSize,
                         std::uint32_t stopAfter = UINT32_MAX) {
        ArchiveCipher cipher;
        KeyCipher(cipher);
        reader.Seek(kPrefix);
        data.Start(reader, cipher, storedSize);
        const bool parallel = data.parallel();
        Transcript transcript = ReadBlocks(data, storedSize, stopAfter);
        transcript.parallel = parallel;
        transcript.positionAfter = reader.Position();
        return transcript;
    }

    Transcript ReadFile(const std::string& path, unsigned workers, std::uint32_t storedSize) {
        ScriptedHost host;
        SourceReader reader(host);
        EXPECT_EQ(reader.OpenBinary(path), 0) << path;
        DataAreaReader data(workers, kChunk);
        return ReadEntry(data, reader, storedSize);
    }

    ScratchDir scratch_{"data-area"};
    std::string plain_;
    int files_ = 0;
};

TEST_F(DataAreaReaderTest, WorkersGiveTheBytesOfTheSerialRead) {
    const std::uint32_t sizes[] = {
        1,
        7,
        8,
        9,
        8191,
        8192,
        8193,    // within one chunk: read in turn
        kChunk,  // exactly one chunk: still in turn
        kChunk + 1,
        kChunk + 8,
        kChunk + kDataBlockSize,
        2 * kChunk - 1,
        2 * kChunk,
        2 * kChunk + 3,
        5 * kChunk - 5,                     // up to every slot in flight at once
        12 * kChunk + kDataBlockSize + 100  // the slots reused several times
    };
    for (const std::uint32_t size : sizes) {
        const std::string path = WriteEntry(size);
        const Transcript serial = ReadFile(path, 0, size);
        const Transcript parallel = ReadFile(path, kWorkers, size);
        EXPECT_FALSE(serial.parallel);
        EXPECT_EQ(parallel.parallel, PaddedSize(size) > kChunk) << size;
        EXPECT_EQ(serial.bytes, plain_) << size;
        EXPECT_EQ(parallel.bytes, plain_) << size;
        EXPECT_EQ(parallel.counts, serial.counts) << size;
        EXPECT_EQ(parallel.positionAfter, kPrefix + PaddedSize(size)) << size;
        EXPECT_EQ(parallel.positionAfter, serial.positionAfter) << size;
    }
}

TEST_F(DataAreaReaderTest, FileEndingInsideTheAreaGivesTheSameShortRead) {
    const std::uint32_t size = 6 * kChunk + 1000;
    const std::uint64_t cuts[] = {
        0,
        5,
        8,
        kDataBlockSize,
        kDataBlockSize + 1,
        kChunk - 4,
        kChunk,
        kChunk + 4,
        3 * kChunk + kDataBlockSize,
        6 * kChunk,
        PaddedSize(size) - 1,
    };
    for (const std::uint64_t cut : cuts) {
        const std::string path = WriteEntry(size, cut);
        const Transcript serial = ReadFile(path, 0, size);
        const Transcript parallel = ReadFile(path, kWorkers, size);
        ASSERT_TRUE(parallel.parallel);
        ASSERT_FALSE(serial.counts.empty()) << cut;
        EXPECT_LT(serial.counts.back(), kDataBlockSize) << cut << ": the last request is short";
        EXPECT_EQ(parallel.counts, serial.counts) << cut;
        EXPECT_EQ(parallel.bytes, serial.bytes) << cut;
        EXPECT_EQ(serial.bytes, plain_.substr(0, serial.bytes.size())) << cut;
    }
}

TEST_F(DataAreaReaderTest, EntryLeftHalfWayDoesNotDisturbTheNext) {
    const std::uint32_t first = 9 * kChunk;
    const std::uint32_t second = 4 * kChunk + 24;
    const std::string firstPath = WriteEntry(first);
    const std::string firstPlain = plain_;
    const std::string secondPath = WriteEntry(second);

    ScriptedHost host;
    DataAreaReader data(kWorkers, kChunk);
    SourceReader firstReader(host);
    ASSERT_EQ(firstReader.OpenBinary(firstPath), 0);
    const Transcript cancelled = ReadEntry(data, firstReader, first, 3);
    EXPECT_TRUE(cancelled.parallel);
    EXPECT_EQ(cancelled.bytes, firstPlain.substr(0, 3 * kDataBlockSize));
    // The source goes while its chunks may still be in flight, as at the end of a job.
    firstReader.Close();

    SourceReader secondReader(host);
    ASSERT_EQ(secondReader.OpenBinary(secondPath), 0);
    const Transcript next = ReadEntry(data, secondReader, second);
    EXPECT_TRUE(next.parallel);
    EXPECT_EQ(next.bytes, plain_);
    EXPECT_EQ(next.positionAfter, kPrefix + PaddedSize(second));
}

// An archive's entries in one file: each area behind a few header bytes and its own DataIv.
struct Areas {
    std::string path;
    std::vector<std::uint64_t> starts;
    std::vector<std::uint32_t> sizes;
    std::vector<std::string> plains;
};

// One entry as the job takes it: which, the StoredSize its header gives now, where the job
// stops (Cancel), and a DataIv other than the file's when set.
struct Step {
    std::size_t entry = 0;
    std::int64_t sizeChange = 0;
    std::uint32_t stopAfter = UINT32_MAX;
    bool otherIv = false;
};

struct PlanCase {
    const char* why = "";
    std::vector<std::size_t> planned = {};  // empty: every entry
    std::vector<Step> steps = {};           // empty: one for each planned entry
    std::int64_t cut = -1;                  // the file cut after the plan, as an offset from...
    std::size_t cutEntry = 0;               // ...this entry's area start
    std::size_t firstUnplanned = SIZE_MAX;  // the first step read as if nothing was planned
};

class DataAreasAheadTest : public DataAreaReaderTest {
  protected:
    Areas WriteAreas(const std::vector<std::uint32_t>& sizes) {
        Areas areas;
        std::string file;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const auto seed = static_cast<std::uint32_t>(i * 131 + sizes[i]);
            file += Noise(kPrefix - kIvSize + i % 3 * 8, seed);
            const std::string iv = Noise(kIvSize, seed + 1);
            file += iv;
            areas.starts.push_back(file.size());
            areas.sizes.push_back(sizes[i]);
            areas.plains.push_back(Noise(PaddedSize(sizes[i]), seed + 2));
            std::string area = areas.plains.back();
            ArchiveCipher cipher;
            KeyCipher(cipher);
            ArchiveCipherStart(cipher, reinterpret_cast<const std::uint8_t*>(iv.data()));
            ArchiveEncrypt(cipher, reinterpret_cast<std::uint8_t*>(area.data()), area.size());
            file += area;
        }
        file += Noise(40, 9);
        areas.path = scratch_ / ("areas" + std::to_string(files_++));
        WriteWhole(areas.path, file);
        return areas;
    }

    // The steps as the job takes them, each with its DataIv read just before: the transcript of
    // every entry started, and whether it came from the plan.
    std::vector<Transcript> RunPlan(const Areas& areas, const PlanCase& c, unsigned workers,
                                    std::vector<bool>& planned) {
        const std::string path = areas.path + "-" + std::to_string(workers);
        std::filesystem::copy_file(areas.path, path,
                                   std::filesystem::copy_options::overwrite_existing);
        std::vector<std::size_t> entries = c.planned;
        if (entries.empty()) {
            for (std::size_t i = 0; i < areas.starts.size(); ++i) {
                entries.push_back(i);
            }
        }
        std::vector<Step> steps = c.steps;
        if (steps.empty()) {
            for (const std::size_t i : entries) {
                steps.push_back({.entry = i});
            }
        }
        ScriptedHost host;
        SourceReader reader(host);
        EXPECT_EQ(reader.OpenBinary(path), 0);
        DataAreaReader data(workers, kChunk);
        std::vector<DataAreaReader::Area> plan;
        for (const std::size_t i : entries) {
            plan.push_back({areas.starts[i], areas.sizes[i]});
        }
        data.Plan(plan);
        if (c.cut >= 0) {
            std::filesystem::resize_file(
                path, static_cast<std::uint64_t>(
                          static_cast<std::int64_t>(areas.starts[c.cutEntry]) + c.cut));
        }
        std::vector<Transcript> transcripts;
        for (const Step& step : steps) {
            reader.Seek(areas.starts[step.entry] - kIvSize);
            std::uint8_t iv[kIvSize];
            if (reader.ReadArchiveBytes(kIvSize, iv) < kIvSize) {
                break;  // the job's "Unexpected end of file reached."
            }
            if (step.otherIv) {
                iv[3] ^= 0x40;
            }
            ArchiveCipher cipher;
            KeyCipher(cipher);
            ArchiveCipherStart(cipher, iv);
            const auto size =
                static_cast<std::uint32_t>(std::int64_t{areas.sizes[step.entry]} + step.sizeChange);
            data.Start(reader, cipher, size);
            planned.push_back(data.planned());
            Transcript transcript = ReadBlocks(data, size, step.stopAfter);
            // Where a reader left half-way stands is left open.
            transcript.positionAfter = transcript.whole ? reader.Position() : 0;
            transcripts.push_back(transcript);
            if (step.stopAfter != UINT32_MAX) {
                break;  // the job stops with pieces in flight
            }
        }
        return transcripts;
    }
};

TEST_F(DataAreasAheadTest, EntriesDecryptedAheadGiveWhatTheSerialReadGives) {
    // Empty areas, sizes around the 8-byte and the 8192-byte block, one and more chunks.
    const std::vector<std::uint32_t> sizes = {
        0,    1,      8,          8184,           8191, 8192,         8193,  0,
        24,   kChunk, kChunk + 8, 3 * kChunk + 5, 7,    16400,        40000, 4096,
        8200, 0,      9,          5 * kChunk,     100,  8192 * 2 - 1, 12,    30000};
    const Areas areas = WriteAreas(sizes);
    const PlanCase cases[] = {
        {.why = "every entry, as planned"},
        {.why = "some entries not selected", .planned = {1, 2, 4, 5, 6, 9, 10, 11, 15, 16, 19, 23}},
        {.why = "entries the job skips (an old file kept)",
         .steps = {{.entry = 0},
                   {.entry = 3},
                   {.entry = 4},
                   {.entry = 8},
                   {.entry = 11},
                   {.entry = 12},
                   {.entry = 19},
                   {.entry = 23}}},
        {.why = "Cancel inside a planned entry",
         .steps = {{.entry = 1}, {.entry = 2}, {.entry = 3}, {.entry = 11, .stopAfter = 2}}},
        {.why = "Cancel at the first block",
         .steps = {{.entry = 0}, {.entry = 1}, {.entry = 3, .stopAfter = 1}}},
        {.why = "a smaller StoredSize than listed",
         .steps = {{.entry = 1},
                   {.entry = 3},
                   {.entry = 6, .sizeChange = -8},
                   {.entry = 10},
                   {.entry = 11},
                   {.entry = 19}},
         .firstUnplanned = 2},
        {.why = "a larger StoredSize than listed",
         .steps = {{.entry = 3}, {.entry = 5, .sizeChange = 8192}, {.entry = 6}, {.entry = 12}},
         .firstUnplanned = 1},
        {.why = "a DataIv other than read ahead",
         .steps = {{.entry = 2}, {.entry = 3}, {.entry = 11, .otherIv = true}, {.entry = 15}},
         .firstUnplanned = 2},
        {.why = "the file cut inside a planned area", .cut = 5000, .cutEntry = 11},
        {.why = "the file cut inside a DataIv", .cut = -3, .cutEntry = 14},
        {.why = "the file cut at a chunk inside an area", .cut = kChunk, .cutEntry = 19},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<bool> serialPlanned;
        const std::vector<Transcript> serial = RunPlan(areas, c, 0, serialPlanned);
        ASSERT_FALSE(serial.empty());
        for (const bool planned : serialPlanned) {
            EXPECT_FALSE(planned);
        }
        if (c.steps.empty() && c.planned.empty() && c.cut < 0) {
            ASSERT_EQ(serial.size(), sizes.size());
            for (std::size_t i = 0; i < sizes.size(); ++i) {
                EXPECT_TRUE(serial[i].bytes == areas.plains[i]) << i;
            }
        }
        for (const unsigned workers : {1u, 3u, 6u}) {
            std::vector<bool> planned;
            const std::vector<Transcript> ahead = RunPlan(areas, c, workers, planned);
            ASSERT_EQ(ahead.size(), serial.size()) << workers;
            for (std::size_t k = 0; k < ahead.size(); ++k) {
                EXPECT_EQ(ahead[k].counts, serial[k].counts) << workers << " step " << k;
                EXPECT_TRUE(ahead[k].bytes == serial[k].bytes) << workers << " step " << k;
                EXPECT_EQ(ahead[k].positionAfter, serial[k].positionAfter)
                    << workers << " step " << k;
                const std::size_t entry =
                    c.steps.empty() ? (c.planned.empty() ? k : c.planned[k]) : c.steps[k].entry;
                // An empty area, or one the plan no longer holds, is read in turn.
                const bool fromPlan = k < c.firstUnplanned && sizes[entry] != 0;
                EXPECT_EQ(planned[k], fromPlan) << workers << " step " << k;
            }
        }
    }
}

TEST_F(DataAreaReaderTest, Pc1IsReadInTurn) {
    const std::string path = WriteEntry(4 * kChunk);
    ScriptedHost host;
    SourceReader reader(host);
    ASSERT_EQ(reader.OpenBinary(path), 0);
    ArchiveCipher cipher;
    cipher.kind = CipherKind::Pc1;
    DataAreaReader data(kWorkers, kChunk);
    data.Start(reader, cipher, 4 * kChunk);
    EXPECT_FALSE(data.parallel());
}

}  // namespace
}  // namespace tarnel
