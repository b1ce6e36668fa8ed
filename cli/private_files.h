// Private temporary files of tarnel: a directory that only this user can enter, and the spool
// that turns an archive read from standard input into a path that Open and Decrypt can open
// (and reopen) like any archive file.
//
// Promises:
// - PrivateDirectory is created with mkdtemp (mode 0700) and removed, with the files in it,
//   when it is destroyed; it is registered for removal should a signal end the process.
// - InputSpool copies standard input into a file that has no name (O_TMPFILE, or mkstemp and
//   unlink where the filesystem lacks it), mode 0600, in pieces through one fixed buffer, so
//   memory stays constant whatever the size. path() is "<private directory>/stdin", a link to
//   that file through /proc/self/fd, so messages call the source "STDIN". Nothing of the data
//   is left on the disk once the process has ended, however it ends.
// - A cancel request (Ctrl-C) stops the copy: Fill returns ECANCELED.
// Needs: POSIX, Linux /proc.
#pragma once

#include <string>

namespace tarnel::cli {

// $TMPDIR when set and not empty, else /tmp.
std::string DefaultTemporaryDirectory();

class PrivateDirectory {
  public:
    PrivateDirectory() = default;
    ~PrivateDirectory() { Remove(); }
    PrivateDirectory(const PrivateDirectory&) = delete;
    PrivateDirectory& operator=(const PrivateDirectory&) = delete;

    // errno, 0 on success.
    int Create(const std::string& parent);
    const std::string& path() const noexcept { return path_; }
    // The files in it, then the directory itself.
    void Remove() noexcept;

  private:
    std::string path_;
};

class InputSpool {
  public:
    InputSpool() = default;
    ~InputSpool();
    InputSpool(const InputSpool&) = delete;
    InputSpool& operator=(const InputSpool&) = delete;

    // Copies everything from fd; errno, 0 on success.
    int Fill(int fd, const std::string& parent);
    const std::string& path() const noexcept { return link_; }

  private:
    PrivateDirectory directory_;
    int file_ = -1;
    std::string link_;
};

}  // namespace tarnel::cli
