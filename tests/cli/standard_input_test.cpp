// The data of `tarnel encrypt -` read from standard input: the store that keeps it (memory up to
// a bound, beyond it an encrypted spool), the FIFO feeder that gives it to the encrypt job as
// often as the job reads it, the round trips through the command, and the proof that none of
// its plaintext reaches a file.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "cli/cli.h"
#include "cli/private_files.h"
#include "cli/signals.h"
#include "cli/terminal_host.h"
#include "cli_fixture.h"
#include "encrypt/entry_payload.h"
#include "encrypt/plain_source.h"
#include "support/test_data.h"

namespace tarnel::testing_support {
namespace {

constexpr std::size_t kBound = 64 * 1024;
constexpr std::uint64_t kNoLimit = 0xFFFFFFFFu;
constexpr std::string_view kMarker = "<<plaintext of standard input>>";

// Noise with the marker every 4 KiB: any plaintext piece of it that lands in a file shows.
std::string MarkedNoise(std::size_t size) {
    std::string data = Noise(size, 31);
    for (std::size_t at = 0; at + kMarker.size() <= size; at += 4096) {
        data.replace(at, kMarker.size(), kMarker);
    }
    return data;
}

// Writes bytes into a pipe from a thread of its own, then closes it (endless: again and again,
// until the reader has gone); the read end is fd().
class PipeWriter {
  public:
    explicit PipeWriter(std::string bytes, bool endless = false) : bytes_(std::move(bytes)) {
        int ends[2] = {-1, -1};
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        read_ = ends[0];
        const int write = ends[1];
        thread_ = std::thread([this, write, endless] {
            // A reader that stops early ends the writing, not the test program.
            sigset_t pipeSignal;
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            ::pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
            for (std::size_t done = 0; done < bytes_.size();) {
                const ssize_t n = ::write(write, bytes_.data() + done, bytes_.size() - done);
                if (n <= 0) {
                    break;
                }
                done += static_cast<std::size_t>(n);
                if (endless && done == bytes_.size()) {
                    done = 0;
                }
            }
            ::close(write);
        });
    }
    ~PipeWriter() {
        ::close(read_);
        thread_.join();
    }
    PipeWriter(const PipeWriter&) = delete;
    PipeWriter& operator=(const PipeWriter&) = delete;
    int fd() const { return read_; }

  private:
    std::string bytes_;
    int read_ = -1;
    std::thread thread_;
};

// Everything a reader gets from opening path, up to its end of file or at most limit bytes.
std::string ReadFifo(const std::string& path, std::size_t limit = SIZE_MAX) {
    std::string out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path << ": " << std::strerror(errno);
    if (fd < 0) {
        return out;
    }
    char buffer[16384];
    while (out.size() < limit) {
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - out.size()));
        if (n <= 0) {
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

std::set<int> OpenDescriptors() {
    std::set<int> fds;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        fds.insert(std::stoi(entry.path().filename().string()));
    }
    return fds;
}

struct HeldFile {
    int fd = -1;
    bool unnamed = false;  // no link in any directory: an O_TMPFILE or unlinked file
    std::string bytes;
};

// The regular files that this process holds open beyond those in before (memory files
// aside), read whole through their descriptors.
std::vector<HeldFile> FilesHeldOpenBeyond(const std::set<int>& before) {
    std::vector<HeldFile> files;
    for (const int fd : OpenDescriptors()) {
        struct stat st = {};
        if (before.count(fd) != 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            continue;
        }
        std::error_code error;
        const std::string target =
            std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string();
        if (target.rfind("/memfd:", 0) == 0) {
            continue;
        }
        HeldFile file;
        file.fd = fd;
        file.unnamed = st.st_nlink == 0;
        file.bytes.resize(static_cast<std::size_t>(st.st_size));
        const ssize_t got = ::pread(fd, file.bytes.data(), file.bytes.size(), 0);
        file.bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        files.push_back(std::move(file));
    }
    return files;
}

// The regular files below dir (links followed), without opening anything else.
std::vector<std::filesystem::path> RegularFilesBelow(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file(error)) {
            files.push_back(it->path());
        }
    }
    return files;
}

// The descriptor of the one spool file a store made, found as an unnamed file held open.
int SpoolOf(const std::set<int>& before) {
    int found = -1;
    for (const HeldFile& file : FilesHeldOpenBeyond(before)) {
        if (file.unnamed) {
            EXPECT_EQ(found, -1) << "more than one unnamed file";
            found = file.fd;
        }
    }
    return found;
}

// ---- InputStore

struct StoreCase {
    const char* name;
    std::size_t size;
};

void PrintTo(const StoreCase& c, std::ostream* out) {
    *out << c.name;
}

const StoreCase kStoreCases[] = {
    {"Empty", 0},
    {"OneByte", 1},
    {"OneBelowTheBound", kBound - 1},
    {"AtTheBound", kBound},
    {"OneAboveTheBound", kBound + 1},
    {"ManyPiecesAboveTheBound", 5 * kBound + 12345},
};

class InputStoreTest : public CliTest, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(InputStoreTest, GivesBackEveryRangeAndSpoolsOnlyCiphertextBeyondTheBound) {
    const std::string data = MarkedNoise(GetParam().size);
    const std::set<int> before = OpenDescriptors();
    cli::InputStore store(kBound);
    {
        PipeWriter input(data);
        ASSERT_EQ(store.Fill(input.fd(), temporary().string(), kNoLimit), 0);
    }
    EXPECT_EQ(store.size(), data.size());
    EXPECT_EQ(store.memorySize(), std::min(data.size(), kBound));
    EXPECT_EQ(store.spooled(), data.size() - store.memorySize());

    std::string whole(data.size(), '\0');
    ASSERT_EQ(store.ReadAt(0, reinterpret_cast<std::uint8_t*>(whole.data()), whole.size()), 0);
    EXPECT_TRUE(whole == data);
    // Ranges that start and end off the 8-byte blocks of the keystream and across the bound.
    for (const std::uint64_t from : {std::uint64_t{0}, std::uint64_t{3}, std::uint64_t{kBound - 5},
                                     std::uint64_t{kBound + 7}, std::uint64_t{3 * kBound + 1}}) {
        if (from >= data.size()) {
            continue;
        }
        const std::size_t count = std::min<std::size_t>(data.size() - from, 8 * 1024 + 3);
        std::string part(count, '\0');
        ASSERT_EQ(store.ReadAt(from, reinterpret_cast<std::uint8_t*>(part.data()), count), 0);
        EXPECT_TRUE(part == data.substr(from, count)) << "from " << from;
    }
    std::uint8_t byte = 0;
    EXPECT_EQ(store.ReadAt(data.size(), &byte, 1), EINVAL);

    const int spool = SpoolOf(before);
    if (store.spooled() == 0) {
        EXPECT_EQ(spool, -1) << "a spool file for data that fits in memory";
        return;
    }
    ASSERT_GE(spool, 0) << "no spool file";
    struct stat st = {};
    ASSERT_EQ(::fstat(spool, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), store.spooled());
    std::string spooled(static_cast<std::size_t>(st.st_size), '\0');
    ASSERT_EQ(::pread(spool, spooled.data(), spooled.size(), 0),
              static_cast<ssize_t>(spooled.size()));
    EXPECT_EQ(spooled.find(kMarker), std::string::npos) << "plaintext in the spool";
    // A single spooled byte equals its plaintext in one store of 256 (the key is new each
    // time); from 16 bytes on, equal bytes can only mean that nothing was encrypted.
    if (spooled.size() >= 16) {
        EXPECT_FALSE(spooled == data.substr(kBound)) << "the spool holds the plaintext";
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, InputStoreTest, ::testing::ValuesIn(kStoreCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(CliTest, TheSpoolKeystreamNeverRepeatsAndIsFreshForEachStore) {
    // Zeros spooled are the keystream itself: every 8-byte block of it must differ from every
    // other (a counter that stood still or wrapped would repeat one), and a second store, with
    // a key of its own, must spool other bytes.
    const std::string zeros(kBound + 256 * 1024, '\0');
    std::string first;
    for (int round = 0; round < 2; ++round) {
        const std::set<int> before = OpenDescriptors();
        cli::InputStore store(kBound);
        PipeWriter input(zeros);
        ASSERT_EQ(store.Fill(input.fd(), temporary().string(), kNoLimit), 0);
        const int spool = SpoolOf(before);
        ASSERT_GE(spool, 0);
        std::string spooled(256 * 1024, '\0');
        ASSERT_EQ(::pread(spool, spooled.data(), spooled.size(), 0),
                  static_cast<ssize_t>(spooled.size()));
        std::set<std::string> blocks;
        for (std::size_t at = 0; at < spooled.size(); at += 8) {
            blocks.insert(spooled.substr(at, 8));
        }
        EXPECT_EQ(blocks.size(), spooled.size() / 8) << "a keystream block repeats";
        if (round == 0) {
            first = spooled;
        } else {
            EXPECT_FALSE(spooled == first) << "two stores spooled under the same key";
        }
    }
}

TEST_F(CliTest, TheStoreRefusesMoreThanItsLimit) {
    struct Row {
        std::size_t size;
        std::uint64_t limit;
        int error;
    };
    for (const Row& row :
         {Row{kBound + 100, kBound + 100, 0}, Row{kBound + 101, kBound + 100, EFBIG},
          Row{100, 99, EFBIG}, Row{0, 0, 0}}) {
        SCOPED_TRACE(std::to_string(row.size) + " bytes, limit " + std::to_string(row.limit));
        cli::InputStore store(kBound);
        PipeWriter input(std::string(row.size, 'x'));
        EXPECT_EQ(store.Fill(input.fd(), temporary().string(), row.limit), row.error);
        EXPECT_LE(store.size(), row.limit + 1);
    }
}

TEST_F(CliTest, ACancelRequestStopsTheStoreFillingWhileDataKeepsComing) {
    cli::RequestCancel();
    cli::InputStore store(kBound);
    PipeWriter input(std::string(4096, 'x'), true);
    // Without the cancel, this input would run into the limit.
    EXPECT_EQ(store.Fill(input.fd(), temporary().string(), 8 * kBound), ECANCELED);
    EXPECT_LT(store.size(), 8 * kBound);
    cli::TakeCancelRequest();
}

// ---- InputFeeder

class InputFeederTest : public CliTest {
  protected:
    void Feed(const std::string& data) {
        PipeWriter input(data);
        ASSERT_EQ(store_.Fill(input.fd(), temporary().string(), kNoLimit), 0);
        ASSERT_EQ(feeder_.Start(temporary().string(), "data.bin"), 0);
    }
    void TearDown() override {
        // Before the directory of the FIFO goes.
        feeder_.Stop();
        CliTest::TearDown();
    }
    const std::string& path() const { return feeder_.path(); }

    cli::InputStore store_{kBound};
    cli::InputFeeder feeder_{store_};
};

TEST_F(InputFeederTest, EveryOpenGetsTheWholeFromTheStart) {
    const std::string data = MarkedNoise(3 * kBound + 777);
    Feed(data);
    struct stat st = {};
    ASSERT_EQ(::stat(path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_TRUE(ReadFifo(path()) == data);
    // A reader that gives up early (a check that opens and closes, a cancelled pass) takes
    // nothing from the next one.
    EXPECT_EQ(ReadFifo(path(), 10), data.substr(0, 10));
    ::close(::open(path().c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_TRUE(ReadFifo(path()) == data);

    // As the job's second pass does: the new open comes before the old one is closed.
    const int first = ::open(path().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(first, 0);
    std::string got;
    char buffer[16384];
    for (ssize_t n = 0; (n = ::read(first, buffer, sizeof buffer)) > 0;) {
        got.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_TRUE(got == data);
    EXPECT_TRUE(ReadFifo(path()) == data);
    ::close(first);
    EXPECT_EQ(feeder_.Stop(), 0);
}

TEST_F(InputFeederTest, EmptyInputIsAnEmptyStreamEachTime) {
    Feed("");
    EXPECT_EQ(ReadFifo(path()), "");
    EXPECT_EQ(ReadFifo(path()), "");
    EXPECT_EQ(feeder_.Stop(), 0);
}

TEST_F(InputFeederTest, StopEndsTheFeederWhereverItWaits) {
    const std::string data = MarkedNoise(3 * kBound);
    Feed(data);
    EXPECT_EQ(feeder_.Stop(), 0) << "never opened";
    EXPECT_EQ(feeder_.Stop(), 0) << "twice";

    cli::InputStore store(kBound);
    cli::InputFeeder feeder(store);
    PipeWriter input(data);
    ASSERT_EQ(store.Fill(input.fd(), temporary().string(), kNoLimit), 0);
    ASSERT_EQ(feeder.Start(temporary().string(), "0"), 0);
    // A reader that holds the stream open without reading leaves the feeder waiting to write.
    const int reader = ::open(feeder.path().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    char head[10];
    ASSERT_EQ(::read(reader, head, sizeof head), static_cast<ssize_t>(sizeof head));
    EXPECT_EQ(feeder.Stop(), 0);
    ::close(reader);
}

TEST_F(InputFeederTest, ASpoolThatCannotBeReadBackCancelsAndNeverEndsTheStreamShort) {
    const std::set<int> before = OpenDescriptors();
    const std::string data = MarkedNoise(3 * kBound);
    Feed(data);
    // The spool loses its bytes: the feeder cannot give the rest.
    const int spool = SpoolOf(before);
    ASSERT_GE(spool, 0);
    ASSERT_EQ(::ftruncate(spool, 0), 0);

    const std::size_t limit = data.size() + 256 * 1024;
    const std::string got = ReadFifo(path(), limit);
    EXPECT_EQ(got.size(), limit) << "the stream ended as if it were whole";
    EXPECT_EQ(got.substr(0, kBound), data.substr(0, kBound));
    EXPECT_TRUE(cli::TakeCancelRequest()) << "no cancel requested";
    EXPECT_EQ(feeder_.Stop(), EIO);
    // No one may wait for a feeder that has gone.
    EXPECT_NE(::access(path().c_str(), F_OK), 0);
}

// The encrypt job's payload over the FIFO: a compressed pass that grows asks for a stored one,
// which reads the source again from its start.
class RecordingSink final : public PayloadSink {
  public:
    bool BeginPass(const SourceFacts&, std::uint8_t method) override {
        methods.push_back(method);
        payload.clear();
        return true;
    }
    bool SourceRead(std::uint64_t, std::size_t) override { return true; }
    bool Payload(const std::uint8_t* data, std::size_t count) override {
        payload.append(reinterpret_cast<const char*>(data), count);
        return true;
    }
    void EndPass(const PassResult& result) override { results.push_back(result); }

    std::vector<std::uint8_t> methods;
    std::vector<PassResult> results;
    std::string payload;
};

TEST_F(InputFeederTest, TheJobsStoredFallbackReadsTheWholeAgain) {
    const std::string data = MarkedNoise(2 * kBound + 999);
    Feed(data);
    EntryPayload payload(true);
    RecordingSink sink;
    ASSERT_TRUE(payload.RunFile(path(), sink));
    ASSERT_EQ(sink.methods, (std::vector<std::uint8_t>{1, 0}));
    ASSERT_EQ(sink.results.size(), 2u);
    EXPECT_TRUE(sink.results[0].redo);
    EXPECT_EQ(sink.results[1].plainDone, data.size());
    EXPECT_TRUE(sink.payload == data) << "the stored pass did not get the source from its start";
    EXPECT_EQ(feeder_.Stop(), 0);
}

// ---- tarnel encrypt -

class StandardInputTest : public CliTest {
  protected:
    void SetUp() override {
        CliTest::SetUp();
        cli::SetInputMemoryBoundForTesting(kBound);
        WriteWholeFile("pw", "correct horse battery\n");
    }
    void TearDown() override {
        cli::SetInputMemoryBoundForTesting(0);
        CliTest::TearDown();
    }
};

struct RoundTripCase {
    const char* name;
    std::function<std::string()> data;
    std::vector<std::string> options;
    bool stored;  // the entry must be listed as stored (0%)
};

void PrintTo(const RoundTripCase& c, std::ostream* out) {
    *out << c.name;
}

// Compresses at its start, grows as a whole: the job's first pass is compressed and its second,
// stored, reads standard input again.
std::string TextThenNoise() {
    return Letter(1000).substr(0, 40000) + Noise(1 << 20, 5);
}

const RoundTripCase kRoundTrips[] = {
    {"Empty", [] { return std::string(); }, {}, true},
    {"BelowTheBound", [] { return Letter(20); }, {}, true},
    {"BelowTheBoundCompressed", [] { return Letter(20); }, {"-z"}, false},
    {"AtTheBound", [] { return Noise(kBound); }, {}, true},
    {"AtTheBoundCompressed", [] { return Letter(2000).substr(0, kBound); }, {"-z"}, false},
    {"AboveTheBound", [] { return Noise(4 * kBound + 17); }, {}, true},
    {"AboveTheBoundCompressed", [] { return Letter(6000); }, {"-z"}, false},
    {"IncompressibleCompressedIsStored", [] { return Noise(4 * kBound + 17); }, {"-z"}, true},
    {"StoredFallbackReadsAgain", TextThenNoise, {"-z"}, true},
    {"StoredFallbackReadsAgainIntoArmour", TextThenNoise, {"-z", "-f", "ascii"}, true},
    {"StoredFallbackReadsAgainWithEncryptedHeaders", TextThenNoise, {"-z", "-H"}, true},
};

class StandardInputRoundTrip : public StandardInputTest,
                               public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(StandardInputRoundTrip, DecryptsToWhatCameIn) {
    const RoundTripCase& c = GetParam();
    const std::string data = c.data();
    std::vector<std::string> encrypt = {"encrypt", "-p", "pw", "--name", "piped.bin"};
    encrypt.insert(encrypt.end(), c.options.begin(), c.options.end());
    encrypt.insert(encrypt.end(), {"-o", "a.trn", "-"});
    const CliRun made = Run(encrypt, data);
    ASSERT_EQ(made.status, 0) << made.err;

    const CliRun listed = Run({"list", "-p", "pw", "a.trn"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const std::size_t line = listed.out.find("\npiped.bin ");
    ASSERT_NE(line, std::string::npos) << listed.out;
    const std::string entry = listed.out.substr(line, listed.out.find('\n', line + 1) - line);
    EXPECT_NE(entry.find(" " + std::to_string(data.size()) + " "), std::string::npos) << entry;
    EXPECT_EQ(entry.find(" 0% ") != std::string::npos, c.stored) << entry;

    const CliRun back = Run({"decrypt", "-p", "pw", "--stdout", "a.trn"});
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_TRUE(back.out == data) << back.out.size() << " bytes back of " << data.size();
}

INSTANTIATE_TEST_SUITE_P(Cases, StandardInputRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(StandardInputTest, AnyFormGoesToStandardOutput) {
    const std::string data = TextThenNoise();
    const CliRun made = Run({"encrypt", "-p", "pw", "-z", "-f", "ascii", "-o", "-", "-"}, data);
    ASSERT_EQ(made.status, 0) << made.err;
    WriteWholeFile("a.asc", made.out);
    const CliRun back = Run({"decrypt", "-p", "pw", "--stdout", "a.asc"});
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_TRUE(back.out == data);
}

TEST_F(StandardInputTest, CtrlCBeforeTheDataIsReadCancels) {
    cli::RequestCancel();
    const CliRun run = Run({"encrypt", "-p", "pw", "-o", "a.trn", "-"}, MarkedNoise(3 * kBound));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Encryption cancelled"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists("a.trn"));
}

// tarnel encrypt - in-process on a thread, its standard input a pipe and its password read
// from a descriptor that the test writes to only when it has looked at every file.
class PausedEncrypt {
  public:
    PausedEncrypt(const std::string& data, const std::filesystem::path& temporary,
                  const std::string& stubDirectory, std::vector<std::string> arguments)
        : input_(data) {
        int ends[2] = {-1, -1};
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        password_ = ends[1];
        passwordRead_ = ends[0];
        environment_.streams.input = input_.fd();
        environment_.streams.output = ::memfd_create("stdout", MFD_CLOEXEC);
        environment_.streams.error = ::memfd_create("stderr", MFD_CLOEXEC);
        environment_.stubDirectory = stubDirectory;
        environment_.temporaryDirectory = temporary.string();
        arguments.insert(arguments.begin() + 1, {"--password-fd", std::to_string(passwordRead_)});
        thread_ =
            std::thread([this, arguments] { status_ = cli::RunTarnel(arguments, environment_); });
    }
    ~PausedEncrypt() { Finish(""); }
    PausedEncrypt(const PausedEncrypt&) = delete;
    PausedEncrypt& operator=(const PausedEncrypt&) = delete;

    // Lets the job go on with this password line; its exit status.
    int Finish(const std::string& password) {
        if (password_ >= 0) {
            EXPECT_EQ(::write(password_, password.data(), password.size()),
                      static_cast<ssize_t>(password.size()));
            ::close(password_);
            password_ = -1;
            thread_.join();
            ::close(passwordRead_);
            ::close(environment_.streams.output);
            char buffer[4096];
            for (ssize_t n = 0; (n = ::pread(environment_.streams.error, buffer, sizeof buffer,
                                             static_cast<off_t>(err_.size()))) > 0;) {
                err_.append(buffer, static_cast<std::size_t>(n));
            }
            ::close(environment_.streams.error);
        }
        return status_;
    }
    const std::string& err() const { return err_; }

  private:
    PipeWriter input_;
    int password_ = -1;
    int passwordRead_ = -1;
    cli::Environment environment_;
    int status_ = -1;
    std::string err_;
    std::thread thread_;
};

// Waits until something named name lies in a directory below dir.
bool AppearsBelow(const std::filesystem::path& dir, const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(dir, error);
             it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (it->path().filename() == name) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST_F(StandardInputTest, NoPlaintextOfStandardInputReachesAFile) {
    const std::string data = MarkedNoise(6 * kBound + 1234);
    for (const bool compress : {false, true}) {
        SCOPED_TRACE(compress ? "-z" : "stored");
        std::filesystem::remove("a.trn");
        std::vector<std::string> arguments = {"encrypt", "--name", "piped.bin", "-o", "a.trn", "-"};
        if (compress) {
            arguments.insert(arguments.begin() + 1, "-z");
        }
        const std::set<int> before = OpenDescriptors();
        PausedEncrypt run(data, temporary(), BuildDir() + "/cli", arguments);
        // Standard input has been read whole when its entry appears under its name; the job
        // now waits for the password.
        ASSERT_TRUE(AppearsBelow(temporary(), "piped.bin"));

        std::size_t spoolBytes = 0;
        for (const HeldFile& file : FilesHeldOpenBeyond(before)) {
            EXPECT_EQ(file.bytes.find(kMarker), std::string::npos)
                << "plaintext in a file held open (" << file.bytes.size() << " bytes)";
            if (file.unnamed) {
                spoolBytes += file.bytes.size();
            }
        }
        for (const std::filesystem::path& path : RegularFilesBelow(temporary())) {
            EXPECT_EQ(ReadWholeFile(path).find(kMarker), std::string::npos)
                << "plaintext in " << path;
        }
        // The scan saw the part beyond the bound where it now lies.
        EXPECT_EQ(spoolBytes, data.size() - kBound);

        EXPECT_EQ(run.Finish("correct horse battery\n"), 0);
        EXPECT_TRUE(std::filesystem::is_empty(temporary())) << "private files left behind";
        const CliRun back = Run({"decrypt", "-p", "pw", "--stdout", "a.trn"});
        EXPECT_EQ(back.status, 0) << back.err;
        EXPECT_TRUE(back.out == data);
    }
}

TEST_F(StandardInputTest, CtrlCInTheJobCancelsAndReleasesTheFeeder) {
    PausedEncrypt run(MarkedNoise(6 * kBound), temporary(), BuildDir() + "/cli",
                      {"encrypt", "-z", "--name", "piped.bin", "-o", "a.trn", "-"});
    ASSERT_TRUE(AppearsBelow(temporary(), "piped.bin"));
    // Pending as the job reads: it stops at its first block, or before it opens its source.
    cli::RequestCancel();
    EXPECT_EQ(run.Finish("correct horse battery\n"), 1);
    EXPECT_NE(run.err().find("Encryption cancelled"), std::string::npos) << run.err();
    cli::TakeCancelRequest();
    EXPECT_FALSE(std::filesystem::exists("a.trn"));
    EXPECT_TRUE(std::filesystem::is_empty(temporary())) << "private files left behind";
}

}  // namespace
}  // namespace tarnel::testing_support
