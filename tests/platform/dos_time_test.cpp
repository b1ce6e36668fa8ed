// DosStampToTime against mktime, in zones whose rules make local time skip, repeat, run at odd
// offsets or lose a whole day.
#include "platform/dos_time.h"

#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/time_zone.h"

namespace tarnel {
namespace {

std::uint32_t PackStamp(int year, int month, int day, int hour, int minute, int second) {
    const auto date = static_cast<std::uint32_t>(((year - 1980) << 9) | (month << 5) | day);
    const auto time = static_cast<std::uint32_t>((hour << 11) | (minute << 5) | (second / 2));
    return (date << 16) | time;
}

// The stamp of the civil time that moment has in UTC.
std::uint32_t StampOfUtc(std::time_t moment) {
    std::tm fields{};
    gmtime_r(&moment, &fields);
    return PackStamp(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour,
                     fields.tm_min, fields.tm_sec);
}

std::time_t UtcMoment(int year, int month, int day, int hour, int minute) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    return timegm(&fields);
}

bool ZoneInstalled(const std::string& zone) {
    return ::access(("/usr/share/zoneinfo/" + zone).c_str(), R_OK) == 0;
}

using ZoneScope = testing_support::TimeZoneScope;

struct ZoneCase {
    const char* zone;
    bool changesOffset;  // in the years walked below
};

void PrintTo(const ZoneCase& c, std::ostream* out) {
    *out << c.zone;
}

const ZoneCase kZones[] = {
    {"Europe/Berlin", true},
    {"America/New_York", true},
    {"Australia/Lord_Howe", true},
    {"America/St_Johns", true},
    {"Pacific/Apia", true},
    {"Asia/Kolkata", false},
    {"UTC", false},
};

// Years of old and new rules, Apia's lost 30 December 2011, the end of a 32-bit time_t and the
// years that only the zone's rule string reaches.
const int kYears[] = {1980, 1996, 2007, 2011, 2012, 2024, 2037, 2038, 2039, 2100, 2107};

class DosStampInZone : public testing::TestWithParam<ZoneCase> {
  protected:
    void SetUp() override {
        if (!ZoneInstalled(GetParam().zone)) {
            GTEST_SKIP() << "time zone " << GetParam().zone << " is not installed (/usr/share/"
                         << "zoneinfo/" << GetParam().zone << " is missing; install tzdata)";
        }
    }

    // The moments whose local time has the fields of stamp, among those that the offsets the
    // zone used in the walked years give.
    std::set<std::time_t> MomentsNamed(std::uint32_t stamp) const {
        std::set<std::time_t> moments;
        const auto fields = DecodeDosStamp(stamp);
        const std::time_t asUtc =
            UtcMoment(fields->year, fields->month, fields->day, fields->hour, fields->minute) +
            fields->second;
        for (long offset : offsets_) {
            const std::time_t moment = asUtc - offset;
            std::tm local{};
            localtime_r(&moment, &local);
            if (local.tm_year + 1900 == fields->year && local.tm_mon + 1 == fields->month &&
                local.tm_mday == fields->day && local.tm_hour == fields->hour &&
                local.tm_min == fields->minute && local.tm_sec == fields->second) {
                moments.insert(moment);
            }
        }
        return moments;
    }

    // DosStampToTime, then mktime on the same fields: both refuse, or both give one moment.
    void ExpectAsMktime(std::uint32_t stamp) {
        std::time_t ours = 0;
        const bool placed = DosStampToTime(stamp, ours);
        const auto fields = DecodeDosStamp(stamp);
        ASSERT_TRUE(fields.has_value()) << std::hex << stamp;
        std::tm local{};
        local.tm_year = fields->year - 1900;
        local.tm_mon = fields->month - 1;
        local.tm_mday = fields->day;
        local.tm_hour = fields->hour;
        local.tm_min = fields->minute;
        local.tm_sec = fields->second;
        local.tm_isdst = -1;
        const std::time_t library = std::mktime(&local);
        const std::set<std::time_t> named = MomentsNamed(stamp);
        const std::string what = std::string(GetParam().zone) + " " + std::to_string(fields->year) +
                                 "-" + std::to_string(fields->month) + "-" +
                                 std::to_string(fields->day) + " " + std::to_string(fields->hour) +
                                 ":" + std::to_string(fields->minute) + ":" +
                                 std::to_string(fields->second);
        EXPECT_EQ(placed, library != static_cast<std::time_t>(-1)) << what;
        if (placed) {
            EXPECT_EQ(ours, library) << what;
        }
        if (named.size() == 1) {
            EXPECT_EQ(ours, *named.begin()) << what;
            // A local time that exists once is placed without reading the zone again: under an
            // offset that no zone uses, read only if the C library looked at TZ, it still is.
            ::setenv("TZ", "<+0107>-01:07", 1);
            std::time_t again = 0;
            EXPECT_TRUE(DosStampToTime(stamp, again)) << what;
            ::setenv("TZ", GetParam().zone, 1);
            ::tzset();
            EXPECT_EQ(again, ours) << what << " read the zone again";
        }
        ++seen_[named.size() > 2 ? 2 : named.size()];
    }

    // Every offset of the walked years, and the UTC days at whose end the offset changes.
    std::vector<std::time_t> ScanTransitions() {
        std::vector<std::time_t> changes;
        for (int year : kYears) {
            const std::time_t first = UtcMoment(year, 1, 1, 0, 0);
            std::tm before{};
            localtime_r(&first, &before);
            offsets_.insert(before.tm_gmtoff);
            for (std::time_t day = first; day < UtcMoment(year + 1, 1, 1, 0, 0); day += 86400) {
                const std::time_t next = day + 86400;
                std::tm after{};
                localtime_r(&next, &after);
                offsets_.insert(after.tm_gmtoff);
                if (after.tm_gmtoff != before.tm_gmtoff) {
                    changes.push_back(day);
                }
                before = after;
            }
        }
        return changes;
    }

    std::set<long> offsets_;
    int seen_[3] = {};  // local times named by no moment, by one, by two
};

TEST_P(DosStampInZone, TransitionDaysEveryHalfHourAsMktime) {
    const ZoneScope zone(GetParam().zone);
    const std::vector<std::time_t> changes = ScanTransitions();
    EXPECT_EQ(!changes.empty(), GetParam().changesOffset) << GetParam().zone;
    std::vector<std::time_t> days = changes;
    for (int year : kYears) {
        days.push_back(UtcMoment(year, 7, 1, 0, 0));  // and a day without a change
    }
    for (std::time_t day : days) {
        // From the local day before the change to the day after it, in local fields.
        for (std::time_t step = day - 2 * 86400; step < day + 3 * 86400; step += 1800) {
            const std::uint32_t stamp = StampOfUtc(step);
            if (DecodeDosStamp(stamp).has_value()) {
                ExpectAsMktime(stamp);
            }
        }
    }
    if (GetParam().changesOffset) {
        // The walk went through gaps and overlaps, not only through plain local times.
        EXPECT_GT(seen_[0], 0) << GetParam().zone;
        EXPECT_GT(seen_[2], 0) << GetParam().zone;
    }
    EXPECT_GT(seen_[1], 0) << GetParam().zone;
}

TEST_P(DosStampInZone, RandomStampsAsMktime) {
    const ZoneScope zone(GetParam().zone);
    ScanTransitions();
    std::mt19937 random(20111230);
    std::uniform_int_distribution<int> year(kDosFirstYear, kDosLastYear);
    std::uniform_int_distribution<int> month(1, 12);
    std::uniform_int_distribution<int> day(1, 31);
    std::uniform_int_distribution<int> hour(0, 23);
    std::uniform_int_distribution<int> minute(0, 59);
    std::uniform_int_distribution<int> second(0, 29);
    int tried = 0;
    while (tried < 3000) {
        const std::uint32_t stamp = PackStamp(year(random), month(random), day(random),
                                              hour(random), minute(random), 2 * second(random));
        if (DecodeDosStamp(stamp).has_value()) {
            ExpectAsMktime(stamp);
            ++tried;
        }
    }
    EXPECT_GT(seen_[1], 2900) << GetParam().zone;
}

INSTANTIATE_TEST_SUITE_P(Zones, DosStampInZone, testing::ValuesIn(kZones),
                         [](const testing::TestParamInfo<ZoneCase>& param) {
                             std::string name = param.param.zone;
                             for (char& c : name) {
                                 if (c == '/') {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

TEST(DosStampToTime, UsesTheZoneReadLastUntilReadLocalZone) {
    for (const char* zone : {"Europe/Berlin", "America/New_York"}) {
        if (!ZoneInstalled(zone)) {
            GTEST_SKIP() << "time zone " << zone << " is not installed (/usr/share/zoneinfo/"
                         << zone << " is missing; install tzdata)";
        }
    }
    const ZoneScope berlin("Europe/Berlin");
    const std::uint32_t noon = PackStamp(2024, 7, 1, 12, 0, 0);
    ::setenv("TZ", "America/New_York", 1);
    std::time_t moment = 0;
    ASSERT_TRUE(DosStampToTime(noon, moment));
    EXPECT_EQ(moment, UtcMoment(2024, 7, 1, 10, 0)) << "12:00 in summer in Berlin";
    ReadLocalZone();
    ASSERT_TRUE(DosStampToTime(noon, moment));
    EXPECT_EQ(moment, UtcMoment(2024, 7, 1, 16, 0)) << "12:00 in summer in New York";
}

}  // namespace
}  // namespace tarnel
