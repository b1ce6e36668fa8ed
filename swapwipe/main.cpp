// swapwipe: wipes the swap file of the filesystem it was started from. No arguments.
#include <cstddef>
#include <memory>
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

}  // namespace

int main() {
    tarnel::GuardProcess();
    tarnel::ConsoleSession session;
    TerminalConsole console;
    // The kernel's link to the running program: its path, and the file itself even when the
    // path was spelled through links.
    return tarnel::RunSwapWipe(console, "/proc/self/exe");
}
