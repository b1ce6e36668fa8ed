// The stub's password line: "Password: " has been written; keys are read until Enter.
//
// Promises: every character typed shows as one "." (a UTF-8 sequence is one character); Backspace
// (BS or DEL) on a non-empty line erases one "." with backspace, space, backspace and drops the
// whole last UTF-8 sequence, on an empty line it does nothing; Enter (CR or LF) or the end of
// the input ends the line; a key without a character (an arrow, a function key) is ignored. At
// most kSfxPasswordMax bytes are kept: a character that would not
// fit whole is ignored and shows nothing. Afterwards the dots are erased (column 10, clear to
// the end of the line) and the line is ended.
// Needs: an SfxConsole. No heap, no exceptions. The caller clears the password with SecureZero.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sfx/sfx_console.h"

namespace tarnel {

// 255 bytes of key text less the five salt bytes.
inline constexpr std::size_t kSfxPasswordMax = 250;

struct SfxPassword {
    std::uint8_t bytes[kSfxPasswordMax] = {};
    std::size_t length = 0;
};

void SfxReadPassword(const SfxConsole& console, SfxPassword& password) noexcept;

}  // namespace tarnel
