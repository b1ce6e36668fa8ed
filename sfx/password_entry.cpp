
#include "sfx/password_entry.h"
#include "platform/console.h"

namespace tarnel {

namespace {

constexpr bool IsContinuation(int byte) {
    return (byte & 0xC0) == 0x80;
}

// Bytes of the UTF-8 sequence that byte starts (1 for ASCII and for bytes that start none).
constexpr std::size_t SequenceLength(int byte) {
    if ((byte & 0xE0) == 0xC0) {
        return 2;
    }
    if ((byte & 0xF0) == 0xE0) {
        return 3;
    }
    if ((byte & 0xF8) == 0xF0) {
        return 4;
    }
    return 1;
}

void DropLastCharacter(SfxPassword& password) {
    // Every byte that is not a continuation byte started a character (one "."), and so did the
    // first byte of the line, whatever it is.
    while (password.length > 1 && IsContinuation(password.bytes[password.length - 1])) {
        --password.length;
    }
    --password.length;
    password.bytes[password.length] = 0;
}

}  // namespace

void SfxReadPassword(const SfxConsole& console, SfxPassword& password) noexcept {
    password.length = 0;
    // A character refused for want of room is refused whole: its continuation bytes too.
    bool refusing = false;
    for (;;) {
        const int key = SfxReadKey(console);
        if (key == kConsoleEndOfInput || ConsoleIsEnter(key)) {
            break;
        }
        if (key == kSfxNoCharacter) {
            continue;
        }
        if (ConsoleIsBackspace(key)) {
            refusing = false;
            if (password.length > 0) {
                console.write(console.context, "\b \b", 3);
                DropLastCharacter(password);
            }
            continue;
        }
        const bool startsCharacter = password.length == 0 || !IsContinuation(key);
        if (startsCharacter) {
            refusing = password.length + SequenceLength(key) > kSfxPasswordMax;
            if (!refusing) {
                console.write(console.context, ".", 1);
            }
        } else if (password.length >= kSfxPasswordMax) {
            refusing = true;
        }
        if (!refusing) {
            password.bytes[password.length++] = static_cast<std::uint8_t>(key);
        }
    }
    console.moveToColumn(console.context, 10);
    console.clearToEndOfLine(console.context);
    SfxEndLine(console);
}

}  // namespace tarnel
