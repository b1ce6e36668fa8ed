// What a test reads back from the system after a job: a file's modification time, the local
// times to compare it with, and how many bytes this process has read so far.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>

namespace tarnel::testing_support {

// A local date and time, daylight saving time as it is on that day.
inline std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second = 0) {
    std::tm fields = {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;
    return std::mktime(&fields);
}

// The modification time of the path itself (a link is not followed); 0 when it has none.
inline std::time_t ModifiedAt(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

// rchar of /proc/self/io: every byte this process has read through read(2) and its kin;
// nullopt where the kernel does not keep it.
inline std::optional<std::uint64_t> BytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace tarnel::testing_support
