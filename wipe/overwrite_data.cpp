#include "wipe/overwrite_data.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "crypto/digest.h"
#include "platform/os_random.h"

namespace tarnel {

OverwriteData::OverwriteData(const WipeSettings& settings)
    : passes_(settings.passes), zeroLastPass_(settings.zeroLastPass) {
    OsRandomBytes(cipher_.key, sizeof cipher_.key);
    Pc1Init(cipher_);
}

OverwriteData::~OverwriteData() {
    if (threaded_) {
        stop_.store(true, std::memory_order_release);
        // Any change of the value wakes a producer that waits for room.
        consumed_.fetch_add(1, std::memory_order_acq_rel);
        consumed_.notify_all();
        producer_.join();
    }
    if (ring_) {
        SecureZero(ring_.get(), kChunkSize * kChunks);
    }
    SecureZero(&cipher_, sizeof cipher_);
}

void OverwriteData::Fill(std::uint8_t* block, std::size_t count, unsigned pass) {
    if (zeroLastPass_ && pass == passes_) {
        std::memset(block, 0, count);
        return;
    }
    Take(block, count);
}

void OverwriteData::Start() {
    started_ = true;
    ring_ = std::make_unique<std::uint8_t[]>(kChunkSize * kChunks);
    try {
        producer_ = std::thread([this] { Produce(); });
        threaded_ = true;
    } catch (const std::system_error&) {
        threaded_ = false;
    }
}

void OverwriteData::Produce() {
    for (std::uint64_t index = 0;; ++index) {
        for (;;) {
            if (stop_.load(std::memory_order_acquire)) {
                return;
            }
            const std::uint64_t used = consumed_.load(std::memory_order_acquire);
            if (index < used + kChunks) {
                break;
            }
            consumed_.wait(used, std::memory_order_acquire);
        }
        Pc1Fill(cipher_, Chunk(index), kChunkSize);
        produced_.store(index + 1, std::memory_order_release);
        produced_.notify_one();
    }
}

void OverwriteData::Take(std::uint8_t* out, std::size_t count) {
    if (!started_) {
        Start();
    }
    if (!threaded_) {
        Pc1Fill(cipher_, out, count);
        return;
    }
    while (count > 0) {
        std::uint64_t made = produced_.load(std::memory_order_acquire);
        while (made <= current_) {
            produced_.wait(made, std::memory_order_acquire);
            made = produced_.load(std::memory_order_acquire);
        }
        const std::size_t take = std::min(count, kChunkSize - offset_);
        std::memcpy(out, Chunk(current_) + offset_, take);
        out += take;
        count -= take;
        offset_ += take;
        if (offset_ == kChunkSize) {
            offset_ = 0;
            ++current_;
            consumed_.store(current_, std::memory_order_release);
            consumed_.notify_one();
        }
    }
}

}  // namespace tarnel
