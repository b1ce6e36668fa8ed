// One extracted entry on disk, replaced only by a complete new file: a NewFile
// (platform/new_file.h) in the directory the run opened once, the current directory.
//
// Promises:
// - Nothing under the name changes before Commit(); a discarded or failed file leaves the old
//   one (or its absence) exactly as it was and no file behind, also after a signal or a crash.
// - Create() refuses an existing directory (EISDIR), anything else that is not a regular file
//   (kNotRegularError: a symbolic link is never replaced nor written through) and a read-only
//   file (kReadOnlyError). A replaced file keeps its mode, owner and group where permitted; a
//   new one gets 0666 less the umask.
// - Names are used as given, relative to the directory; the reader hands over only names
//   reduced to their last component.
// Needs: platform/new_file.h. No heap, no exceptions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/new_file.h"

namespace tarnel {

class ExtractedFile {
  public:
    ExtractedFile() noexcept = default;
    ~ExtractedFile() { Discard(); }
    ExtractedFile(const ExtractedFile&) = delete;
    ExtractedFile& operator=(const ExtractedFile&) = delete;

    // errno, 0 on success.
    int Create(const TargetDirectory& directory, const char* name) noexcept;
    // false when not every byte could be written.
    bool Write(const std::uint8_t* bytes, std::size_t count) noexcept;
    // Sets the access and modification times when the stamp is a valid DOS date and time.
    void SetStamp(std::uint32_t fileStamp) noexcept;
    // Mode, fsync, link into place, directory fsync; errno. On failure the new file is gone.
    int Commit() noexcept;
    // Damaged output beside the file it must not replace (NewFile::CommitBeside).
    int CommitBeside(char* chosen, std::size_t size) noexcept;
    void Discard() noexcept;

  private:
    NewFile file_;
};

// The pending named file of a filesystem without O_TMPFILE goes when a signal ends the run.
void SfxRemoveTemporaryOnSignals() noexcept;

}  // namespace tarnel
