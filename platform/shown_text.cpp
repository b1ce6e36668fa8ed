#include "platform/shown_text.h"

#include <cstdint>

namespace tarnel {

namespace {

// Length of the valid UTF-8 sequence at text[at], 0 when there is none.
std::size_t SequenceLength(const char* text, std::size_t length, std::size_t at,
                           std::uint32_t& codePoint) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(at);
    std::size_t count = 0;
    std::uint32_t minimum = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 2;
        codePoint = lead & 0x1Fu;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 3;
        codePoint = lead & 0x0Fu;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 4;
        codePoint = lead & 0x07u;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (count > length - at) {
        return 0;
    }
    for (std::size_t i = 1; i < count; ++i) {
        if ((byte(at + i) & 0xC0u) != 0x80u) {
            return 0;
        }
        codePoint = (codePoint << 6) | (byte(at + i) & 0x3Fu);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return 0;
    }
    return count;
}

bool IsShownAsItIs(std::uint32_t codePoint) {
    if (codePoint < 0x20 || codePoint == 0x7F || (codePoint >= 0x80 && codePoint <= 0x9F)) {
        return false;
    }
    // The characters with the Unicode property Bidi_Control.
    if (codePoint == 0x061C || codePoint == 0x200E || codePoint == 0x200F ||
        (codePoint >= 0x202A && codePoint <= 0x202E) ||
        (codePoint >= 0x2066 && codePoint <= 0x2069)) {
        return false;
    }
    return true;
}

}  // namespace

void WriteShownText(const char* text, std::size_t length, char keep, ShownTextSink sink,
                    void* context) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::size_t clean = 0;  // start of the bytes that pass as they are
    for (std::size_t at = 0; at < length;) {
        std::uint32_t codePoint = 0;
        const std::size_t count = SequenceLength(text, length, at, codePoint);
        if (count > 0 && (IsShownAsItIs(codePoint) || (keep != 0 && text[at] == keep))) {
            at += count;
            continue;
        }
        if (at > clean) {
            sink(context, text + clean, at - clean);
        }
        const std::size_t escaped = count > 0 ? count : 1;
        for (std::size_t i = 0; i < escaped; ++i) {
            const auto byte = static_cast<std::uint8_t>(text[at + i]);
            const char shown[4] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 0x0F]};
            sink(context, shown, sizeof shown);
        }
        at += escaped;
        clean = at;
    }
    if (length > clean) {
        sink(context, text + clean, length - clean);
    }
}

}  // namespace tarnel
