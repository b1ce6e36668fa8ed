// DataAreaReader: the data area of one entry, read and decrypted one data block at a time as
// the decrypt job consumes it.
//
// A Blowfish entry of a binary archive file that spans more than one chunk is read and
// decrypted ahead on worker threads. CBC decryption of a block needs only that block and the
// ciphertext block before it, so each worker takes a whole chunk of the area: it reads the
// chunk together with the 8 bytes in front of it (its chain value; the entry's DataIv for the
// first chunk) through its own descriptor, decrypts it with its own copy of the key schedule,
// and Read hands the blocks out in order. Everything else is read and decrypted in turn on the
// caller's thread: PC1, whose key stream is serial; ASCII sources, whose reader speaks to the
// host; one processor; an entry of one chunk or less.
//
// Promises:
// - Read gives what reading the area from its start, in the same requests, and decrypting
//   each complete request in turn gives: the same bytes, the same short count where the file
//   ends, the same IoError (its text included) at the same request. A short or failed request
//   is not decrypted, and nothing after it is handed out.
// - Nothing beyond the entry's data area is read. Once the area has been read to its end the
//   source stands just after it; a reader left half-way (Cancel, a short read) stands wherever
//   it does until the next Seek, which every entry makes.
// - Memory: a fixed set of chunks (two more than the workers), allocated at the first parallel
//   entry and reused for every later one. The workers start then and are joined by the
//   destructor. Starting the next entry, and the destructor, wait only for the chunks the
//   workers hold, at most one each.
// - Workers read through a duplicate of the source's descriptor, so closing the source while
//   chunks are in flight is safe.
// Needs: Start before the first Read of each entry, after ArchiveCipherStart; all calls from
// one thread; the reader and the cipher outlive the entry.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "crypto/blowfish.h"
#include "decrypt/source_reader.h"
#include "format/binary_layout.h"
#include "platform/file.h"
#include "platform/secret_box.h"

namespace tarnel {

class DataAreaReader {
  public:
    static constexpr std::size_t kDefaultChunkBytes = std::size_t{1} << 20;
    static constexpr unsigned kMaxWorkers = 6;

    // workers: threads for the parallel path, 0 for none (every entry in turn); chunkBytes: a
    // whole number of data blocks.
    explicit DataAreaReader(unsigned workers = DefaultWorkers(),
                            std::size_t chunkBytes = kDefaultChunkBytes);
    ~DataAreaReader();
    DataAreaReader(const DataAreaReader&) = delete;
    DataAreaReader& operator=(const DataAreaReader&) = delete;

    // As many as the processors this process may run on, at most kMaxWorkers; 0 on one.
    static unsigned DefaultWorkers();

    // The entry whose data area starts at the reader's position: storedSize meaningful bytes,
    // padded to whole blocks; cipher started with its DataIv.
    void Start(SourceReader& reader, ArchiveCipher& cipher, std::uint32_t storedSize);
    // The next count bytes of the area into buffer (count a multiple of 8), decrypted when all
    // of them were read; returns the bytes read. Throws the source's IoError.
    std::size_t Read(std::size_t count, std::uint8_t* buffer);

    bool parallel() const noexcept { return parallel_; }

  private:
    struct Chunk {
        std::unique_ptr<std::uint8_t[]> bytes;  // 8 bytes of chain value, then the chunk
        std::uint64_t offset = 0;               // in the area
        std::size_t want = 0;
        std::size_t got = 0;  // bytes of the chunk read; fewer than want at the end or an error
        std::exception_ptr error;  // the read that failed right after got bytes
        bool ready = false;
    };

    // The key schedules: the entry's, and a copy for each worker to run its chunks with.
    struct Schedules {
        BlowfishCipher entry;
        BlowfishCipher worker[kMaxWorkers];
    };

    void Work(unsigned index);
    void Process(Chunk& chunk, BlowfishCipher& cipher);
    void Issue(std::size_t slot);
    // Waits for the chunks in flight and forgets the queued ones.
    void Drain();

    unsigned workers_;  // fewer once threads could not be had
    const std::size_t chunkBytes_;

    // The serial path.
    SourceReader* reader_ = nullptr;
    ArchiveCipher* cipher_ = nullptr;

    // The parallel path: set by Start while no chunk is in flight, then read by the workers.
    bool parallel_ = false;
    File file_;  // a duplicate of the source's descriptor
    std::uint64_t areaStart_ = 0;
    std::uint64_t areaSize_ = 0;
    std::unique_ptr<SecretBox<Schedules>> schedules_;
    std::uint64_t issued_ = 0;    // area bytes handed to chunks so far
    std::uint64_t position_ = 0;  // area bytes Read has delivered
    bool ended_ = false;

    std::vector<Chunk> chunks_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::deque<std::size_t> queue_;  // slots waiting for a worker
    unsigned busy_ = 0;
    bool stop_ = false;
};

}  // namespace tarnel
