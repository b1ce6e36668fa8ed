/*
 * Checks that OsRandomBytes fills the whole of a buffer or throws IoError, and that RandomizeSeed
 * sets the global RandomSeed from the same source of bytes. The source override and RandomSeed are
 * both process-wide, so the fixture puts them back after each test. Short reads are found by
 * filling a buffer with 0xAA first and counting how many of those bytes survive the draw.
 */
#include "platform/os_random.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "crypto/random.h"
#include "platform/io_error.h"

namespace tarnel {
namespace {

class OsRandomTest : public testing::Test {
  protected:
    void SetUp() override { savedSeed_ = RandomSeed; }
    void TearDown() override {
        // Null brings the system source back, so a test that fails halfway cannot leave
        // CountingSource in place for the next one.
        SetOsRandomSourceForTesting(nullptr);
        RandomSeed = savedSeed_;
    }

  private:
    std::uint32_t savedSeed_ = 0;
};

// Byte k of every request is k + 1, so a test sees exactly what was asked for.
void CountingSource(std::uint8_t* buffer, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
        buffer[k] = static_cast<std::uint8_t>(k + 1);
    }
}

// How many bytes still hold the value the buffer was filled with before the draw.
std::size_t Untouched(const std::vector<std::uint8_t>& buffer, std::uint8_t fill) {
    return static_cast<std::size_t>(std::count(buffer.begin(), buffer.end(), fill));
}

TEST_F(OsRandomTest, FillsWholeBuffersOfAnySize) {
    for (std::size_t size : {1u, 16u, 257u, 4096u, 1u << 20}) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> a(size, 0xAA);
        std::vector<std::uint8_t> b(size, 0xAA);
        OsRandomBytes(a.data(), a.size());
        OsRandomBytes(b.data(), b.size());
        // One-byte buffers are left out, since two such draws agree once in 256 runs. At 4096
        // bytes about 16 match the fill by chance, against a limit of 68.
        if (size >= 16) {
            EXPECT_NE(a, b);
            // Random bytes hit the fill value about once in 256; a short read would leave far more.
            EXPECT_LT(Untouched(a, 0xAA), size / 64 + 4);
        }
    }
    OsRandomBytes(nullptr, 0);
}

// Does nothing, but has to exist: an ignored signal would not interrupt a system call.
void CountSignal(int) {}

TEST_F(OsRandomTest, LargeRequestsSurviveSignals) {
    // Signals without SA_RESTART make large getrandom calls return early or fail with EINTR.
    struct sigaction action {};
    action.sa_handler = CountSignal;
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(0, sigaction(SIGALRM, &action, &previous));
    itimerval timer{};
    timer.it_interval.tv_usec = 200;
    timer.it_value.tv_usec = 200;
    ASSERT_EQ(0, setitimer(ITIMER_REAL, &timer, nullptr));

    std::vector<std::uint8_t> buffer(16u << 20, 0xAA);
    for (int round = 0; round < 3; ++round) {
        // Filled again in each round, or the random bytes of the round before would hide a short
        // read.
        std::fill(buffer.begin(), buffer.end(), std::uint8_t{0xAA});
        OsRandomBytes(buffer.data(), buffer.size());
        EXPECT_LT(Untouched(buffer, 0xAA), buffer.size() / 64);
        EXPECT_NE(buffer.back() & buffer[buffer.size() - 2] & buffer[buffer.size() - 3], 0xAA);
    }

    // The timer stops before the old handler returns, because an alarm under the default action
    // would end the process.
    timer = {};
    setitimer(ITIMER_REAL, &timer, nullptr);
    sigaction(SIGALRM, &previous, nullptr);
}

TEST_F(OsRandomTest, FailureThrowsIoErrorWithErrno) {
    const long page = sysconf(_SC_PAGESIZE);
    // The kernel cannot write to a page without access, so the call fails with EFAULT.
    void* mapping = mmap(nullptr, static_cast<std::size_t>(page), PROT_NONE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    try {
        OsRandomBytes(static_cast<std::uint8_t*>(mapping), 16);
        ADD_FAILURE() << "no IoError for an unwritable buffer";
    } catch (const IoError& error) {
        EXPECT_EQ(error.error(), EFAULT);
        EXPECT_NE(std::strlen(error.what()), 0u);
    }
    munmap(mapping, static_cast<std::size_t>(page));
}

TEST_F(OsRandomTest, InjectedSourceFeedsBytesAndSeedUntilRestored) {
    SetOsRandomSourceForTesting(CountingSource);
    std::uint8_t bytes[5] = {};
    OsRandomBytes(bytes, sizeof bytes);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 5),
              (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));

    RandomizeSeed();
    EXPECT_EQ(RandomSeed, 0x04030201u);  // four bytes, little-endian

    SetOsRandomSourceForTesting(nullptr);
    std::vector<std::uint8_t> real(64);
    OsRandomBytes(real.data(), real.size());
    // What the injected source would give for 64 bytes; equal buffers would mean that it is still
    // in use.
    std::vector<std::uint8_t> counted(64);
    CountingSource(counted.data(), counted.size());
    EXPECT_NE(real, counted);
}

TEST_F(OsRandomTest, RandomizeSeedDrawsFromTheSystem) {
    RandomSeed = 0;
    RandomizeSeed();
    const std::uint32_t first = RandomSeed;
    RandomizeSeed();
    // Two 32-bit draws agree once in four billion runs.
    EXPECT_NE(first, RandomSeed);
}

}  // namespace
}  // namespace tarnel
