// Fuzz target: the self-extracting stub's reader on arbitrary bytes behind the stub. Types the
// fixed password and a few answers, extracts into a scratch directory of its own, and checks
// that the reader never crashes, that the screen never receives a control byte but line ends
// nor anything else the shared escape (platform/shown_text.h) would change, and that the
// directory then holds only regular files, each named on the screen (so no temporary file was
// left behind). The directory is emptied after every input.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/file.h"
#include "platform/shown_text.h"
#include "sfx/sfx_console.h"
#include "sfx/sfx_reader.h"
#include "sfx_fuzz.h"

namespace {

using namespace tarnel;

constexpr char kKeys[] = "fuzz\rYNAyn";
static_assert(sizeof kKeys > sizeof kSfxFuzzPassword);

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::uint64_t at;
    std::size_t nextKey;
};

std::size_t Read(void* context, std::uint8_t* buffer, std::size_t count) {
    auto& in = *static_cast<Input*>(context);
    // Before the archive lies the stub: zero bytes will do.
    std::size_t n = 0;
    while (n < count && in.at < kSfxFuzzStubLength) {
        buffer[n++] = 0;
        ++in.at;
    }
    const std::uint64_t offset = in.at - kSfxFuzzStubLength;
    const std::size_t left = offset < in.size ? in.size - static_cast<std::size_t>(offset) : 0;
    const std::size_t more = count - n < left ? count - n : left;
    if (more > 0) {
        std::memcpy(buffer + n, in.data + offset, more);
    }
    in.at += more;
    return n + more;
}

bool Seek(void* context, std::uint64_t offset) {
    static_cast<Input*>(context)->at = offset;
    return true;
}

int ReadKey(void* context) {
    auto& in = *static_cast<Input*>(context);
    return in.nextKey < sizeof kKeys - 1 ? static_cast<unsigned char>(kKeys[in.nextKey++])
                                         : kConsoleEndOfInput;
}

std::string screen;

void Write(void*, const char* bytes, std::size_t count) {
    screen.append(bytes, count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if ((byte < 0x20 && byte != '\n') || byte == 0x7F) {
            std::abort();
        }
    }
}

void Ignore(void*, unsigned) {}
void Ignore(void*) {}

char scratchPath[] = "/tmp/tarnel-sfx-fuzz-XXXXXX";

void RemoveScratch() {
    ::rmdir(scratchPath);
}

int ScratchDirectory() {
    static int directory = -1;
    if (directory < 0) {
        if (::mkdtemp(scratchPath) == nullptr) {
            std::abort();
        }
        std::atexit(RemoveScratch);
        directory = ::open(scratchPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (directory < 0) {
            std::abort();
        }
    }
    return directory;
}

// Checks what the reader left and removes it: only regular files, each named on the screen
// (escaped, as every name is shown), and nothing on the screen that the escape would change.
void CheckAndEmpty(int directory) {
    if (ShownText(screen, '\n') != screen) {
        std::abort();
    }
    const int listing = ::dup(directory);
    DIR* dir = ::fdopendir(listing);
    if (dir == nullptr) {
        std::abort();
    }
    ::rewinddir(dir);
    while (const dirent* item = ::readdir(dir)) {
        if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) {
            continue;
        }
        struct stat st {};
        if (::fstatat(directory, item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode) || screen.find(ShownText(item->d_name)) == std::string::npos) {
            std::abort();
        }
        ::unlinkat(directory, item->d_name, 0);
    }
    ::closedir(dir);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int directory = ScratchDirectory();
    const int original = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (original < 0 || ::fchdir(directory) != 0) {
        std::abort();
    }
    Input input{data, size, 0, 0};
    screen.clear();
    SfxConsole console;
    console.context = &input;
    console.readKey = ReadKey;
    console.write = Write;
    console.moveToColumn = Ignore;
    console.clearToEndOfLine = Ignore;
    SfxArchive archive;
    archive.context = &input;
    archive.read = Read;
    archive.seek = Seek;
    SfxExtract(console, archive, kSfxFuzzStubLength);
    CheckAndEmpty(directory);
    if (::fchdir(original) != 0) {
        std::abort();
    }
    ::close(original);
    return 0;
}
