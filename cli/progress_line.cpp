#include <utility>

#include "cli/progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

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
    if (drawn_) {
        WriteAll(fd_, "\r\x1b[K");
        drawn_ = false;
    }
    lastDrawn_.clear();
}

std::string ProgressLine::Text(std::size_t columns) const {
    std::string text = caption_;
    if (!panel_.empty()) {
        text += "  " + panel_;
    }
    const auto filled = static_cast<std::size_t>(meter1_.value()) * kBarWidth / 100;
    text += "  [" + std::string(filled, '#') + std::string(kBarWidth - filled, ' ') + "]  " +
            meter1_.Text() + "  all " + meter2_.Text();
    // The last column stays free: writing into it would wrap on some terminals.
    return CutToColumns(text, columns > 1 ? columns - 1 : 1);
}

void ProgressLine::Refresh() {
    if (!enabled_ || !visible_) {
        return;
    }
    std::string text = Text(TerminalColumns(fd_));
    if (drawn_ && text == lastDrawn_) {
        return;
    }
    WriteAll(fd_, "\r" + text + "\x1b[K");
    drawn_ = true;
    lastDrawn_ = std::move(text);
}

}  // namespace tarnel::cli
