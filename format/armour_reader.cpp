#include "format/armour_reader.h"

#include <cstring>
#include <utility>

#include "host/session.h"

#include "host/progress_scope.h"
#include "host/session.h"

namespace tarnel {

namespace {

constexpr std::string_view kEndLine = "End TRN";
constexpr std::string_view kSplitBeginLine = "Begin TRN";

}  // namespace

std::string SplitFileName(std::string_view sourcePath, unsigned number) {
    std::string name(sourcePath.substr(0, sourcePath.size() < 2 ? 0 : sourcePath.size() - 2));
    if (number < 10) {
        name += '0';
    }
    name += std::to_string(number);
    return name;
}

int ArmourReader::OpenFile(const std::string& path) {
    Close();
    FileHandle handle;
    if (int error = handle.OpenRead(path.c_str()); error != 0) {
        return error;
    }
    file_ = File(std::move(handle), path);
    input_.Attach(&file_, 0);
    return 0;
}

void ArmourReader::SetLineStore(const LineStore& store) {
    Close();
    store_ = &store;
}

void ArmourReader::Close() {
    input_.Detach();
    file_.Drop();
    store_ = nullptr;
    lineLength_ = 0;
    readPosition_ = kArmourLineBytes;
}

void ArmourReader::SetSplit(bool split, std::string sourcePath, unsigned number) {
    split_ = split;
    sourcePath_ = std::move(sourcePath);
    splitFileNumber = number;
}

int ArmourReader::OpenSplitFile(unsigned number) {
    splitFileNumber = number;
    const std::string name = SplitFileName(sourcePath_, number);
    input_.Detach();
    file_.Drop();
    FileHandle handle;
    // A split file is read by name, never from a FIFO or a device that could block or never end.
    if (int error = handle.OpenRegularRead(name.c_str()); error != 0) {
        return error;
    }
    file_ = File(std::move(handle), name);
    input_.Attach(&file_, 0);
    return 0;
}

void ArmourReader::Seek(std::uint64_t position) {
    input_.Seek(position);
    readPosition_ = kArmourLineBytes;
}

bool ArmourReader::AtEnd() {
    if (store_ != nullptr) {
        return lineNumber > store_->Count();
    }
    return !file_.isOpen() || input_.AtEnd();
}

void ArmourReader::EndOfText() {
    lineLength_ = 0;
    host_.ReportJobError("Unexpected end of file reached.");
}

void ArmourReader::ReadArmourLine() {
    if (store_ != nullptr) {
        if (lineNumber > store_->Count()) {
            EndOfText();
            return;
        }
        const std::string& text = store_->Line(lineNumber);
        lineLength_ = text.size() < kMaxLine ? text.size() : kMaxLine;
        std::memcpy(line_, text.data(), lineLength_);
    } else {
        if (AtEnd()) {
            EndOfText();
            return;
        }
        const std::size_t available = input_.Fill(kMaxLine);
        const std::size_t piece = available < kMaxLine ? available : kMaxLine;
        const auto* bytes = input_.data();
        const void* feed = std::memchr(bytes, '\n', piece);
        if (feed != nullptr) {
            std::size_t length =
                static_cast<std::size_t>(static_cast<const std::uint8_t*>(feed) - bytes);
            const std::size_t consumed = length + 1;
            if (length > 0 && bytes[length - 1] == '\r') {
                --length;
            }
            std::memcpy(line_, bytes, length);
            lineLength_ = length;
            input_.Consume(consumed);
        } else {
            std::memcpy(line_, bytes, piece);
            lineLength_ = piece;
            input_.Consume(piece);
        }
    }
    ++lineNumber;
}

bool ArmourReader::FindBeginLine() {
    lineNumber = 1;
    beginKind = 0;
    Version = 0;
    if (store_ == nullptr) {
        input_.Seek(0);
    }
    bool found = false;
    for (int n = 0; n < 100 && !found && !AtEnd(); ++n) {
        ReadArmourLine();
        const std::string_view text = line();
        found = text.substr(0, 10) == "Begin TRNX" || text.substr(0, 10) == "Begin TRN7";
    }
    if (found) {
        beginKind = line_[9];
        // Characters 11 and 12 as a decimal number; anything else counts as 0.
        const std::string_view digits = line().substr(10, 2);
        unsigned value = 0;
        bool number = !digits.empty();
        for (char c : digits) {
            if (c < '0' || c > '9') {
                number = false;
                break;
            }
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        Version = number ? static_cast<std::uint8_t>(value) : 0;
        readPosition_ = kArmourLineBytes;
        beginLineNumber = lineNumber - 1;
    }
    return found;
}

void ArmourReader::OpenNextSplitFile() {
    if (!split_) {
        return;
    }
    const std::uint32_t remembered = lineNumber;
    const unsigned next = splitFileNumber + 1;
    if (OpenSplitFile(next) != 0) {
        lineLength_ = 0;
        host_.ReportJobError("Error opening split file:\r" + SplitFileName(sourcePath_, next));
        return;
    }
    CancelPoll poll(host_);
    while (!AtEnd()) {
        ReadArmourLine();
        if (line() == kSplitBeginLine) {
            break;
        }
        if (poll.Stop()) {
            lineLength_ = 0;
            lineNumber = remembered;
            return;
        }
    }
    ReadArmourLine();
    lineNumber = remembered;
}

std::size_t ArmourReader::ReadArchiveBytes(std::size_t count, std::uint8_t* buffer) {
    if (binary_) {
        std::size_t delivered = 0;
        while (delivered < count) {
            const std::size_t available = input_.Fill(count - delivered);
            if (available == 0) {
                break;
            }
            const std::size_t take = available < count - delivered ? available : count - delivered;
            std::memcpy(buffer + delivered, input_.data(), take);
            input_.Consume(take);
            delivered += take;
        }
        return delivered;
    }
    Session& session = host_.session();
    std::size_t delivered = 0;
    while (delivered < count) {
        if (readPosition_ == kArmourLineBytes) {
            ReadArmourLine();
            if (session.abortFlag) {
                return delivered;
            }
            if (line() == kEndLine) {
                OpenNextSplitFile();
                if (session.abortFlag) {
                    return delivered;
                }
            }
            DecodeArmourLine(line_, lineLength_, decoded_);
            readPosition_ = 0;
        }
        const std::size_t inLine = kArmourLineBytes - readPosition_;
        const std::size_t take = inLine < count - delivered ? inLine : count - delivered;
        std::memcpy(buffer + delivered, decoded_ + readPosition_, take);
        readPosition_ += take;
        delivered += take;
    }
    return delivered;
}

void ArmourReader::SkipLines(std::int32_t count) {
    Session& session = host_.session();
    CancelPoll poll(host_);
    for (std::int32_t n = 0; n < count && !poll.Stop(); ++n) {
        ReadArmourLine();
        if (session.abortFlag) {
            break;
        }
        if (line() == kEndLine) {
            OpenNextSplitFile();
        }
    }
}

ByteSource ArmourReader::AsByteSource() noexcept {
    ByteSource source;
    source.context = this;
    source.read = [](void* context, std::uint8_t* buffer, std::size_t count) -> std::size_t {
        return static_cast<ArmourReader*>(context)->ReadArchiveBytes(count, buffer);
    };
    return source;
}

}  // namespace tarnel
