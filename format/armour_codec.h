// The armour's line code: every three bytes become four characters of the 64-character set
// "+-0-9A-Za-z" (the xxencode table, "+" = 0 ... "z" = 63), most significant bits first; a data
// line is 48 bytes as 64 characters, with no length character and no checksum.
//
// Promises: DecodeArmourLine(EncodeArmourLine(x)) == x for every 48 bytes. Decoding checks
// nothing and never fails: a character outside the set counts as 0 and a line shorter than 64
// characters is read as if "+" filled it, so every line yields 48 bytes. Both directions are
// table-driven and allocation-free.
// Needs: nothing; no heap, no exceptions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnel {

inline constexpr std::size_t kArmourLineBytes = 48;
inline constexpr std::size_t kArmourLineChars = 64;
inline constexpr char kArmourAlphabet[] =
    "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

void EncodeArmourLine(const std::uint8_t* bytes, char* chars);  // 48 bytes -> 64 characters
// Decodes the first min(length, 64) characters into 48 bytes.
void DecodeArmourLine(const char* chars, std::size_t length, std::uint8_t* bytes);

// One group: 3 bytes <-> 4 characters.
void EncodeArmourGroup(const std::uint8_t* bytes, char* chars);
void DecodeArmourGroup(const char* chars, std::uint8_t* bytes);

}  // namespace tarnel
