#include "format/armour_writer.h"

#include <cstring>

#include "crypto/random.h"
#include "format/armour_codec.h"

namespace tarnel {

void ArmourWriter::SetBinaryFile(File& file, std::uint64_t position) {
    target_ = Target::BinaryFile;
    store_ = nullptr;
    output_.Attach(&file, position);
}

void ArmourWriter::SetAsciiFile(File& file, std::uint64_t position) {
    target_ = Target::AsciiFile;
    store_ = nullptr;
    output_.Attach(&file, position);
}

void ArmourWriter::SetLineStore(LineStore& store) {
    target_ = Target::LineStore;
    store_ = &store;
    output_.Detach();
}

void ArmourWriter::ClearTarget() {
    target_ = Target::None;
    store_ = nullptr;
    output_.Detach();
}

bool ArmourWriter::EmitLine() {
    char line[kArmourLineChars + 2];
    EncodeArmourLine(group_, line);
    fill_ = 0;
    if (target_ == Target::AsciiFile) {
        line[64] = '\r';
        line[65] = '\n';
        const bool ok = output_.Write(line, sizeof line);
        if (!rewriteMode) {
            ++armourLineCounter;
        }
        return ok;
    }
    if (target_ == Target::LineStore) {
        const std::string_view text(line, kArmourLineChars);
        if (rewriteMode) {
            return store_->Replace(rewriteLine++, text);
        }
        const bool ok = store_->Append(text);
        if (ok) {
            ++armourLineCounter;
        }
        return ok;
    }
    return false;
}

bool ArmourWriter::WriteArchiveBytes(std::size_t count, const std::uint8_t* bytes) {
    if (target_ == Target::BinaryFile) {
        return output_.Write(bytes, count);
    }
    bool ok = true;
    while (count > 0) {
        const std::size_t take = count < 48 - fill_ ? count : 48 - fill_;
        std::memcpy(group_ + fill_, bytes, take);
        fill_ += take;
        bytes += take;
        count -= take;
        if (fill_ == 48) {
            ok = EmitLine();
        }
    }
    return ok;
}

bool ArmourWriter::PadArmourLine() {
    if (fill_ == 0 || target_ == Target::BinaryFile) {
        return true;
    }
    std::uint8_t filler[48];
    const std::size_t count = 48 - fill_;
    for (std::size_t i = 0; i < count; ++i) {
        filler[i] = RandomByte();
    }
    return WriteArchiveBytes(count, filler);
}

bool ArmourWriter::WriteTextLine(std::string_view text, int lineBreaks) {
    if (target_ == Target::LineStore) {
        bool ok = store_->Append(text);
        for (int i = 1; i < lineBreaks; ++i) {
            ok = store_->Append("") && ok;
        }
        return ok;
    }
    std::string bytes(text);
    for (int i = 0; i < lineBreaks; ++i) {
        bytes += "\r\n";
    }
    return output_.Write(bytes.data(), bytes.size());
}

void ArmourWriter::BeginArmour(std::string_view name, std::string_view beginTag) {
    tag = beginTag;
    std::string note = "Save this file as ";
    note += name;
    WriteTextLine(note, 2);
    armourLineCounter += 2;
    beginLine = armourLineCounter;
    WriteTextLine("Begin TRN" + tag, 1);
    armourLineCounter += 1;
}

void ArmourWriter::EndArmour() {
    WriteTextLine("End TRN", 1);
    if (target_ == Target::LineStore) {
        ++armourLineCounter;
    }
}

bool ArmourWriter::SeekOutput(std::uint64_t position) {
    return output_.Seek(position);
}

bool ArmourWriter::TruncateOutput(std::uint64_t size) {
    return output_.Truncate(size);
}

bool ArmourWriter::Flush() {
    if (target_ == Target::BinaryFile || target_ == Target::AsciiFile) {
        return output_.Flush();
    }
    return true;
}

}  // namespace tarnel
