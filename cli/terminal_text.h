// Text bound for a terminal: the system's "\r" line breaks, and names from archives, which may
// hold bytes a terminal would act on.
//
// Promises: TerminalSafe keeps valid UTF-8 and printable ASCII as they are and writes every
// other byte (control bytes, C1 controls encoded as UTF-8, bytes of invalid sequences) as
// "\xNN", so that no byte from an archive can move the cursor or change the terminal's state.
// MessageLines turns each "\r" into "\n". CutToColumns shortens text to at most the given
// number of characters without splitting a UTF-8 sequence.
// Needs: nothing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnel::cli {

std::string TerminalSafe(std::string_view text);
std::string MessageLines(std::string_view text);
std::string CutToColumns(std::string_view text, std::size_t columns);

}  // namespace tarnel::cli
