// ArmourOutput: where an archive goes. A binary file takes the archive bytes as they are; an
// ASCII file takes text lines, each ended by CR LF; a LineSink (the editor's text, provided by
// the job) takes lines one by one and can replace a line it holds.
//
// Promises:
// - File output is buffered; a file write that fails makes that call and every later one
//   return false (the failure is sticky), so a failure shows no later than at Flush. errno of
//   the failure in error().
// - Seek and Truncate flush first; positioning errors throw IoError. The caller flushes
//   (checking the result) before it closes or commits the file.
// - A LineSink's refusal is that call's false and changes nothing.
// Needs: platform/file.h; a LineSink for text held in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "format/buffered_io.h"
#include "platform/file.h"

namespace tarnel {

// Text lines held elsewhere, numbered from 1 as they were appended.
class LineSink {
  public:
    virtual ~LineSink() = default;
    // false: the line was refused and nothing changed.
    [[nodiscard]] virtual bool Append(std::string_view line) = 0;
    // false: n is not a line of the sink, or the new text was refused.
    [[nodiscard]] virtual bool Replace(std::size_t n, std::string_view line) = 0;
};

class ArmourOutput {
  public:
    enum class Target { None, BinaryFile, AsciiFile, LineSink };

    // The file or sink must outlive its use here. position is the file's current position
    // (after a copied stub, for instance).
    void SetBinaryFile(File& file, std::uint64_t position = 0);
    void SetAsciiFile(File& file, std::uint64_t position = 0);
    void SetLineSink(LineSink& lines);
    void Clear();
    Target target() const noexcept { return target_; }
    bool isFile() const noexcept {
        return target_ == Target::BinaryFile || target_ == Target::AsciiFile;
    }

    // Files: bytes at the output position.
    [[nodiscard]] bool WriteBytes(const void* bytes, std::size_t count);
    // text, then lineBreaks line ends (a file) or lineBreaks - 1 empty lines (a sink).
    [[nodiscard]] bool WriteText(std::string_view text, int lineBreaks);
    // Sinks: replaces line n.
    [[nodiscard]] bool ReplaceLine(std::size_t n, std::string_view text);

    // Files: the logical position (buffered bytes included), positioning and cutting; false:
    // pending bytes could not be written.
    std::uint64_t position() const noexcept { return file_.position(); }
    [[nodiscard]] bool Seek(std::uint64_t position);
    [[nodiscard]] bool Truncate(std::uint64_t size);
    // false when anything written to this file since it was set did not reach it; true for
    // a sink.
    [[nodiscard]] bool Flush();
    int error() const noexcept { return file_.error(); }

  private:
    Target target_ = Target::None;
    BufferedOutput file_;
    LineSink* lines_ = nullptr;
};

}  // namespace tarnel
