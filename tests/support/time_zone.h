// A test's local time zone: TZ set (and the zone read) while a TimeZoneScope lives, TZ as it was
// afterwards.
#pragma once

#include <time.h>

#include <cstdlib>
#include <string>

namespace tarnel::testing_support {

class TimeZoneScope {
  public:
    explicit TimeZoneScope(const std::string& zone) {
        const char* tz = std::getenv("TZ");
        had_ = tz != nullptr;
        if (had_) {
            saved_ = tz;
        }
        ::setenv("TZ", zone.c_str(), 1);
        ::tzset();
    }
    ~TimeZoneScope() {
        if (had_) {
            ::setenv("TZ", saved_.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    TimeZoneScope(const TimeZoneScope&) = delete;
    TimeZoneScope& operator=(const TimeZoneScope&) = delete;

  private:
    bool had_ = false;
    std::string saved_;
};

// Local time is UTC while it lives, so that DOS stamps have known values.
class UtcTimeZone : public TimeZoneScope {
  public:
    UtcTimeZone() : TimeZoneScope("UTC") {}
};

}  // namespace tarnel::testing_support
