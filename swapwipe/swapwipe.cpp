#include "swapwipe/swapwipe.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "crypto/pc1.h"
#include "platform/console.h"
#include "platform/exclusive_open.h"
#include "platform/file.h"
#include "platform/io_error.h"
#include "platform/mounts.h"
#include "platform/os_random.h"
#include "platform/path.h"
#include "platform/shown_text.h"

namespace tarnel {

namespace {

constexpr std::size_t kBlockSize = 8192;
constexpr std::size_t kPercentWidth = 4;  // "100%"

__extension__ typedef unsigned __int128 Wide;

// The device took no more bytes: the short write of the wipe, not an error of its own.
bool IsDeviceFull(int error) {
    return error == 0 || error == ENOSPC || error == EDQUOT;
}

[[noreturn]] void Fail(const char* what, const std::string& name, int error) {
    std::string text = what;
    text += name;
    text += " (";
    text += std::strerror(error);
    text += ")";
    throw IoError(text, error);
}

// The swap file opened for writing as the wipe needs it: an existing regular file, not through a
// link, not read-only, not held open by another program.
bool OpenSwapFile(const std::string& name, FileHandle& file) {
    FileStat before;
    if (TryStatPath(name.c_str(), before) != 0 || !before.isRegular()) {
        return false;
    }
    if (file.OpenWrite(name.c_str()) != 0) {
        return false;
    }
    FileStat opened;
    if (file.Stat(opened) != 0 || !opened.isRegular() || opened.device != before.device ||
        opened.inode != before.inode || HeldOpenElsewhere(file.fd())) {
        file.Drop();
        return false;
    }
    return true;
}

class Run {
  public:
    explicit Run(SwapWipeConsole& console) : console_(console) {}

    int Main(const std::string& programPath) {
        try {
            return Steps(programPath);
        } catch (const IoError& error) {
            if (lineOpen_) {
                EndLine();
            }
            int code = error.error() != 0 ? error.error() : EIO;
            Write("I/O error " + std::to_string(code) + ": " + error.what());
            EndLine();
            return code;
        }
    }

  private:
    int Steps(const std::string& programPath) {
        Write("Tarnel 2.0 Swap File Wipe");
        EndLine();
        EndLine();

        const std::string name = SwapFilePath(programPath);
        if (IsActiveSwap(name)) {
            Write("Swap file is in use: cannot wipe swap file.");
            EndLine();
            Write("Press any key ...");
            console_.ReadKey();
            EndLine();
            return 0;
        }

        Write("Wipe " + ShownText(name) + " (y/n) ? ");
        const char answer = AskYesNo();
        Write(std::string(1, answer));
        EndLine();
        if (answer == 'N') {
            return 0;
        }

        FileHandle file;
        if (!OpenSwapFile(name, file)) {
            FileStat link;
            // A link is never written through; the user learns what would work instead.
            const bool symbolic = TryStatPath(name.c_str(), link) == 0 && link.isSymlink();
            Write("Error opening " + ShownText(name) +
                  (symbolic ? ": a symbolic link is not followed (a hard link is)" : ""));
            EndLine();
            return 0;
        }
        std::uint64_t size = 0;
        if (int error = file.Size(size); error != 0) {
            Fail("Error reading the size of ", name, error);
        }
        Write("Wiping " + std::to_string(size) + " bytes: ");

        Pc1Cipher cipher;
        OsRandomBytes(cipher.key, sizeof cipher.key);
        Pc1Init(cipher);

        std::uint8_t buffer[kBlockSize];
        bool percentShown = false;
        for (std::uint64_t done = 0; done < size;) {
            const std::size_t count =
                size - done < kBlockSize ? static_cast<std::size_t>(size - done) : kBlockSize;
            Pc1Fill(cipher, buffer, count);
            const IoResult written = file.WriteAt(buffer, count, done);
            if (written.count < count) {
                if (!IsDeviceFull(written.error)) {
                    Fail("Error writing to ", name, written.error);
                }
                return ShortWrite(name, file);
            }
            done += count;
            if (percentShown) {
                console_.Backspace(kPercentWidth);
            }
            Write(PercentField(done, size));
            percentShown = true;
        }

        // The overwrite counts only once it is on the device.
        if (int error = file.Sync(); error != 0) {
            if (!IsDeviceFull(error)) {
                Fail("Error writing to ", name, error);
            }
            return ShortWrite(name, file);
        }
        if (int error = file.Close(); error != 0) {
            if (!IsDeviceFull(error)) {
                Fail("Error closing ", name, error);
            }
            return ShortWrite(name, file);
        }
        EndLine();
        return 0;
    }

    char AskYesNo() {
        for (;;) {
            int key = console_.ReadKey();
            if (key == kConsoleEndOfInput) {
                return 'N';
            }
            if (key == 'y' || key == 'Y') {
                return 'Y';
            }
            if (key == 'n' || key == 'N') {
                return 'N';
            }
        }
    }

    int ShortWrite(const std::string& name, FileHandle& file) {
        Write("Error writing to " + ShownText(name));
        EndLine();
        // What did reach the file should reach the device as well; the run has failed anyway
        // and says so, so what the sync and close report changes nothing.
        (void)file.Sync();
        file.Drop();
        return 0;
    }

    void Write(std::string_view text) {
        console_.Write(text);
        lineOpen_ = true;
    }

    void EndLine() {
        console_.EndLine();
        lineOpen_ = false;
    }

    SwapWipeConsole& console_;
    bool lineOpen_ = false;
};

}  // namespace

std::string SwapFileOnMount(const std::string& mountPoint) {
    return JoinPath(mountPoint.empty() ? std::string("/") : mountPoint, kSwapFileName);
}

std::string SwapFilePath(const std::string& programPath) {
    return SwapFileOnMount(MountPointOf(programPath));
}

std::string PercentField(std::uint64_t done, std::uint64_t size) {
    const auto percent = static_cast<unsigned>(Wide{done} * 100 / size);
    char field[16];
    std::snprintf(field, sizeof field, "%3u%%", percent);
    return field;
}

int RunSwapWipe(SwapWipeConsole& console, const std::string& programPath) {
    return Run(console).Main(programPath);
}

}  // namespace tarnel
