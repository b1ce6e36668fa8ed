// ArmourReader: the reader behind Open and Decrypt for every ASCII TRN source (a file, or the
// lines of `Editor3` through a LineSource), read line by line: FindBeginLine finds the "Begin" line
// among the first 100 lines, then ReadArchiveBytes decodes the data lines after it and follows
// split files (NAME.T01, NAME.T02, ...) across their "End TRN" / mail header / "Begin TRN" seams.
//
// Promises:
// - Text lines end at LF or CR LF and are read in pieces of at most 82 characters, exactly as
//   if each line were read by a read of 82 bytes followed by a seek back to just after its
//   line feed; the file is read through a fixed buffer, not once per line.
// - lineNumber follows the numbering of the unsplit text: the "End TRN" line of a split file
//   and everything up to the first data line of the next split file count as one line.
// - A read that cannot go on stops and says why in stop(): the end of the text, a split file
//   that cannot be opened (with its name), or the driver's ReadControl asking to stop. The
//   reader reports nothing itself; ReadArchiveBytes then returns early with the number of
//   bytes it delivered. Each reading call starts with no stop.
// - Memory is constant whatever the archive's size: one raw line, one decoded line and a fixed
//   read buffer.
// - Split files are opened only when they are regular files, without blocking (a FIFO or a
//   device under a split file's name cannot be opened). Every loop that reads lines hands
//   control to the ReadControl now and then (Pump every kStepsPerPump lines) and stops once it
//   says Cancelled.
// - Read errors of the file itself throw IoError.
// Needs: platform/file.h; a LineSource for a text held in memory, a ReadControl to be stoppable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "format/armour_codec.h"
#include "format/binary_layout.h"
#include "format/buffered_io.h"
#include "platform/file.h"

namespace tarnel {

// NAME.T01 -> NAME.Tnn: the path without its last two characters, then number as two digits.
std::string SplitFileName(std::string_view sourcePath, unsigned number);

// Text lines held elsewhere (the armoured text of the editor), numbered from 1.
class LineSource {
  public:
    virtual ~LineSource() = default;
    virtual std::size_t LineCount() const = 0;
    // Line n, 1 <= n <= LineCount(); the view lasts while the source is unchanged.
    virtual std::string_view Line(std::size_t n) const = 0;
};

// Whoever drives a reader through a long read: Pump lets the user act now and then,
// Cancelled ends the read (asked after every line).
class ReadControl {
  public:
    virtual ~ReadControl() = default;
    virtual void Pump() = 0;
    virtual bool Cancelled() = 0;
};

// Why the last reading call stopped short.
enum class ArmourStopKind {
    None,              // it did not
    EndOfText,         // no line left where one was needed
    SplitFileMissing,  // the next split file could not be opened; its name in splitFile
    Cancelled,         // the ReadControl said so
};
struct ArmourStop {
    ArmourStopKind kind = ArmourStopKind::None;
    std::string splitFile;
};

class ArmourReader {
  public:
    static constexpr std::size_t kMaxLine = 82;
    static constexpr unsigned kStepsPerPump = 4096;

    ArmourReader() = default;
    explicit ArmourReader(ReadControl& control) : control_(&control) {}

    // ---- the source
    // Opens a file for reading (shared) at position 0; errno, 0 on success.
    int OpenFile(const std::string& path);
    // Lines held in memory; the source must outlive its use here.
    void SetLineSource(const LineSource& lines);
    void Close();
    bool isOpen() const noexcept { return file_.isOpen() || lines_ != nullptr; }
    bool isFile() const noexcept { return lines_ == nullptr; }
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
    // The source has nothing more: end of file, or lineNumber beyond the held lines.
    bool AtEnd();

    // ReadArchiveBytes as a ByteSource for ReadEntryHeader.
    ByteSource AsByteSource() noexcept;

    // Why the last reading call (ReadArmourLine, ReadArchiveBytes, OpenNextSplitFile,
    // SkipLines) stopped short; kind None when it did not.
    const ArmourStop& stop() const noexcept { return stop_; }

    std::string_view line() const noexcept { return {line_, lineLength_}; }
    const std::string& sourcePath() const noexcept { return sourcePath_; }

    std::uint32_t lineNumber = 1;
    std::uint32_t beginLineNumber = 0;
    // From the "Begin" line: 'X' (version 2.0) or '7' (version 1.0), and its two digits.
    char beginKind = 0;
    std::uint8_t Version = 0;
    unsigned splitFileNumber = 1;

  private:
    void ReadLine();
    void NextSplitFile();
    // Whether to stop here: a stop already met, or the control cancels (recorded as a stop).
    bool Halted();
    // Once per line of a long loop (steps counts its lines): Pump every kStepsPerPump lines,
    // then Halted().
    bool PollHalted(unsigned& steps);

    ReadControl* control_ = nullptr;
    ArmourStop stop_;
    File file_;
    BufferedInput input_;
    const LineSource* lines_ = nullptr;
    bool split_ = false;
    std::string sourcePath_;
    char line_[kMaxLine] = {};
    std::size_t lineLength_ = 0;
    std::uint8_t decoded_[kArmourLineBytes] = {};
    std::size_t readPosition_ = kArmourLineBytes;  // 48: the next byte comes from a new line
};

}  // namespace tarnel
