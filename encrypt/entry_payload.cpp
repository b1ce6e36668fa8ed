#include "encrypt/entry_payload.h"

#include <cstdint>
#include <string>

#include "crypto/crc32.h"
#include "encrypt/plain_source.h"
#include "format/binary_layout.h"
#include "host/lzss_bridge.h"

namespace tarnel {

namespace {

// How much of a file's start decides whether the size gate runs.
constexpr std::size_t kProbeBlocks = 4;

}  // namespace

EntryPayload::EntryPayload(bool compress)
    : compress_(compress), input_(std::make_unique<std::uint8_t[]>(kDataBlockSize)) {
    if (compress_) {
        codec_ = std::make_unique<LzssCodec>();
        sizer_ = std::make_unique<LzssSizer>();
    }
}

EntryPayload::~EntryPayload() = default;

bool EntryPayload::RunFile(const std::string& path, PayloadSink& sink) {
    FileSource source(path);
    return Run(source, sink);
}

bool EntryPayload::Run(PlainSource& source, PayloadSink& sink) {
    source_ = &source;
    sink_ = &sink;
    source.Start();
    std::uint8_t method = compress_ ? 1 : 0;
    Gate gate = Gate::kNone;
    if (compress_ && LooksIncompressible()) {
        method = 0;
        gate = Gate::kMeasure;
    }
    EntryStep step = Pass(method, gate, false);
    if (step == EntryStep::Redo) {
        source.Start();
        step = Pass(method == 1 ? 0 : 1, Gate::kNone, true);
    }
    source_ = nullptr;
    return step != EntryStep::Stop;
}

// Reads the first blocks without moving the read position.
bool EntryPayload::LooksIncompressible() {
    LzssSizeStart(*sizer_);
    std::uint64_t probed = 0;
    for (std::size_t k = 0; k < kProbeBlocks; ++k) {
        const std::size_t n = source_->Peek(input_.get(), probed);
        LzssSizeFeed(*sizer_, input_.get(), n);
        probed += n;
        if (n < kDataBlockSize) {
            break;
        }
    }
    return probed > 0 && LzssSizeFinish(*sizer_) > probed;
}

EntryStep EntryPayload::Pass(std::uint8_t method, Gate gate, bool final) {
    const SourceFacts facts = source_->Facts();
    stopped_ = false;
    result_ = PassResult{};
    crc_ = kCrc32Start;
    if (!sink_->BeginPass(facts, method)) {
        return EntryStep::Stop;
    }

    if (method == 1) {
        RunLzss(
            LzssDirection::Compress, *codec_, input_.get(),
            [this](std::uint8_t*) { return Refill(); },
            [this](const std::uint8_t* data, std::size_t count) { return Flush(data, count); },
            [] { return true; });
    } else {
        if (gate == Gate::kMeasure) {
            LzssSizeStart(*sizer_);
        }
        while (!source_->AtEnd() && !stopped_) {
            const std::size_t n = ReadBlock();
            if (n == 0 || stopped_) {
                continue;
            }
            if (gate == Gate::kMeasure) {
                LzssSizeFeed(*sizer_, input_.get(), n);
            }
            result_.storedSize += n;
            stopped_ = !sink_->Payload(input_.get(), n);
        }
    }
    if (stopped_) {
        return EntryStep::Stop;
    }
    result_.crc = ~crc_;
    if (!final) {
        result_.redo = method == 1
                           ? result_.storedSize > result_.plainDone
                           : gate == Gate::kMeasure && LzssSizeFinish(*sizer_) <= result_.plainDone;
    }
    sink_->EndPass(result_);
    return result_.redo ? EntryStep::Redo : EntryStep::Next;
}

std::size_t EntryPayload::ReadBlock() {
    // No padding lands inside an entry: only the source's end gives a short block.
    const std::size_t n = source_->Read(input_.get());
    if (n == 0) {
        return 0;
    }
    crc_ = Crc32Update(crc_, input_.get(), n);
    result_.plainDone += n;
    stopped_ = !sink_->SourceRead(result_.plainDone, n);
    return n;
}

// The codec's input buffer is input_, which ReadBlock fills.
int EntryPayload::Refill() {
    if (stopped_ || source_->AtEnd()) {
        return stopped_ ? -1 : 0;
    }
    const std::size_t n = ReadBlock();
    return stopped_ ? -1 : static_cast<int>(n);
}

bool EntryPayload::Flush(const std::uint8_t* data, std::size_t count) {
    if (count == 0) {
        return true;
    }
    result_.storedSize += count;
    stopped_ = !sink_->Payload(data, count);
    return !stopped_;
}

}  // namespace tarnel
