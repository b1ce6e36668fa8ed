#include "encrypt/entry_payload.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <exception>
#include <string>
#include <utility>

#include "crypto/crc32.h"
#include "format/binary_layout.h"
#include "platform/dos_time.h"

namespace tarnel {

namespace {

// How much of a file's start decides whether the size gate runs.
constexpr std::size_t kProbeBlocks = 4;

std::uint64_t TextSize(const LineStore& store) {
    return store.ByteCount() + 2 * static_cast<std::uint64_t>(store.Count());
}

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
    text_ = nullptr;
    file_ = File::OpenRead(path);
    std::uint8_t method = compress_ ? 1 : 0;
    Gate gate = Gate::kNone;
    if (compress_ && LooksIncompressible()) {
        method = 0;
        gate = Gate::kMeasure;
    }
    bool completed = Pass(sink, method, gate, false);
    if (completed && result_.redo) {
        file_ = File::OpenRead(path);
        completed = Pass(sink, method == 1 ? 0 : 1, Gate::kNone, true);
    }
    file_ = File();
    return completed;
}

bool EntryPayload::RunText(const LineStore& text, PayloadSink& sink) {
    file_ = File();
    text_ = &text;
    const std::uint8_t method = compress_ ? 1 : 0;
    bool completed = Pass(sink, method, Gate::kNone, false);
    if (completed && result_.redo) {
        completed = Pass(sink, method == 1 ? 0 : 1, Gate::kNone, true);
    }
    text_ = nullptr;
    return completed;
}

// Reads the first blocks without moving the file position; only a regular file can be read
// there and again (a pipe gives its bytes once).
bool EntryPayload::LooksIncompressible() {
    FileStat st;
    if (file_.handle().Stat(st) != 0 || !st.isRegular()) {
        return false;
    }
    LzssSizeStart(*sizer_);
    std::uint64_t probed = 0;
    for (std::size_t k = 0; k < kProbeBlocks; ++k) {
        const std::size_t n = file_.ReadAt(input_.get(), kDataBlockSize, probed);
        LzssSizeFeed(*sizer_, input_.get(), n);
        probed += n;
        if (n < kDataBlockSize) {
            break;
        }
    }
    return probed > 0 && LzssSizeFinish(*sizer_) > probed;
}

bool EntryPayload::Pass(PayloadSink& sink, std::uint8_t method, Gate gate, bool final) {
    SourceFacts facts;
    if (text_ != nullptr) {
        facts.statKnown = true;
        facts.size = TextSize(*text_);
        facts.stamp = TextStampOf(std::time(nullptr));
        textLine_ = 1;
        textOffset_ = 0;
    } else {
        FileStat st;
        if (file_.handle().Stat(st) == 0) {
            facts.statKnown = true;
            facts.size = st.size;
            facts.stamp = FileStampOf(st.modifyTime.tv_sec);
        }
    }
    sink_ = &sink;
    stopped_ = false;
    atEnd_ = false;
    result_ = PassResult{};
    crc_ = kCrc32Start;
    if (!sink.BeginPass(facts, method)) {
        return false;
    }

    if (method == 1) {
        LzssStreams streams;
        streams.refill = &EntryPayload::Refill;
        streams.flush = &EntryPayload::Flush;
        streams.context = this;
        streams.input = input_.get();
        if (LzssCompress(*codec_, streams) == LzssResult::kDone) {
            LzssFinish(*codec_, streams);
        }
        if (pending_) {
            std::rethrow_exception(std::exchange(pending_, nullptr));
        }
    } else {
        if (gate == Gate::kMeasure) {
            LzssSizeStart(*sizer_);
        }
        while (!atEnd_ && !stopped_) {
            const std::size_t n = ReadBlock();
            if (n == 0 || stopped_) {
                continue;
            }
            if (gate == Gate::kMeasure) {
                LzssSizeFeed(*sizer_, input_.get(), n);
            }
            result_.storedSize += n;
            stopped_ = !sink.Payload(input_.get(), n);
        }
    }
    if (stopped_) {
        return false;
    }
    result_.crc = ~crc_;
    if (!final) {
        result_.redo = method == 1
                           ? result_.storedSize > result_.plainDone
                           : gate == Gate::kMeasure && LzssSizeFinish(*sizer_) <= result_.plainDone;
    }
    sink.EndPass(result_);
    return true;
}

std::size_t EntryPayload::ReadBlock() {
    std::uint8_t* block = input_.get();
    std::size_t n = 0;
    if (text_ == nullptr) {
        // File::Read keeps reading until the block is full or the file ends, so a pipe or a
        // slow device never ends a block early and no padding lands inside an entry.
        n = file_.Read(block, kDataBlockSize);
        atEnd_ = n < kDataBlockSize;
    } else {
        const LineStore& text = *text_;
        while (n < kDataBlockSize && textLine_ <= text.Count()) {
            const std::string& line = text.Line(textLine_);
            const std::size_t lineSize = line.size() + 2;
            const std::size_t take = std::min(lineSize - textOffset_, kDataBlockSize - n);
            for (std::size_t i = 0; i < take; ++i) {
                const std::size_t at = textOffset_ + i;
                block[n + i] = at < line.size()    ? static_cast<std::uint8_t>(line[at])
                               : at == line.size() ? std::uint8_t{'\r'}
                                                   : std::uint8_t{'\n'};
            }
            n += take;
            textOffset_ += take;
            if (textOffset_ == lineSize) {
                ++textLine_;
                textOffset_ = 0;
            }
        }
        atEnd_ = textLine_ > text.Count();
    }
    if (n == 0) {
        return 0;
    }
    crc_ = Crc32Update(crc_, block, n);
    result_.plainDone += n;
    stopped_ = !sink_->SourceRead(result_.plainDone, n);
    return n;
}

// The codec is plain code that knows nothing of exceptions: an I/O error inside a callback
// stops the run and is raised again once the codec has returned.
int EntryPayload::Refill(void* context, std::uint8_t* buffer) {
    auto* self = static_cast<EntryPayload*>(context);
    // The codec's input buffer is input_, which ReadBlock fills.
    static_cast<void>(buffer);
    if (self->stopped_ || self->atEnd_) {
        return self->stopped_ ? -1 : 0;
    }
    try {
        const std::size_t n = self->ReadBlock();
        return self->stopped_ ? -1 : static_cast<int>(n);
    } catch (...) {
        self->pending_ = std::current_exception();
        self->stopped_ = true;
        return -1;
    }
}

bool EntryPayload::Flush(void* context, const std::uint8_t* data, std::size_t count) {
    auto* self = static_cast<EntryPayload*>(context);
    if (count == 0) {
        return true;
    }
    self->result_.storedSize += count;
    try {
        self->stopped_ = !self->sink_->Payload(data, count);
    } catch (...) {
        self->pending_ = std::current_exception();
        self->stopped_ = true;
    }
    return !self->stopped_;
}

}  // namespace tarnel
