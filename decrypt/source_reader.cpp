#include "decrypt/source_reader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "platform/io_error.h"

namespace tarnel {

int SourceReader::OpenBinary(const std::string& path) {
    Close();
    FileHandle handle;
    if (int error = handle.OpenRead(path.c_str()); error != 0) {
        return error;
    }
    file_ = File(std::move(handle), path);
    binary_ = true;
    position_ = 0;
    if (!ahead_) {
        ahead_.reset(new std::uint8_t[kAheadBytes]);
    }
    return 0;
}

int SourceReader::OpenAscii(const std::string& path, bool split) {
    Close();
    armour_.SetSplit(split, path, 1);
    return armour_.OpenFile(path);
}

void SourceReader::SetLineStore(const LineStore& store) {
    Close();
    armour_.SetSplit(false, std::string());
    storeLines_.store = &store;
    armour_.SetLineSource(storeLines_);
}

void SourceReader::Close() {
    file_.Drop();
    armour_.Close();
    binary_ = false;
    position_ = 0;
    aheadStart_ = 0;
    aheadSize_ = 0;
    readEnd_ = UINT64_MAX;
}

std::size_t SourceReader::ReadArchiveBytes(std::size_t count, std::uint8_t* buffer) {
    if (!binary_) {
        const std::size_t got = armour_.ReadArchiveBytes(count, buffer);
        ReportStop();
        return got;
    }
    return ReadBinary(count, buffer);
}

std::size_t SourceReader::ReadBinary(std::size_t count, std::uint8_t* buffer) {
    std::size_t done = 0;
    while (done < count) {
        if (position_ >= aheadStart_ && position_ - aheadStart_ < aheadSize_) {
            const auto at = static_cast<std::size_t>(position_ - aheadStart_);
            const std::size_t take = std::min(count - done, aheadSize_ - at);
            std::memcpy(buffer + done, ahead_.get() + at, take);
            done += take;
            position_ += take;
            continue;
        }
        const std::size_t rest = count - done;
        if (rest >= kAheadBytes) {
            const std::size_t got = file_.ReadAt(buffer + done, rest, position_);
            done += got;
            position_ += got;
            readEnd_ = position_;
            break;
        }
        // Reading on, or skipping less than a block ahead (Open over small entries): a block.
        const bool near = position_ >= readEnd_ && position_ - readEnd_ <= kAheadBytes;
        const std::size_t want = near ? kAheadBytes : std::max(rest, kJumpBytes);
        aheadSize_ = 0;
        std::size_t got = 0;
        try {
            got = file_.ReadAt(ahead_.get(), want, position_);
        } catch (const IoError&) {
            if (want == rest) {
                throw;
            }
            // What lies beyond the request may be what fails: the request alone, so that an
            // error comes with the request that meets it.
            got = file_.ReadAt(buffer + done, rest, position_);
            done += got;
            position_ += got;
            readEnd_ = position_;
            break;
        }
        aheadStart_ = position_;
        aheadSize_ = got;
        readEnd_ = position_ + got;
        if (got == 0) {
            break;  // the end of the file
        }
    }
    return done;
}

void SourceReader::SkipLines(std::int32_t count) {
    armour_.SkipLines(count);
    ReportStop();
}

void SourceReader::ReportStop() {
    const ArmourStop& stop = armour_.stop();
    switch (stop.kind) {
        case ArmourStopKind::EndOfText:
            host_.ReportJobError("Unexpected end of file reached.");
            break;
        case ArmourStopKind::SplitFileMissing:
            host_.ReportJobError("Error opening split file:\r" + stop.splitFile);
            break;
        case ArmourStopKind::None:
        case ArmourStopKind::Cancelled:
            break;
    }
}

void SourceReader::Seek(std::uint64_t position) {
    if (binary_) {
        position_ = position;
    } else {
        armour_.Seek(position);
    }
}

ByteSource SourceReader::AsByteSource() noexcept {
    ByteSource source;
    source.context = this;
    source.read = [](void* context, std::uint8_t* buffer, std::size_t count) -> std::size_t {
        auto* self = static_cast<SourceReader*>(context);
        if (self->readError_) {
            return 0;
        }
        try {
            return self->ReadArchiveBytes(count, buffer);
        } catch (...) {
            // The layout code is built without exceptions in mind; carry the error past it.
            self->readError_ = std::current_exception();
            return 0;
        }
    };
    return source;
}

void SourceReader::RethrowReadError() {
    if (readError_) {
        std::exception_ptr error = std::exchange(readError_, nullptr);
        std::rethrow_exception(error);
    }
}

}  // namespace tarnel
