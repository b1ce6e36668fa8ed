#include "decrypt/source_reader.h"

#include <string>
#include <utility>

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
}

std::size_t SourceReader::ReadArchiveBytes(std::size_t count, std::uint8_t* buffer) {
    if (!binary_) {
        const std::size_t got = armour_.ReadArchiveBytes(count, buffer);
        ReportStop();
        return got;
    }
    const std::size_t got = file_.Read(buffer, count);
    position_ += got;
    return got;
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
        file_.Seek(position);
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
