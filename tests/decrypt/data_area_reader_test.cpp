// The data area read on worker threads against the same area read in turn: every size around
// the data block and the chunk, files that end inside the area, and one reader carried from an
// entry left half-way to the next.
#include "decrypt/data_area_reader.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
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
};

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
        Transcript transcript;
        transcript.parallel = data.parallel();
        std::vector<std::uint8_t> buffer(kDataBlockSize);
        std::uint32_t remaining = storedSize;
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
