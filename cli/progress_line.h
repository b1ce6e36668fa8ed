// ProgressLine: `Tgauge` on a terminal, as one line redrawn in place on standard error:
//
//     Encrypting to LETTERS.TRN  README.TXT  [########            ]  42%  all 57%
//
// Promises: the setters only record; Refresh() draws the line, while it is shown and only when
// its text changed, never wider than the terminal (so it never wraps): a long name loses its
// middle first, then the bar and the caption give way; the percentages are never cut. The host
// refreshes at every event pump, so a block's two meter changes cost one redraw. Clear() removes
// the line so that a message or a question can be printed; the next Refresh draws it again. Nothing
// is drawn when disabled (standard error is not a terminal). Names are shown through TerminalSafe
// (cli/terminal_text.h). Needs: POSIX (ioctl TIOCGWINSZ).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/percent_meter.h"

namespace tarnel::cli {

class ProgressLine {
  public:
    ProgressLine(int fd, bool enabled) noexcept : fd_(fd), enabled_(enabled) {}

    void SetCaption(std::string_view caption);
    void SetPanel(std::string_view panel);
    void SetMeter1(std::int64_t percent);
    void SetMeter2(std::int64_t percent);
    void Show();
    void Refresh();
    void Close();
    // Takes the line off the screen until the next change.
    void Clear();

    bool visible() const noexcept { return visible_; }
    // The text as it would be drawn for a terminal of that many columns.
    std::string Text(std::size_t columns) const;

  private:
    int fd_;
    bool enabled_;
    bool visible_ = false;
    bool drawn_ = false;
    std::string caption_;
    std::string panel_;
    PercentMeter meter1_;
    PercentMeter meter2_;
    std::string lastDrawn_;
};

}  // namespace tarnel::cli
