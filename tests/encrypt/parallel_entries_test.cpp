// Entries written from worker threads, and the stored-or-compressed decision made before
// compressing: the archive is the one the job writes on its own thread, byte for byte.
#include "encrypt/parallel_entries.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "crypto/random.h"
#include "encrypt/archive_probe.h"
#include "encrypt/encrypt_fixture.h"
#include "encrypt/encrypt_job.h"
#include "encrypt/encrypt_settings.h"
#include "encrypt/entry_payload.h"
#include "encrypt/plain_source.h"
#include "format/binary_layout.h"
#include "host/file_list.h"
#include "host/host.h"
#include "host/job_outcome.h"
#include "host/session.h"
#include "platform/io_error.h"
#include "platform/os_random.h"
#include "support/scratch_files.h"
#include "support/scripted_host.h"
#include "support/test_data.h"

namespace tarnel::testing_support {
namespace {

// An OS random source that starts again from the same state for every job.
std::uint32_t gOsState = 0;

void RestartableRandom(std::uint8_t* buffer, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        gOsState = gOsState * 1103515245u + 12345u;
        buffer[i] = static_cast<std::uint8_t>(gOsState >> 23);
        DrawnRandom().push_back(buffer[i]);
    }
}

class ParallelEntriesTest : public EncryptFixture {
  protected:
    void SetUp() override {
        EncryptFixture::SetUp();
        SetOsRandomSourceForTesting(&RestartableRandom);
    }

    // A list that meets every path: empty, tiny, text, noise, whole blocks, noise whose
    // start hides compressible bytes, text that turns into noise.
    void MakeList() {
        const std::string text = Prose(40000);
        const std::vector<std::pair<std::string, std::string>> files = {
            {"empty.txt", ""},
            {"tiny.txt", "x"},
            {"prose.txt", Prose(100000)},
            {"noise.bin", Noise(70000, 3)},
            {"block.bin", Noise(8192, 4)},
            {"late-text.bin", Noise(5 * 8192, 5) + Prose(300000)},
            {"late-noise.txt", text + Noise(200000, 6)},
            {"small-noise.bin", Noise(100, 7)},
            {"two-blocks.txt", Prose(16384)},
        };
        for (const auto& [name, content] : files) {
            ASSERT_TRUE(host.session().encryptList.Add(Write(name, content)));
        }
    }

    // One job into out (a file in the scratch directory); returns the output's bytes.
    std::string Run(EncryptSettings settings, unsigned threads, const std::string& out) {
        settings.threads = threads;
        settings.stubDirectory = dir_;
        gOsState = 0x5EED;
        RandomSeed = 20240101u;
        DrawnRandom().clear();
        AnswerFileTarget(Path(out));
        if (settings.target == EncryptTarget::AsciiFile) {
            host.QueueAnswer(Answer::No);  // no split
        }
        EXPECT_EQ(Encrypt(settings), JobOutcome::Finished);
        ExpectWoundDown();
        return ReadWhole(Path(out));
    }
};

struct Variant {
    const char* name;
    EncryptTarget target;
    CipherKind cipher;
    bool compress;
    bool encryptHeaders;
};

const Variant kVariants[] = {
    {"binary, PC1, stored", EncryptTarget::BinaryFile, CipherKind::Pc1, false, false},
    {"binary, Blowfish, LZSS", EncryptTarget::BinaryFile, CipherKind::Blowfish, true, false},
    {"binary, PC1, LZSS, headers", EncryptTarget::BinaryFile, CipherKind::Pc1, true, true},
    {"ASCII, Blowfish, LZSS, headers", EncryptTarget::AsciiFile, CipherKind::Blowfish, true, true},
    {"ASCII, PC1, stored", EncryptTarget::AsciiFile, CipherKind::Pc1, false, false},
    {"self-extracting, Blowfish, LZSS", EncryptTarget::SelfExtract, CipherKind::Blowfish, true,
     false},
};

TEST_F(ParallelEntriesTest, WorkersWriteTheArchiveOfTheSerialJob) {
    MakeList();
    Write("TRNSFX.DAT", StubWithLength(300, 300));
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        const EncryptSettings settings =
            Settings(EncryptSource::FileList, v.target, v.cipher, v.compress, v.encryptHeaders);
        // One target name for every run: the armour names its file.
        const std::string serial = Run(settings, 1, "archive.out");
        const std::vector<std::uint8_t> serialDraws = DrawnRandom();
        for (const unsigned threads : {2u, 4u, 16u}) {
            SCOPED_TRACE(threads);
            EXPECT_TRUE(Run(settings, threads, "archive.out") == serial) << "archives differ";
            EXPECT_EQ(DrawnRandom(), serialDraws);
        }
    }
}

// Which method each file ends with, and how many passes it took (one `DataIv` per pass):
// files whose start does not shrink are stored at once, unless the whole would shrink.
TEST_F(ParallelEntriesTest, TheSizeGateStoresAtOnceWhatWouldNotShrink) {
    const struct {
        const char* name;
        std::string content;
        std::uint8_t method;
        std::size_t passes;
    } cases[] = {
        {"noise", Noise(100000, 1), 0, 1},
        {"one noisy block", Noise(8192, 2), 0, 1},
        {"a few noisy bytes", Noise(20, 3), 0, 1},
        {"noise, then text that makes up for it", Noise(4 * 8192, 4) + Prose(200000), 1, 2},
        {"noise, then too little text", Noise(4 * 8192, 5) + Prose(1000), 0, 1},
        {"text", Prose(50000), 1, 1},
        {"text, then noise that outweighs it", Prose(40000) + Noise(400000, 6), 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.session().encryptList.Clear();
        ASSERT_TRUE(host.session().encryptList.Add(Write("source.bin", c.content)));
        for (const unsigned threads : {1u, 2u}) {
            SCOPED_TRACE(threads);
            const std::string archive =
                Run(Settings(EncryptSource::FileList, EncryptTarget::BinaryFile,
                             CipherKind::Blowfish, true),
                    threads, "gate.trn");
            const ProbedArchive probe = ProbeBinary(archive, 0, kPassword);
            ASSERT_TRUE(probe.ok()) << probe.error;
            ASSERT_EQ(probe.entries.size(), 1u);
            EXPECT_EQ(probe.entries[0].header.Method, c.method);
            EXPECT_EQ(probe.entries[0].content, c.content);
            EXPECT_TRUE(probe.entries[0].crcOk);
            // Salt and `ArchiveIv`, then one `DataIv` for every pass.
            EXPECT_EQ(DrawnRandom().size(), sizeof probe.header.body.Salt +
                                                sizeof probe.header.body.ArchiveIv +
                                                kIvSize * c.passes);
            const std::size_t compressed = CompressedSize(c.content);
            EXPECT_EQ(c.method == 1, compressed <= c.content.size());
        }
    }
}

// A sink that keeps every call as text, to compare call sequences.
class CallLog final : public PayloadSink {
  public:
    bool BeginPass(const SourceFacts& facts, std::uint8_t method) override {
        calls.push_back("begin " + std::to_string(facts.size) + " " + std::to_string(method));
        return true;
    }
    bool SourceRead(std::uint64_t plainDone, std::size_t blockSize) override {
        calls.push_back("read " + std::to_string(plainDone) + " " + std::to_string(blockSize));
        return true;
    }
    bool Payload(const std::uint8_t* data, std::size_t count) override {
        calls.push_back("data " + std::string(reinterpret_cast<const char*>(data), count));
        return --stopAfterPayloads != 0;
    }
    void EndPass(const PassResult& result) override {
        calls.push_back("end " + std::to_string(result.plainDone) + " " +
                        std::to_string(result.storedSize) + " " + std::to_string(result.crc) +
                        (result.redo ? " redo" : ""));
    }

    std::vector<std::string> calls;
    long stopAfterPayloads = -1;
};

TEST_F(ParallelEntriesTest, ReplayMakesTheCallsOfASerialRunWithinAnyBudget) {
    MakeList();
    const std::vector<std::string> paths = host.session().encryptList.Lines();
    for (const bool compress : {false, true}) {
        SCOPED_TRACE(compress);
        std::vector<CallLog> serial(paths.size());
        EntryPayload payload(compress);
        for (std::size_t k = 0; k < paths.size(); ++k) {
            ASSERT_TRUE(payload.RunFile(paths[k], serial[k]));
        }
        // No room at all: every worker waits for the writer, which still gets every call.
        for (const std::size_t budget : {std::size_t{0}, std::size_t{64} << 20}) {
            SCOPED_TRACE(budget);
            ParallelEntries parallel(paths, compress, 8, budget);
            for (std::size_t k = 0; k < paths.size(); ++k) {
                CallLog replayed;
                ASSERT_TRUE(parallel.Replay(k, replayed));
                EXPECT_EQ(replayed.calls, serial[k].calls) << paths[k];
            }
        }
    }
}

// Large entries behind a slow writer: the workers wait instead of queueing their files whole.
TEST_F(ParallelEntriesTest, WorkersReadAheadNoFurtherThanTheBudget) {
    std::vector<std::string> paths;
    for (std::uint32_t k = 0; k < 6; ++k) {
        paths.push_back(Write("big" + std::to_string(k) + ".bin", Noise(6u << 20, 20 + k)));
    }
    constexpr std::size_t kBudget = std::size_t{1} << 20;
    ParallelEntries parallel(paths, false, 6, kBudget);
    for (std::size_t k = 0; k < paths.size(); ++k) {
        CallLog replayed;
        ASSERT_TRUE(parallel.Replay(k, replayed));
        EXPECT_EQ(replayed.calls.back().rfind("end 6291456 6291456", 0), 0u);
    }
    // Each limit may be passed by the one call that reached it.
    EXPECT_LE(parallel.PeakQueuedBytes(),
              kBudget + ParallelEntries::HeadReserve() + 2 * (kDataBlockSize + 64));
}

// A pipe that nobody writes: its turn never comes, since Cancel comes first, and the job must
// not wait for it. Should a worker hang in its open, a writer comes after some seconds to free
// it, and the test fails.
TEST_F(ParallelEntriesTest, APipeIsOpenedOnlyInItsTurn) {
    const std::string pipe = Path("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    List({Write("a.bin", Noise(3 * 8192)), pipe});
    std::atomic<bool> done{false};
    std::atomic<bool> rescued{false};
    std::thread rescuer([&] {
        for (int waited = 0; waited < 300 && !done; ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!done) {
            const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            rescued = fd >= 0;
            if (fd >= 0) {
                ::close(fd);
            }
        }
    });
    host.PressGaugeCancelAfterPumps(1);
    AnswerFileTarget(Path("out.trn"));
    EncryptSettings settings =
        Settings(EncryptSource::FileList, EncryptTarget::BinaryFile, CipherKind::Pc1, true);
    settings.threads = 4;
    EXPECT_EQ(Encrypt(settings), JobOutcome::Cancelled);
    done = true;
    rescuer.join();
    EXPECT_FALSE(rescued) << "a worker waited in the pipe's open";
    ExpectWoundDown();
}

TEST_F(ParallelEntriesTest, AStoppingSinkEndsTheRun) {
    const std::vector<std::string> paths = {Write("a.txt", Prose(20000)),
                                            Write("b.txt", Prose(300000)),
                                            Write("c.bin", Noise(300000, 8))};
    ParallelEntries parallel(paths, true, 4, 0);
    CallLog first;
    ASSERT_TRUE(parallel.Replay(0, first));
    CallLog stopping;
    stopping.stopAfterPayloads = 1;
    EXPECT_FALSE(parallel.Replay(1, stopping));
    ASSERT_FALSE(stopping.calls.empty());
    EXPECT_EQ(stopping.calls.back().rfind("data ", 0), 0u) << "nothing follows the refusal";
    // Destruction joins the workers, whatever they were doing.
}

TEST_F(ParallelEntriesTest, AFailureReachesTheWriterInItsPlace) {
    const std::string good = Write("good.txt", Prose(20000));
    const std::vector<std::string> paths = {good, Path("missing.txt"), good};
    ParallelEntries parallel(paths, true, 3, 0);
    CallLog first;
    ASSERT_TRUE(parallel.Replay(0, first));
    CallLog second;
    EXPECT_THROW(parallel.Replay(1, second), IoError);
    EXPECT_TRUE(second.calls.empty());
}

}  // namespace
}  // namespace tarnel::testing_support
