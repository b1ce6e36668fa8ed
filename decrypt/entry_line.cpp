#include "decrypt/entry_line.h"

#include <cstdio>
#include <optional>
#include <string_view>

#include "format/archive_names.h"
#include "platform/dos_time.h"

namespace tarnel {

namespace {

void PadRight(std::string& text, std::size_t width) {
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    }
}

std::string PadLeft(std::string text, std::size_t width) {
    if (text.size() < width) {
        text.insert(0, width - text.size(), ' ');
    }
    return text;
}

}  // namespace

std::string FormatEntryStamp(std::uint32_t stamp) {
    const std::optional<DosDateTime> value = DecodeDosStamp(stamp);
    if (!value) {
        return "00-00-00 00:00a";
    }
    int hour = value->hour % 12;
    if (hour == 0) {
        hour = 12;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%02d-%02d-%02d %02d:%02d%c", value->month, value->day,
                  value->year % 100, hour, value->minute, value->hour < 12 ? 'a' : 'p');
    return text;
}

std::string FormatEntryLine(const EntryHeader& header) {
    std::string line = ListedName(std::string_view(header.Name, header.nameLength));
    PadRight(line, 13);
    line += PadLeft(std::to_string(header.PlainSize), 8);
    line += ' ';
    std::int64_t ratio = 0;
    if (header.PlainSize != 0) {
        ratio = (std::int64_t{header.PlainSize} - std::int64_t{header.StoredSize}) * 100 /
                std::int64_t{header.PlainSize};
    }
    // A stored form larger than the plain one (only a damaged or foreign archive has one)
    // saves nothing.
    if (ratio < 0) {
        ratio = 0;
    }
    if (ratio < 10) {
        line += ' ';
    }
    line += std::to_string(ratio);
    line += "% ";
    line += FormatEntryStamp(header.FileStamp);
    char crc[16];
    std::snprintf(crc, sizeof crc, " %08X", static_cast<unsigned>(header.Crc));
    line += crc;
    return line;
}

}  // namespace tarnel
