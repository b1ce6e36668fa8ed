// OverwriteData: the data every wiper writes, by one rule for all of them. At the start of a
// job (after its confirmations) ten key bytes come from the OS random source and key PC1; the
// keystream then runs on without re-keying over every block, pass and file of that job. A block
// of k bytes in pass p of P is k zero bytes when p = P and "Zeros on last pass" is set (no
// keystream is used), else the next k keystream bytes.
//
// Promises:
// - The bytes handed out are exactly that keystream, in order, whatever the block sizes.
// - The keystream is made ahead on a second thread, in a bounded ring, while the job writes the
//   blocks before; the job's own loop, its messages and its event pumping stay on the calling
//   thread. Where no thread can be started, the keystream is made in line instead.
// - The key is never shown or stored; the cipher state and the ring are wiped at the end.
// Needs: crypto/ (PC1, SecureZero), platform/os_random.h.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

#include "crypto/pc1.h"
#include "wipe/wipe_settings.h"

namespace tarnel {

// `WipeBuffer`: every write of a job goes through one buffer of this many bytes.
inline constexpr std::size_t kWipeBlockSize = 8192;

class OverwriteData {
  public:
    // Draws the key (OsRandomBytes; throws IoError when the system has no random bytes).
    explicit OverwriteData(const WipeSettings& settings);
    ~OverwriteData();
    OverwriteData(const OverwriteData&) = delete;
    OverwriteData& operator=(const OverwriteData&) = delete;

    // The data for a block of count bytes in pass (1 .. passes).
    void Fill(std::uint8_t* block, std::size_t count, unsigned pass);

  private:
    static constexpr std::size_t kChunkSize = 64 * 1024;
    static constexpr std::uint64_t kChunks = 8;

    void Take(std::uint8_t* out, std::size_t count);
    void Start();
    void Produce();
    std::uint8_t* Chunk(std::uint64_t index) noexcept {
        return ring_.get() + (index % kChunks) * kChunkSize;
    }

    unsigned passes_;
    bool zeroLastPass_;
    Pc1Cipher cipher_;

    bool started_ = false;
    bool threaded_ = false;
    std::unique_ptr<std::uint8_t[]> ring_;
    std::atomic<std::uint64_t> produced_{0};  // chunks made
    std::atomic<std::uint64_t> consumed_{0};  // chunks used up
    std::atomic<bool> stop_{false};
    std::thread producer_;
    std::uint64_t current_ = 0;  // the chunk being read
    std::size_t offset_ = 0;     // bytes of it already handed out
};

}  // namespace tarnel
