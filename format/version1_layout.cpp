#include "format/version1_layout.h"

#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "format/archive_names.h"
#include "format/binary_layout.h"
#include "platform/dos_time.h"

namespace tarnel {

namespace {

constexpr std::size_t kNameField = 13;
constexpr std::size_t kHeaderLineChars = 39;

void AppendTwoDigits(std::string& out, int value) {
    out += static_cast<char>('0' + value / 10 % 10);
    out += static_cast<char>('0' + value % 10);
}

bool ReduceName(std::string& name) {
    std::size_t length = name.size();
    const bool usable = ReduceArchiveName(name.data(), length);
    name.resize(length);
    return usable;
}

bool ParseHex(std::string_view digits, std::uint32_t& value) {
    value = 0;
    for (char c : digits) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else {
            return false;
        }
        value = (value << 4) | digit;
    }
    return true;
}

}  // namespace

bool ParseVersion1BinaryHeader(const std::uint8_t* bytes, Version1Header& out) {
    std::size_t length = 0;
    while (length < kNameField && bytes[length] != 0) {
        ++length;
    }
    out.name.assign(reinterpret_cast<const char*>(bytes), length);
    for (char& c : out.name) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    out.size = LoadLe32(bytes + 13);
    out.stamp = LoadLe32(bytes + 17);
    out.checksum = bytes[21];
    out.next = LoadLe32(bytes + 22);
    return ReduceName(out.name);
}

bool ParseVersion1HeaderLine(std::string_view line, Version1Header& out) {
    if (line.size() < kHeaderLineChars) {
        return false;
    }
    const std::size_t plus = line.substr(0, kNameField).find('+');
    if (plus == std::string_view::npos) {
        return false;
    }
    out.name = std::string(line.substr(0, plus));
    std::uint32_t checksum = 0;
    if (!ParseHex(line.substr(13, 8), out.size) || !ParseHex(line.substr(21, 8), out.stamp) ||
        !ParseHex(line.substr(29, 2), checksum) || !ParseHex(line.substr(31, 8), out.next)) {
        return false;
    }
    out.checksum = static_cast<std::uint8_t>(checksum);
    return ReduceName(out.name);
}

std::string FormatVersion1Line(std::string_view name, std::uint32_t size, std::uint32_t stamp) {
    std::string line = ListedName(name);
    if (line.size() < 12) {
        line.append(12 - line.size(), ' ');
    }
    const std::string digits = std::to_string(size);
    if (digits.size() < 9) {
        line.append(9 - digits.size(), ' ');
    }
    line += digits;
    line += "  ";
    const std::optional<DosDateTime> f = DecodeDosStamp(stamp);
    if (!f) {
        line += "00-00-00  00:00a";
        return line;
    }
    AppendTwoDigits(line, f->month);
    line += '-';
    AppendTwoDigits(line, f->day);
    line += '-';
    AppendTwoDigits(line, f->year % 100);
    line += "  ";
    const int hour = f->hour % 12 == 0 ? 12 : f->hour % 12;
    AppendTwoDigits(line, hour);
    line += ':';
    AppendTwoDigits(line, f->minute);
    line += f->hour < 12 ? 'a' : 'p';
    return line;
}

void DecodeVersion1Line(std::string_view line, std::uint8_t out[kVersion1LineBytes]) {
    auto value = [&](std::size_t i) -> unsigned {
        const char c = i < line.size() ? line[i] : '!';
        return static_cast<std::uint8_t>(static_cast<unsigned char>(c) - 33u);
    };
    for (std::size_t group = 0; group < kVersion1LineChars / 4; ++group) {
        const unsigned a = value(group * 4);
        const unsigned b = value(group * 4 + 1);
        const unsigned c = value(group * 4 + 2);
        const unsigned d = value(group * 4 + 3);
        out[group * 3] = static_cast<std::uint8_t>((a << 2) | (b >> 4));
        out[group * 3 + 1] = static_cast<std::uint8_t>((b << 4) | (c >> 2));
        out[group * 3 + 2] = static_cast<std::uint8_t>((c << 6) | d);
    }
}

std::string Version1SplitFileName(std::string_view firstPath, unsigned number) {
    const std::size_t slash = firstPath.rfind('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = firstPath.find('.', nameStart);
    std::string name(firstPath.substr(0, dot));
    name += ".T";
    if (number < 10) {
        name += '0';
    }
    name += std::to_string(number);
    return name;
}

int Version1Text::Open(const std::string& path) {
    Close();
    FileHandle handle;
    // Read by name, and split files are found by name: never a FIFO or a device, which could
    // block or never end.
    if (const int error = handle.OpenRegularRead(path.c_str()); error != 0) {
        return error;
    }
    file_ = File(std::move(handle), path);
    input_.Attach(&file_, 0);
    return 0;
}

void Version1Text::Close() noexcept {
    input_.Detach();
    file_ = File();
    length_ = 0;
}

std::string_view Version1Text::ReadVersion1Line() {
    length_ = 0;
    if (!file_.isOpen()) {
        return {};
    }
    const std::size_t available = input_.Fill(kMaxLine);
    const std::size_t piece = available < kMaxLine ? available : kMaxLine;
    const std::uint8_t* bytes = input_.data();
    const void* feed = std::memchr(bytes, '\n', piece);
    std::size_t consumed = piece;
    std::size_t length = piece;
    if (feed != nullptr) {
        length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(feed) - bytes);
        consumed = length + 1;
        if (length > 0 && bytes[length - 1] == '\r') {
            --length;
        }
    }
    if (length > 0) {
        std::memcpy(line_, bytes, length);
    }
    length_ = length;
    input_.Consume(consumed);
    return {line_, length_};
}

}  // namespace tarnel
