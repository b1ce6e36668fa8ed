// DOS packed stamps of files and of text, in local time (UTC here), at the edges of the range.
#include "platform/dos_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <memory>

#include "encrypt_fixture.h"
#include "support/time_zone.h"

namespace tarnel {
namespace {

TEST(DosStampTest, FilesAndTextAtTheEdgesOfTheirRanges) {
    testing_support::UtcTimeZone utc;
    const struct {
        const char* when;
        std::time_t moment;
        std::uint32_t file;  // FileStampOf
        std::uint32_t text;  // TextStampOf
    } cases[] = {
        {"1980-01-01 00:00:00", 315532800, 0x00210000u, 0x00210000u},
        {"1979-12-31 23:59:59", 315532799, 0xFFFFFFFFu, 0u},
        {"2021-03-04 05:06:09, odd second rounds down", 1614834369, 0x526428C4u, 0x526428C4u},
        {"2099-12-31 23:59:58", 4102444798, 0xEF9FBF7Du, 0xEF9FBF7Du},
        {"2100-01-01 00:00:00", 4102444800, 0xF0210000u, 0u},
        {"2107-12-31 23:59:58", 4354819198, 0xFF9FBF7Du, 0u},
        {"2108-01-01 00:00:00", 4354819200, 0xFFFFFFFFu, 0u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        EXPECT_EQ(FileStampOf(c.moment), c.file);
        EXPECT_EQ(TextStampOf(c.moment), c.text);
    }
}

}  // namespace
}  // namespace tarnel
