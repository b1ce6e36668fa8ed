/*
 * Prepares text for output: control bytes escaped, carriage returns turned into line feeds, and
 * length cut by characters.
 */
#include "cli/terminal_text.h"

#include <cstdint>

#include "platform/shown_text.h"

namespace tarnel::cli {

std::string TerminalSafe(std::string_view text) {
    return ShownText(text, '\n');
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
        // Continuation bytes (10xxxxxx) are not counted, so a cut always falls before a lead byte:
        // "né!" at 2 columns keeps 3 bytes.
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
