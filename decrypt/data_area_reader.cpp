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
      chunkBytes_(std::max(kDataBlockSize, chunkBytes / kDataBlockSize * kDataBlockSize)) {}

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

void DataAreaReader::Start(SourceReader& reader, ArchiveCipher& cipher, std::uint32_t storedSize) {
    if (parallel_) {
        Drain();
        parallel_ = false;
        (void)file_.Close();
    }
    reader_ = &reader;
    cipher_ = &cipher;
    const std::uint64_t areaSize = PaddedSize(storedSize);
    if (workers_ == 0 || !reader.isBinary() || cipher.kind != CipherKind::Blowfish ||
        areaSize <= chunkBytes_) {
        return;
    }
    const int copy = ::dup(reader.binaryFile().handle().fd());
    if (copy < 0) {
        return;  // the serial path needs no second descriptor
    }
    file_ = File(FileHandle(copy), reader.binaryFile().path());
    if (!schedules_) {
        schedules_ = std::make_unique<SecretBox<Schedules>>();
        chunks_.resize(workers_ + 2);
        for (Chunk& chunk : chunks_) {
            chunk.bytes.reset(new std::uint8_t[kIvSize + chunkBytes_]);
        }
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
        file_.Drop();
        return;
    }
    parallel_ = true;
    areaStart_ = reader.Position();
    areaSize_ = areaSize;
    (*schedules_)->entry = cipher.blowfish;
    issued_ = 0;
    position_ = 0;
    ended_ = false;
    for (std::size_t slot = 0; slot < chunks_.size() && issued_ < areaSize_; ++slot) {
        Issue(slot);
    }
}

std::size_t DataAreaReader::Read(std::size_t count, std::uint8_t* buffer) {
    if (!parallel_) {
        const std::size_t got = reader_->ReadArchiveBytes(count, buffer);
        if (got == count) {
            ArchiveDecrypt(*cipher_, buffer, count);
        }
        return got;
    }
    std::size_t done = 0;
    while (done < count && !ended_ && position_ < areaSize_) {
        const std::size_t slot = static_cast<std::size_t>(position_ / chunkBytes_) % chunks_.size();
        Chunk& chunk = chunks_[slot];
        {
            std::unique_lock<std::mutex> lock(mutex_);
            done_.wait(lock, [&chunk] { return chunk.ready; });
        }
        const auto inChunk = static_cast<std::size_t>(position_ - chunk.offset);
        const std::size_t wanted = std::min(count - done, chunk.want - inChunk);
        if (chunk.error && chunk.got < inChunk + wanted) {
            ended_ = true;
            const std::exception_ptr error = chunk.error;
            Drain();
            std::rethrow_exception(error);
        }
        const std::size_t here = chunk.got > inChunk ? chunk.got - inChunk : 0;
        const std::size_t take = std::min(wanted, here);
        std::memcpy(buffer + done, chunk.bytes.get() + kIvSize + inChunk, take);
        done += take;
        position_ += take;
        if (take < wanted) {
            ended_ = true;  // the file ends inside this chunk
            break;
        }
        if (position_ == chunk.offset + chunk.want && issued_ < areaSize_) {
            Issue(slot);
        }
    }
    if (position_ == areaSize_ && !ended_) {
        ended_ = true;
        reader_->Seek(areaStart_ + areaSize_);
    }
    return done;
}

void DataAreaReader::Issue(std::size_t slot) {
    Chunk& chunk = chunks_[slot];
    chunk.offset = issued_;
    chunk.want =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunkBytes_, areaSize_ - issued_));
    chunk.got = 0;
    chunk.error = nullptr;
    chunk.ready = false;
    issued_ += chunk.want;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(slot);
    }
    work_.notify_one();
}

void DataAreaReader::Drain() {
    std::unique_lock<std::mutex> lock(mutex_);
    queue_.clear();
    done_.wait(lock, [this] { return busy_ == 0; });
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
            ++busy_;
        }
        Process(chunks_[slot], (*schedules_)->worker[index]);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            chunks_[slot].ready = true;
            --busy_;
        }
        done_.notify_all();
    }
}

void DataAreaReader::Process(Chunk& chunk, BlowfishCipher& cipher) {
    // The chunk and the ciphertext block in front of it, which is its chain value.
    const std::size_t front = chunk.offset == 0 ? 0 : kIvSize;
    std::uint8_t* const start = chunk.bytes.get() + kIvSize - front;
    const std::uint64_t at = areaStart_ + chunk.offset - front;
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
    // Without the whole chain value the file ended before the chunk.
    chunk.got = got > front ? got - front : 0;
    cipher = (*schedules_)->entry;
    if (front != 0) {
        BlowfishSetChain(cipher, start);
    }
    BlowfishDecrypt(cipher, true, chunk.got & ~std::size_t{7}, start + front);
}

}  // namespace tarnel
