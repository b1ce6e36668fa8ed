// ArmourReader: the reader behind Open and Decrypt for every TRN source. A binary source (a
// file) delivers its bytes as they are; an ASCII source (a file, or the line store `Editor3`)
// is read line by line: FindBeginLine finds the "Begin" line among the first 100 lines, then
// ReadArchiveBytes decodes the data lines after it and follows split files (NAME.T01,
// NAME.T02, ...) across their "End TRN" / mail header / "Begin TRN" seams.
//
// Promises:
// - Text lines end at LF or CR LF and are read in pieces of at most 82 characters, exactly as
//   if each line were read by a read of 82 bytes followed by a seek back to just after its
//   line feed; the file is read through a fixed buffer, not once per line.
// - lineNumber follows the numbering of the unsplit text: the "End TRN" line of a split file
//   and everything up to the first data line of the next split file count as one line.
// - Reading past the end of the text shows "Unexpected end of file reached."; a split file that
//   cannot be opened shows "Error opening split file:\r" + its name. Both go through the host's
//   message box and set `abortFlag`; ReadArchiveBytes then returns early with the number of
//   bytes it delivered (callers test `abortFlag`).
// - Memory is constant whatever the archive's size: one raw line, one decoded line and a fixed
//   read buffer.
// - Split files are opened only when they are regular files, without blocking (a FIFO or a
//   device under a split file's name is "Error opening split file"). Every loop that reads
//   lines pumps the host's events now and then (host/progress_scope.h, CancelPoll) and stops
//   once `abortFlag` is set.
// - Read errors of the file itself throw IoError.
// Needs: a Host (messages, `abortFlag`), platform/file.h, host/line_store.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "format/armour_codec.h"
#include "format/binary_layout.h"
#include "format/buffered_io.h"
#include "host/host.h"
#include "host/line_store.h"
#include "platform/file.h"

namespace tarnel {

// NAME.T01 -> NAME.Tnn: the path without its last two characters, then number as two digits.
std::string SplitFileName(std::string_view sourcePath, unsigned number);

class ArmourReader {
  public:
    static constexpr std::size_t kMaxLine = 82;

    explicit ArmourReader(Host& host) : host_(host) {}

    // ---- the source
    // Opens a file for reading (shared) at position 0; errno, 0 on success.
    int OpenFile(const std::string& path);
    void SetLineStore(const LineStore& store);
    void Close();
    bool isOpen() const noexcept { return file_.isOpen() || store_ != nullptr; }
    bool isFile() const noexcept { return store_ == nullptr; }
    // A binary source passes bytes through; an ASCII one decodes lines.
    void SetBinary(bool binary) noexcept { binary_ = binary; }
    bool isBinary() const noexcept { return binary_; }
    // A split source continues in SplitFileName(sourcePath, splitFileNumber + 1) at "End TRN".
    void SetSplit(bool split, std::string sourcePath, unsigned splitFileNumber = 1);
    bool isSplit() const noexcept { return split_; }
    // Replaces the open file by split file `number`; errno, 0 on success (no message).
    int OpenSplitFile(unsigned number);

    // ---- Part of the format
    bool FindBeginLine();
    void ReadArmourLine();
    std::size_t ReadArchiveBytes(std::size_t count, std::uint8_t* buffer);
    void StartNewLine() noexcept { readPosition_ = kArmourLineBytes; }
    void OpenNextSplitFile();
    // Reads count lines without decoding them (nothing when count <= 0), following split files
    // at "End TRN" and stopping early when `abortFlag` becomes set.
    void SkipLines(std::int32_t count);

    // File sources: the position of the next unread byte (the start of the next line after
    // StartNewLine), and positioning there.
    std::uint64_t Position() const noexcept { return input_.position(); }
    void Seek(std::uint64_t position);
    // The source has nothing more: end of file, or lineNumber beyond the line store.
    bool AtEnd();

    // A binary source as a ByteSource for ReadEntryHeader; an ASCII one decodes.
    ByteSource AsByteSource() noexcept;

    std::string_view line() const noexcept { return {line_, lineLength_}; }
    const std::string& sourcePath() const noexcept { return sourcePath_; }

    std::uint32_t lineNumber = 1;
    std::uint32_t beginLineNumber = 0;
    // From the "Begin" line: 'X' (version 2.0) or '7' (version 1.0), and its two digits.
    char beginKind = 0;
    std::uint8_t Version = 0;
    unsigned splitFileNumber = 1;

  private:
    void EndOfText();

    Host& host_;
    File file_;
    BufferedInput input_;
    const LineStore* store_ = nullptr;
    bool binary_ = false;
    bool split_ = false;
    std::string sourcePath_;
    char line_[kMaxLine] = {};
    std::size_t lineLength_ = 0;
    std::uint8_t decoded_[kArmourLineBytes] = {};
    std::size_t readPosition_ = kArmourLineBytes;  // 48: the next byte comes from a new line
};

}  // namespace tarnel
