#include "format/armour_output.h"

#include <string>

namespace tarnel {

void ArmourOutput::SetBinaryFile(File& file, std::uint64_t position) {
    target_ = Target::BinaryFile;
    lines_ = nullptr;
    file_.Attach(&file, position);
}

void ArmourOutput::SetAsciiFile(File& file, std::uint64_t position) {
    target_ = Target::AsciiFile;
    lines_ = nullptr;
    file_.Attach(&file, position);
}

void ArmourOutput::SetLineSink(LineSink& lines) {
    target_ = Target::LineSink;
    lines_ = &lines;
    file_.Detach();
}

void ArmourOutput::Clear() {
    target_ = Target::None;
    lines_ = nullptr;
    file_.Detach();
}

bool ArmourOutput::WriteBytes(const void* bytes, std::size_t count) {
    return file_.Write(bytes, count);
}

bool ArmourOutput::WriteText(std::string_view text, int lineBreaks) {
    if (target_ == Target::LineSink) {
        bool ok = lines_->Append(text);
        for (int i = 1; i < lineBreaks; ++i) {
            ok = lines_->Append("") && ok;
        }
        return ok;
    }
    std::string bytes(text);
    for (int i = 0; i < lineBreaks; ++i) {
        bytes += "\r\n";
    }
    return file_.Write(bytes.data(), bytes.size());
}

bool ArmourOutput::ReplaceLine(std::size_t n, std::string_view text) {
    return target_ == Target::LineSink && lines_->Replace(n, text);
}

bool ArmourOutput::Seek(std::uint64_t position) {
    return file_.Seek(position);
}

bool ArmourOutput::Truncate(std::uint64_t size) {
    return file_.Truncate(size);
}

bool ArmourOutput::Flush() {
    return isFile() ? file_.Flush() : true;
}

}  // namespace tarnel
