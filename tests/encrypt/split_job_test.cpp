#include "encrypt/split_job.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "host/percent_meter.h"
#include "support/scratch_files.h"
#include "support/scripted_host.h"
#include "support/test_data.h"
#include "support/without_threads.h"

namespace tarnel {
namespace {

using testing_support::CrLfLines;
using testing_support::ReadWhole;
using testing_support::ScratchDir;
using testing_support::WriteWhole;

std::vector<std::string> Names(const std::string& directory) {
    return testing_support::SortedNames(directory);
}

std::string DataLine(std::size_t n) {
    std::string line = "line" + std::to_string(n);
    line.resize(64, '+');
    return line;
}

// An ASCII archive file as the encrypt job leaves it, with dataLines numbered data lines.
void WriteAscii(const std::string& path, const std::string& shownName, std::size_t dataLines) {
    std::string text = "Save this file as " + shownName + "\r\n\r\nBegin TRNX04\r\n";
    for (std::size_t n = 1; n <= dataLines; ++n) {
        text += DataLine(n) + "\r\n";
    }
    text += "End TRN\r\n";
    WriteWhole(path, text);
}

struct Expected {
    std::size_t dataLines;
    bool endAdded;  // false: the ASCII file's own "End TRN" was copied
};

void CheckSplitFile(const std::string& path, const std::string& shownName, std::size_t k,
                    std::size_t firstLine, const Expected& e) {
    SCOPED_TRACE(path);
    const auto lines = CrLfLines(ReadWhole(path));
    ASSERT_EQ(lines.size(), 3 + e.dataLines + (e.endAdded ? 1 : 0));
    EXPECT_EQ(lines[0], "Save this file as " + shownName);
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], k == 1 ? "Begin TRNX04" : "Begin TRN");
    const std::size_t copied = e.endAdded ? e.dataLines : e.dataLines - 1;
    for (std::size_t i = 0; i < copied; ++i) {
        EXPECT_EQ(lines[3 + i], DataLine(firstLine + i));
    }
    EXPECT_EQ(lines.back(), "End TRN");
}

class SplitJobTest : public ::testing::Test {
  protected:
    ScriptedHost host;
    ScratchDir dir;
};

TEST_F(SplitJobTest, LinesPerFileAndTheEndLines) {
    struct Case {
        std::uint32_t perFile;
        std::vector<Expected> files;  // data lines counted with the copied End TRN
    };
    // 10 data lines: by 4 gives 4, 4 and 2 lines, the last ending with the file's own
    // "End TRN"; by 5 gives two full files, each with an added one.
    const Case cases[] = {
        {4, {{4, true}, {4, true}, {2 + 1, false}}},
        {5, {{5, true}, {5, true}}},
        {9, {{9, true}, {1 + 1, false}}},
        {1,
         {{1, true},
          {1, true},
          {1, true},
          {1, true},
          {1, true},
          {1, true},
          {1, true},
          {1, true},
          {1, true},
          {1, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.perFile);
        ScratchDir local;
        ScriptedHost h;
        const std::string ascii = local / "letters.asc";
        WriteAscii(ascii, "LETTERS.ASC", 10);
        h.QueueSplitSize(c.perFile);
        EXPECT_EQ(SplitArmourFile(h, ascii, 10, "X04"), JobOutcome::Finished);

        ASSERT_EQ(h.splitRequests.size(), 1u);
        EXPECT_EQ(h.splitRequests[0].highest, 9u);
        EXPECT_EQ(h.splitRequests[0].value, 9u);
        std::size_t line = 1;
        for (std::size_t k = 1; k <= c.files.size(); ++k) {
            const std::string number = (k < 10 ? "0" : "") + std::to_string(k);
            CheckSplitFile(local / ("letters.T" + number), "LETTERS.T" + number, k, line,
                           c.files[k - 1]);
            line += c.files[k - 1].dataLines;
        }
        const std::string last = (c.files.size() < 10 ? "0" : "") + std::to_string(c.files.size());
        EXPECT_FALSE(
            std::filesystem::exists(local / ("letters.T" + std::to_string(c.files.size() + 1))));
        EXPECT_EQ(h.MessageTexts(),
                  std::vector<std::string>{"LETTERS.ASC has been split into " +
                                           std::to_string(c.files.size()) + " files\r" +
                                           "with extensions of .T01 through .T" + last});
        EXPECT_EQ(h.messages()[0].kind, MessageKind::Information);
        EXPECT_EQ(h.gauge.caption, "Splitting LETTERS.ASC");
        EXPECT_EQ(h.gauge.panels.size(), c.files.size() + 1);  // the empty first text, one each
        EXPECT_EQ(h.gauge.panels.back(), "LETTERS.T" + last);
        EXPECT_EQ(h.gauge.meter2.value(), 100);
        EXPECT_FALSE(h.gauge.visible);
        EXPECT_TRUE(h.mainWindowEnabled);
        EXPECT_EQ(ReadWhole(ascii).substr(0, 28), "Save this file as LETTERS.AS");  // untouched
    }
}

// Each split file is synced on a thread while the next is written; where no thread can be had
// (a process limit), on the job's own thread: the same files.
TEST_F(SplitJobTest, WithoutThreadsTheSplitFilesAreStillWhole) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to run the job as nobody under a process limit";
    }
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const std::string ascii = dir / "A.ASC";
    WriteAscii(ascii, "A.ASC", 10);
    ASSERT_EQ(testing_support::RunWithoutThreads([this, &ascii] {
                  host.QueueSplitSize(4);
                  return SplitArmourFile(host, ascii, 10, "X04") == JobOutcome::Finished ? 0 : 1;
              }),
              0)
        << "1: the split failed, 3: no nobody, 4: threads, 5: a signal";
    CheckSplitFile(dir / "A.T01", "A.T01", 1, 1, {4, true});
    CheckSplitFile(dir / "A.T02", "A.T02", 2, 5, {4, true});
    CheckSplitFile(dir / "A.T03", "A.T03", 3, 9, {2 + 1, false});
}

TEST_F(SplitJobTest, MoreThan99FilesReturnsToTheDialog) {
    const std::string ascii = dir / "BIG.ASC";  // never opened: the check comes first
    host.QueueSplitSize(750);
    host.QueueSplitSize(std::nullopt);
    EXPECT_EQ(SplitArmourFile(host, ascii, 100000, "X03"), JobOutcome::NotStarted);
    ASSERT_EQ(host.splitRequests.size(), 2u);
    EXPECT_EQ(host.splitRequests[0].highest, 99999u);
    EXPECT_EQ(host.splitRequests[0].value, 750u);
    EXPECT_EQ(host.splitRequests[1].value, 750u);
    EXPECT_EQ(host.MessageTexts(),
              std::vector<std::string>{"Cannot create more than 99 split files."});
    EXPECT_EQ(host.messages()[0].kind, MessageKind::Error);
    EXPECT_EQ(host.gauge.shows, 0);
}

TEST_F(SplitJobTest, TheSecondAnswerIsUsedAfterTheLimit) {
    const std::string ascii = dir / "A.ASC";
    WriteAscii(ascii, "A.ASC", 200);
    host.QueueSplitSize(2);  // 100 files
    host.QueueSplitSize(3);  // 67 files
    EXPECT_EQ(SplitArmourFile(host, ascii, 200, "X04"), JobOutcome::Finished);
    EXPECT_EQ(host.splitRequests.size(), 2u);
    EXPECT_EQ(host.splitRequests[1].value, 2u);
    EXPECT_TRUE(std::filesystem::exists(dir / "A.T67"));
    EXPECT_FALSE(std::filesystem::exists(dir / "A.T68"));
    ASSERT_EQ(host.messages().size(), 2u);
    EXPECT_EQ(host.messages()[1].text,
              "A.ASC has been split into 67 files\rwith extensions of .T01 through .T67");
}

TEST_F(SplitJobTest, NamesNextToTheAsciiFile) {
    struct Case {
        const char* directory;
        const char* file;
        const char* first;  // expected first split file, relative to dir
    };
    const Case cases[] = {
        {"mail", "LETTERS.ASC", "mail/LETTERS.T01"},
        {"mail.box", "LETTERS.ASC", "mail.box/LETTERS.T01"},
        {"mail.box", "LETTERS", "mail.box/LETTERS.T01"},
        {"v1.2", "a.b.c", "v1.2/a.b.T01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        ScratchDir local;
        ScriptedHost h;
        std::filesystem::create_directory(local / c.directory);
        const std::string ascii = local / (std::string(c.directory) + "/" + c.file);
        WriteAscii(ascii, c.file, 6);
        h.QueueSplitSize(3);
        EXPECT_EQ(SplitArmourFile(h, ascii, 6, "X03"), JobOutcome::Finished);
        std::string second = local / c.first;
        second.back() = '2';
        EXPECT_TRUE(std::filesystem::exists(local / c.first));
        EXPECT_TRUE(std::filesystem::exists(second));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(local.path()),
                                std::filesystem::directory_iterator()),
                  1);  // nothing beside the directory
    }
}

// Read system calls of this process so far (the kernel's count in /proc/self/io).
std::uint64_t ReadCalls() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "syscr:") {
            return value;
        }
    }
    return 0;
}

TEST_F(SplitJobTest, TheAsciiFileIsReadInWholeBuffers) {
    constexpr std::size_t kLines = 20000;  // about 1.3 MB: 80 buffers
    const std::string ascii = dir / "BIG.ASC";
    WriteAscii(ascii, "BIG.ASC", kLines);
    host.QueueSplitSize(7000);
    const std::uint64_t before = ReadCalls();
    EXPECT_EQ(SplitArmourFile(host, ascii, kLines, "X04"), JobOutcome::Finished);
    const std::uint64_t reads = ReadCalls() - before;
    if (before == 0) {
        GTEST_SKIP() << "/proc/self/io is not readable here";
    }
    EXPECT_LT(reads, kLines / 50) << "one read per line, not per buffer";
    CheckSplitFile(dir / "BIG.T03", "BIG.T03", 3, 14001, {6000 + 1, false});
}

TEST_F(SplitJobTest, CancellingTheDialogDoesNothing) {
    const std::string ascii = dir / "A.ASC";
    WriteAscii(ascii, "A.ASC", 10);
    host.QueueSplitSize(std::nullopt);
    EXPECT_EQ(SplitArmourFile(host, ascii, 10, "X03"), JobOutcome::NotStarted);
    EXPECT_TRUE(host.messages().empty());
    EXPECT_EQ(host.gauge.shows, 0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

// A split file is whole or not there: the one being written when Cancel comes is dropped.
TEST_F(SplitJobTest, CancelInTheGaugeLeavesNoHalfFile) {
    const std::string ascii = dir / "A.ASC";
    WriteAscii(ascii, "A.ASC", 10);
    host.QueueSplitSize(4);
    host.PressGaugeCancelAfterPumps(2);  // after the second copied line
    EXPECT_EQ(SplitArmourFile(host, ascii, 10, "X04"), JobOutcome::Cancelled);
    EXPECT_FALSE(std::filesystem::exists(dir / "A.T01"));
    EXPECT_FALSE(std::filesystem::exists(dir / "A.T02"));
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"A.ASC"});
    EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{"Split function cancelled."});
    EXPECT_EQ(host.messages()[0].kind, MessageKind::Information);
    EXPECT_TRUE(host.mainWindowEnabled);
}

TEST_F(SplitJobTest, CancelOnTheLastLineKeepsTheCompleteFilesOnly) {
    const std::string ascii = dir / "A.ASC";
    WriteAscii(ascii, "A.ASC", 10);
    host.QueueSplitSize(4);
    // 4 lines and 51 pumps of waiting for each of the first two files, then the last file's
    // two data lines and its own End TRN line: cancel on the very last copy.
    host.PressGaugeCancelAfterPumps(2 * (4 + 51) + 3);
    EXPECT_EQ(SplitArmourFile(host, ascii, 10, "X04"), JobOutcome::Cancelled);
    CheckSplitFile(dir / "A.T01", "A.T01", 1, 1, {4, true});
    CheckSplitFile(dir / "A.T02", "A.T02", 2, 5, {4, true});
    EXPECT_FALSE(std::filesystem::exists(dir / "A.T03"));
    EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{"Split function cancelled."});
}

// A write error stops the split as Cancel does and ends in the same words, but it is a failure.
TEST_F(SplitJobTest, AWriteErrorIsAFailureNotACancel) {
    const std::string ascii = dir / "A.ASC";
    WriteAscii(ascii, "A.ASC", 10);
    host.QueueSplitSize(4);
    // Every split file is longer than the process may now make a file.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit limited = old;
    limited.rlim_cur = 100;
    const sighandler_t oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const JobOutcome outcome = SplitArmourFile(host, ascii, 10, "X04");
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(outcome, JobOutcome::Failed);
    EXPECT_EQ(host.MessageTexts(), (std::vector<std::string>{"Write error, disk may be full.",
                                                             "Split function cancelled."}));
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"A.ASC"});
}

TEST_F(SplitJobTest, FailuresToOpenAndToCreate) {
    host.QueueSplitSize(4);
    EXPECT_EQ(SplitArmourFile(host, dir / "missing.asc", 10, "X03"), JobOutcome::Failed);
    EXPECT_EQ(host.MessageTexts(),
              std::vector<std::string>{"Error opening " + dir / "missing.asc"});

    ScriptedHost h;
    const std::string ascii = dir / "A.ASC";
    WriteAscii(ascii, "A.ASC", 10);
    WriteWhole(dir / "A.T02", "keep");
    ::chmod((dir / "A.T02").c_str(), 0444);  // read-only: refused even for root
    h.QueueSplitSize(4);
    h.QueueAnswer(Answer::Yes);
    EXPECT_EQ(SplitArmourFile(h, ascii, 10, "X03"), JobOutcome::Failed);
    EXPECT_EQ(h.MessageTexts(), (std::vector<std::string>{"A.T02 already exists.  Overwrite?",
                                                          "Error creating " + dir / "A.T02"}));
    EXPECT_EQ(h.messages()[1].kind, MessageKind::Error);
    EXPECT_FALSE(h.gauge.visible);
    EXPECT_TRUE(h.mainWindowEnabled);
    EXPECT_EQ(ReadWhole(dir / "A.T02"), "keep");
    EXPECT_EQ(CrLfLines(ReadWhole(dir / "A.T01")).size(), 3u + 4u + 1u);  // stays
}

// What is under the split files' names decides, before anything is written.
struct OverCase {
    const char* name;
    const char* ascii;  // the file split
    std::function<void(const ScratchDir& dir)> arrange;
    std::optional<Answer> answer;  // to the overwrite question, when one is asked
    std::vector<std::string> messages;
    bool split;  // A.T01 to A.T03 are written
};

void PrintTo(const OverCase& c, std::ostream* out) {
    *out << c.name;
}

const OverCase kOverCases[] = {
    {"NeverOverItsOwnSource",
     "A.T01",
     [](const ScratchDir&) {},
     std::nullopt,
     {"Cannot split A.T01:\rit would write over A.T01, the file being split."},
     false},
    {"NeverOverALink",
     "A.ASC",
     [](const ScratchDir& dir) {
         WriteWhole(dir / "victim", "victim");
         ASSERT_EQ(::symlink("victim", (dir / "A.T02").c_str()), 0);
     },
     std::nullopt,
     {"Cannot replace A.T02:\rit is not a regular file."},
     false},
    {"OldSplitFilesStayWithNo",
     "A.ASC",
     [](const ScratchDir& dir) {
         WriteWhole(dir / "A.T01", "old one");
         WriteWhole(dir / "A.T03", "old three");
     },
     Answer::No,
     {"A.T01 and 1 more split files already exist.  Overwrite?"},
     false},
    {"OldSplitFilesGoWithYes",
     "A.ASC",
     [](const ScratchDir& dir) { WriteWhole(dir / "A.T02", "old two"); },
     Answer::Yes,
     {"A.T02 already exists.  Overwrite?",
      "A.ASC has been split into 3 files\rwith extensions of .T01 through .T03"},
     true},
};

class SplitOverTest : public SplitJobTest, public ::testing::WithParamInterface<OverCase> {};

TEST_P(SplitOverTest, TheNamesAreCheckedBeforeAnythingIsWritten) {
    const OverCase& c = GetParam();
    const std::string ascii = dir / c.ascii;
    WriteAscii(ascii, c.ascii, 10);
    c.arrange(dir);
    std::map<std::string, std::string> before;
    for (const std::string& name : Names(dir.path())) {
        before[name] = std::filesystem::is_symlink(dir / name) ? "<link>" : ReadWhole(dir / name);
    }
    host.QueueSplitSize(4);
    if (c.answer) {
        host.QueueAnswer(*c.answer);
    }
    EXPECT_EQ(SplitArmourFile(host, ascii, 10, "X04"),
              c.split ? JobOutcome::Finished : JobOutcome::NotStarted);
    EXPECT_EQ(host.MessageTexts(), c.messages);
    if (c.split) {
        CheckSplitFile(dir / "A.T01", "A.T01", 1, 1, {4, true});
        CheckSplitFile(dir / "A.T02", "A.T02", 2, 5, {4, true});
        CheckSplitFile(dir / "A.T03", "A.T03", 3, 9, {3, false});
        return;
    }
    for (const auto& [name, content] : before) {
        EXPECT_EQ(std::filesystem::is_symlink(dir / name) ? "<link>" : ReadWhole(dir / name),
                  content)
            << name << " is untouched";
    }
    EXPECT_EQ(Names(dir.path()).size(), before.size()) << "nothing new";
}

INSTANTIATE_TEST_SUITE_P(Names, SplitOverTest, ::testing::ValuesIn(kOverCases),
                         [](const ::testing::TestParamInfo<OverCase>& param) {
                             return std::string(param.param.name);
                         });

// The split files a line-by-line copy makes: every line of the ASCII file after the first
// three, up to its LF (or the end of the file) less one CR, followed by CR LF.
std::vector<std::string> ReferenceSplit(const std::string& text, std::uint32_t perFile,
                                        std::uint32_t files, const std::string& base) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t lf = text.find('\n', at);
        const std::size_t end = lf == std::string::npos ? text.size() : lf;
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
        at = lf == std::string::npos ? text.size() : lf + 1;
    }
    std::vector<std::string> out;
    std::size_t next = 3;
    for (std::uint32_t k = 1; k <= files; ++k) {
        const std::string number = (k < 10 ? "0" : "") + std::to_string(k);
        std::string file = "Save this file as " + base + number + "\r\n\r\nBegin TRN" +
                           (k == 1 ? "X04" : "") + "\r\n";
        for (std::uint32_t n = 0; n < perFile && next < lines.size(); ++n) {
            file += lines[next++] + "\r\n";
        }
        if (next < lines.size()) {
            file += "End TRN\r\n";
        }
        out.push_back(file);
    }
    return out;
}

// Lines are copied in runs straight from large buffers; whatever their endings, and wherever
// they fall against the buffer's edges, the split files hold what a line-by-line copy writes.
TEST_F(SplitJobTest, LineEndsBecomeCrLfWhereverTheyFall) {
    const std::string head = "Save this file as A.ASC\r\n\r\nBegin TRNX04\r\n";
    constexpr std::size_t kBuffer = std::size_t{1} << 20;  // the job's read buffer
    auto lines = [](std::size_t count, const std::string& end) {
        std::string text;
        for (std::size_t n = 1; n <= count; ++n) {
            text += DataLine(n) + end;
        }
        return text;
    };
    // The line whose CR lies on the last byte of the first buffer, its LF on the next one.
    std::string straddling = head + lines(3, "\r\n");
    straddling += std::string(kBuffer - 1 - straddling.size(), 'c') + "\r\n";
    straddling += lines(4, "\r\n") + "End TRN\r\n";
    std::string lone;  // lone CRs everywhere, one on each buffer edge sooner or later
    for (int n = 0; n < 1100000; ++n) {
        lone += "ab\r";
    }
    struct Case {
        const char* why;
        std::string text;
        std::uint32_t dataLines;
    };
    const Case cases[] = {
        {"LF alone", head + lines(12, "\n") + "End TRN\n", 12},
        {"CR LF and LF mixed",
         head + lines(5, "\r\n") + lines(3, "\n") + "\r\n\n" + lines(4, "\r\n") + "End TRN\r\n",
         14},
        {"CR CR LF and lone CRs", head + "a\r\r\n\rb\r\n\r\n" + lines(5, "\r\r\n") + "End TRN\r\n",
         8},
        {"no LF at the end", head + lines(6, "\r\n") + "End TRN", 6},
        {"CR at the very end", head + lines(6, "\n") + "End TRN\r", 6},
        {"a line of several buffers",
         head + lines(2, "\r\n") + std::string(2 * kBuffer + 77, 'x') + "\r\n" +
             std::string(kBuffer + 5, 'y') + "\n" + lines(3, "\r\n") + "End TRN\r\n",
         7},
        {"a long line of lone CRs",
         head + lines(2, "\n") + lone + "\n" + lone + "\r\n" + lines(2, "\n") + "End TRN\n", 6},
        {"CR on the buffer's edge", straddling, 8},
        // A line that fills a whole buffer up to its CR: the LF comes with the next read.
        {"CR LF split by a full buffer",
         head + lines(2, "\r\n") + std::string(kBuffer - 1, 'z') + "\r\n" + lines(2, "\r\n") +
             "End TRN\r\n",
         5},
    };
    for (const Case& c : cases) {
        for (const std::uint32_t perFile : {1u, c.dataLines / 2, c.dataLines - 1}) {
            SCOPED_TRACE(std::string(c.why) + ", " + std::to_string(perFile) + " a file");
            ScratchDir local;
            ScriptedHost h;
            const std::string ascii = local / "a.asc";
            WriteWhole(ascii, c.text);
            h.QueueSplitSize(perFile);
            ASSERT_EQ(SplitArmourFile(h, ascii, c.dataLines, "X04"), JobOutcome::Finished);
            const std::uint32_t files = (c.dataLines + perFile - 1) / perFile;
            const std::vector<std::string> want = ReferenceSplit(c.text, perFile, files, "A.T");
            for (std::uint32_t k = 1; k <= files; ++k) {
                const std::string number = (k < 10 ? "0" : "") + std::to_string(k);
                EXPECT_TRUE(ReadWhole(local / ("a.T" + number)) == want[k - 1]) << "file " << k;
            }
            EXPECT_FALSE(std::filesystem::exists(local / ("a.T" + std::to_string(files + 1))));
        }
    }
}

}  // namespace
}  // namespace tarnel
