// ArmourWriter: the output writer of every encrypt target. A binary target (a .trn or
// self-extracting file) receives the archive bytes as they are; an ASCII target (a text file,
// or the line store `Editor3` for the editor and clipboard targets) receives them as armour:
// 48-byte groups become 64-character data lines between the "Begin" and "End TRN" lines.
//
// Promises:
// - WriteArchiveBytes returns false when the last line this call emitted was not written: the
//   line store refused it, or the file did not take it. File output is buffered; a file write
//   that fails makes this call and every later one return false (the failure is sticky), so
//   the call that reports it may be one after the line that was lost, never a call before it.
//   Binary targets return false when the bytes of this call (or earlier ones) were not written.
// - armourLineCounter counts emitted lines outside header-rewrite mode (the "End TRN" line only
//   in the line store); in header-rewrite mode a file target writes at the position the caller
//   set with SeekOutput, and the line store replaces line rewriteLine and advances it.
// - The buffer is flushed before every SeekOutput/TruncateOutput, and by Flush(); the caller
//   flushes (checking the result) before it closes or commits the file.
// - The three fixed writes of BeginArmour and EndArmour report nothing themselves; a file write
//   failure among them still makes the next WriteArchiveBytes and Flush return false.
// Needs: host/line_store.h, platform/file.h, crypto/random.h (RandomByte for the filler).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "format/buffered_io.h"
#include "host/line_store.h"
#include "platform/file.h"

namespace tarnel {

class ArmourWriter {
  public:
    enum class Target { None, BinaryFile, AsciiFile, LineStore };

    // Targets; the file or store must outlive its use here. position is the file's current
    // position (after a copied stub, for instance).
    void SetBinaryFile(File& file, std::uint64_t position = 0);
    void SetAsciiFile(File& file, std::uint64_t position = 0);
    void SetLineStore(LineStore& store);
    void ClearTarget();
    Target target() const noexcept { return target_; }

    [[nodiscard]] bool WriteArchiveBytes(std::size_t count, const std::uint8_t* bytes);
    // Fills the group buffer up to 48 bytes with RandomByte and emits the line; nothing with an
    // empty group. Returns what WriteArchiveBytes returned (true when nothing was emitted).
    [[nodiscard]] bool PadArmourLine();
    // Writes "Save this file as " + name, an empty line and "Begin TRN" + tag.
    void BeginArmour(std::string_view name, std::string_view tag);
    void EndArmour();
    // Group fill count := 0.
    void Reset() noexcept { fill_ = 0; }
    std::size_t fill() const noexcept { return fill_; }

    // File targets: the logical output position (buffered bytes included), positioning and
    // cutting. false: pending bytes could not be written. Positioning errors throw IoError.
    std::uint64_t OutputPosition() const noexcept { return output_.position(); }
    [[nodiscard]] bool SeekOutput(std::uint64_t position);
    [[nodiscard]] bool TruncateOutput(std::uint64_t size);
    // Writes out what is buffered; false when anything written to this target since it was set
    // did not reach the file. errno of the failure in outputError().
    [[nodiscard]] bool Flush();
    int outputError() const noexcept { return output_.error(); }

    std::uint32_t armourLineCounter = 1;
    std::uint32_t beginLine = 0;
    std::string tag;  // "X03" or "X04" as given to BeginArmour
    bool rewriteMode = false;
    std::uint32_t rewriteLine = 0;

  private:
    bool EmitLine();
    bool WriteTextLine(std::string_view text, int lineBreaks);

    Target target_ = Target::None;
    BufferedOutput output_;
    LineStore* store_ = nullptr;
    std::uint8_t group_[48] = {};
    std::size_t fill_ = 0;
};

}  // namespace tarnel
