#include "decrypt/data_area_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include "platform/io_error.h"
#include "platform/processors.h"

namespace tarnel {

DataAreaReader::DataAreaReader(unsigned workers, std::size_t chunkBytes)
    : workers_(std::min(workers, kMaxWorkers)),
      chunkBytes_(std::max(kDataBlockSize, chunkBytes / kDataBlockSize * kDataBlockSize)),
      budget_((workers_ + 2) * (kIvSize + chunkBytes_)) {}

DataAreaReader::~DataAreaReader() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        queue_.clear();
    }
    work_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

unsigned DataAreaReader::DefaultWorkers() {
    const unsigned cores = AvailableCores();
    return cores > 1 ? std::min(cores, kMaxWorkers) : 0;
}

void DataAreaReader::Plan(std::vector<Area> areas) {
    DropAll();
    areas_.reserve(areas.size());
    for (const Area& area : areas) {
        areas_.push_back({area.start, PaddedSize(area.storedSize)});
    }
    planned_ = !areas_.empty();
}

void DataAreaReader::Start(SourceReader& reader, ArchiveCipher& cipher, std::uint32_t storedSize) {
    reader_ = &reader;
    cipher_ = &cipher;
    parallel_ = false;
    const std::uint64_t size = PaddedSize(storedSize);
    // An empty area reads nothing; the plan stays for the entries after it.
    if (workers_ == 0 || !reader.isBinary() || cipher.kind != CipherKind::Blowfish || size == 0) {
        return;
    }
    const std::uint64_t start = reader.Position();
    if (planned_ && (running_ || Begin(reader, cipher)) && source_ == &reader) {
        const std::size_t area = FindPlanned(start, size);
        if (area < areas_.size()) {
            DropBefore(area);
            if (ChainMatches(cipher)) {
                current_ = area;
                next_ = area + 1;
                position_ = 0;
                ended_ = false;
                parallel_ = true;
                return;
            }
        }
    }
    // Not planned, or not as planned (the file changed): this entry and the rest as without
    // a plan.
    DropAll();
    if (size <= chunkBytes_) {
        return;
    }
    areas_.push_back({start, size});
    if (!Begin(reader, cipher)) {
        areas_.clear();
        return;
    }
    current_ = 0;
    next_ = 1;
    position_ = 0;
    ended_ = false;
    parallel_ = true;
}

bool DataAreaReader::Begin(SourceReader& reader, const ArchiveCipher& cipher) {
    if (!schedules_) {
        schedules_ = std::make_unique<SecretBox<Schedules>>();
        slots_ = kRingSlots;
        chunks_ = std::make_unique<Chunk[]>(slots_);
        idle_.reserve(slots_);
        threads_.reserve(workers_);
        try {
            for (unsigned k = 0; k < workers_; ++k) {
                threads_.emplace_back([this, k] { Work(k); });
            }
        } catch (const std::system_error&) {
            // Fewer threads to be had (a process limit): the ones started do the work, and
            // with none every entry is read on the job's thread.
            workers_ = static_cast<unsigned>(threads_.size());
        }
    }
    if (workers_ == 0) {
        planned_ = false;
        return false;
    }
    const int copy = ::dup(reader.binaryFile().handle().fd());
    if (copy < 0) {
        planned_ = false;
        return false;  // the serial path needs no second descriptor
    }
    file_ = File(FileHandle(copy), reader.binaryFile().path());
    source_ = &reader;
    // No piece is in flight: the workers take the schedule from here. The key is the
    // archive's, the same for every area; the chain is the entry's DataIv, which only an
    // unplanned area's first piece uses.
    (*schedules_)->entry = cipher.blowfish;
    running_ = true;
    next_ = 0;
    issueArea_ = 0;
    issueOffset_ = 0;
    Issue();
    return true;
}

std::size_t DataAreaReader::FindPlanned(std::uint64_t start, std::uint64_t size) const {
    for (std::size_t area = next_; area < areas_.size(); ++area) {
        if (areas_[area].start == start && areas_[area].size == size) {
            return area;
        }
    }
    return areas_.size();
}

bool DataAreaReader::ChainMatches(const ArchiveCipher& cipher) {
    Chunk& chunk = chunks_[head_];
    if (chunk.front == 0) {
        return true;  // chained from the cipher itself
    }
    WaitReady(chunk);
    const std::uint8_t* const iv = chunk.bytes.get();
    return chunk.chainRead && LoadLe32(iv) == cipher.blowfish.chain[0] &&
           LoadLe32(iv + 4) == cipher.blowfish.chain[1];
}

std::size_t DataAreaReader::Read(std::size_t count, std::uint8_t* buffer) {
    if (!parallel_) {
        const std::size_t got = reader_->ReadArchiveBytes(count, buffer);
        if (got == count) {
            ArchiveDecrypt(*cipher_, buffer, count);
        }
        return got;
    }
    if (ended_) {
        return 0;  // the area ended, short or failed; the plan may be gone with it
    }
    const Span area = areas_[current_];
    std::size_t done = 0;
    while (done < count && !ended_ && position_ < area.size) {
        Chunk& chunk = chunks_[head_];
        WaitReady(chunk);
        const auto inChunk = static_cast<std::size_t>(position_ - chunk.offset);
        const std::size_t wanted = std::min(count - done, chunk.want - inChunk);
        if (chunk.error && chunk.got < inChunk + wanted) {
            ended_ = true;
            const std::exception_ptr error = chunk.error;
            DropAll();
            std::rethrow_exception(error);
        }
        const std::size_t here = chunk.got > inChunk ? chunk.got - inChunk : 0;
        const std::size_t take = std::min(wanted, here);
        std::memcpy(buffer + done, chunk.bytes.get() + kIvSize + inChunk, take);
        done += take;
        position_ += take;
        if (take < wanted) {
            ended_ = true;  // the file ends inside this piece
            break;
        }
        if (position_ == chunk.offset + chunk.want) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                Release(lock);
            }
            Refill(chunk.want);
        }
    }
    if (position_ == area.size && !ended_) {
        ended_ = true;
        reader_->Seek(area.start + area.size);
    }
    return done;
}

void DataAreaReader::WaitReady(Chunk& chunk) {
    if (!chunk.ready.load(std::memory_order_acquire)) {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&chunk] { return chunk.ready.load(std::memory_order_relaxed); });
    }
}

void DataAreaReader::Refill(std::size_t freed) {
    // A large piece's place at once, as its work is worth a worker's waking; small areas half a
    // ring at a time, so that the workers wake for a batch of them, not for each. An empty ring
    // always, for the piece Read waits for.
    if (freed >= chunkBytes_ / 4 || (pending_ <= slots_ / 2 && pendingBytes_ <= budget_ / 2)) {
        Issue();
    }
}

void DataAreaReader::Issue() {
    std::size_t issued = 0;
    std::size_t issuedBytes = 0;
    while (pending_ < slots_) {
        while (issueArea_ < areas_.size() && issueOffset_ >= areas_[issueArea_].size) {
            ++issueArea_;
            issueOffset_ = 0;
        }
        if (issueArea_ >= areas_.size()) {
            break;
        }
        const Span& area = areas_[issueArea_];
        const std::size_t slot = (head_ + pending_) % slots_;
        Chunk& chunk = chunks_[slot];
        const auto want = static_cast<std::size_t>(
            std::min<std::uint64_t>(chunkBytes_, area.size - issueOffset_));
        if (pendingBytes_ + kIvSize + want > budget_) {
            break;  // until the job has taken the pieces ahead
        }
        if (!TakeBuffer(chunk, want)) {
            break;  // the pieces ahead hold the bytes
        }
        chunk.area = issueArea_;
        chunk.offset = issueOffset_;
        chunk.want = want;
        chunk.front = issueOffset_ == 0 && !planned_ ? 0 : kIvSize;
        chunk.at = area.start + issueOffset_ - chunk.front;
        chunk.got = 0;
        chunk.chainRead = false;
        chunk.error = nullptr;
        chunk.ready.store(false, std::memory_order_relaxed);
        issueOffset_ += want;
        ++pending_;
        pendingBytes_ += kIvSize + want;
        ++issued;
        issuedBytes += want;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            chunk.queued = true;
            queue_.push_back(slot);
        }
    }
    if (issued == 0) {
        return;
    }
    // A worker for every quarter of a chunk issued: small areas take one worker little time.
    const std::size_t wake =
        std::min<std::size_t>({issued, workers_, 1 + issuedBytes / (chunkBytes_ / 4 + 1)});
    if (wake >= workers_) {
        work_.notify_all();
    } else {
        for (std::size_t k = 0; k < wake; ++k) {
            work_.notify_one();
        }
    }
}

bool DataAreaReader::TakeBuffer(Chunk& chunk, std::size_t want) {
    std::size_t best = idle_.size();
    for (std::size_t k = 0; k < idle_.size(); ++k) {
        if (idle_[k].capacity >= want &&
            (best == idle_.size() || idle_[k].capacity < idle_[best].capacity)) {
            best = k;
        }
    }
    if (best < idle_.size()) {
        chunk.bytes = std::move(idle_[best].bytes);
        chunk.capacity = idle_[best].capacity;
        idle_.erase(idle_.begin() + static_cast<std::ptrdiff_t>(best));
        return true;
    }
    if (held_ + want > budget_) {
        for (Buffer& buffer : idle_) {
            held_ -= buffer.capacity;
        }
        idle_.clear();
        if (held_ + want > budget_) {
            return false;
        }
    }
    chunk.bytes.reset(new std::uint8_t[kIvSize + want]);
    chunk.capacity = want;
    held_ += want;
    return true;
}

void DataAreaReader::Release(std::unique_lock<std::mutex>& lock) {
    Chunk& chunk = chunks_[head_];
    if (chunk.queued) {
        queue_.erase(std::find(queue_.begin(), queue_.end(), head_));
        chunk.queued = false;
    } else {
        done_.wait(lock, [&chunk] { return chunk.ready.load(std::memory_order_relaxed); });
    }
    idle_.push_back({std::move(chunk.bytes), chunk.capacity});
    chunk.capacity = 0;
    head_ = (head_ + 1) % slots_;
    --pending_;
    pendingBytes_ -= kIvSize + chunk.want;
}

void DataAreaReader::DropBefore(std::size_t area) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (pending_ > 0 && chunks_[head_].area < area) {
            Release(lock);
        }
    }
    if (issueArea_ < area) {
        issueArea_ = area;
        issueOffset_ = 0;
    }
    Refill(0);
}

void DataAreaReader::DropAll() {
    if (running_) {
        std::unique_lock<std::mutex> lock(mutex_);
        while (pending_ > 0) {
            Release(lock);
        }
    }
    running_ = false;
    planned_ = false;
    source_ = nullptr;
    areas_.clear();
    next_ = 0;
    issueArea_ = 0;
    issueOffset_ = 0;
    (void)file_.Close();
}

void DataAreaReader::Work(unsigned index) {
    for (;;) {
        std::size_t slot = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            work_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (stop_) {
                return;
            }
            slot = queue_.front();
            queue_.pop_front();
            chunks_[slot].queued = false;
            ++busy_;
        }
        Process(chunks_[slot], (*schedules_)->worker[index]);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            chunks_[slot].ready.store(true, std::memory_order_release);
            --busy_;
        }
        done_.notify_all();
    }
}

void DataAreaReader::Process(Chunk& chunk, BlowfishCipher& cipher) {
    // The piece and the ciphertext block in front of it, which is its chain value.
    const std::size_t front = chunk.front;
    std::uint8_t* const start = chunk.bytes.get() + kIvSize - front;
    const std::uint64_t at = chunk.at;
    const std::size_t total = front + chunk.want;
    std::size_t got = 0;
    try {
        got = file_.ReadAt(start, total, at);
    } catch (const IoError&) {
        // Again in the requests the serial path makes, so that the error comes with the
        // request that meets it and every block before it is still handed out.
        got = 0;
        std::size_t piece = front + std::min(kDataBlockSize, chunk.want);
        while (got < total) {
            std::size_t n = 0;
            try {
                n = file_.ReadAt(start + got, piece, at + got);
            } catch (const IoError&) {
                chunk.error = std::current_exception();
                break;
            }
            got += n;
            if (n < piece) {
                break;
            }
            piece = std::min(kDataBlockSize, total - got);
        }
    }
    // Without the whole chain value the file ended before the piece.
    chunk.chainRead = got >= front;
    chunk.got = got > front ? got - front : 0;
    cipher = (*schedules_)->entry;
    if (front != 0) {
        BlowfishSetChain(cipher, start);
    }
    BlowfishDecrypt(cipher, true, chunk.got & ~std::size_t{7}, start + front);
}

}  // namespace tarnel
