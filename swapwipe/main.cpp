// swapwipe: wipes the swap file of the filesystem it was started from. No arguments but --help
// and --version, which print and exit without asking anything; any other argument is refused.
#include <unistd.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/process_guard.h"
#include "swapwipe/swapwipe.h"

namespace {

class TerminalConsole : public tarnel::SwapWipeConsole {
  public:
    void Write(std::string_view text) override {
        tarnel::ConsoleWriteBytes(text.data(), text.size());
    }
    void EndLine() override { tarnel::ConsoleEndLine(); }
    void Backspace(std::size_t count) override { tarnel::ConsoleBackspace(count); }
    int ReadKey() override { return tarnel::ConsoleReadKey(); }
};

void Print(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t put = ::write(fd, text.data(), text.size());
        if (put <= 0) {
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(put));
    }
}

constexpr std::string_view kUsage =
    "usage: swapwipe\n"
    "       swapwipe --help | --version\n"
    "\n"
    "Overwrites the swap file 386SPART.PAR in the root of the filesystem that holds\n"
    "the swapwipe program, once, with random data, after asking y or n. The file\n"
    "must be a regular file of that name (a hard link works, a symbolic link is\n"
    "refused) and must not be in use as swap.\n";

}  // namespace

int main(int argc, char** argv) {
    // A container may forbid either setting; the other still holds, and the program goes on.
    (void)tarnel::GuardProcess();
    if (argc > 1) {
        const std::string_view option = argv[1];
        if (argc == 2 && (option == "--help" || option == "-h")) {
            Print(STDOUT_FILENO, kUsage);
            return 0;
        }
        if (argc == 2 && option == "--version") {
            Print(STDOUT_FILENO, "swapwipe " TARNEL_VERSION "\n");
            return 0;
        }
        Print(STDERR_FILENO, "swapwipe: takes no arguments; try 'swapwipe --help'\n");
        return 2;
    }
    tarnel::ConsoleSession session;
    TerminalConsole console;
    // The kernel's link to the running program: its path, and the file itself even when the
    // path was spelled through links.
    return tarnel::RunSwapWipe(console, "/proc/self/exe");
}
