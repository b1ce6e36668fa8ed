// DataAreaReader: the data area of one entry, read and decrypted one data block at a time as
// the decrypt job consumes it.
//
// Blowfish data areas of a binary archive file are read and decrypted on worker threads. CBC
// decryption of a block needs only that block and the ciphertext block before it, so each
// worker takes a piece of an area (at most one chunk): it reads the piece together with the 8
// bytes in front of it (its chain value) through its own descriptor, decrypts it with its own
// copy of the key schedule, and Read hands the blocks out in order. Two ways lead there:
// - Plan: the job names the data areas of the entries it will decrypt, in order, and the
//   workers decrypt them ahead while the job writes the entry before. A planned area is known
//   by where it starts and its size; the 8 bytes in front of its first piece are its DataIv,
//   read from the file like the rest of it. Start takes the area only when the entry's area
//   starts where one of the next planned ones does, with that size, and its DataIv as read
//   ahead is the one the cipher was started with; planned areas before it (entries the job
//   skipped) are dropped. Any other entry drops the whole plan, and it and every later entry
//   are read as if nothing had been planned.
// - An entry of more than one chunk that was not planned: its pieces are read when it starts,
//   the first one chained from the cipher's DataIv.
// Everything else is read and decrypted in turn on the caller's thread: PC1, whose key stream
// is serial; ASCII sources, whose reader speaks to the host; one processor; an unplanned entry
// of one chunk or less; an empty area.
//
// Promises:
// - Read gives what reading the area from its start, in the same requests, and decrypting
//   each complete request in turn gives: the same bytes, the same short count where the file
//   ends, the same IoError (its text included) at the same request. A short or failed request
//   is not decrypted, and nothing after it is handed out. This holds for planned areas too,
//   the file changed since the plan or not: a planned area is the bytes the file holds where
//   the entry's own header says its area lies.
// - The source is read ahead only inside the planned data areas and the 8 bytes in front of
//   each, and an unplanned entry only inside its own area. Once an area has been read to its
//   end the source stands just after it; a reader left half-way (Cancel, a short read) stands
//   wherever it does until the next Seek, which every entry makes.
// - Memory: at most as many bytes as two more chunks than the workers, in up to kRingSlots
//   pieces; a piece's buffer goes back to an idle set for the next ones, and idle buffers are
//   freed when the bytes are needed for a larger one. The ring, the schedules and the workers come
//   at the first parallel entry and serve every later one; the destructor joins the workers.
//   Dropping pieces (an entry skipped, the plan dropped) and the destructor wait only for the
//   pieces the workers hold, at most one each; queued ones are never read.
// - Workers read through a duplicate of the source's descriptor, so closing the source while
//   pieces are in flight is safe.
// Needs: Plan (when at all) before the first Start it is for; Start before the first Read of
// each entry, after ArchiveCipherStart, with the cipher keyed as for every entry of the plan;
// all calls from one thread; the reader and the cipher outlive the entry.
#pragma once

#include <atomic>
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
    // Pieces decrypted ahead at most: many small entries' areas, few chunks.
    static constexpr std::size_t kRingSlots = 64;

    // workers: threads for the parallel path, 0 for none (every entry in turn); chunkBytes: a
    // whole number of data blocks.
    explicit DataAreaReader(unsigned workers = DefaultWorkers(),
                            std::size_t chunkBytes = kDefaultChunkBytes);
    ~DataAreaReader();
    DataAreaReader(const DataAreaReader&) = delete;
    DataAreaReader& operator=(const DataAreaReader&) = delete;

    // As many as the processors this process may run on, at most kMaxWorkers; 0 on one.
    static unsigned DefaultWorkers();

    // A data area as the listing predicts it: its first byte in the file, and the entry's
    // `StoredSize`.
    struct Area {
        std::uint64_t start = 0;
        std::uint32_t storedSize = 0;
    };
    // The areas of the entries to be started next, in the order they will be started; replaces
    // any earlier plan.
    void Plan(std::vector<Area> areas);

    // The entry whose data area starts at the reader's position: storedSize meaningful bytes,
    // padded to whole blocks; cipher started with its DataIv.
    void Start(SourceReader& reader, ArchiveCipher& cipher, std::uint32_t storedSize);
    // The next count bytes of the area into buffer (count a multiple of 8), decrypted when all
    // of them were read; returns the bytes read. Throws the source's IoError.
    std::size_t Read(std::size_t count, std::uint8_t* buffer);

    // The entry's blocks come from the workers; they were planned (read ahead) besides.
    bool parallel() const noexcept { return parallel_; }
    bool planned() const noexcept { return parallel_ && planned_; }

  private:
    // One piece of an area in the ring.
    struct Chunk {
        std::unique_ptr<std::uint8_t[]> bytes;  // 8 bytes of chain value, then the piece
        std::size_t capacity = 0;               // the piece bytes bytes holds
        std::size_t area = 0;                   // in areas_
        std::uint64_t offset = 0;               // in the area
        std::uint64_t at = 0;                   // where the read starts in the file
        std::size_t front = 0;  // chain bytes read in front: 8, or 0 for the cipher's DataIv
        std::size_t want = 0;
        std::size_t got = 0;     // bytes of the piece read; fewer than want at the end or an error
        bool chainRead = false;  // all front bytes were read
        std::exception_ptr error;  // the read that failed right after got bytes
        bool queued = false;       // waiting in queue_; guarded by mutex_
        // Processed by a worker: set under mutex_, read without it to spare the lock.
        std::atomic<bool> ready{false};
    };
    struct Span {
        std::uint64_t start = 0;
        std::uint64_t size = 0;
    };

    // The key schedules: the areas', and a copy for each worker to run its pieces with.
    struct Schedules {
        BlowfishCipher entry;
        BlowfishCipher worker[kMaxWorkers];
    };

    // Threads, schedules, the descriptor and the first pieces of areas_; false when the entry
    // is to be read in turn after all.
    bool Begin(SourceReader& reader, const ArchiveCipher& cipher);
    // The planned area that this entry's is, at or after next_; areas_.size() for none.
    std::size_t FindPlanned(std::uint64_t start, std::uint64_t size) const;
    bool ChainMatches(const ArchiveCipher& cipher);
    void Work(unsigned index);
    void Process(Chunk& chunk, BlowfishCipher& cipher);
    // Fills the free slots with the next pieces, as far as the byte budget goes; Refill, after
    // freed bytes of pieces were taken, only when that is worth waking workers for.
    void Issue();
    void Refill(std::size_t freed);
    // A buffer for want bytes into chunk: the smallest idle one that holds them, else a new one
    // while the budget allows; false when the pieces ahead hold the bytes.
    bool TakeBuffer(Chunk& chunk, std::size_t want);
    void WaitReady(Chunk& chunk);
    // Frees the oldest slot, waiting for its piece when a worker holds it.
    void Release(std::unique_lock<std::mutex>& lock);
    // Frees the slots of the areas before area, and issues from there.
    void DropBefore(std::size_t area);
    // Frees every slot and forgets the areas and the plan.
    void DropAll();

    unsigned workers_;  // fewer once threads could not be had
    const std::size_t chunkBytes_;

    // The serial path.
    SourceReader* reader_ = nullptr;
    ArchiveCipher* cipher_ = nullptr;

    // The parallel path.
    bool parallel_ = false;                 // the current entry's
    bool planned_ = false;                  // areas_ came from Plan
    bool running_ = false;                  // pieces of areas_ are being issued, through file_
    const SourceReader* source_ = nullptr;  // the reader file_ duplicates
    File file_;                             // a duplicate of the source's descriptor
    std::vector<Span> areas_;
    std::size_t next_ = 0;     // the first area a Start may take
    std::size_t current_ = 0;  // the area the entry reads
    std::size_t issueArea_ = 0;
    std::uint64_t issueOffset_ = 0;
    std::uint64_t position_ = 0;  // area bytes Read has delivered
    bool ended_ = false;
    std::unique_ptr<SecretBox<Schedules>> schedules_;

    // The ring: pending_ slots from head_ on hold the next pieces in area order.
    std::unique_ptr<Chunk[]> chunks_;
    std::size_t slots_ = 0;
    std::size_t head_ = 0;
    std::size_t pending_ = 0;
    const std::size_t budget_;  // bytes of all buffers together
    std::size_t held_ = 0;      // bytes the buffers hold, idle or not
    // The buffers of no piece, for the next ones: reused, so that chunk after chunk of a large
    // entry lands in memory already in place.
    struct Buffer {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t capacity = 0;
    };
    std::vector<Buffer> idle_;
    std::size_t pendingBytes_ = 0;  // bytes of the pieces in the ring
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::deque<std::size_t> queue_;  // slots waiting for a worker
    unsigned busy_ = 0;
    bool stop_ = false;
};

}  // namespace tarnel
