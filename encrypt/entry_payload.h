// The payload of one archive entry: its source read block by block, its CRC, and the bytes of
// its data area before encryption, stored or LZSS-compressed, handed to a PayloadSink in order.
// The encrypt job writes what a sink receives; it may receive it straight from EntryPayload on
// its own thread or replayed from a worker (encrypt/parallel_entries.h): the sequence of calls
// is the same either way, so the archive is too.
//
// Promises:
// - A pass reads the whole source once, from the start; a sink that answers false stops it at
//   once. Payload blocks are kDataBlockSize bytes except the last of a pass.
// - The stored-or-compressed decision is the one of writing the compressed form and falling
//   back to stored when it grew: a compressed pass that ends larger than the bytes read asks
//   for a stored pass. When the first blocks of a file do not shrink under LZSS (measured
//   exactly by LzssSizer), the entry is written stored at once while the sizer measures the
//   whole file; only if the whole would have shrunk after all does a compressed pass follow.
//   A second pass is final, whatever it gives (a file that changes between passes).
// - Every pass but the first opens the source again, as a new read of it.
// Needs: the sources readable (encrypt/plain_source.h); a File failure is an IoError thrown out
// of Run, after the sink has seen every block read before it. Not thread-safe: one object per
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "crypto/lzss.h"
#include "crypto/lzss_size.h"
#include "encrypt/plain_source.h"

namespace tarnel {

struct PassResult {
    std::uint64_t plainDone = 0;   // bytes read
    std::uint64_t storedSize = 0;  // payload bytes handed on
    std::uint32_t crc = 0;         // CRC-32 of the bytes read, final (complemented)
    bool redo = false;             // the entry must be written again with the other method
};

class PayloadSink {
  public:
    virtual ~PayloadSink() = default;
    // A pass begins with method 0 (stored) or 1 (LZSS); the source is open.
    virtual bool BeginPass(const SourceFacts& facts, std::uint8_t method) = 0;
    // Another block of the source was read: plainDone bytes in all, blockSize of them new.
    virtual bool SourceRead(std::uint64_t plainDone, std::size_t blockSize) = 0;
    virtual bool Payload(const std::uint8_t* data, std::size_t count) = 0;
    // The pass read its source to the end (not called for a stopped pass).
    virtual void EndPass(const PassResult& result) = 0;
};

// How a pass of an entry ended: the entry is written (Next), is to be written again with the
// other method (Redo), or the sink stopped it (Stop).
enum class EntryStep { Next, Redo, Stop };

class EntryPayload {
  public:
    explicit EntryPayload(bool compress);
    ~EntryPayload();
    EntryPayload(const EntryPayload&) = delete;
    EntryPayload& operator=(const EntryPayload&) = delete;

    // Every pass of the entry from source. Returns false when the sink stopped it.
    bool Run(PlainSource& source, PayloadSink& sink);
    // Run over the file at path.
    bool RunFile(const std::string& path, PayloadSink& sink);

  private:
    enum class Gate { kNone, kMeasure };
    EntryStep Pass(std::uint8_t method, Gate gate, bool final);
    bool LooksIncompressible();
    std::size_t ReadBlock();
    // The codec's callbacks.
    int Refill();
    bool Flush(const std::uint8_t* data, std::size_t count);

    const bool compress_;
    std::unique_ptr<std::uint8_t[]> input_;
    std::unique_ptr<LzssCodec> codec_;
    std::unique_ptr<LzssSizer> sizer_;

    PlainSource* source_ = nullptr;
    PayloadSink* sink_ = nullptr;
    bool stopped_ = false;
    PassResult result_;
    std::uint32_t crc_ = 0;
};

}  // namespace tarnel
