#include "format/armour_writer.h"

#include <cstring>

#include "crypto/random.h"

namespace tarnel {

bool ArmourWriter::EmitLine() {
    char line[kArmourLineChars + 2];
    EncodeArmourLine(group_, line);
    fill_ = 0;
    if (output_.target() == Target::AsciiFile) {
        line[kArmourLineChars] = '\r';
        line[kArmourLineChars + 1] = '\n';
        const bool ok = output_.WriteBytes(line, sizeof line);
        if (!rewriting_) {
            ++armourLineCounter;
        }
        return ok;
    }
    if (output_.target() == Target::LineSink) {
        const std::string_view text(line, kArmourLineChars);
        if (rewriting_) {
            return output_.ReplaceLine(rewriteLine_++, text);
        }
        const bool ok = output_.WriteText(text, 1);
        if (ok) {
            ++armourLineCounter;
        }
        return ok;
    }
    return false;
}

bool ArmourWriter::WriteArchiveBytes(std::size_t count, const std::uint8_t* bytes) {
    if (output_.target() == Target::BinaryFile) {
        return output_.WriteBytes(bytes, count);
    }
    bool ok = true;
    while (count > 0) {
        const std::size_t room = kArmourLineBytes - fill_;
        const std::size_t take = count < room ? count : room;
        std::memcpy(group_ + fill_, bytes, take);
        fill_ += take;
        bytes += take;
        count -= take;
        if (fill_ == kArmourLineBytes) {
            ok = EmitLine();
        }
    }
    return ok;
}

bool ArmourWriter::PadArmourLine() {
    if (fill_ == 0 || output_.target() == Target::BinaryFile) {
        return true;
    }
    std::uint8_t filler[kArmourLineBytes];
    const std::size_t count = kArmourLineBytes - fill_;
    for (std::size_t i = 0; i < count; ++i) {
        filler[i] = RandomByte();
    }
    return WriteArchiveBytes(count, filler);
}

bool ArmourWriter::BeginArmour(std::string_view name, std::string_view beginTag) {
    tag = beginTag;
    std::string note = "Save this file as ";
    note += name;
    bool ok = output_.WriteText(note, 2);
    armourLineCounter += 2;
    beginLine = armourLineCounter;
    ok = output_.WriteText("Begin TRN" + tag, 1) && ok;
    armourLineCounter += 1;
    return ok;
}

bool ArmourWriter::EndArmour() {
    const bool ok = output_.WriteText("End TRN", 1);
    if (output_.target() == Target::LineSink) {
        ++armourLineCounter;
    }
    return ok;
}

bool ArmourWriter::Rewrite(const Mark& at,
                           std::initializer_list<std::span<const std::uint8_t>> pieces) {
    const bool file = output_.isFile();
    const std::uint64_t end = output_.position();
    rewriting_ = true;
    rewriteLine_ = at.line;
    bool ok = !file || output_.Seek(at.position);
    for (const auto& piece : pieces) {
        ok = ok && WriteArchiveBytes(piece.size(), piece.data());
    }
    ok = ok && PadArmourLine();
    rewriting_ = false;
    if (file && !output_.Seek(end)) {
        ok = false;
    }
    return ok;
}

}  // namespace tarnel
