// PercentMeter: the value of one percent meter of `Tgauge` (`meter1`, `meter2`).
//
// Promises: holds 0 .. 100; a value above 100 is held as 100 and one below 0 as 0. Set tells
// whether the shown value changed, so that setting the value already held repaints nothing.
// Text is the meter's caption, "42%".
// Needs: nothing.
#pragma once

#include <cstdint>
#include <string>

namespace tarnel {

class PercentMeter {
  public:
    // true when the shown value changed.
    bool Set(std::int64_t percent) noexcept;
    int value() const noexcept { return value_; }
    std::string Text() const;

  private:
    int value_ = 0;
};

}  // namespace tarnel
