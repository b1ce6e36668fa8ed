// Version 1.0 archives through Open and the decrypt job, as the Decrypt page and the command
// line run them: listings, extraction, split files, passwords, overwrites and every failure.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "decrypt/decrypt_job.h"
#include "decrypt/decrypt_state.h"
#include "decrypt/open_source.h"
#include "decrypt/version1_job.h"
#include "format/version1_layout.h"
#include "host/host.h"
#include "host/job_outcome.h"
#include "host/line_store.h"
#include "host/percent_meter.h"
#include "host/session.h"
#include "host/texts.h"
#include "support/expected_messages.h"
#include "support/scratch_files.h"
#include "support/scripted_host.h"
#include "support/system_readings.h"
#include "support/version1_writer.h"
#include "version1/version1_fixture.h"

namespace tarnel {
namespace {

using namespace testing_support;

// Builds small version 1.0 archives from a V1Spec, writes them to the input directory, opens them
// and decrypts them into the output directory. Open has to list an archive before Decrypt can run,
// because the job works from the entry tables in state and from the lines selected on the scripted
// host. Tests queue the answers to dialogs before the step that asks, and note the message count
// first so that only new messages are compared. One fixture serves all rounds of a test's loop, so
// the rounds clear directories, selections and leftovers themselves.
constexpr MessageKind kError = MessageKind::Error;
constexpr MessageKind kInfo = MessageKind::Information;
constexpr MessageKind kConfirm = MessageKind::Confirmation;

// The same count and seed always give the same bytes, so a test can build the expected content
// again. With one seed, a shorter string is the beginning of a longer one.
std::string Bytes(std::size_t count, std::uint32_t seed) {
    std::string bytes(count, '\0');
    std::uint32_t state = seed * 747796405u + 2891336453u;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        // Takes the top eight bits, because the low bits of such a generator repeat after very few
        // steps. The unsigned arithmetic wraps at 32 bits by definition.
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

// Compares whole lines and searches the complete log, not only what was added since the last step.
bool HasLog(const ScriptedHost& host, const std::string& entry) {
    for (const std::string& line : host.log()) {
        if (line == entry) {
            return true;
        }
    }
    return false;
}

// Where to cut an ASCII text: after the header line of an entry and that many data lines.
struct Cut {
    // An index into V1Spec::entries, counted from 0. For example {1, 0} cuts right behind the
    // second entry's header line and {1, 10} cuts after ten of its data lines.
    std::size_t entry;
    std::size_t dataLines;
};

// Gives the index, in the unsplit text, of the last line before each cut. With a header line at
// index 10, the cut {1, 10} gives 20. The results keep the order of the cuts.
std::vector<std::size_t> CutLines(const V1Ascii& text, const std::vector<Cut>& cuts) {
    std::vector<std::size_t> after;
    for (const Cut& cut : cuts) {
        after.push_back(text.headerLines[cut.entry] + cut.dataLines);
    }
    return after;
}

// The members are public because the functions in the failure tables are not members of a test;
// they receive the fixture as an argument and call these helpers on it.
class V1ArchiveTest : public V1Fixture {
  public:
    // The archive in the given form; ASCII split at cuts, later files behind mailHeaders.
    std::string Write(bool ascii, const V1Spec& spec, const std::vector<Cut>& cuts = {},
                      const std::vector<std::string>& prelude = {"Save this file as OLD.ASC", ""},
                      const std::vector<std::string>& mailHeaders = {}) {
        // A binary archive is one file, so cuts, prelude and mail headers have no effect on it.
        // Tests can therefore pass the same arguments for both forms.
        if (!ascii) {
            return WriteBinary(spec);
        }
        const V1Ascii text = BuildV1Ascii(spec, prelude);
        return WriteAscii(text.lines, CutLines(text, cuts), mailHeaders);
    }

    // After a failed Open nothing of a partly read listing may remain: no entries, no lines, no
    // enabled selection button and no busy cursor. The text passed in names the case when a check
    // inside a loop fails.
    void ExpectClearedPage(const std::string& why) {
        EXPECT_EQ(state.EntryCount, 0u) << why;
        EXPECT_FALSE(state.listed) << why;
        EXPECT_TRUE(host.decryptLines.empty()) << why;
        EXPECT_EQ(host.decryptLabels[DecryptLabelId::DecryptLabel], "No file selected") << why;
        EXPECT_FALSE(host.decryptButtons[DecryptButtonId::DecryptSelectBtn]) << why;
        EXPECT_FALSE(host.busyCursor) << why;
    }
    // Must hold however the job ended, whether with its summary, an error or a cancel; a main
    // window left disabled would lock the user out.
    void ExpectJobWoundDown(const std::string& why) {
        EXPECT_FALSE(host.gauge.visible) << why;
        EXPECT_TRUE(host.mainWindowEnabled) << why;
    }
};

// Five lines before the Begin line; the test of the position tables counts on that number.
const std::vector<std::string> kMailPrelude = {"From: old@example.org", "Subject: archive", "",
                                               "Save this file as OLD.ASC", ""};
const std::vector<std::string> kMailHeaders = {"From: old@example.org", "Subject: part", ""};

// ---- listing and extracting sound archives

struct RoundTripCase {
    const char* why;
    bool ascii;
    V1Spec spec;
    // Used for the ASCII form only; without cuts the whole text goes into one file.
    std::vector<Cut> cuts = {};
    std::string lineEnd = "\r\n";
    std::vector<std::string> captions = {};  // gauge captions the split files must show
};

TEST_F(V1ArchiveTest, ListsAndDecryptsBothFormsOfBothKinds) {
    const V1Entry a{.name = "A.TXT", .content = Bytes(100, 1)};
    const V1Entry big{.name = "B.BIN", .content = Bytes(10000, 2)};
    const V1Entry mid{.name = "M.DAT", .content = Bytes(1000, 3)};
    const V1Entry empty{.name = "EMPTY.DAT", .content = ""};
    const std::vector<RoundTripCase> cases = {
        {"binary, kind 1, a block and a bit", false, {.kind = 1, .entries = {a, big}}},
        {"binary, kind 2, an empty entry first", false, {.kind = 2, .entries = {empty, a}}},
        {"ASCII, kind 1, one file", true, {.kind = 1, .entries = {a, mid}}},
        {"ASCII, kind 2, split after a header line and inside data lines",
         true,
         {.kind = 2, .entries = {a, mid, empty}},
         {{1, 0}, {1, 10}},
         "\r\n",
         {"Decrypting from OLD.T02", "Decrypting from OLD.T03"}},
        {"ASCII, line feeds only and lower-case hexadecimal",
         true,
         {.kind = 2, .entries = {mid, a}, .lowerCaseHex = true},
         {{0, 7}},
         "\n"},
    };
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(c.why);
        std::filesystem::remove_all(dirs.in());
        std::filesystem::remove_all(dirs.out());
        std::filesystem::create_directory(dirs.in());
        std::filesystem::create_directory(dirs.out());
        lineEnd = c.lineEnd;
        const std::string path = Write(c.ascii, c.spec, c.cuts, kMailPrelude, kMailHeaders);
        const std::string name = c.ascii ? "OLD.ASC" : "OLD.TRN";

        const std::size_t before = host.messages().size();
        ASSERT_EQ(Open(path), OpenOutcome::Listed);
        EXPECT_EQ(MessagesSince(before).size(), 0u);
        ASSERT_EQ(state.EntryCount, c.spec.entries.size());
        std::vector<std::string> lines;
        for (const V1Entry& e : c.spec.entries) {
            lines.push_back(
                FormatVersion1Line(e.name, static_cast<std::uint32_t>(e.content.size()), e.stamp));
        }
        EXPECT_EQ(host.decryptLines, lines);
        EXPECT_EQ(host.decryptLabels[DecryptLabelId::DecryptLabel],
                  FileCountText(lines.size()) + " in " + name);
        EXPECT_EQ(host.decryptLabels[DecryptLabelId::DecryptLabelA],
                  c.spec.kind == 1 ? "32-bit Blowfish" : "160-bit Blowfish");
        EXPECT_EQ(host.decryptLabels[DecryptLabelId::DecryptLabelB],
                  c.ascii ? "ASCII format (v1.0)" : "Binary format (v1.0)");
        EXPECT_EQ(host.decryptLabels[DecryptLabelId::DecryptLabelC], "Private Key");
        EXPECT_TRUE(host.decryptButtons[DecryptButtonId::DecryptSelectBtn]);
        EXPECT_TRUE(host.decryptButtons[DecryptButtonId::DecryptCloseBtn]);
        EXPECT_FALSE(host.decryptButtons[DecryptButtonId::DecryptDecryptBtn]);
        EXPECT_FALSE(host.busyCursor);

        const DecryptResult result = Decrypt("old secret");
        EXPECT_EQ(result.outcome, JobOutcome::Finished) << c.why;
        EXPECT_EQ(result.filesDone, lines.size()) << c.why;
        ExpectMessages(MessagesSince(before),
                       {{kInfo, Buttons::Ok, FileCountText(lines.size()) + " decrypted"}}, c.why);
        ASSERT_FALSE(host.decryptPasswordRequests.empty());
        EXPECT_EQ(host.decryptPasswordRequests.back().caption, name);
        EXPECT_FALSE(host.decryptPasswordRequests.back().caseSensitive);
        std::vector<std::string> names;
        for (const V1Entry& e : c.spec.entries) {
            EXPECT_EQ(ReadWhole(OutPath(e.name)), e.content) << e.name;
            EXPECT_EQ(ModifiedAt(OutPath(e.name)), LocalTime(1996, 3, 15, 21, 5)) << e.name;
            names.push_back(e.name);
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(SortedNames(dirs.out()), names) << "no temporary file is left";
        EXPECT_EQ(host.gauge.meter2.value(), 100);
        for (const std::string& caption : c.captions) {
            EXPECT_TRUE(HasLog(host, "gauge.caption: " + caption)) << caption;
        }
        ExpectJobWoundDown(c.why);
    }
}

TEST_F(V1ArchiveTest, TablesPointAtEachHeaderSoOneEntryDecryptsAlone) {
    const V1Spec spec{.entries = {{.name = "A.TXT", .content = Bytes(100, 1)},
                                  {.name = "M.DAT", .content = Bytes(1000, 3)},
                                  {.name = "C.TXT", .content = Bytes(50, 4)}}};
    // Five prelude lines and the Begin line come before A; A has 3 data lines, M 21, split
    // after M's header and after its 10th data line, behind 3 mail header lines each.
    const std::string first = Write(true, spec, {{1, 0}, {1, 10}}, kMailPrelude, kMailHeaders);
    ASSERT_EQ(Open(first), OpenOutcome::Listed);
    EXPECT_EQ(state.EntrySplitFiles[0], 1u);
    EXPECT_EQ(state.EntrySplitFiles[1], 1u);
    EXPECT_EQ(state.EntrySplitFiles[2], 3u);
    // Each position is the byte offset of the entry's header line in its split file.
    for (std::size_t i = 0; i < spec.entries.size(); ++i) {
        const unsigned number = state.EntrySplitFiles[i];
        const std::string text =
            ReadWhole(number == 1 ? first : Version1SplitFileName(first, number));
        const std::uint64_t at = state.EntryPositions[i];
        ASSERT_LT(at, text.size()) << i;
        EXPECT_TRUE(at == 0 || text[at - 1] == '\n') << i;
        EXPECT_EQ(text.substr(at, spec.entries[i].name.size() + 1), spec.entries[i].name + "+")
            << i;
    }

    for (std::size_t only = 0; only < spec.entries.size(); ++only) {
        std::filesystem::remove_all(dirs.out());
        std::filesystem::create_directory(dirs.out());
        host.decryptSelected.assign(host.decryptLines.size(), false);
        host.SelectDecryptLine(only);
        EXPECT_EQ(Decrypt("OLD SECRET", false).outcome, JobOutcome::Finished);
        EXPECT_EQ(SortedNames(dirs.out()), std::vector<std::string>{spec.entries[only].name});
        EXPECT_EQ(ReadWhole(OutPath(spec.entries[only].name)), spec.entries[only].content);
    }

    const V1Binary binary = BuildV1Binary(spec);
    ASSERT_EQ(Open(WriteBinary(spec)), OpenOutcome::Listed);
    for (std::size_t i = 0; i < spec.entries.size(); ++i) {
        EXPECT_EQ(state.EntryPositions[i], binary.headerOffsets[i]);
    }
}

// The decryptor goes straight to an entry's header line: the entries behind a long one cost
// no reading of it, however many of them are chosen.
TEST_F(V1ArchiveTest, EntriesBehindALongOneAreDecryptedWithoutReadingItAgain) {
    if (!BytesRead()) {
        GTEST_SKIP() << "/proc/self/io is not available: cannot count the bytes read";
    }
    V1Spec spec{.entries = {{.name = "LONG.DAT", .content = Bytes(48 * 60000, 5)}}};
    for (int i = 0; i < 5; ++i) {
        spec.entries.push_back({.name = "S" + std::to_string(i) + ".TXT", .content = "small"});
    }
    const std::string path = Write(true, spec);
    const std::uintmax_t size = std::filesystem::file_size(path);
    ASSERT_EQ(Open(path), OpenOutcome::Listed);
    for (std::size_t i = 1; i < spec.entries.size(); ++i) {
        host.SelectDecryptLine(i);
    }
    const std::uint64_t before = *BytesRead();
    EXPECT_EQ(Decrypt("OLD SECRET", false).outcome, JobOutcome::Finished);
    const std::uint64_t read = *BytesRead() - before;
    for (std::size_t i = 1; i < spec.entries.size(); ++i) {
        EXPECT_EQ(ReadWhole(OutPath(spec.entries[i].name)), "small");
    }
    // Reading the long entry once would already be its whole size.
    EXPECT_LT(read, size / 4) << "read " << read << " bytes of a " << size << "-byte archive";
}

// A split file is read by name: a FIFO or a device in its place is refused at once instead
// of blocking the open or never ending; a cancel request ends a long read for a "Begin TRN"
// line. The later split file takes each of these places in turn.
struct SplitFileCase {
    const char* why;
    std::function<void(const std::string& path)> replace;
    std::vector<Expected> messages;
};

TEST_F(V1ArchiveTest, SplitFilesAreRegularFilesAndLongReadsStopAtCancel) {
    const V1Spec spec{.entries = {{.name = "A.TXT", .content = Bytes(100, 1)},
                                  {.name = "B.TXT", .content = Bytes(100, 2)}}};
    const SplitFileCase cases[] = {
        {"a FIFO",
         [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         {{kError, Buttons::Ok, "Error opening split file: OLD.T02"}}},
        {"a link to /dev/zero",
         [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); },
         {{kError, Buttons::Ok, "Error opening split file: OLD.T02"}}},
        {"a directory",
         [](const std::string& path) { std::filesystem::create_directory(path); },
         {{kError, Buttons::Ok, "Error opening split file: OLD.T02"}}},
        {"a regular file of 1 GiB without a Begin line, read until Cancel",
         [](const std::string& path) {
             std::ofstream(path).close();
             std::filesystem::resize_file(path, std::uintmax_t{1} << 30);
         },
         {}},
    };
    for (const SplitFileCase& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string first = Write(true, spec, {{0, 1}});
        const std::string second = Version1SplitFileName(first, 2);
        std::filesystem::remove(second);
        c.replace(second);
        // Should the FIFO be opened after all, a writer that comes and goes ends the wait.
        std::thread unblock;
        if (c.why == std::string("a FIFO")) {
            unblock = std::thread([second] {
                std::this_thread::sleep_for(std::chrono::seconds(10));
                const int fd = ::open(second.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    ::close(fd);
                }
            });
        }
        std::size_t pumpsBefore = host.pumps();
        host.OnPump([&](std::size_t) { host.session().abortFlag = true; });
        const std::size_t before = host.messages().size();
        EXPECT_EQ(Open(first), OpenOutcome::Failed);
        host.OnPump(nullptr);
        ExpectMessages(MessagesSince(before), c.messages, c.why);
        ExpectClearedPage(c.why);
        if (c.messages.empty()) {
            EXPECT_GT(host.pumps(), pumpsBefore) << "the long read pumped events";
        }
        if (unblock.joinable()) {
            // The open did not wait: the writer is not needed and its open fails harmlessly.
            unblock.detach();
        }
        std::filesystem::remove_all(second);
    }
}

TEST_F(V1ArchiveTest, A100ByteAsciiEntryTakesThreeLinesIsCutBackAndSummedOver144Bytes) {
    const V1Spec spec{.entries = {{.name = "HUNDRED.TXT", .content = Bytes(100, 9)}}};
    const V1Ascii text = BuildV1Ascii(spec);
    ASSERT_EQ(text.lines.size(), 2u + 1u + 1u + 3u + 1u);
    ASSERT_EQ(Open(WriteAscii(text.lines)), OpenOutcome::Listed);
    EXPECT_EQ(Decrypt("OLD SECRET").outcome, JobOutcome::Finished);
    EXPECT_EQ(ReadWhole(OutPath("HUNDRED.TXT")), spec.entries[0].content);

    // A sum over the 100 bytes alone does not match a sound archive's header.
    std::uint8_t sum100 = 0;
    for (char c : spec.entries[0].content) {
        sum100 = static_cast<std::uint8_t>(sum100 + static_cast<std::uint8_t>(c));
    }
    V1Spec shortSum = spec;
    shortSum.entries[0].checksum = sum100;
    std::filesystem::remove(OutPath("HUNDRED.TXT"));
    ASSERT_EQ(Open(WriteAscii(BuildV1Ascii(shortSum).lines)), OpenOutcome::Listed);
    host.QueueAnswer(Answer::Ok);
    EXPECT_EQ(Decrypt("OLD SECRET").filesDone, 0u);
    EXPECT_FALSE(std::filesystem::exists(OutPath("HUNDRED.TXT")));
}

// ---- passwords and key words

struct PasswordCase {
    const char* why;
    // The writer uses this password exactly as given, without changing its case, which is how the
    // cases show what the reader does to the typed one.
    std::string written;
    std::string typed;
    int kind;
    // 0 leaves the archive with the number that belongs to its kind: one 32-bit word for kind 1,
    // five for kind 2. Another value writes an archive that a correct reader cannot open.
    int keyWords;
    bool opens;
};

TEST_F(V1ArchiveTest, PasswordsAreUpperCasedCutTo55AndKeyTheKindsWordCount) {
    const std::string long55(55, 'K');
    const std::vector<PasswordCase> cases = {
        {"lower case opens what upper case wrote", "OLD SECRET", "old secret", 2, 0, true},
        {"kind 1 likewise", "OLD SECRET", "Old Secret", 1, 0, true},
        {"the reader folds: lower case as written never matches", "old secret", "old secret", 2, 0,
         false},
        {"only a-z fold", "\xE4OLD", "\xC4old", 2, 0, false},
        {"characters after the 55th are ignored", long55, long55 + "MORE", 2, 0, true},
        {"kind 1 uses one key word, not five", "OLD SECRET", "OLD SECRET", 1, 5, false},
        {"kind 2 uses five key words, not one", "OLD SECRET", "OLD SECRET", 2, 1, false},
        {"a wrong password", "OLD SECRET", "NEW SECRET", 2, 0, false},
    };
    for (const PasswordCase& c : cases) {
        for (bool ascii : {false, true}) {
            SCOPED_TRACE(std::string(c.why) + (ascii ? " (ASCII)" : " (binary)"));
            std::filesystem::remove_all(dirs.out());
            std::filesystem::create_directory(dirs.out());
            const V1Spec spec{.kind = c.kind,
                              .password = c.written,
                              .keyWords = c.keyWords,
                              .entries = {{.name = "A.TXT", .content = Bytes(300, 5)}}};
            ASSERT_EQ(Open(Write(ascii, spec)), OpenOutcome::Listed);
            const std::size_t before = host.messages().size();
            if (!c.opens) {
                host.QueueAnswer(Answer::Ok);
            }
            // A checksum failure answered OK goes on to the end.
            const DecryptResult result = Decrypt(c.typed);
            EXPECT_EQ(result.outcome, JobOutcome::Finished);
            EXPECT_EQ(result.filesDone, c.opens ? 1u : 0u);
            if (c.opens) {
                ExpectMessages(MessagesSince(before), {{kInfo, Buttons::Ok, "1 file decrypted"}},
                               c.why);
                EXPECT_EQ(ReadWhole(OutPath("A.TXT")), spec.entries[0].content);
            } else {
                ExpectMessages(
                    MessagesSince(before),
                    {{kError, Buttons::OkCancel, "A.TXT checksum failure: Password is incorrect."},
                     {kInfo, Buttons::Ok, "0 files decrypted"}},
                    c.why);
                EXPECT_TRUE(SortedNames(dirs.out()).empty());
            }
        }
    }
}

TEST_F(V1ArchiveTest, ChecksumFailureKeepsTheOldFileOkGoesOnCancelStops) {
    const V1Spec spec{.entries = {{.name = "A.TXT", .content = Bytes(300, 5)},
                                  {.name = "B.TXT", .content = Bytes(30, 6)}}};
    const std::string failA = "A.TXT checksum failure: Password is incorrect.";
    const std::string failB = "B.TXT checksum failure: Password is incorrect.";
    const std::string existsA =
        "A.TXT already exists.  Overwrite?\r(File will be lost if password is incorrect)";
    struct Case {
        const char* why;
        Answer atFirstFailure;
        std::vector<Expected> messages;
        JobOutcome outcome;
    };
    const std::vector<Case> cases = {
        {"OK goes on with the next entry",
         Answer::Ok,
         {{kConfirm, Buttons::YesNoCancel, existsA},
          {kError, Buttons::OkCancel, failA},
          {kError, Buttons::OkCancel, failB},
          {kInfo, Buttons::Ok, "0 files decrypted"}},
         JobOutcome::Finished},
        {"Cancel ends the job with the summary",
         Answer::Cancel,
         {{kConfirm, Buttons::YesNoCancel, existsA},
          {kError, Buttons::OkCancel, failA},
          {kInfo, Buttons::Ok, "0 files decrypted"}},
         JobOutcome::Cancelled},
    };
    ASSERT_EQ(Open(WriteBinary(spec)), OpenOutcome::Listed);
    for (const Case& c : cases) {
        WriteWhole(OutPath("A.TXT"), "the old text");
        const std::size_t before = host.messages().size();
        host.QueueAnswer(Answer::Yes);
        host.QueueAnswer(c.atFirstFailure);
        if (c.atFirstFailure == Answer::Ok) {
            host.QueueAnswer(Answer::Ok);
        }
        EXPECT_EQ(Decrypt("WRONG").outcome, c.outcome) << c.why;
        ExpectMessages(MessagesSince(before), c.messages, c.why);
        EXPECT_EQ(ReadWhole(OutPath("A.TXT")), "the old text") << c.why;
        EXPECT_EQ(SortedNames(dirs.out()), std::vector<std::string>{"A.TXT"}) << c.why;
        ExpectJobWoundDown(c.why);
    }
}

// ---- existing files

TEST_F(V1ArchiveTest, OverwriteQuestionNoSkipsAndLowersTheTotalYesReplacesCancelStops) {
    const V1Spec spec{.entries = {{.name = "BIG.BIN", .content = Bytes(10000, 7)},
                                  {.name = "SMALL.TXT", .content = Bytes(100, 8)}}};
    const std::string question =
        "BIG.BIN already exists.  Overwrite?\r(File will be lost if password is incorrect)";
    struct Case {
        const char* why;
        Answer answer;
        std::string big;  // BIG.BIN afterwards
        bool small;       // SMALL.TXT written
        std::string summary;
        JobOutcome outcome;
    };
    const std::vector<Case> cases = {
        {"No", Answer::No, "keep", true, "1 file decrypted", JobOutcome::Finished},
        {"Yes", Answer::Yes, spec.entries[0].content, true, "2 files decrypted",
         JobOutcome::Finished},
        {"Cancel", Answer::Cancel, "keep", false, "0 files decrypted", JobOutcome::Cancelled},
    };
    for (bool ascii : {false, true}) {
        ASSERT_EQ(Open(Write(ascii, spec)), OpenOutcome::Listed);
        for (const Case& c : cases) {
            const std::string why = std::string(c.why) + (ascii ? " (ASCII)" : " (binary)");
            std::filesystem::remove_all(dirs.out());
            std::filesystem::create_directory(dirs.out());
            WriteWhole(OutPath("BIG.BIN"), "keep");
            const std::size_t before = host.messages().size();
            host.QueueAnswer(c.answer);
            EXPECT_EQ(Decrypt("OLD SECRET").outcome, c.outcome) << why;
            ExpectMessages(
                MessagesSince(before),
                {{kConfirm, Buttons::YesNoCancel, question}, {kInfo, Buttons::Ok, c.summary}}, why);
            EXPECT_EQ(ReadWhole(OutPath("BIG.BIN")), c.big) << why;
            EXPECT_EQ(std::filesystem::exists(OutPath("SMALL.TXT")), c.small) << why;
            if (c.small) {
                // Without lowering the total by BIG.BIN's size this would stop near 1%.
                EXPECT_EQ(host.gauge.meter2.value(), 100) << why;
            }
        }
    }
}

TEST_F(V1ArchiveTest, ASymbolicLinkInTheWayIsNeitherReplacedNorWrittenThrough) {
    const V1Spec spec{.entries = {{.name = "A.TXT", .content = Bytes(64, 1)}}};
    WriteWhole(InPath("victim"), "untouched");
    ASSERT_EQ(::symlink(InPath("victim").c_str(), OutPath("A.TXT").c_str()), 0);
    ASSERT_EQ(Open(WriteBinary(spec)), OpenOutcome::Listed);
    const std::size_t before = host.messages().size();
    EXPECT_EQ(Decrypt("OLD SECRET").filesDone, 0u);
    ASSERT_GT(host.messages().size(), before);
    EXPECT_EQ(host.messages()[before].text, "Cannot replace A.TXT:\rit is not a regular file.");
    EXPECT_EQ(ReadWhole(InPath("victim")), "untouched");
    EXPECT_TRUE(std::filesystem::is_symlink(OutPath("A.TXT")));
}

TEST_F(V1ArchiveTest, NamesWithDirectoriesLandInsideTheTargetDirectory) {
    struct Case {
        std::string stored;
        std::string extracted;
    };
    const std::vector<Case> cases = {
        {"../EVIL.TXT", "EVIL.TXT"}, {"..\\..\\X.TXT", "X.TXT"}, {"/ETC/PASSWD", "PASSWD"}};
    for (bool ascii : {false, true}) {
        for (const Case& c : cases) {
            std::filesystem::remove_all(dirs.out());
            std::filesystem::create_directory(dirs.out());
            const V1Spec spec{.entries = {{.name = c.stored, .content = "payload"}}};
            ASSERT_EQ(Open(Write(ascii, spec)), OpenOutcome::Listed) << c.stored;
            EXPECT_EQ(host.decryptLines[0].substr(0, 12),
                      AsciiLower(c.extracted) + std::string(12 - c.extracted.size(), ' '));
            EXPECT_EQ(Decrypt("OLD SECRET").filesDone, 1u) << c.stored;
            EXPECT_EQ(SortedNames(dirs.out()), std::vector<std::string>{c.extracted}) << c.stored;
            EXPECT_EQ(SortedNames(dirs.root()), (std::vector<std::string>{"in", "out"}))
                << c.stored;
        }
    }
}

// ---- refused sources and targets, cancels

TEST_F(V1ArchiveTest, Version1TextInTheEditorAndVersion1ToTheEditorAreRefused) {
    const std::string refusal =
        "Source and target must be disk files\rwhen decrypting version 1.0 files.";
    const V1Spec spec{.entries = {{.name = "A.TXT", .content = "abc"}}};
    host.editorText.Clear();
    for (const std::string& line : BuildV1Ascii(spec).lines) {
        host.editorText.Append(line);
    }
    EXPECT_EQ(OpenSource(host, state, SourceKind::Editor), OpenOutcome::Failed);
    ExpectMessages(host.messages(), {{kError, Buttons::Ok, refusal}}, "editor source");

    ASSERT_EQ(Open(Write(true, spec)), OpenOutcome::Listed);
    SelectAll(host, state);
    const std::size_t before = host.messages().size();
    DecryptSettings settings;
    settings.target = TargetKind::Editor;
    EXPECT_EQ(StartDecrypt(host, state, settings).outcome, JobOutcome::NotStarted);
    ExpectMessages(MessagesSince(before), {{kError, Buttons::Ok, refusal}}, "editor target");
    EXPECT_TRUE(host.decryptPasswordRequests.empty());
}

// The files go to the directory the job is given, else to the last directory.
TEST_F(V1ArchiveTest, FilesGoToTheGivenDirectoryElseTheLastOne) {
    const V1Spec spec{.kind = 2, .entries = {{.name = "A.TXT", .content = "abc"}}};
    const std::string elsewhere = dirs.root() + "/elsewhere";
    std::filesystem::create_directory(elsewhere);
    for (bool ascii : {false, true}) {
        SCOPED_TRACE(ascii ? "ASCII" : "binary");
        std::filesystem::remove_all(dirs.out());
        std::filesystem::create_directory(dirs.out());
        std::filesystem::remove(elsewhere + "/A.TXT");
        ASSERT_EQ(Open(Write(ascii, spec)), OpenOutcome::Listed);
        SelectAll(host, state);
        host.QueueDecryptPassword("OLD SECRET");
        DecryptSettings settings;
        settings.directory = elsewhere;
        EXPECT_EQ(StartDecrypt(host, state, settings).outcome, JobOutcome::Finished);
        EXPECT_EQ(SortedNames(elsewhere), std::vector<std::string>{"A.TXT"});
        EXPECT_TRUE(SortedNames(dirs.out()).empty());

        EXPECT_EQ(Decrypt("OLD SECRET").filesDone, 1u);
        EXPECT_EQ(SortedNames(dirs.out()), std::vector<std::string>{"A.TXT"});
    }
}

TEST_F(V1ArchiveTest, CancelledPasswordDoesNothingCancelInTheGaugeDeletesThePartialFile) {
    const V1Spec spec{.entries = {{.name = "BIG.BIN", .content = Bytes(20000, 3)}}};
    for (bool ascii : {false, true}) {
        ASSERT_EQ(Open(Write(ascii, spec)), OpenOutcome::Listed);
        SelectAll(host, state);
        host.QueueDecryptPasswordCancel();
        std::size_t before = host.messages().size();
        const int shows = host.gauge.shows;
        EXPECT_EQ(StartDecrypt(host, state, DecryptSettings{}).outcome, JobOutcome::NotStarted);
        EXPECT_EQ(MessagesSince(before).size(), 0u);
        EXPECT_EQ(host.gauge.shows, shows);

        before = host.messages().size();
        host.PressGaugeCancelAfterPumps(2);
        EXPECT_EQ(Decrypt("OLD SECRET").outcome, JobOutcome::Cancelled);
        ExpectMessages(MessagesSince(before), {{kInfo, Buttons::Ok, "0 files decrypted"}},
                       ascii ? "ASCII" : "binary");
        EXPECT_TRUE(SortedNames(dirs.out()).empty());
        ExpectJobWoundDown("cancel");
    }
}

// A file that cannot be created or written ends the job with the summary, as Cancel does, but
// the job has failed.
TEST_F(V1ArchiveTest, ErrorsNamedOnTheWayToTheSummaryAreFailures) {
    const V1Spec spec{.entries = {{.name = "BIG.BIN", .content = Bytes(20000, 3)}}};
    const std::string overwrite =
        "BIG.BIN already exists.  Overwrite?\r(File will be lost if password is incorrect)";
    for (bool ascii : {false, true}) {
        const std::string why = ascii ? "ASCII" : "binary";
        ASSERT_EQ(Open(Write(ascii, spec)), OpenOutcome::Listed);

        // A directory under the entry's name.
        std::filesystem::create_directory(OutPath("BIG.BIN"));
        host.QueueAnswer(Answer::Yes);
        std::size_t before = host.messages().size();
        EXPECT_EQ(Decrypt("OLD SECRET").outcome, JobOutcome::Failed) << why;
        ExpectMessages(MessagesSince(before),
                       {{kConfirm, Buttons::YesNoCancel, overwrite},
                        {kError, Buttons::Ok, "Error creating BIG.BIN"},
                        {kInfo, Buttons::Ok, "0 files decrypted"}},
                       why);
        std::filesystem::remove(OutPath("BIG.BIN"));

        // Files may not grow past 1000 bytes: the first block cannot be written.
        struct rlimit old {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        struct rlimit limited = old;
        limited.rlim_cur = 1000;
        const sighandler_t oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        before = host.messages().size();
        const DecryptResult result = Decrypt("OLD SECRET");
        ::setrlimit(RLIMIT_FSIZE, &old);
        ::signal(SIGXFSZ, oldHandler);
        EXPECT_EQ(result.outcome, JobOutcome::Failed) << why;
        ExpectMessages(MessagesSince(before),
                       {{kError, Buttons::Ok, "Error writing to file,\rDisk may be full."},
                        {kInfo, Buttons::Ok, "0 files decrypted"}},
                       why);
        EXPECT_TRUE(SortedNames(dirs.out()).empty()) << why;
        ExpectJobWoundDown(why);
    }
}

// ---- damaged archives: listing

struct ListFailureCase {
    const char* why;
    std::function<std::string(V1ArchiveTest&)> make;  // writes the archive, returns its path
    std::string message;
};

// The common starting point of the damaged archives. The functions below change copies, so each
// case starts from a sound archive.
const V1Spec kTwo{.entries = {{.name = "A.TXT", .content = Bytes(100, 1)},
                              {.name = "M.DAT", .content = Bytes(1000, 2)}}};

// Keeps the first `keep` bytes. The number must not exceed the length of the archive, since resize
// would then add zero bytes instead of cutting.
std::string WriteCutBinary(V1ArchiveTest& t, std::size_t keep) {
    std::string bytes = BuildV1Binary(kTwo).bytes;
    bytes.resize(keep);
    WriteWhole(t.InPath("OLD.TRN"), bytes);
    return t.InPath("OLD.TRN");
}

// Stores a false offset for the header that follows the given entry and leaves the rest of the
// archive sound, so the listing can stumble only over that offset.
V1Spec WithNext(std::size_t entry, std::uint32_t next) {
    V1Spec spec = kTwo;
    spec.entries[entry].next = next;
    return spec;
}

V1Spec Named(std::string name) {
    return V1Spec{.entries = {{.name = std::move(name), .content = "x"}}};
}

// The offsets are taken from a sound archive, so the expected byte numbers follow the writer's
// layout. They are captured by value because the functions are called after this one has returned.
std::vector<ListFailureCase> ListFailures() {
    const V1Binary two = BuildV1Binary(kTwo);
    const std::uint32_t second = two.headerOffsets[1];
    const auto size = static_cast<std::uint32_t>(two.bytes.size());
    const std::string corrupted = "File has a corrupted local header";
    std::vector<ListFailureCase> cases = {
        {"binary: only the magic and version",
         [](V1ArchiveTest& t) { return WriteCutBinary(t, 5); },
         "Unexpected end-of-file in OLD.TRN at byte 5"},
        {"binary: the second header cut short",
         [second](V1ArchiveTest& t) { return WriteCutBinary(t, second + 10); },
         "Unexpected end-of-file in OLD.TRN at byte " + std::to_string(second + 10)},
        {"binary: the last entry's data cut short",
         [size](V1ArchiveTest& t) { return WriteCutBinary(t, size - 1); },
         "Unexpected end-of-file in OLD.TRN at byte " + std::to_string(size - 1)},
        {"binary: a next offset pointing at its own header would list it without end",
         [](V1ArchiveTest& t) { return t.WriteBinary(WithNext(0, 5)); }, corrupted},
        {"binary: the last entry pointing back at the first",
         [](V1ArchiveTest& t) { return t.WriteBinary(WithNext(1, 5)); }, corrupted},
        {"binary: a next offset inside the entry's own data",
         [](V1ArchiveTest& t) { return t.WriteBinary(WithNext(0, 5 + 26 + 8)); }, corrupted},
        {"binary: a next offset beyond the end",
         [](V1ArchiveTest& t) { return t.WriteBinary(WithNext(0, 1000000)); },
         "Unexpected end-of-file in OLD.TRN at byte 1000000"},
        {"ASCII: nothing after the Begin line",
         [](V1ArchiveTest& t) {
             std::vector<std::string> lines = BuildV1Ascii(kTwo).lines;
             // Leaves the two prelude lines and the Begin line, so the text ends where the first
             // header line should be.
             lines.resize(3);
             return t.WriteAscii(lines);
         },
         "Unexpected end-of-file in OLD.ASC at line 3"},
        {"ASCII: the text ends inside the first entry's data",
         [](V1ArchiveTest& t) {
             std::vector<std::string> lines = BuildV1Ascii(kTwo).lines;
             // Leaves the header line of A.TXT and one of its three data lines.
             lines.resize(5);
             return t.WriteAscii(lines);
         },
         "Unexpected end-of-file in OLD.ASC at line 5"},
        {"ASCII: a size that is not hexadecimal",
         [](V1ArchiveTest& t) {
             V1Ascii text = BuildV1Ascii(kTwo);
             // The name field takes the first 13 characters, so index 13 is the first digit of the
             // size, and G is just past the hexadecimal digits.
             text.lines[text.headerLines[1]][13] = 'G';
             return t.WriteAscii(text.lines);
         },
         corrupted},
        {"ASCII: a header line cut short",
         [](V1ArchiveTest& t) {
             V1Ascii text = BuildV1Ascii(kTwo);
             text.lines[text.headerLines[0]].resize(38);
             return t.WriteAscii(text.lines);
         },
         corrupted},
        {"ASCII: no + in the name field",
         [](V1ArchiveTest& t) {
             V1Ascii text = BuildV1Ascii(kTwo);
             // Fills the whole name field with letters, so nothing marks where the name ends.
             text.lines[text.headerLines[0]].replace(0, 13, std::string(13, 'X'));
             return t.WriteAscii(text.lines);
         },
         corrupted},
        {"ASCII: a missing split file",
         [](V1ArchiveTest& t) {
             const V1Ascii text = BuildV1Ascii(kTwo);
             // The text is cut inside the data of A.TXT, so the listing cannot reach the second
             // entry without the second file.
             const std::string path = t.WriteAscii(text.lines, CutLines(text, {{0, 1}}));
             std::filesystem::remove(t.InPath("OLD.T02"));
             return path;
         },
         "Error opening split file: OLD.T02"},
        {"ASCII: a split file without a Begin TRN line",
         [](V1ArchiveTest& t) {
             const V1Ascii text = BuildV1Ascii(kTwo);
             const std::string path = t.WriteAscii(text.lines, CutLines(text, {{0, 1}}));
             // The file exists and can be read, so the message differs from that of a missing
             // file: it is invalid, not impossible to open.
             WriteWhole(t.InPath("OLD.T02"), "From: somebody\r\n\r\nno archive here\r\n");
             return path;
         },
         "Invalid split file: OLD.T02"},
        {"ASCII: a split file that ends with its Begin TRN line",
         [](V1ArchiveTest& t) {
             const V1Ascii text = BuildV1Ascii(kTwo);
             const std::string path = t.WriteAscii(text.lines, CutLines(text, {{0, 1}}));
             // The Begin line is found, but the data that should go on behind it is missing. The
             // line number in the message counts from the start of this split file, not of the
             // whole archive.
             WriteWhole(t.InPath("OLD.T02"), "Subject: 2\r\nBegin TRN\r\n");
             return path;
         },
         "Unexpected end-of-file in OLD.T02 at line 2"},
    };
    // Names that leave nothing usable as a file name: empty, the two directory names, a name
    // ending in a separator, and names with control characters. The literal with \x01 is in two
    // pieces because B is a hexadecimal digit and would otherwise become part of the escape.
    const std::vector<std::string> badNames = {"",
                                               ".",
                                               "..",
                                               "DIR/",
                                               "A\x01"
                                               "B",
                                               "A\x7F",
                                               "A\x1F"};
    for (const std::string& name : badNames) {
        for (bool ascii : {false, true}) {
            // Each of the seven names is tried in both forms. The name and the form are captured
            // by value, as the loop variables are gone when the function is called.
            cases.push_back(
                {ascii ? "ASCII: an unusable name" : "binary: an unusable name",
                 [name, ascii](V1ArchiveTest& t) { return t.Write(ascii, Named(name)); },
                 corrupted});
        }
    }
    return cases;
}

TEST_F(V1ArchiveTest, DamagedArchivesStopTheListingWithOneErrorAndAClearedPage) {
    for (const ListFailureCase& c : ListFailures()) {
        std::filesystem::remove_all(dirs.in());
        std::filesystem::create_directory(dirs.in());
        const std::string path = c.make(*this);
        const std::size_t before = host.messages().size();
        EXPECT_EQ(Open(path), OpenOutcome::Failed) << c.why;
        ExpectMessages(MessagesSince(before), {{kError, Buttons::Ok, c.message}}, c.why);
        ExpectClearedPage(c.why);
    }
}

TEST_F(V1ArchiveTest, MoreThanTheTableHoldsListsTheFirst1000AfterAWarning) {
    V1Spec spec;
    for (int i = 0; i < 1001; ++i) {
        spec.entries.push_back({.name = "E" + std::to_string(i)});
    }
    for (bool ascii : {false, true}) {
        const std::string name = ascii ? "OLD.ASC" : "OLD.TRN";
        const std::size_t before = host.messages().size();
        ASSERT_EQ(Open(Write(ascii, spec)), OpenOutcome::Listed);
        ExpectMessages(MessagesSince(before),
                       {{MessageKind::Warning, Buttons::Ok,
                         name + " holds more than 1000 files.\rOnly the first 1000 can be listed "
                                "and decrypted."}},
                       name);
        EXPECT_EQ(state.EntryCount, 1000u);
        EXPECT_EQ(host.decryptLines.size(), 1000u);
        EXPECT_EQ(host.decryptLabels[DecryptLabelId::DecryptLabel], "1000 files in " + name);
    }
}

// ---- damaged archives: decrypting

struct DecryptFailureCase {
    const char* why;
    bool ascii;
    // Runs between Open and Decrypt, so the listing is made from a sound archive and only the
    // decrypt job meets the damage.
    std::function<void(V1ArchiveTest&)> damage;  // after Open
    std::string message;
    std::vector<std::string> left;  // the files in the target directory afterwards
};

TEST_F(V1ArchiveTest, ReadingErrorsEndTheJobWithoutTheSummaryAndDeleteThePartialFile) {
    const V1Spec spec{.entries = {{.name = "A.TXT", .content = Bytes(100, 1)},
                                  {.name = "M.DAT", .content = Bytes(1000, 2)}}};
    const std::vector<Cut> cuts = {{1, 5}};
    auto rewriteSecond = [](std::string text) {
        return [text](V1ArchiveTest& t) { WriteWhole(t.InPath("OLD.T02"), text); };
    };
    const std::vector<DecryptFailureCase> cases = {
        {"the next split file vanished",
         true,
         [](V1ArchiveTest& t) { std::filesystem::remove(t.InPath("OLD.T02")); },
         "Error opening split file: OLD.T02",
         {"A.TXT"}},
        {"the next split file lost its Begin TRN line",
         true,
         rewriteSecond("Subject: x\r\n"),
         "Invalid split file: OLD.T02",
         {"A.TXT"}},
        {"the next split file ends after its Begin TRN line",
         true,
         rewriteSecond("Begin TRN\r\n"),
         "Unexpected end-of-file in OLD.T02",
         {"A.TXT"}},
        {"the first split file cannot be opened again",
         true,
         [](V1ArchiveTest& t) { std::filesystem::remove(t.InPath("OLD.ASC")); },
         "Error opening split file: OLD.ASC",
         {}},
        {"the binary archive cannot be opened again",
         false,
         [](V1ArchiveTest& t) { std::filesystem::remove(t.InPath("OLD.TRN")); },
         "Error opening OLD.TRN",
         {}},
        {"the binary archive was cut inside a header",
         false,
         [](V1ArchiveTest& t) { std::filesystem::resize_file(t.InPath("OLD.TRN"), 140); },
         "Unexpected end-of-file in OLD.TRN at byte 140",
         {"A.TXT"}},
    };
    for (const DecryptFailureCase& c : cases) {
        std::filesystem::remove_all(dirs.in());
        std::filesystem::remove_all(dirs.out());
        std::filesystem::create_directory(dirs.in());
        std::filesystem::create_directory(dirs.out());
        ASSERT_EQ(Open(Write(c.ascii, spec, cuts)), OpenOutcome::Listed) << c.why;
        c.damage(*this);
        const std::size_t before = host.messages().size();
        EXPECT_EQ(Decrypt("OLD SECRET").outcome, JobOutcome::Failed) << c.why;
        ExpectMessages(MessagesSince(before), {{kError, Buttons::Ok, c.message}}, c.why);
        EXPECT_EQ(SortedNames(dirs.out()), c.left) << c.why;
        ExpectJobWoundDown(c.why);
        EXPECT_EQ(state.EntryCount, 2u) << c.why << ": the listing stays";
    }
}

TEST_F(V1ArchiveTest, TheLastEntryCutShortIsFoundWhenItIsDecrypted) {
    const V1Spec spec{.entries = {{.name = "A.TXT", .content = Bytes(100, 1)},
                                  {.name = "M.DAT", .content = Bytes(1000, 2)}}};
    std::vector<std::string> lines = BuildV1Ascii(spec).lines;
    lines.resize(lines.size() - 4);
    ASSERT_EQ(Open(WriteAscii(lines)), OpenOutcome::Listed);
    const std::size_t before = host.messages().size();
    EXPECT_EQ(Decrypt("OLD SECRET").outcome, JobOutcome::Failed);
    ExpectMessages(MessagesSince(before),
                   {{kError, Buttons::Ok, "Unexpected end-of-file in OLD.ASC"}}, "cut");
    EXPECT_EQ(SortedNames(dirs.out()), std::vector<std::string>{"A.TXT"});
}

}  // namespace
}  // namespace tarnel
