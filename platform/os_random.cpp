#include "platform/os_random.h"

#include <sys/random.h>
#include <sys/types.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "crypto/random.h"
#include "platform/io_error.h"

namespace tarnel {

namespace {

OsRandomSource testSource = nullptr;

void GetRandom(std::uint8_t* buffer, std::size_t count) {
    while (count > 0) {
        // Without GRND_NONBLOCK this waits only until the kernel pool is first initialised;
        // large requests may be answered in part or interrupted by a signal.
        const ssize_t got = getrandom(buffer, count, 0);
        if (got < 0) {
            const int error = errno;
            if (error == EINTR) {
                continue;
            }
            throw IoError(
                std::string("Cannot read random bytes from the system: ") + std::strerror(error),
                error);
        }
        buffer += got;
        count -= static_cast<std::size_t>(got);
    }
}

}  // namespace

void OsRandomBytes(std::uint8_t* buffer, std::size_t count) {
    if (testSource != nullptr) {
        testSource(buffer, count);
        return;
    }
    GetRandom(buffer, count);
}

void RandomizeSeed() {
    std::uint8_t bytes[4];
    OsRandomBytes(bytes, sizeof bytes);
    RandomSeed = std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
                 (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
}

void SetOsRandomSourceForTesting(OsRandomSource source) {
    testSource = source;
}

}  // namespace tarnel
