// Private temporary files of tarnel: a directory that only this user can enter; the spool that
// turns an archive read from standard input into a path that Open and Decrypt can open (and
// reopen) like any archive file; and the store and feeder that let the encrypt job read the
// plaintext of standard input as often as it needs without any of it reaching a disk.
//
// Promises:
// - PrivateDirectory is created with mkdtemp (mode 0700) and removed, with the files in it,
//   when it is destroyed; it is registered for removal should a signal end the process.
// - InputSpool copies standard input (an archive: ciphertext) into a file that has no name
//   (O_TMPFILE, or mkstemp and unlink where the filesystem lacks it), mode 0600, in pieces
//   through one fixed buffer, so memory stays constant whatever the size. path() is
//   "<private directory>/stdin", a link to that file through /proc/self/fd, so messages call
//   the source "STDIN". Nothing of the data is left on the disk once the process has ended,
//   however it ends.
// - InputStore keeps data that is read once (plaintext from standard input) for reading again,
//   and writes none of it to a file in clear: the first memoryBound bytes stay in anonymous
//   memory left out of core dumps, the rest goes to an unnamed spool file (as InputSpool's,
//   mode 0600) encrypted with Blowfish in counter mode: a 160-bit key drawn from the OS random
//   source for this store alone, held in locked pages (platform/secret_box.h), and one counter
//   value per 8 bytes of the spool, so no keystream byte ever covers two plaintext bytes. The
//   memory and the key are zero-filled when the store goes. Fill refuses more than limit bytes
//   with EFBIG, having stored at most limit + 1.
// - InputFeeder makes <directory>/<name> a FIFO (mode 0600) and, on a thread of its own, writes
//   the whole content of a store, from its first byte, to each reader that opens the name, and
//   then ends that reader's stream. As soon as a reader has opened it, the name is given a new
//   FIFO for the next one, so no later open can join a stream, and a stream never gains a
//   writer again once it is done: every reader sees exactly the stored bytes and then the end
//   of file, however often the name is opened. One reader is served at a time; one that closes
//   early costs nothing. Should the store fail to give its bytes back, the feeder requests a
//   cancel (cli/signals.h) and feeds the reader filler until it stops, so that a stream cut
//   short is never taken for the whole; and after any failure the name is removed, so that a
//   later open fails instead of waiting. Stop() ends the thread wherever it stands; it must
//   come before the directory goes.
// - A cancel request (Ctrl-C) stops a copy from standard input: Fill returns ECANCELED.
// Needs: POSIX, Linux /proc, O_TMPFILE or mkstemp, eventfd.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "crypto/blowfish.h"
#include "platform/secret_box.h"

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

class InputStore {
  public:
    // What stays in memory: all that mail, documents and most piped streams hold, while a
    // backup stream of many gigabytes costs the process no more than this (the encrypt job's
    // own read-ahead adds at most half as much again).
    static constexpr std::size_t kDefaultMemoryBound = std::size_t{64} << 20;

    explicit InputStore(std::size_t memoryBound = kDefaultMemoryBound);
    ~InputStore();
    InputStore(const InputStore&) = delete;
    InputStore& operator=(const InputStore&) = delete;

    // Reads fd to its end; once. The spool file, when one is needed, is made in directory. errno,
    // 0 on success; ECANCELED on a cancel request, EFBIG beyond limit bytes.
    int Fill(int fd, const std::string& directory, std::uint64_t limit);
    std::uint64_t size() const noexcept { return size_; }
    // The bytes that went to the spool file.
    std::uint64_t spooled() const noexcept { return spooled_; }
    // The part in memory, [0, memorySize()).
    const std::uint8_t* memory() const noexcept { return memory_; }
    std::size_t memorySize() const noexcept { return memoryUsed_; }
    // Copies count bytes from offset of the content; errno, EINVAL past its end. After Fill,
    // from one thread at a time.
    int ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t count);

  private:
    // Encrypts data in place and appends it to the spool file, made in directory at first.
    int Spool(std::uint8_t* data, std::size_t count, const std::string& directory);
    // XORs the keystream for spool offsets [offset, offset + count) into data.
    void ApplyKeystream(std::uint64_t offset, std::uint8_t* data, std::size_t count);

    const std::size_t memoryBound_;
    std::uint8_t* memory_ = nullptr;
    std::size_t memoryUsed_ = 0;
    int spool_ = -1;
    std::uint64_t spooled_ = 0;
    std::uint64_t size_ = 0;
    std::unique_ptr<SecretBox<BlowfishCipher>> cipher_;
};

class InputFeeder {
  public:
    explicit InputFeeder(InputStore& store) : store_(store) {}
    ~InputFeeder();
    InputFeeder(const InputFeeder&) = delete;
    InputFeeder& operator=(const InputFeeder&) = delete;

    // Makes the FIFO and starts the thread; errno, 0 on success. directory must be private.
    int Start(const std::string& directory, const std::string& name);
    const std::string& path() const noexcept { return path_; }
    // Ends the thread; the errno of the failure that cut a reader's stream short (or kept the
    // thread from serving one), 0 if none.
    int Stop();

  private:
    enum class Served { kWhole, kReaderGone, kStopping, kFailed };
    void Run() noexcept;
    Served Serve(int fd, int& error) noexcept;
    // Until the reader goes or Stop begins.
    void FeedFiller(int fd) noexcept;
    // Waits until fd takes bytes (or has no reader left); false once Stop has begun.
    bool WaitWritable(int fd) noexcept;
    int Renew() noexcept;
    bool Stopping();

    InputStore& store_;
    std::string path_;
    std::string staging_;
    int wake_ = -1;
    std::mutex mutex_;
    bool stopping_ = false;
    int failure_ = 0;  // written by the thread, read after it is joined
    std::thread thread_;
};

// The memory bound that the encrypt command gives its InputStore; 0 restores
// InputStore::kDefaultMemoryBound. For tests; not thread-safe.
void SetInputMemoryBoundForTesting(std::size_t bytes);
std::size_t InputMemoryBound();

}  // namespace tarnel::cli
