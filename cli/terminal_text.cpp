#include "cli/terminal_text.h"

#include <cstdint>

namespace tarnel::cli {

namespace {

// Length of the valid UTF-8 sequence at text[at], 0 when there is none.
std::size_t SequenceLength(std::string_view text, std::size_t at, std::uint32_t& codePoint) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(at);
    std::size_t length = 0;
    std::uint32_t minimum = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1Fu;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0Fu;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07u;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0u) != 0x80u) {
            return 0;
        }
        codePoint = (codePoint << 6) | (byte(at + i) & 0x3Fu);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return 0;
    }
    return length;
}

void AppendEscaped(std::string& out, std::uint8_t byte) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

}  // namespace

std::string TerminalSafe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        std::uint32_t codePoint = 0;
        const std::size_t length = SequenceLength(text, at, codePoint);
        const bool printable =
            length > 0 &&
            (codePoint == '\n' || codePoint == '\t' ||
             (codePoint >= 0x20 && codePoint != 0x7F && (codePoint < 0x80 || codePoint > 0x9F)));
        if (printable) {
            out.append(text.substr(at, length));
            at += length;
        } else {
            const std::size_t count = length > 0 ? length : 1;
            for (std::size_t i = 0; i < count; ++i) {
                AppendEscaped(out, static_cast<std::uint8_t>(text[at + i]));
            }
            at += count;
        }
    }
    return out;
}

std::string MessageLines(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c == '\r') {
            c = '\n';
        }
    }
    return out;
}

std::string CutToColumns(std::string_view text, std::size_t columns) {
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if ((static_cast<std::uint8_t>(text[at]) & 0xC0u) == 0x80u) {
            continue;
        }
        if (characters == columns) {
            return std::string(text.substr(0, at));
        }
        ++characters;
    }
    return std::string(text);
}

}  // namespace tarnel::cli
