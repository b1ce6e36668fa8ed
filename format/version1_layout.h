// The layouts of version 1.0 archives: the binary form ("TRN8", a version byte, then 26-byte
// entry headers each followed by its data) and the ASCII form (a "Begin TRN7" line with two
// digits, then per entry one header line and its 64-character data lines, possibly spread over
// split files NAME.T02, NAME.T03, ... that each restart after a "Begin TRN" line).
//
// Promises: the parsers accept a header only when its name is usable once reduced to its last
// "/" or "\" component (not empty, ".", "..", no byte below 0x20 or 0x7F) and, for a header
// line, when it is hexadecimal where it must be; they read nothing beyond what they are given.
// Version1Text reads a split file through a fixed buffer, never from a FIFO or a device.
// Needs: platform/file.h, platform/dos_time.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "format/buffered_io.h"
#include "platform/file.h"

namespace tarnel {

inline constexpr std::size_t kVersion1HeaderSize = 26;
inline constexpr std::size_t kVersion1LineChars = 64;
inline constexpr std::size_t kVersion1LineBytes = 48;
inline constexpr unsigned kVersion1MaxSplitFiles = 99;

// ASCII: the `next` of the last entry.
inline constexpr std::uint32_t kVersion1LastEntry = 0xFFFFFFFFu;

// One entry header, binary or ASCII.
struct Version1Header {
    std::string name;  // reduced to its last path component
    std::uint32_t size = 0;
    std::uint32_t stamp = 0;
    std::uint8_t checksum = 0;
    // Binary: the offset of the next header, 0 for the last. ASCII: the data lines before the
    // next header line, kVersion1LastEntry for the last.
    std::uint32_t next = 0;
};

// `kVersion1HeaderSize` bytes of a binary header; the name in upper case. false: unusable name.
bool ParseVersion1BinaryHeader(const std::uint8_t* bytes, Version1Header& out);
// One ASCII header line: the name up to "+" within 13 characters, then from character 14 the
// size (8 hexadecimal digits), stamp (8), checksum (2) and next (8). false: not a header line.
bool ParseVersion1HeaderLine(std::string_view line, Version1Header& out);

// The list line of one entry: the name as ListedName shows it (format/archive_names.h; the
// upper-case names of these archives in lower case, "A"-"Z" only) padded to 12 characters,
// the size right-aligned in 9, two spaces and "mm-dd-yy  hh:nna" (or "p"), "00-00-00  00:00a"
// for a stamp that is not a valid DOS date and time.
std::string FormatVersion1Line(std::string_view name, std::uint32_t size, std::uint32_t stamp);

// `DecodeVersion1Line`: 64 characters to 48 bytes, each character standing for its code - 33
// and each 4 characters for 3 bytes. Nothing is checked; missing characters count as "!" (0).
void DecodeVersion1Line(std::string_view line, std::uint8_t out[kVersion1LineBytes]);

// The name of split file number (2 .. 99) of an ASCII archive whose first file is firstPath:
// its directory and name up to the first ".", then ".T" and two digits.
std::string Version1SplitFileName(std::string_view firstPath, unsigned number);

// One split file of an ASCII archive, read line by line through a fixed buffer.
class Version1Text {
  public:
    static constexpr std::size_t kMaxLine = 82;

    Version1Text() = default;
    Version1Text(const Version1Text&) = delete;
    Version1Text& operator=(const Version1Text&) = delete;

    // Opens a regular file for reading (shared) at position 0, never blocking; errno (EINVAL
    // for a FIFO, a device or a directory), 0 on success.
    int Open(const std::string& path);
    void Close() noexcept;
    bool AtEnd() { return !file_.isOpen() || input_.AtEnd(); }
    void Seek(std::uint64_t position) { input_.Seek(position); }
    // The position of the next unread byte.
    std::uint64_t Position() const noexcept { return input_.position(); }

    // `ReadVersion1Line`: the text up to the next line feed (without it and a carriage return
    // right before it), at most 82 characters; a longer line comes in pieces of 82. Empty at
    // the end of the file. The view lasts until the next call.
    std::string_view ReadVersion1Line();

  private:
    File file_;
    BufferedInput input_;
    char line_[kMaxLine] = {};
    std::size_t length_ = 0;
};

}  // namespace tarnel
