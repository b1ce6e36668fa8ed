// Text bound for a terminal: the system's "\r" line breaks, and names from archives, which may
// hold bytes a terminal would act on.
//
// Promises: TerminalSafe is the engine's one escape (platform/shown_text.h) with the line feed
// kept: control bytes (a tab too), C1 controls, bidirectional controls and bytes of invalid
// sequences become "\xNN", so that no byte from an archive can move the cursor, change the
// terminal's state or reorder the text around it.
// MessageLines turns each "\r" into "\n". CutToColumns shortens text to at most the given
// number of characters without splitting a UTF-8 sequence.
// Needs: platform/shown_text.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnel::cli {

std::string TerminalSafe(std::string_view text);
std::string MessageLines(std::string_view text);
std::string CutToColumns(std::string_view text, std::size_t columns);

}  // namespace tarnel::cli
