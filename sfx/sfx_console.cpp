#include "sfx/sfx_console.h"

#include <cstring>

namespace tarnel {

namespace {

int TerminalReadKey(void*) {
    return ConsoleReadKey();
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
    console.write = TerminalWrite;
    console.moveToColumn = TerminalMoveToColumn;
    console.clearToEndOfLine = TerminalClearToEndOfLine;
    return console;
}

void SfxWrite(const SfxConsole& console, const char* text) noexcept {
    console.write(console.context, text, std::strlen(text));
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

int SfxReadKey(const SfxConsole& console) noexcept {
    return console.readKey(console.context);
}

}  // namespace tarnel
