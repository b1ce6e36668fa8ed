// The stub's view of its console: single keys in, bytes and two cursor moves out. The reader
// talks only to this, so that the program binds it to the terminal (platform/console.h) while
// tests and the fuzz target bind it to a script of keys and a record of the screen.
//
// Promises: SfxTerminalConsole() forwards to platform/console.h, which must be open
// (ConsoleOpen) for raw keys. SfxReadKey returns a byte 0..255, kConsoleEndOfInput once the
// input has ended (and from then on), or kSfxNoCharacter for a key that sends an escape
// sequence (arrows, function keys, Alt with a key: ESC "[" ... final byte, ESC "O" x, ESC x),
// read whole, so that no byte of it passes for a letter: the up arrow's ESC "[" "A" must never
// answer "All". Escape on its own, with nothing following within kSfxEscapeWaitMs, is the byte
// 27.
// Needs: platform/console.h, platform/shown_text.h, poll(2) on standard input. No heap, no
// exceptions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/console.h"

namespace tarnel {

inline constexpr int kSfxNoCharacter = -2;
inline constexpr int kSfxEscapeWaitMs = 50;

struct SfxConsole {
    void* context = nullptr;
    int (*readKey)(void* context) = nullptr;  // 0..255 or kConsoleEndOfInput
    // Whether a byte (or the end of the input) arrives within the time; null: always at once.
    bool (*keyWaiting)(void* context, int milliseconds) = nullptr;
    void (*write)(void* context, const char* bytes, std::size_t count) = nullptr;
    void (*moveToColumn)(void* context, unsigned column) = nullptr;  // 0-based, current row
    void (*clearToEndOfLine)(void* context) = nullptr;
};

SfxConsole SfxTerminalConsole() noexcept;

void SfxWrite(const SfxConsole& console, const char* text) noexcept;
// A name from an archive or from the system, through WriteShownText (platform/shown_text.h): no
// byte of it can act on the terminal or reorder what is shown around it.
void SfxWriteShownName(const SfxConsole& console, const char* name) noexcept;
void SfxEndLine(const SfxConsole& console) noexcept;
void SfxWriteDecimal(const SfxConsole& console, std::uint32_t value) noexcept;
int SfxReadKey(const SfxConsole& console) noexcept;

}  // namespace tarnel
