#include "sfx/sfx_console.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/console.h"
#include "platform/shown_text.h"

namespace tarnel {

namespace {

int TerminalReadKey(void*) {
    return ConsoleReadKey();
}

bool TerminalKeyWaiting(void*, int milliseconds) {
    pollfd wait = {STDIN_FILENO, POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&wait, 1, milliseconds);
        if (ready >= 0 || errno != EINTR) {
            return ready != 0;
        }
    }
}

void TerminalWrite(void*, const char* bytes, std::size_t count) {
    ConsoleWriteBytes(bytes, count);
}

void TerminalMoveToColumn(void*, unsigned column) {
    ConsoleMoveToColumn(column);
}

void TerminalClearToEndOfLine(void*) {
    ConsoleClearToEndOfLine();
}

}  // namespace

SfxConsole SfxTerminalConsole() noexcept {
    SfxConsole console;
    console.readKey = TerminalReadKey;
    console.keyWaiting = TerminalKeyWaiting;
    console.write = TerminalWrite;
    console.moveToColumn = TerminalMoveToColumn;
    console.clearToEndOfLine = TerminalClearToEndOfLine;
    return console;
}

void SfxWrite(const SfxConsole& console, const char* text) noexcept {
    console.write(console.context, text, std::strlen(text));
}

void SfxWriteShownName(const SfxConsole& console, const char* name) noexcept {
    WriteShownText(name, std::strlen(name), 0, console.write, console.context);
}

void SfxEndLine(const SfxConsole& console) noexcept {
    console.write(console.context, "\n", 1);
}

void SfxWriteDecimal(const SfxConsole& console, std::uint32_t value) noexcept {
    char digits[10];
    std::size_t count = 0;
    do {
        digits[sizeof digits - 1 - count] = static_cast<char>('0' + value % 10);
        value /= 10;
        ++count;
    } while (value != 0);
    console.write(console.context, digits + sizeof digits - count, count);
}

namespace {

constexpr int kEscape = 0x1B;

// The next byte of a sequence, or kConsoleEndOfInput when none follows in time.
int NextInSequence(const SfxConsole& console) {
    if (console.keyWaiting != nullptr && !console.keyWaiting(console.context, kSfxEscapeWaitMs)) {
        return kConsoleEndOfInput;
    }
    return console.readKey(console.context);
}

}  // namespace

int SfxReadKey(const SfxConsole& console) noexcept {
    const int key = console.readKey(console.context);
    if (key != kEscape) {
        return key;
    }
    const int second = NextInSequence(console);
    if (second == kConsoleEndOfInput) {
        return kEscape;
    }
    if (second == 'O') {
        NextInSequence(console);
    } else if (second == '[') {
        // Parameters and intermediates up to the final byte, 0x40 to 0x7E.
        for (int count = 0; count < 32; ++count) {
            const int next = NextInSequence(console);
            if (next == kConsoleEndOfInput || (next >= 0x40 && next <= 0x7E)) {
                break;
            }
        }
    }
    return kSfxNoCharacter;
}

}  // namespace tarnel
