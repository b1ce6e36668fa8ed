// PercentMeter: the value of one percent meter of `Tgauge` (`meter1`, `meter2`).
//
// Promises: holds 0 .. 100; a value above 100 is held as 100 and one below 0 as 0. Set tells
// whether the shown value changed, so that setting the value already held repaints nothing.
// Text is the meter's caption, "42%". PercentOf is the value the decrypt jobs show: done / size x
// 100 in floating point, rounded half to even, and 100 when there is nothing to do.
// Needs: nothing.
#pragma once

#include <cstdint>
#include <string>

namespace tarnel {

std::int64_t PercentOf(std::uint64_t done, std::uint64_t size) noexcept;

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
