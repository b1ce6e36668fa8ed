// The swap-file wiper: overwrites the start drive's swap file "386SPART.PAR" once, from its first
// byte to its last, with PC1 keystream under a key of ten bytes from the OS random source. The
// start drive is the filesystem that holds the program; the file keeps its name, length and mode,
// and its new content is on the device (fsync) before the run ends.
//
// Promises: the texts, keys and exit codes of the console program: 0 after a refusal, an answer
// "N", an open failure or a short write (a short count, ENOSPC or EDQUOT, also from fsync or
// close); any other input/output error ends the run at once with a message naming its errno and
// that errno as the exit code. A file that is active swap (platform/mounts.h) is never opened.
// Needs: crypto/ (PC1), platform/ (files, mounts, OS random bytes). The console is passed in, so
// a run can be driven in-process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnel {

inline constexpr const char* kSwapFileName = "386SPART.PAR";

// What a run needs from the console.
class SwapWipeConsole {
  public:
    virtual ~SwapWipeConsole() = default;
    virtual void Write(std::string_view text) = 0;
    virtual void EndLine() = 0;
    // Moves the cursor back over count characters of the current line.
    virtual void Backspace(std::size_t count) = 0;
    // A byte, or kConsoleEndOfInput (platform/console.h) when no more keys will come.
    virtual int ReadKey() = 0;
};

// The swap file in the root of the filesystem mounted at mountPoint.
std::string SwapFileOnMount(const std::string& mountPoint);
// The swap file of the filesystem that holds programPath. Throws IoError.
std::string SwapFilePath(const std::string& programPath);

// The percentage shown after each block: done x 100 / size (exact, for any 64-bit sizes),
// right-aligned in three columns, then "%". size must not be 0.
std::string PercentField(std::uint64_t done, std::uint64_t size);

// The whole program for the program file at programPath; returns the exit code.
int RunSwapWipe(SwapWipeConsole& console, const std::string& programPath);

}  // namespace tarnel
