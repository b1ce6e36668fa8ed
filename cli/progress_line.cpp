#include "cli/progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "cli/terminal.h"
#include "cli/terminal_text.h"

namespace tarnel::cli {

namespace {

constexpr std::size_t kBarWidth = 20;

std::size_t TerminalColumns(int fd) {
    winsize size = {};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

std::size_t Columns(std::string_view text) {
    std::size_t characters = 0;
    for (const char c : text) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a two-byte "é"
        // counts as one. Each character counts as one column, whatever its drawn width.
        if ((static_cast<unsigned char>(c) & 0xC0u) != 0x80u) {
            ++characters;
        }
    }
    return characters;
}

// text in at most columns characters: whole when it fits, else its start, "...", and its end.
std::string ElideMiddle(std::string_view text, std::size_t columns) {
    const std::size_t length = Columns(text);
    if (length <= columns) {
        return std::string(text);
    }
    constexpr std::string_view kEllipsis = "...";
    if (columns <= kEllipsis.size()) {
        return std::string(kEllipsis.substr(0, columns));
    }
    const std::size_t kept = columns - kEllipsis.size();
    // The end gets three quarters of the space: 23 columns leave 20 for text, 5 from the start and
    // 15 from the end.
    const std::size_t head = kept / 4;
    const std::size_t tail = kept - head;
    // The byte where the last tail characters begin.
    std::size_t from = text.size();
    for (std::size_t counted = 0; from > 0 && counted < tail;) {
        --from;
        if ((static_cast<unsigned char>(text[from]) & 0xC0u) != 0x80u) {
            ++counted;
        }
    }
    return CutToColumns(text, head) + std::string(kEllipsis) + std::string(text.substr(from));
}

}  // namespace

void ProgressLine::SetCaption(std::string_view caption) {
    caption_ = TerminalSafe(caption);
}

void ProgressLine::SetPanel(std::string_view panel) {
    panel_ = TerminalSafe(panel);
}

void ProgressLine::SetMeter1(std::int64_t percent) {
    meter1_.Set(percent);
}

void ProgressLine::SetMeter2(std::int64_t percent) {
    meter2_.Set(percent);
}

void ProgressLine::Show() {
    visible_ = true;
    lastDrawn_.clear();
    Refresh();
}

void ProgressLine::Close() {
    Clear();
    visible_ = false;
}

void ProgressLine::Clear() {
    // Without a drawn line no escape sequence is sent.
    if (drawn_) {
        WriteAll(fd_, "\r\x1b[K");
        drawn_ = false;
    }
    lastDrawn_.clear();
}

std::string ProgressLine::Text(std::size_t columns) const {
    // The last column stays free: writing into it would wrap on some terminals.
    const std::size_t room = columns > 1 ? columns - 1 : 1;
    // Rounds down: 50 percent fills 10 of the 20 cells, 99 percent fills 19.
    const auto filled = static_cast<std::size_t>(meter1_.value()) * kBarWidth / 100;
    const std::string figures = meter1_.Text() + "  all " + meter2_.Text();
    const std::string bar =
        "  [" + std::string(filled, '#') + std::string(kBarWidth - filled, ' ') + "]  ";
    // The figures stay whole; then the name (losing its middle first), the bar, the caption.
    constexpr std::size_t kNameAtLeast = 12;
    // The first round tries the layout with the bar, the second puts two spaces in its place.
    for (const std::string& between : {bar, std::string("  ")}) {
        const std::size_t fixed = Columns(caption_) + Columns(between) + Columns(figures);
        if (panel_.empty() && fixed <= room) {
            return caption_ + between + figures;
        }
        // fixed + 2 <= room comes first because the subtractions after it are unsigned and would
        // wrap. With room 79 and fixed 50, the name gets 27 columns; a name shorter than
        // kNameAtLeast is accepted in less space if it fits whole.
        if (!panel_.empty() && fixed + 2 <= room &&
            (room - fixed - 2 >= kNameAtLeast || Columns(panel_) <= room - fixed - 2)) {
            return caption_ + "  " + ElideMiddle(panel_, room - fixed - 2) + between + figures;
        }
    }
    // Keeps the subtraction below from wrapping, and leaves at least one column for the caption.
    if (Columns(figures) + 2 >= room) {
        return CutToColumns(figures, room);
    }
    return CutToColumns(caption_, room - Columns(figures) - 2) + "  " + figures;
}

void ProgressLine::Refresh() {
    if (!enabled_ || !visible_) {
        return;
    }
    std::string text = Text(TerminalColumns(fd_));
    if (drawn_ && text == lastDrawn_) {
        return;
    }
    // The new text overwrites the old from column 0, and the erase at the end removes what a
    // longer earlier line left behind.
    WriteAll(fd_, "\r" + text + "\x1b[K");
    drawn_ = true;
    lastDrawn_ = std::move(text);
}

}  // namespace tarnel::cli
