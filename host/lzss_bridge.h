// RunLzss: one run of the LZSS codec (crypto/lzss.h) over C++ callables, for the jobs that put
// reading, CRC, encryption and writing around it.
//
// Promises: refill(buffer) -> int and flush(data, count) -> bool are called as the codec's own
// callbacks. The codec is plain code that knows nothing of exceptions: an exception out of
// either callable stops the run there and is raised again once the codec has returned, with no
// further callback. After a run that reached the end of its input, LzssFinish passes on the
// final partial block, unless mayFinish() answers false (the job was stopped meanwhile).
// Needs: input is the codec's kLzssBlockSize-byte input buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <utility>

#include "crypto/lzss.h"

namespace tarnel {

enum class LzssDirection { Compress, Decompress };

template <class Refill, class Flush, class MayFinish>
void RunLzss(LzssDirection direction, LzssCodec& codec, std::uint8_t* input, Refill&& refill,
             Flush&& flush, MayFinish&& mayFinish) {
    struct Bridge {
        Refill& refill;
        Flush& flush;
        std::exception_ptr error;
    } bridge{refill, flush, nullptr};

    LzssStreams streams;
    streams.context = &bridge;
    streams.input = input;
    streams.refill = [](void* context, std::uint8_t* buffer) -> int {
        auto* self = static_cast<Bridge*>(context);
        try {
            return self->refill(buffer);
        } catch (...) {
            self->error = std::current_exception();
            return -1;
        }
    };
    streams.flush = [](void* context, const std::uint8_t* data, std::size_t count) -> bool {
        auto* self = static_cast<Bridge*>(context);
        try {
            return self->flush(data, count);
        } catch (...) {
            self->error = std::current_exception();
            return false;
        }
    };
    const LzssResult result = direction == LzssDirection::Compress ? LzssCompress(codec, streams)
                                                                   : LzssDecompress(codec, streams);
    if (result == LzssResult::kDone && mayFinish()) {
        LzssFinish(codec, streams);
    }
    if (bridge.error) {
        std::rethrow_exception(std::exchange(bridge.error, nullptr));
    }
}

}  // namespace tarnel
