// trnsfx: the self-extracting stub. Run as the front of a self-extracting archive, it reads the
// archive that follows it in its own file and extracts it into the current directory.
//
// It needs nothing but the C library: no exceptions, no RTTI, no heap, no C++ runtime. Its own
// length, the offset of the archive behind it, is written into kStubLengthField by the build
// after the last strip (see encrypt/copy_stub.h for the field and sfx/write_stub_length.cpp).
#include <unistd.h>

#include <cstdint>

#include "platform/console.h"
#include "platform/dos_time.h"
#include "platform/file.h"
#include "platform/process_guard.h"
#include "sfx/extracted_file.h"
#include "sfx/sfx_console.h"
#include "sfx/sfx_reader.h"

namespace {

// The marker and `StubLength`, little-endian. Volatile, so that the value is read from the
// file as patched and never folded into the code as the 0 it was compiled with.
__attribute__((used)) volatile const std::uint8_t kStubLengthField[12] = {
    'T', 'R', 'N', 'S', 'T', 'U', 'B', 'L', 0, 0, 0, 0};

std::uint32_t StubLength() {
    return static_cast<std::uint32_t>(kStubLengthField[8]) |
           (static_cast<std::uint32_t>(kStubLengthField[9]) << 8) |
           (static_cast<std::uint32_t>(kStubLengthField[10]) << 16) |
           (static_cast<std::uint32_t>(kStubLengthField[11]) << 24);
}

constexpr char kOwnFile[] = "/proc/self/exe";

}  // namespace

int main() {
    using namespace tarnel;
    // A container may forbid either setting; the other still holds, and the program goes on.
    (void)GuardProcess();
    ConsoleSession session;
    SfxRemoveTemporaryOnSignals();
    const SfxConsole console = SfxTerminalConsole();
    SfxWriteBanner(console);

    FileHandle own;
    if (own.OpenRead(kOwnFile) != 0) {
        char path[4096];
        const ssize_t length = ::readlink(kOwnFile, path, sizeof path - 1);
        path[length > 0 ? length : 0] = '\0';
        SfxReportOpenFailure(console, length > 0 ? path : kOwnFile);
        return 0;
    }
    ReadLocalZone();
    SfxExtract(console, SfxFileArchive(own), StubLength());
    return 0;
}
