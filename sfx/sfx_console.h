// The stub's view of its console: single keys in, bytes and two cursor moves out. The reader
// talks only to this, so that the program binds it to the terminal (platform/console.h) while
// tests and the fuzz target bind it to a script of keys and a record of the screen.
//
// Promises: SfxTerminalConsole() forwards to platform/console.h, which must be open
// (ConsoleOpen) for raw keys; a key is a byte 0..255 or kConsoleEndOfInput once the input has
// ended, and stays so.
// Needs: platform/console.h. No heap, no exceptions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/console.h"

namespace tarnel {

struct SfxConsole {
    void* context = nullptr;
    int (*readKey)(void* context) = nullptr;  // 0..255 or kConsoleEndOfInput
    void (*write)(void* context, const char* bytes, std::size_t count) = nullptr;
    void (*moveToColumn)(void* context, unsigned column) = nullptr;  // 0-based, current row
    void (*clearToEndOfLine)(void* context) = nullptr;
};

SfxConsole SfxTerminalConsole() noexcept;

void SfxWrite(const SfxConsole& console, const char* text) noexcept;
void SfxEndLine(const SfxConsole& console) noexcept;
void SfxWriteDecimal(const SfxConsole& console, std::uint32_t value) noexcept;
int SfxReadKey(const SfxConsole& console) noexcept;

}  // namespace tarnel
