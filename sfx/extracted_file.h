// One extracted entry on disk, replaced only by a complete new file: the bytes go to a
// temporary file created exclusively (O_EXCL, never through a symbolic link, mode 0666 less the
// umask) in the current directory, and Commit() syncs, closes and renames it over the name.
//
// Promises:
// - Nothing under the name changes before Commit(); a discarded or failed file leaves the old
//   one (or its absence) exactly as it was and removes the temporary file.
// - Create() refuses an existing directory (EISDIR) and a read-only file (kReadOnlyError); an
//   existing symbolic link is replaced as a link, never written through.
// - Names are used as given, relative to the current directory; the reader hands over only
//   names reduced to their last component.
// - After SfxRemoveTemporaryOnSignals(), a signal that ends the program while a temporary file
//   is open removes it first, then takes its course as before (the console's handler, which
//   restores the terminal, or the default action).
// Needs: platform/file.h (FileHandle). No heap, no exceptions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file.h"

namespace tarnel {

// Something (file, directory, link, even a dangling one) has the name.
bool SfxNameExists(const char* name) noexcept;

class ExtractedFile {
  public:
    ExtractedFile() noexcept = default;
    ~ExtractedFile() { Discard(); }
    ExtractedFile(const ExtractedFile&) = delete;
    ExtractedFile& operator=(const ExtractedFile&) = delete;

    // errno, 0 on success.
    int Create(const char* name) noexcept;
    // false when not every byte could be written.
    bool Write(const std::uint8_t* bytes, std::size_t count) noexcept;
    // Sets the access and modification times when the stamp is a valid DOS date and time.
    void SetStamp(std::uint32_t fileStamp) noexcept;
    // fsync, checked close, rename over the name; errno. On failure the temporary file is gone.
    int Commit() noexcept;
    void Discard() noexcept;

  private:
    FileHandle handle_;
    const char* target_ = nullptr;
    char temporary_[48] = {};
};

void SfxRemoveTemporaryOnSignals() noexcept;

}  // namespace tarnel
