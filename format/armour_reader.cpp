#include "format/armour_reader.h"

#include <cstring>
#include <utility>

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

void ArmourReader::SetLineSource(const LineSource& lines) {
    Close();
    lines_ = &lines;
}

void ArmourReader::Close() {
    input_.Detach();
    file_.Drop();
    lines_ = nullptr;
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
    if (lines_ != nullptr) {
        return lineNumber > lines_->LineCount();
    }
    return !file_.isOpen() || input_.AtEnd();
}

bool ArmourReader::Halted() {
    if (stop_.kind != ArmourStopKind::None) {
        return true;
    }
    if (control_ != nullptr && control_->Cancelled()) {
        stop_.kind = ArmourStopKind::Cancelled;
        return true;
    }
    return false;
}

bool ArmourReader::PollHalted(unsigned& steps) {
    if (control_ != nullptr && ++steps % kStepsPerPump == 0) {
        control_->Pump();
    }
    return Halted();
}

void ArmourReader::ReadArmourLine() {
    stop_ = {};
    ReadLine();
}

void ArmourReader::ReadLine() {
    if (AtEnd()) {
        lineLength_ = 0;
        stop_.kind = ArmourStopKind::EndOfText;
        return;
    }
    if (lines_ != nullptr) {
        const std::string_view text = lines_->Line(lineNumber);
        lineLength_ = text.size() < kMaxLine ? text.size() : kMaxLine;
        std::memcpy(line_, text.data(), lineLength_);
    } else {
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
    stop_ = {};
    if (lines_ == nullptr) {
        input_.Seek(0);
    }
    bool found = false;
    for (int n = 0; n < 100 && !found && !AtEnd(); ++n) {
        ReadLine();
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
    stop_ = {};
    NextSplitFile();
}

void ArmourReader::NextSplitFile() {
    if (!split_) {
        return;
    }
    const std::uint32_t remembered = lineNumber;
    const unsigned next = splitFileNumber + 1;
    if (OpenSplitFile(next) != 0) {
        lineLength_ = 0;
        stop_.kind = ArmourStopKind::SplitFileMissing;
        stop_.splitFile = SplitFileName(sourcePath_, next);
        return;
    }
    unsigned steps = 0;
    while (!AtEnd()) {
        ReadLine();
        if (line() == kSplitBeginLine) {
            break;
        }
        if (PollHalted(steps)) {
            lineLength_ = 0;
            lineNumber = remembered;
            return;
        }
    }
    ReadLine();
    lineNumber = remembered;
}

std::size_t ArmourReader::ReadArchiveBytes(std::size_t count, std::uint8_t* buffer) {
    stop_ = {};
    std::size_t delivered = 0;
    while (delivered < count) {
        if (readPosition_ == kArmourLineBytes) {
            ReadLine();
            if (Halted()) {
                return delivered;
            }
            if (line() == kEndLine) {
                NextSplitFile();
                if (Halted()) {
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
    stop_ = {};
    unsigned steps = 0;
    for (std::int32_t n = 0; n < count && !PollHalted(steps); ++n) {
        ReadLine();
        if (Halted()) {
            break;
        }
        if (line() == kEndLine) {
            NextSplitFile();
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
