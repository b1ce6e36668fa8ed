// ArmourWriter: the output writer of every encrypt target, a line encoder over an ArmourOutput.
// A binary target (a .trn or self-extracting file) receives the archive bytes as they are; an
// ASCII target (a text file, or a LineSink: the editor's text for the editor and clipboard
// targets) receives them as armour: 48-byte groups become 64-character data lines between the
// "Begin" and "End TRN" lines.
//
// Promises:
// - WriteArchiveBytes returns false when the last line this call emitted was not written: the
//   sink refused it, or the file did not take it. File output is buffered; a file write that
//   fails makes this call and every later one return false (the failure is sticky), so the
//   call that reports it may be one after the line that was lost, never a call before it.
//   Binary targets return false when the bytes of this call (or earlier ones) were not written.
// - armourLineCounter counts emitted lines (the "End TRN" line only in a sink).
// - Rewrite writes bytes again where a Mark was taken (a file: at its position; a sink: over
//   its lines), pads the line and returns to where the output stood; it counts no line.
// - The buffer is flushed before every Rewrite/TruncateOutput, and by Flush(); the caller
//   flushes (checking the result) before it closes or commits the file.
// - BeginArmour and EndArmour return false when a line of theirs was not taken (a sink that
//   refused it, a file write that failed); a file failure among them also makes the next
//   WriteArchiveBytes and Flush return false.
// Needs: format/armour_output.h, platform/file.h, crypto/random.h (RandomByte for the filler).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "format/armour_codec.h"
#include "format/armour_output.h"
#include "platform/file.h"

namespace tarnel {

class ArmourWriter {
  public:
    using Target = ArmourOutput::Target;

    // Where bytes written now begin: the output position (files) and the line (armour).
    struct Mark {
        std::uint64_t position = 0;
        std::uint32_t line = 0;
    };

    // Targets; the file or sink must outlive its use here. position is the file's current
    // position (after a copied stub, for instance).
    void SetBinaryFile(File& file, std::uint64_t position = 0) {
        output_.SetBinaryFile(file, position);
    }
    void SetAsciiFile(File& file, std::uint64_t position = 0) {
        output_.SetAsciiFile(file, position);
    }
    void SetLineSink(LineSink& lines) { output_.SetLineSink(lines); }
    void ClearTarget() { output_.Clear(); }
    Target target() const noexcept { return output_.target(); }

    [[nodiscard]] bool WriteArchiveBytes(std::size_t count, const std::uint8_t* bytes);
    // Fills the group buffer up to 48 bytes with RandomByte and emits the line; nothing with an
    // empty group. Returns what WriteArchiveBytes returned (true when nothing was emitted).
    [[nodiscard]] bool PadArmourLine();
    // Writes "Save this file as " + name, an empty line and "Begin TRN" + tag.
    [[nodiscard]] bool BeginArmour(std::string_view name, std::string_view tag);
    [[nodiscard]] bool EndArmour();
    // Group fill count := 0.
    void Reset() noexcept { fill_ = 0; }
    std::size_t fill() const noexcept { return fill_; }

    Mark Here() const noexcept { return {output_.position(), armourLineCounter}; }
    // The pieces, one after the other, written again from at, then the line padded, then the
    // output back where it stood. false at the first piece, padding or positioning that
    // failed; what follows a failure is not written.
    [[nodiscard]] bool Rewrite(const Mark& at,
                               std::initializer_list<std::span<const std::uint8_t>> pieces);

    // File targets: the logical output position (buffered bytes included) and cutting. false:
    // pending bytes could not be written. Positioning errors throw IoError.
    std::uint64_t OutputPosition() const noexcept { return output_.position(); }
    [[nodiscard]] bool TruncateOutput(std::uint64_t size) { return output_.Truncate(size); }
    // Writes out what is buffered; false when anything written to this target since it was set
    // did not reach the file. errno of the failure in outputError().
    [[nodiscard]] bool Flush() { return output_.Flush(); }
    int outputError() const noexcept { return output_.error(); }

    std::uint32_t armourLineCounter = 1;
    std::uint32_t beginLine = 0;
    std::string tag;  // "X03" or "X04" as given to BeginArmour

  private:
    bool EmitLine();

    ArmourOutput output_;
    std::uint8_t group_[kArmourLineBytes] = {};
    std::size_t fill_ = 0;
    // While rewriting: lines are not counted, and a sink's next line to replace.
    bool rewriting_ = false;
    std::uint32_t rewriteLine_ = 0;
};

}  // namespace tarnel
