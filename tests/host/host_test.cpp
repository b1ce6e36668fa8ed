#include "host/host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host/percent_meter.h"
#include "host/progress_scope.h"
#include "host/scope_exit.h"
#include "host/secret_bytes.h"
#include "host/session.h"
#include "host/texts.h"
#include "support/scripted_host.h"

namespace tarnel {
namespace {

TEST(JobGuardTest, RefusesASecondJobWhileOneRuns) {
    Session session;
    {
        JobGuard first(session);
        ASSERT_TRUE(first);
        EXPECT_TRUE(session.JobRunning());
        {
            JobGuard second(session);
            EXPECT_FALSE(second);
        }
        // The refused guard must not release the one that runs.
        EXPECT_TRUE(session.JobRunning());
    }
    EXPECT_FALSE(session.JobRunning());
    JobGuard again(session);
    EXPECT_TRUE(again);
}

TEST(WaitPumpingTest, PumpsUntilMoreThanTheTimeHasPassed) {
    struct Case {
        std::uint32_t ms;
        std::uint64_t msPerPump;
        std::size_t pumps;
    };
    // "More than": 500 ms in 10 ms steps needs the 51st pump; 0 ms returns once the tick moved.
    const Case cases[] = {{500, 10, 51}, {0, 10, 1}, {0, 1, 1}, {9, 10, 1}, {10, 10, 2}};
    for (const Case& c : cases) {
        ScriptedHost host;
        host.msPerPump = c.msPerPump;
        host.waitPumping(c.ms);
        EXPECT_EQ(host.pumps(), c.pumps) << c.ms << " ms in steps of " << c.msPerPump;
    }
}

TEST(WaitPumpingTest, OnTheSteadyClockWaitsAndKeepsPumping) {
    ScriptedHost host;
    host.UseRealClock();
    const auto start = std::chrono::steady_clock::now();
    host.waitPumping(50);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GT(elapsed, std::chrono::milliseconds(50));
    EXPECT_GT(host.pumps(), 1u);
}

TEST(WaitPumpingTest, ACancelClickDuringTheWaitSetsTheFlag) {
    ScriptedHost host;
    GaugeScope gauge(host, "Encrypting");
    host.PressGaugeCancelAfterPumps(3);
    host.waitPumping(500);
    EXPECT_TRUE(host.session().abortFlag);
    EXPECT_EQ(host.pumps(), 51u);  // the wait runs out its time regardless
}

TEST(GaugeScopeTest, FollowsTheCallingSequenceAndUndoesItOnEveryPath) {
    ScriptedHost host;
    host.session().abortFlag = true;  // left over from an earlier job
    try {
        GaugeScope gauge(host, "Splitting LETTERS.ASC");
        EXPECT_FALSE(host.session().abortFlag);
        EXPECT_FALSE(host.mainWindowEnabled);
        EXPECT_TRUE(host.gauge.visible);
        throw std::runtime_error("I/O failure");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(host.mainWindowEnabled);
    EXPECT_FALSE(host.gauge.visible);
    const std::vector<std::string> expected = {
        "window.disable", "gauge.caption: Splitting LETTERS.ASC",
        "gauge.panel",    "gauge.show",
        "window.enable",  "gauge.close",
    };
    EXPECT_EQ(host.log(), expected);
}

TEST(GaugeScopeTest, CancelEnablesTheWindowAtOnceAndTheJobsEndIsHarmless) {
    ScriptedHost host;
    GaugeScope gauge(host, "Encrypting to X.TRN");
    host.PressGaugeCancelAfterPumps(2);
    host.ProcessEvents();
    EXPECT_FALSE(host.session().abortFlag);
    host.ProcessEvents();
    EXPECT_TRUE(host.session().abortFlag);
    EXPECT_TRUE(host.mainWindowEnabled);
    EXPECT_FALSE(host.gauge.visible);
    gauge.Close();
    gauge.Close();
    EXPECT_TRUE(host.mainWindowEnabled);
    EXPECT_FALSE(host.gauge.visible);
    EXPECT_EQ(host.gauge.closes, 2);  // once by Cancel, once by the job; the second is idempotent
}

TEST(SlackScopeTest, ShowingClearsTheFlagAndCancelLeavesTheDialogOpen) {
    ScriptedHost host;
    host.session().wipeCancelFlag = true;
    {
        SlackScope slack(host, "3-Pass Slack Wipe");
        EXPECT_FALSE(host.session().wipeCancelFlag);
        EXPECT_FALSE(host.mainWindowEnabled);
        host.PressSlackCancelAfterPumps(1);
        host.ProcessEvents();
        EXPECT_TRUE(host.session().wipeCancelFlag);
        EXPECT_TRUE(host.slack.visible);
        EXPECT_FALSE(host.mainWindowEnabled);
    }
    EXPECT_FALSE(host.slack.visible);
    EXPECT_TRUE(host.mainWindowEnabled);
    EXPECT_EQ(host.slack.caption, "3-Pass Slack Wipe");
}

TEST(BusyCursorTest, RestoresOnce) {
    ScriptedHost host;
    {
        BusyCursor cursor(host);
        EXPECT_TRUE(host.busyCursor);
        cursor.Restore();
        EXPECT_FALSE(host.busyCursor);
    }
    EXPECT_EQ(host.log(), (std::vector<std::string>{"cursor.busy", "cursor.normal"}));
}

TEST(HostTest, AJobErrorShowsTheBoxAndSetsTheAbortFlag) {
    ScriptedHost host;
    host.ReportJobError("Write error, disk may be full.");
    ASSERT_EQ(host.messages().size(), 1u);
    EXPECT_EQ(host.messages()[0].kind, MessageKind::Error);
    EXPECT_EQ(host.messages()[0].buttons, Buttons::Ok);
    EXPECT_EQ(host.messages()[0].text, "Write error, disk may be full.");
    EXPECT_TRUE(host.session().abortFlag);
}

TEST(PercentMeterTest, ClampsAndRepaintsOnlyOnChange) {
    struct Step {
        std::int64_t set;
        bool changed;
        const char* text;
    };
    const Step steps[] = {{0, false, "0%"},     {42, true, "42%"},    {100, true, "100%"},
                          {100, false, "100%"}, {150, false, "100%"}, {-3, true, "0%"}};
    PercentMeter meter;
    for (const Step& s : steps) {
        EXPECT_EQ(meter.Set(s.set), s.changed) << s.set;
        EXPECT_EQ(meter.Text(), s.text) << s.set;
    }
}

TEST(PercentMeterTest, PercentOfRoundsHalvesToEvenAndNeverDividesByZero) {
    struct Case {
        std::uint64_t done, size;
        std::int64_t percent;
    };
    // 1/8 = 12.5 % and 3/8 = 37.5 %: halves go to the even neighbour.
    const Case cases[] = {{0, 0, 100}, {5, 0, 100}, {0, 7, 0},   {1, 3, 33}, {2, 3, 67},
                          {1, 8, 12},  {3, 8, 38},  {8, 8, 100}, {9, 8, 112}};
    for (const Case& c : cases) {
        EXPECT_EQ(PercentOf(c.done, c.size), c.percent) << c.done << "/" << c.size;
    }
}

TEST(PercentMeterTest, PercentOfWithHalvesUpRoundsExactlyAndNeverDividesByZero) {
    struct Case {
        std::uint64_t done, size;
        std::int64_t percent;
    };
    // 1/8 = 12.5 % goes up; 4294967295 / 4294967296 is 99.99999998 %, just under a half away.
    const Case cases[] = {{0, 0, 100}, {5, 0, 100}, {0, 7, 0},
                          {1, 3, 33},  {2, 3, 67},  {1, 8, 13},
                          {3, 8, 38},  {9, 8, 113}, {0xFFFFFFFFu, 0x100000000u, 100},
                          {1, 200, 1}, {1, 201, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(PercentOf(c.done, c.size, Halves::Up), c.percent) << c.done << "/" << c.size;
    }
}

TEST(SecretBytesTest, KeepsItsBytesAcrossGrowthAndMoves) {
    SecretBytes secret("first part ");
    secret.Append(std::string(200, 'x'));
    EXPECT_EQ(secret.size(), 211u);
    EXPECT_EQ(secret.view().substr(0, 11), "first part ");
    SecretBytes moved(std::move(secret));
    EXPECT_TRUE(secret.empty());  // NOLINT(bugprone-use-after-move): the moved-from state is API
    EXPECT_EQ(moved.size(), 211u);
    moved.Assign(reinterpret_cast<const std::uint8_t*>("pw"), 2);
    EXPECT_TRUE(moved == "pw");
    moved.Clear();
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(moved.view(), "");
}

TEST(TextsTest, FoldsOnlyAsciiLettersAndNamesFiles) {
    EXPECT_EQ(AsciiUpper("letters.trn \xC3\xA9z"), "LETTERS.TRN \xC3\xA9Z");
    EXPECT_EQ(AsciiLower("README.TXT \xC3\x89"), "readme.txt \xC3\x89");
    EXPECT_EQ(DisplayName("/home/u/mail.d/letters.asc"), "LETTERS.ASC");
    EXPECT_EQ(DisplayName("plain"), "PLAIN");
    EXPECT_EQ(FileCountText(0), "0 files");
    EXPECT_EQ(FileCountText(1), "1 file");
    EXPECT_EQ(FileCountText(2), "2 files");
}

TEST(ScopeExitTest, RunsUnlessDismissed) {
    int runs = 0;
    {
        ScopeExit count([&] { ++runs; });
    }
    {
        ScopeExit count([&] { ++runs; });
        count.Dismiss();
    }
    EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace tarnel
