/*
 * Takes in a stream that can be read only once and makes it readable again. InputSpool copies it
 * into an unnamed file and offers a link to the open descriptor; InputStore keeps it in memory up
 * to a bound and encrypts the overflow into a spool file; InputFeeder replays a store through a
 * FIFO from its own thread. Both Fill functions loop over ReadPiece until the input ends, a cancel
 * is pending or an error occurs. A store must be filled before its feeder starts and must outlive
 * it, since the feeder holds only a reference and reads without a lock.
 */
#include "cli/private_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/signals.h"
#include "crypto/blowfish.h"
#include "crypto/digest.h"
#include "platform/io_error.h"
#include "platform/os_random.h"
#include "platform/secret_box.h"

namespace tarnel::cli {

namespace {

constexpr std::size_t kPiece = 128 * 1024;

// 0 means no override, so InputMemoryBound then returns the store's default.
std::size_t memoryBoundForTesting = 0;

// An unnamed file of mode 0600 in directory; -1 and errno when none can be made.
int OpenUnnamedFile(const std::string& directory) {
    int file = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (file >= 0) {
        return file;
    }
    // Reached after any failure of O_TMPFILE, so the errno a caller sees comes from mkostemp. The
    // name lasts only until the unlink below; the descriptor keeps the file alive until it is
    // closed.
    std::string pattern = directory + "/spool-XXXXXX";
    file = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (file < 0) {
        return -1;
    }
    ::unlink(pattern.c_str());
    ::fchmod(file, 0600);
    return file;
}

// One read(2) of what fd has, EINTR retried: the count, 0 at the end, or -errno; -ECANCELED
// once a cancel is pending, also while data keeps coming.
ssize_t ReadPiece(int fd, void* buffer, std::size_t count) {
    for (;;) {
        // Tested before each read, so a signal that ends read with EINTR leads back here, and a
        // pending cancel is seen before the next blocking call.
        if (CancelRequested()) {
            return -ECANCELED;
        }
        const ssize_t got = ::read(fd, buffer, count);
        if (got >= 0) {
            return got;
        }
        if (errno != EINTR) {
            return -errno;
        }
    }
}

int WriteWhole(int fd, const void* data, std::size_t count) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // write may take less than asked: if 100000 of 131072 bytes go out, the next round sends the
    // other 31072 from bytes + 100000.
    for (std::size_t done = 0; done < count;) {
        const ssize_t put = ::write(fd, bytes + done, count - done);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        done += static_cast<std::size_t>(put);
    }
    return 0;
}

}  // namespace

void SetInputMemoryBoundForTesting(std::size_t bytes) {
    memoryBoundForTesting = bytes;
}

std::size_t InputMemoryBound() {
    return memoryBoundForTesting != 0 ? memoryBoundForTesting : InputStore::kDefaultMemoryBound;
}

std::string DefaultTemporaryDirectory() {
    const char* fromEnvironment = std::getenv("TMPDIR");
    if (fromEnvironment != nullptr && fromEnvironment[0] != '\0') {
        return fromEnvironment;
    }
    return "/tmp";
}

// ---- PrivateDirectory

int PrivateDirectory::Create(const std::string& parent) {
    Remove();
    std::string pattern = parent + "/tarnel-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        return errno;
    }
    // Set only once mkdtemp has succeeded, so Remove can take a non-empty path_ as a directory
    // that this object made.
    path_ = std::move(pattern);
    RegisterCleanupPath(path_.c_str());
    return 0;
}

void PrivateDirectory::Remove() noexcept {
    if (path_.empty()) {
        return;
    }
    if (DIR* directory = ::opendir(path_.c_str()); directory != nullptr) {
        // The names are gathered before anything is unlinked, so the walk does not depend on how
        // readdir behaves while entries vanish.
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(directory)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        ::closedir(directory);
        for (const std::string& name : names) {
            ::unlink((path_ + "/" + name).c_str());
        }
    }
    ::rmdir(path_.c_str());
    UnregisterCleanupPath(path_.c_str());
    path_.clear();
}

// ---- InputSpool

InputSpool::~InputSpool() {
    // The link goes first; the directory_ member is destroyed after this body and then removes the
    // directory.
    if (!link_.empty()) {
        ::unlink(link_.c_str());
        UnregisterCleanupPath(link_.c_str());
    }
    if (file_ >= 0) {
        ::close(file_);
    }
}

int InputSpool::Fill(int fd, const std::string& parent) {
    if (const int error = directory_.Create(parent); error != 0) {
        return error;
    }
    file_ = OpenUnnamedFile(directory_.path());
    if (file_ < 0) {
        return errno;
    }

    auto buffer = std::make_unique<char[]>(kPiece);
    for (;;) {
        const ssize_t got = ReadPiece(fd, buffer.get(), kPiece);
        if (got < 0) {
            return static_cast<int>(-got);
        }
        if (got == 0) {
            break;
        }
        if (const int error = WriteWhole(file_, buffer.get(), static_cast<std::size_t>(got));
            error != 0) {
            return error;
        }
    }
    // ReadPiece looks for a cancel only before a read, so one that comes during the last read,
    // which reports the end, would otherwise pass for a complete copy.
    if (CancelRequested()) {
        return ECANCELED;
    }

    link_ = directory_.path() + "/stdin";
    // The target resolves through the opening process's own descriptor table, so path() works only
    // in this process and only while file_ stays open. Opening it starts at offset 0, although
    // file_ itself stands at the end after the copy.
    const std::string target = "/proc/self/fd/" + std::to_string(file_);
    if (::symlink(target.c_str(), link_.c_str()) != 0) {
        const int error = errno;
        link_.clear();
        return error;
    }
    RegisterCleanupPath(link_.c_str());
    return 0;
}

// ---- InputStore

InputStore::InputStore(std::size_t memoryBound) : memoryBound_(memoryBound) {}

InputStore::~InputStore() {
    if (memory_ != nullptr) {
        SecureZero(memory_, memoryUsed_);
        ::munmap(memory_, memoryBound_);
    }
    if (spool_ >= 0) {
        ::close(spool_);
    }
}

int InputStore::Fill(int fd, const std::string& directory, std::uint64_t limit) {
    if (memoryBound_ > 0 && memory_ == nullptr) {
        // Pages are taken only as bytes arrive; none of them reaches a core file.
        void* pages = ::mmap(nullptr, memoryBound_, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED) {
            return errno;
        }
        memory_ = static_cast<std::uint8_t*>(pages);
        (void)::madvise(memory_, memoryBound_, MADV_DONTDUMP);
    }
    std::unique_ptr<std::uint8_t[]> buffer;
    int error = 0;
    for (;;) {
        // At the limit, one byte more tells that the input is too long.
        const std::uint64_t room = std::max<std::uint64_t>(limit - std::min(limit, size_), 1);
        // Decided before the read, and want is capped at the memory left, so one read never
        // straddles memory and spool.
        const bool inMemory = memoryUsed_ < memoryBound_;
        std::uint8_t* into = nullptr;
        std::size_t want = 0;
        if (inMemory) {
            into = memory_ + memoryUsed_;
            want = memoryBound_ - memoryUsed_;
        } else {
            if (!buffer) {
                buffer = std::make_unique<std::uint8_t[]>(kPiece);
            }
            into = buffer.get();
            want = kPiece;
        }
        // With limit 10 and size_ 10, room is 1: a read of 0 means the input fitted exactly, while
        // one more byte makes size_ 11 and ends in EFBIG.
        want = static_cast<std::size_t>(std::min<std::uint64_t>({want, kPiece, room}));
        const ssize_t got = ReadPiece(fd, into, want);
        if (got <= 0) {
            error = static_cast<int>(-got);
            break;
        }
        const auto count = static_cast<std::size_t>(got);
        if (inMemory) {
            memoryUsed_ += count;
        } else if (error = Spool(into, count, directory); error != 0) {
            break;
        }
        size_ += count;
        if (size_ > limit) {
            error = EFBIG;
            break;
        }
    }
    // The buffer can still hold plaintext if Spool failed before it reached the encryption.
    if (buffer) {
        SecureZero(buffer.get(), kPiece);
    }
    if (error == 0 && CancelRequested()) {
        error = ECANCELED;
    }
    return error;
}

int InputStore::Spool(std::uint8_t* data, std::size_t count, const std::string& directory) {
    // Only the first call sets up the key and the file; later calls find spool_ open and just
    // append.
    if (spool_ < 0) {
        try {
            cipher_ = std::make_unique<SecretBox<BlowfishCipher>>();
            BlowfishCipher& cipher = **cipher_;
            // The key words come straight from the OS into the locked pages.
            OsRandomBytes(reinterpret_cast<std::uint8_t*>(cipher.K), sizeof cipher.K);
            BlowfishSetup(cipher, 5);
        } catch (const std::bad_alloc&) {
            return ENOMEM;
        } catch (const IoError& failure) {
            // A zero would read as success to the caller, so a failure without an error number
            // becomes EIO.
            return failure.error() != 0 ? failure.error() : EIO;
        }
        spool_ = OpenUnnamedFile(directory);
        if (spool_ < 0) {
            return errno;
        }
    }
    // spooled_ is both the file position and the keystream position of this piece. It must advance
    // by exactly the bytes written, or ReadAt would decrypt with the wrong keystream.
    ApplyKeystream(spooled_, data, count);
    if (const int error = WriteWhole(spool_, data, count); error != 0) {
        return error;
    }
    spooled_ += count;
    return 0;
}

// XOR undoes itself, so Spool encrypts and ReadAt decrypts with this same method. The offset
// counts from the start of the spool, not of the content. cipher.L and cipher.R serve as work
// space, which is why two threads must not be in here at once.
void InputStore::ApplyKeystream(std::uint64_t offset, std::uint8_t* data, std::size_t count) {
    BlowfishCipher& cipher = **cipher_;
    std::uint8_t stream[8];
    for (std::size_t done = 0; done < count;) {
        // Counter mode: the block index of the spool offset, enciphered, is the keystream.
        const std::uint64_t block = (offset + done) / 8;
        // Pieces can start in the middle of a block: offset 13 lies in block 1 with skip 5, so
        // this round uses stream[5] to stream[7] and the next starts at block 2 with skip 0.
        const std::size_t skip = static_cast<std::size_t>((offset + done) % 8);
        cipher.L = static_cast<std::uint32_t>(block);
        cipher.R = static_cast<std::uint32_t>(block >> 32);
        BlowfishEncryptBlock(cipher);
        for (int k = 0; k < 4; ++k) {
            stream[k] = static_cast<std::uint8_t>(cipher.L >> (8 * k));
            stream[4 + k] = static_cast<std::uint8_t>(cipher.R >> (8 * k));
        }
        const std::size_t take = std::min(count - done, 8 - skip);
        for (std::size_t i = 0; i < take; ++i) {
            data[done + i] ^= stream[skip + i];
        }
        done += take;
    }
    // stream and the L and R halves still hold the last keystream block.
    SecureZero(stream, sizeof stream);
    cipher.L = 0;
    cipher.R = 0;
}

int InputStore::ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) {
    // Subtracting after the first test avoids an overflow in offset + count. An offset equal to
    // size_ passes only with count 0.
    if (offset > size_ || count > size_ - offset) {
        return EINVAL;
    }
    std::size_t done = 0;
    if (offset < memoryUsed_) {
        done = std::min(count, static_cast<std::size_t>(memoryUsed_ - offset));
        std::memcpy(buffer, memory_ + offset, done);
    }
    // With 100 bytes in memory, a read of 30 from offset 90 copies 10 and takes 20 from spool
    // offset 0. If memory covered the whole read, the value is not used.
    const std::uint64_t spoolStart = offset + done - memoryUsed_;
    for (std::size_t read = done; read < count;) {
        const ssize_t got = ::pread(spool_, buffer + read, count - read,
                                    static_cast<off_t>(spoolStart + (read - done)));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (got == 0) {
            return EIO;  // the spool is shorter than what was written to it
        }
        read += static_cast<std::size_t>(got);
    }
    if (done < count) {
        ApplyKeystream(spoolStart, buffer + done, count - done);
    }
    return 0;
}

// ---- InputFeeder

InputFeeder::~InputFeeder() {
    // The thread has to end first, since it uses wake_ and may still make a FIFO under either
    // name.
    Stop();
    for (const std::string* name : {&path_, &staging_}) {
        if (!name->empty()) {
            ::unlink(name->c_str());
            UnregisterCleanupPath(name->c_str());
        }
    }
    if (wake_ >= 0) {
        ::close(wake_);
    }
}

int InputFeeder::Start(const std::string& directory, const std::string& name) {
    path_ = directory + "/" + name;
    // Another name in the same directory, for the FIFO that is to take the place of path_.
    staging_ = directory + "/" + (name == "0" ? "1" : "0");
    // Both names are registered before either FIFO exists, so none is ever on the disk
    // unregistered. For the name "stdin" the second one is "0"; for "0" it is "1".
    RegisterCleanupPath(path_.c_str());
    RegisterCleanupPath(staging_.c_str());
    if (::mkfifo(path_.c_str(), 0600) != 0) {
        return errno;
    }
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) {
        return errno;
    }
    // The thread takes no signal: Ctrl-C stays with the job's thread, whose reads it may end.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    // A new thread inherits its creator's mask, so signals are blocked just around the creation.
    // With SIGPIPE blocked, writing to a FIFO whose reader has gone returns EPIPE instead of
    // ending the process.
    int error = 0;
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error& failure) {
        error = failure.code().value() != 0 ? failure.code().value() : EAGAIN;
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return error;
}

int InputFeeder::Stop() {
    // Covers a thread that never started and a repeated Stop, such as the destructor's after an
    // explicit one.
    if (!thread_.joinable()) {
        return failure_;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    // wake_ is never read back, so it stays readable and each later WaitWritable sees it too.
    const std::uint64_t one = 1;
    const ssize_t woken = ::write(wake_, &one, sizeof one);
    static_cast<void>(woken);  // an eventfd takes it, short of 2^64 - 1 wake-ups
    // A thread waiting in open for a reader gets one; a thread feeding a reader sees wake_.
    const int release = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // The read end stays open until the join, so a thread just about to open the FIFO still finds
    // a reader. After the join, failure_ can be read without the lock.
    thread_.join();
    if (release >= 0) {
        ::close(release);
    }
    return failure_;
}

bool InputFeeder::Stopping() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopping_;
}

void InputFeeder::Run() noexcept {
    for (;;) {
        if (Stopping()) {
            return;
        }
        // Blocks until a reader opens the FIFO (or Stop opens it).
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) {
                continue;
            }
            failure_ = errno;
            ::unlink(path_.c_str());
            return;
        }
        // The reader may be the one that Stop opened merely to release this thread.
        if (Stopping()) {
            ::close(fd);
            return;
        }
        // Before a byte is written the name leads to a new FIFO, for the next reader: no later
        // open can join this stream, which can never gain a writer again, so its reader sees
        // the end of file when the stream is done.
        const bool lastReader = Renew() != 0;
        if (lastReader) {
            // This reader still gets the whole; a later open fails at once, with its own
            // error, instead of joining this stream.
            ::unlink(path_.c_str());
        }
        int error = 0;
        const Served served = Serve(fd, error);
        if (served == Served::kFailed) {
            // The reader must not take what it got so far for the whole: it is told to
            // cancel, and gets filler until it has stopped. No one may then wait for a feeder
            // that has gone.
            failure_ = error;
            ::unlink(path_.c_str());
            RequestCancel();
            FeedFiller(fd);
        }
        ::close(fd);
        // Another round needs a new FIFO from Renew and a stream that either went out whole or
        // lost its reader early.
        if (lastReader || failure_ != 0 || served == Served::kStopping) {
            return;
        }
    }
}

InputFeeder::Served InputFeeder::Serve(int fd, int& error) noexcept {
    // The FIFO was opened in blocking mode. Without O_NONBLOCK a write larger than the free pipe
    // space would block, and Stop could not get the thread out through wake_.
    if (const int flags = ::fcntl(fd, F_GETFL);
        flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        error = errno;
        return Served::kFailed;
    }
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kPiece]);
    if (!buffer) {
        error = ENOMEM;
        return Served::kFailed;
    }
    Served served = Served::kWhole;
    // An empty store skips the loop and gives kWhole, so the reader just sees the end of file.
    // After a break from the inner loop, the test of served ends this one too.
    for (std::uint64_t offset = 0; offset < store_.size() && served == Served::kWhole;) {
        const std::uint8_t* data = nullptr;
        std::size_t count = 0;
        // A piece ends where the memory part ends, so it is written straight from the store and
        // only spooled bytes go through ReadAt.
        if (offset < store_.memorySize()) {
            data = store_.memory() + offset;
            count = std::min(kPiece, static_cast<std::size_t>(store_.memorySize() - offset));
        } else {
            count =
                static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, store_.size() - offset));
            if (error = store_.ReadAt(offset, buffer.get(), count); error != 0) {
                served = Served::kFailed;
                break;
            }
            data = buffer.get();
        }
        for (std::size_t done = 0; done < count;) {
            if (!WaitWritable(fd)) {
                served = Served::kStopping;
                break;
            }
            const ssize_t put = ::write(fd, data + done, count - done);
            if (put >= 0) {
                done += static_cast<std::size_t>(put);
            } else if (errno == EPIPE) {
                served = Served::kReaderGone;
                break;
            } else if (errno != EAGAIN && errno != EINTR) {
                // EAGAIN and EINTR are no failures: done stays as it is and the loop waits again.
                error = errno;
                served = Served::kFailed;
                break;
            }
        }
        offset += count;
    }
    SecureZero(buffer.get(), kPiece);
    return served;
}

void InputFeeder::FeedFiller(int fd) noexcept {
    static const std::uint8_t kFiller[4096] = {};
    while (WaitWritable(fd)) {
        if (::write(fd, kFiller, sizeof kFiller) < 0 && errno != EAGAIN && errno != EINTR) {
            return;  // the reader has gone
        }
    }
}

bool InputFeeder::WaitWritable(int fd) noexcept {
    pollfd watched[2] = {{fd, POLLOUT, 0}, {wake_, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(watched, 2, -1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // Tested first, so a stop wins even when fd can take bytes as well.
        if ((watched[1].revents & POLLIN) != 0) {
            return false;
        }
        // POLLOUT, or POLLERR once the reader has gone: the write tells which.
        return true;
    }
}

// rename replaces path_ in one step, so an opener finds the old FIFO or the new one, never a
// missing name. Descriptors already open stay with the old FIFO. On failure path_ still leads to
// the old one, and Run unlinks it.
int InputFeeder::Renew() noexcept {
    ::unlink(staging_.c_str());
    if (::mkfifo(staging_.c_str(), 0600) != 0) {
        return errno;
    }
    if (::rename(staging_.c_str(), path_.c_str()) != 0) {
        const int error = errno;
        ::unlink(staging_.c_str());
        return error;
    }
    return 0;
}

}  // namespace tarnel::cli
