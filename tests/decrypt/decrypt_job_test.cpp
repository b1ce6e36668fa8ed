// The decrypt job: targets, questions, messages, damage, cancel, and what lands where.
#include "decrypt/decrypt_job.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "decrypt/open_source.h"
#include "decrypt_fixture.h"
#include "format/armour_codec.h"
#include "format/armour_reader.h"
#include "format/binary_layout.h"
#include "host/line_store.h"
#include "host/percent_meter.h"
#include "platform/dos_time.h"
#include "platform/file.h"
#include "support/archive_builder.h"
#include "support/expected_messages.h"
#include "support/scratch_files.h"
#include "support/scripted_host.h"
#include "support/test_data.h"

namespace tarnel {
namespace {

using namespace testing_support;

constexpr MessageKind kError = MessageKind::Error;
constexpr MessageKind kInfo = MessageKind::Information;
constexpr MessageKind kWarning = MessageKind::Warning;
constexpr Buttons kOk = Buttons::Ok;
// A single repeated letter, so the entry compresses well. It must stay above kJobCases: both are
// filled in at program start in the order they are defined, and the table copies this string into
// its expected files.
const std::string kReadme(10000, 'r');

// Leaves the password at ArchiveSpec's default. Tests that open without the Open helper therefore
// queue spec.password, or a literal that has to equal that default.
ArchiveSpec Archive(std::vector<EntrySpec> entries, bool encryptedHeaders = false,
                    CipherKind cipher = CipherKind::Pc1) {
    ArchiveSpec spec;
    spec.cipher = cipher;
    spec.headersEncrypted = encryptedHeaders;
    spec.entries = std::move(entries);
    return spec;
}

ArchiveSpec ReadmeAndBee(bool encryptedHeaders = false) {
    return Archive({{.name = "README.TXT", .content = kReadme, .compress = true},
                    {.name = "B.BIN", .content = "bee"}},
                   encryptedHeaders);
}

// The closing count box of a disk job. Only 1 takes the singular: Done(1) is "1 file decrypted.",
// while Done(0) is "0 files decrypted."
Expected Done(std::uint32_t files) {
    return {kInfo, kOk, std::to_string(files) + (files == 1 ? " file" : " files") + " decrypted."};
}

// The two spaces before "Overwrite?" are part of the expected text.
Expected Overwrite(const std::string& name) {
    return {MessageKind::Confirmation, Buttons::YesNoCancelAll,
            name + " already exists.  Overwrite?"};
}

// Adds short steps to the fixture's scripted host, listing state and two scratch directories: `in`
// holds the archive and `out` receives the files. The steps are public because the lambdas in
// kJobCases call them from outside the class.
class DecryptJobTest : public DecryptFixture {
  public:
    // Opens the archive and queues the password that Decrypt will ask for when Open did not.
    void Open(const ArchiveSpec& spec) {
        // An ASSERT failure returns from this helper only, so the caller carries on unless it asks
        // HasFatalFailure itself.
        ASSERT_EQ(OpenBinary(spec), OpenOutcome::Listed);
        if (!spec.headersEncrypted) {
            host.QueueDecryptPassword(spec.password);
        }
    }
    // Lines count from 0 in listing order. Selecting adds to what is already selected, so a second
    // job in one test must first deselect the lines it does not want.
    void Select(std::initializer_list<std::size_t> lines) {
        for (std::size_t line : lines) {
            host.SelectDecryptLine(line);
        }
    }
    // Puts a file where the job will want to write, which is what provokes the overwrite question.
    void Old(const std::string& name, const std::string& content = "old") {
        WriteWhole(out / name, content);
    }
    DecryptResult Decrypt(TargetKind target = TargetKind::DiskFiles) {
        // No directory is set here, so the files are expected in `out`.
        DecryptSettings settings;
        settings.target = target;
        return StartDecrypt(host, state, settings);
    }
    // The job wound down on every path.
    void ExpectWoundDown() {
        EXPECT_FALSE(host.gauge.visible);
        // Not an equality: a job that ends before its gauge is shown may still close it, but every
        // show needs its close.
        EXPECT_GE(host.gauge.closes, host.gauge.shows);
        EXPECT_TRUE(host.mainWindowEnabled);
        EXPECT_FALSE(host.session().JobRunning());
    }
};

// ---- every message of the job, each provoked, with what is left on disk

struct JobCase {
    const char* name;
    std::function<void(DecryptJobTest&)> arrange;
    TargetKind target;
    JobOutcome outcome;
    std::vector<Expected> messages;  // "<in>" stands for the source directory
    // Everything in the target directory afterwards: name and content.
    std::map<std::string, std::string> files;
    bool pageCleared = false;
};

const JobCase kJobCases[] = {
    {"AllEntriesToDisk",
     [](DecryptJobTest& t) {
         t.Open(ReadmeAndBee());
         t.Select({0, 1});
     },
     TargetKind::DiskFiles,
     JobOutcome::Finished,
     {Done(2)},
     {{"README.TXT", kReadme}, {"B.BIN", "bee"}}},
    {"OnlyTheSelectedEntry",
     [](DecryptJobTest& t) {
         t.Open(ReadmeAndBee(true));
         t.Select({1});
     },
     TargetKind::DiskFiles,
     JobOutcome::Finished,
     {Done(1)},
     {{"B.BIN", "bee"}}},
    {"NothingSelectedToDisk",
     [](DecryptJobTest& t) { t.Open(ReadmeAndBee()); },
     TargetKind::DiskFiles,
     JobOutcome::Finished,
     {Done(0)},
     {}},
    {"NothingSelectedToTheEditorShowsNothing",
     [](DecryptJobTest& t) { t.Open(ReadmeAndBee(true)); },
     TargetKind::Editor,
     JobOutcome::Finished,
     {},
     {}},
    {"TwoEntriesForTheClipboardBeforeAnyPassword",
     [](DecryptJobTest& t) {
         // OpenBinary is called directly so that no password is queued: the refusal has to come
         // without a password dialog.
         ASSERT_EQ(t.OpenBinary(ReadmeAndBee()), OpenOutcome::Listed);
         t.Select({0, 1});
     },
     TargetKind::Clipboard,
     JobOutcome::NotStarted,
     {{kError, kOk, "Only 1 file at a time can be decrypted\rinto the editor or clipboard."}},
     {}},
    {"AWrongPassword",
     [](DecryptJobTest& t) {
         // The Open helper would queue the right password ahead of the wrong one, so this row
         // opens the archive itself.
         ASSERT_EQ(t.OpenBinary(ReadmeAndBee()), OpenOutcome::Listed);
         t.host.QueueDecryptPassword("wrong horse");
         t.Select({0});
     },
     TargetKind::DiskFiles,
     JobOutcome::NotStarted,
     {{kError, kOk, "Password is incorrect"}},
     {}},
    {"ThePasswordDialogCancelled",
     [](DecryptJobTest& t) {
         ASSERT_EQ(t.OpenBinary(ReadmeAndBee()), OpenOutcome::Listed);
         // Cancelling the dialog is the user's own choice, so the job ends without any message
         // box.
         t.host.QueueDecryptPasswordCancel();
         t.Select({0});
     },
     TargetKind::DiskFiles,
     JobOutcome::NotStarted,
     {},
     {}},
    {"OverwriteYes",
     [](DecryptJobTest& t) {
         t.Open(ReadmeAndBee());
         t.Old("README.TXT");
         t.host.QueueAnswer(Answer::Yes);
         t.Select({0, 1});
     },
     TargetKind::DiskFiles,
     JobOutcome::Finished,
     {Overwrite("README.TXT"), Done(2)},
     {{"README.TXT", kReadme}, {"B.BIN", "bee"}}},
    {"OverwriteNoSkipsThatEntryOnly",
     [](DecryptJobTest& t) {
         t.Open(ReadmeAndBee());
         t.Old("README.TXT");
         // Declining leaves the old README.TXT and takes it out of the count, but the job goes on:
         // B.BIN is written and the box says 1 file.
         t.host.QueueAnswer(Answer::No);
         t.Select({0, 1});
     },
     TargetKind::DiskFiles,
     JobOutcome::Finished,
     {Overwrite("README.TXT"), Done(1)},
     {{"README.TXT", "old"}, {"B.BIN", "bee"}}},
    {"OverwriteCancelStops",
     [](DecryptJobTest& t) {
         t.Open(ReadmeAndBee());
         t.Old("README.TXT");
         // B.BIN is old as well, to show that Cancel ends the job at the first question. It is
         // neither asked about nor replaced, and the count box still appears with 0 files.
         t.Old("B.BIN");
         t.host.QueueAnswer(Answer::Cancel);
         t.Select({0, 1});
     },
     TargetKind::DiskFiles,
     JobOutcome::Cancelled,
     {Overwrite("README.TXT"), Done(0)},
     {{"README.TXT", "old"}, {"B.BIN", "old"}}},
    {"OverwriteAllAsksOnce",
     [](DecryptJobTest& t) {
         t.Open(ReadmeAndBee());
         t.Old("README.TXT");
         t.Old("B.BIN");
         // One answer covers both old files: the expected list has a question for README.TXT and
         // none for B.BIN, though both are replaced.
         t.host.QueueAnswer(Answer::All);
         t.Select({0, 1});
     },
     TargetKind::DiskFiles,
     JobOutcome::Finished,
     {Overwrite("README.TXT"), Done(2)},
     {{"README.TXT", kReadme}, {"B.BIN", "bee"}}},
    {"ErrorCreatingOverAReadOnlyFile",
     [](DecryptJobTest& t) {
         t.Open(ReadmeAndBee());
         t.Old("README.TXT");
         // The mode is on the file while its directory stays writable, so a plain rename over it
         // would not be stopped. The job has to refuse for the file's own sake even after a Yes,
         // and it ends there: B.BIN is not written and the listing is cleared.
         ASSERT_EQ(::chmod((t.out / "README.TXT").c_str(), 0444), 0);
         t.host.QueueAnswer(Answer::Yes);
         t.Select({0, 1});
     },
     TargetKind::DiskFiles,
     JobOutcome::Failed,
     {Overwrite("README.TXT"), {kError, kOk, "Error creating README.TXT"}, Done(0)},
     {{"README.TXT", "old"}},
     true},
    {"UnknownMethodNeverReplacesTheOldFile",
     [](DecryptJobTest& t) {
         t.Open(Archive({{.name = "X.BIN", .content = "data", .method = 7},
                         {.name = "B.BIN", .content = "bee"}}));
         // The user agrees to the overwrite, yet the old content must survive, because there is
         // nothing to put in its place. The job then goes on to B.BIN.
         t.Old("X.BIN");
         t.host.QueueAnswer(Answer::Yes);
         t.Select({0, 1});
     },
     TargetKind::DiskFiles,
     JobOutcome::Finished,
     // Not decrypted: not counted, and no CRC-32 to speak of.
     {Overwrite("X.BIN"), {kError, kOk, "Unknown compression method for X.BIN"}, Done(1)},
     {{"X.BIN", "old"}, {"B.BIN", "bee"}}},
    {"UnknownMethodWithoutAnOldFileLeavesNoFile",
     [](DecryptJobTest& t) {
         t.Open(Archive({{.name = "X.BIN", .content = "data", .method = 2}}));
         t.Select({0});
     },
     TargetKind::DiskFiles,
     JobOutcome::Finished,
     {{kError, kOk, "Unknown compression method for X.BIN"}, Done(0)},
     {}},
    {"UnknownMethodLeavesTheEditorAsItWas",
     [](DecryptJobTest& t) {
         t.Open(Archive({{.name = "X.TXT", .content = "data", .method = 9}}));
         // Text that must still be there afterwards. The job counts as Finished although nothing
         // reached the editor, so the test cannot judge this case by the outcome alone.
         t.host.editorText.Append("kept");
         t.host.QueueConfirmEditorChanges(true);
         t.Select({0});
     },
     TargetKind::Editor,
     JobOutcome::Finished,
     {{kError, kOk, "Unknown compression method for X.TXT"}},
     {}},
    {"ACrcFailureKeepsTheFileAndGoesOn",
     [](DecryptJobTest& t) {
         // The header is given a CRC-32 that does not match "alpha". With no old file in the way
         // the output keeps its own name, and it still counts: the warning is followed by 2 files.
         t.Open(Archive({{.name = "A.TXT", .content = "alpha", .crc = 0x12345678},
                         {.name = "B.BIN", .content = "bee"}}));
         t.Select({0, 1});
     },
     TargetKind::DiskFiles,
     JobOutcome::Finished,
     {{kWarning, kOk, "CRC-32 failure for A.TXT"}, Done(2)},
     {{"A.TXT", "alpha"}, {"B.BIN", "bee"}}},
    {"AnEmptyEntryNeedsNoData",
     [](DecryptJobTest& t) {
         // Compression is requested for zero bytes of content; the result must still be an empty
         // file that counts as one.
         t.Open(Archive({{.name = "EMPTY", .content = "", .compress = true}}));
         t.Select({0});
     },
     TargetKind::DiskFiles,
     JobOutcome::Finished,
     {Done(1)},
     {{"EMPTY", ""}}},
    {"AHeaderCorruptedSinceOpen",
     [](DecryptJobTest& t) {
         t.Open(ReadmeAndBee());
         std::string bytes = ReadWhole(t.in / "ARCHIVE.TRN");
         // The archive was sound when it was listed, and this changes one byte inside the second
         // entry's header without moving anything. README.TXT comes out first, then the job stops
         // at B.BIN with 1 file done and clears the listing.
         bytes[t.state.EntryPositions[1] + 2] = 'X';
         WriteWhole(t.in / "ARCHIVE.TRN", bytes);
         t.Select({0, 1});
     },
     TargetKind::DiskFiles,
     JobOutcome::Failed,
     {{kError, kOk, "File has a corrupted local header"}, Done(1)},
     {{"README.TXT", kReadme}},
     true},
    {"AnArchiveCutShortInsideItsData",
     [](DecryptJobTest& t) {
         t.Open(Archive({{.name = "A.TXT", .content = "alpha"},
                         {.name = "BIG.BIN", .content = Noise(30000, 1)}}));
         std::string bytes = ReadWhole(t.in / "ARCHIVE.TRN");
         // The 30000 bytes make three whole blocks of 8192, which is 24576, and a last one of
         // 5424. Losing 100 bytes from the end of the file damages only that last block, which is
         // dropped as a whole.
         bytes.resize(bytes.size() - 100);
         WriteWhole(t.in / "ARCHIVE.TRN", bytes);
         t.Select({0, 1});
     },
     TargetKind::DiskFiles,
     JobOutcome::Failed,
     {{kError, kOk, "Unexpected end of file reached."},
      {kWarning, kOk, "BIG.BIN is incomplete."},
      Done(1)},
     // The three whole data blocks before the cut are kept, and said to be incomplete.
     {{"A.TXT", "alpha"}, {"BIG.BIN", Noise(30000, 1).substr(0, 3 * 8192)}}},
    // A damaged entry never replaces a good file: the old one stays, the damaged output is
    // kept beside it under the name the warning gives.
    {"AnArchiveCutShortKeepsTheOldFile",
     [](DecryptJobTest& t) {
         t.Open(Archive({{.name = "BIG.BIN", .content = Noise(30000, 1)}}));
         std::string bytes = ReadWhole(t.in / "ARCHIVE.TRN");
         bytes.resize(bytes.size() - 100);
         WriteWhole(t.in / "ARCHIVE.TRN", bytes);
         // The same cut as in the row above, but now the name is taken, so the 24576 good bytes go
         // to BIG.BIN.damaged and the count is 0.
         t.Old("BIG.BIN", "good old");
         t.host.QueueAnswer(Answer::Yes);
         t.Select({0});
     },
     TargetKind::DiskFiles,
     JobOutcome::Failed,
     {Overwrite("BIG.BIN"),
      {kError, kOk, "Unexpected end of file reached."},
      {kWarning, kOk,
       "BIG.BIN is incomplete.\rThe old file is kept; the damaged output is in "
       "BIG.BIN.damaged."},
      Done(0)},
     {{"BIG.BIN", "good old"}, {"BIG.BIN.damaged", Noise(30000, 1).substr(0, 3 * 8192)}}},
    // An entry never yields more than its `PlainSize`, stored or compressed; what it held is
    // damaged and kept like any damaged entry.
    {"DataPastThePlainSizeIsNotWritten",
     [](DecryptJobTest& t) {
         // BIG.BIN has no old file, so its first 100 bytes land under its own name. ZIP.TXT has
         // one, so its 1000 bytes go to ZIP.TXT.damaged. Each draws two warnings, one for the
         // surplus and one for the CRC-32, and all three entries are counted.
         t.Open(Archive({{.name = "BIG.BIN", .content = Noise(20000, 3), .plainSize = 100},
                         {.name = "ZIP.TXT",
                          .content = std::string(50000, 'z'),
                          .compress = true,
                          .plainSize = 1000},
                         {.name = "B.BIN", .content = "bee"}}));
         t.Old("ZIP.TXT", "good old");
         // A single answer is enough because only ZIP.TXT exists. Its question comes after the
         // warnings for BIG.BIN: questions are asked as each entry is reached, not all at the
         // start.
         t.host.QueueAnswer(Answer::Yes);
         t.Select({0, 1, 2});
     },
     TargetKind::DiskFiles,
     JobOutcome::Finished,
     {{kWarning, kOk, "BIG.BIN holds more data than its size; the rest is not written."},
      {kWarning, kOk, "CRC-32 failure for BIG.BIN"},
      Overwrite("ZIP.TXT"),
      {kWarning, kOk,
       "ZIP.TXT holds more data than its size; the rest is not written.\rThe old file is kept; "
       "the damaged output is in ZIP.TXT.damaged."},
      {kWarning, kOk,
       "CRC-32 failure for ZIP.TXT\rThe old file is kept; the damaged output is in "
       "ZIP.TXT.damaged."},
      Done(3)},
     {{"BIG.BIN", Noise(20000, 3).substr(0, 100)},
      {"ZIP.TXT", "good old"},
      {"ZIP.TXT.damaged", std::string(1000, 'z')},
      {"B.BIN", "bee"}}},
    {"TheEditorTakesNoGiantEntry",
     [](DecryptJobTest& t) {
         // The size in the header decides, not the data: the content is 5 bytes, but 17 << 20 is
         // 17825792, above the limit of 16 << 20, which is 16777216.
         t.Open(Archive({{.name = "HUGE.TXT", .content = "small", .plainSize = 17u << 20}}));
         t.host.QueueConfirmEditorChanges(true);
         t.Select({0});
     },
     TargetKind::Editor,
     JobOutcome::Failed,
     {{kError, kOk, "HUGE.TXT is too large for the editor (17825792 bytes; at most 16777216)."}},
     {}},
    {"TheClipboardTakesNoGiantEntry",
     [](DecryptJobTest& t) {
         // The same claimed size as for the editor. Only the clipboard's own wording differs, and
         // no question about unsaved text is involved.
         t.Open(Archive({{.name = "HUGE.TXT", .content = "small", .plainSize = 17u << 20}}));
         t.Select({0});
     },
     TargetKind::Clipboard,
     JobOutcome::Failed,
     {{kError, kOk, "HUGE.TXT is too large for the clipboard (17825792 bytes; at most 16777216)."}},
     {}},
    {"ACrcFailureKeepsTheOldFile",
     [](DecryptJobTest& t) {
         t.Open(Archive({{.name = "A.TXT", .content = "alpha", .crc = 0x12345678},
                         {.name = "B.BIN", .content = "bee"}}));
         t.Old("A.TXT", "good old");
         // The first choice of name for the damaged output is taken too. That earlier file must
         // survive, so the new one becomes A.TXT.damaged2.
         t.Old("A.TXT.damaged", "an earlier one");
         t.host.QueueAnswer(Answer::All);
         t.Select({0, 1});
     },
     TargetKind::DiskFiles,
     JobOutcome::Finished,
     {Overwrite("A.TXT"),
      {kWarning, kOk,
       "CRC-32 failure for A.TXT\rThe old file is kept; the damaged output is in "
       "A.TXT.damaged2."},
      Done(2)},
     {{"A.TXT", "good old"},
      {"A.TXT.damaged", "an earlier one"},
      {"A.TXT.damaged2", "alpha"},
      {"B.BIN", "bee"}}},
    {"TheSourceVanishedSinceOpen",
     [](DecryptJobTest& t) {
         t.Open(ReadmeAndBee());
         // The job opens the archive again instead of holding it open since the listing, so
         // removing it in between is noticed. No count box follows this error.
         ASSERT_EQ(::unlink((t.in / "ARCHIVE.TRN").c_str()), 0);
         t.Select({0});
     },
     TargetKind::DiskFiles,
     JobOutcome::Failed,
     {{kError, kOk, "Error opening ARCHIVE.TRN"}},
     {}},
    {"AReadErrorEndsTheJobWithOneErrorBox",
     [](DecryptJobTest& t) {
         t.Open(ReadmeAndBee());
         ASSERT_EQ(::unlink((t.in / "ARCHIVE.TRN").c_str()), 0);
         // A directory opens for reading, but every read of it fails.
         ASSERT_EQ(::mkdir((t.in / "ARCHIVE.TRN").c_str(), 0700), 0);
         // Only one box is expected, with the system's reason in it and no count after it.
         t.Select({0});
     },
     TargetKind::DiskFiles,
     JobOutcome::Failed,
     {{kError, kOk, "Error reading <in>/ARCHIVE.TRN (Is a directory)"}},
     {}},
    {"ASplitFileMissingSinceOpen",
     [](DecryptJobTest& t) {
         // A.TXT is small enough to lie wholly in the first part, while the 3000 bytes of noise
         // run on into later ones.
         const ArchiveSpec spec = Archive({{.name = "A.TXT", .content = "alpha"},
                                           {.name = "BIG.BIN", .content = Noise(3000, 2)}});
         const auto files = SplitArchive(BuildAsciiArchive(spec), "P", 5);
         for (std::size_t f = 0; f < files.size(); ++f) {
             // Gives P.T01, P.T02 and so on. The fixed zero yields two-digit numbers only up to
             // part 9, so the archive has to stay small.
             t.WriteArchive("P.T0" + std::to_string(f + 1), JoinLines(files[f]));
         }
         ASSERT_EQ(t.OpenFile(t.in / "P.T01"), OpenOutcome::Listed);
         t.host.QueueDecryptPassword(spec.password);
         // Removed only after the listing has succeeded. A.TXT is complete by the time the gap is
         // met, and of BIG.BIN nothing may remain, not even the part that was in P.T01.
         ASSERT_EQ(::unlink((t.in / "P.T02").c_str()), 0);
         t.Select({0, 1});
     },
     TargetKind::DiskFiles,
     JobOutcome::Failed,
     {{kError, kOk, "Error opening split file:\r<in>/P.T02"}, Done(1)},
     {{"A.TXT", "alpha"}}},
    {"IntoTheEditor",
     [](DecryptJobTest& t) {
         t.Open(Archive({{.name = "LETTER.TXT", .content = "Dear Sir,\r\nyes.\r\n"}}));
         t.host.QueueConfirmEditorChanges(true);
         t.Select({0});
     },
     TargetKind::Editor,
     JobOutcome::Finished,
     {{kInfo, kOk, "LETTER.TXT decrypted into editor."}},
     {}},
    {"TheEditorKeepsItsUnsavedText",
     [](DecryptJobTest& t) {
         t.Open(ReadmeAndBee(true));
         // The user refuses to lose the editor's text, so the job does not start and shows no box.
         t.host.QueueConfirmEditorChanges(false);
         t.Select({1});
     },
     TargetKind::Editor,
     JobOutcome::NotStarted,
     {},
     {}},
    {"OntoTheClipboard",
     [](DecryptJobTest& t) {
         t.Open(ReadmeAndBee());
         t.Select({1});
     },
     TargetKind::Clipboard,
     JobOutcome::Finished,
     {{kInfo, kOk, "B.BIN decrypted onto clipboard."}},
     {}},
    {"TheClipboardRefusesTheText",
     [](DecryptJobTest& t) {
         t.Open(ReadmeAndBee());
         // Makes the scripted clipboard reject the text, so the failure comes at the very last
         // step, after decrypting.
         t.host.clipboardRefuses = true;
         t.Select({0});
     },
     TargetKind::Clipboard,
     JobOutcome::Failed,
     {{kError, kOk, "Error placing text onto clipboard.\rFile may be too large."}},
     {}},
};

// Joins the helpers with the table parameter, so that a row's `arrange` can be handed the running
// test itself.
class DecryptMessageTest : public DecryptJobTest, public ::testing::WithParamInterface<JobCase> {};

TEST_P(DecryptMessageTest, ShowsItsMessagesAndLeavesItsFiles) {
    const JobCase& c = GetParam();
    c.arrange(*this);
    if (HasFatalFailure()) {
        return;
    }
    const std::size_t before = host.messages().size();
    const LineStore editorBefore = host.editorText;
    const DecryptResult result = Decrypt(c.target);
    EXPECT_EQ(result.outcome, c.outcome);
    std::vector<Expected> want = c.messages;
    for (Expected& e : want) {
        if (const auto at = e.text.find("<in>"); at != std::string::npos) {
            e.text.replace(at, 4, in.path());
        }
    }
    ExpectMessages(MessagesSince(before), want, c.name);

    std::vector<std::string> names;
    for (const auto& [name, content] : c.files) {
        names.push_back(name);
        EXPECT_EQ(ReadWhole(out / name), content) << name;
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(SortedNames(out.path()), names) << "nothing else, no temporary file";
    EXPECT_EQ(state.listed, !c.pageCleared);
    const bool placedIntoEditor =
        std::any_of(c.messages.begin(), c.messages.end(),
                    [](const Expected& e) { return e.text.ends_with(" decrypted into editor."); });
    if (c.target != TargetKind::Editor || c.outcome != JobOutcome::Finished || !placedIntoEditor) {
        EXPECT_TRUE(host.editorText == editorBefore) << "the editor is untouched";
    }
    EXPECT_TRUE(host.session().Editor2.IsEmpty()) << "no decrypted text left behind";
    ExpectWoundDown();
}

INSTANTIATE_TEST_SUITE_P(Job, DecryptMessageTest, ::testing::ValuesIn(kJobCases),
                         [](const ::testing::TestParamInfo<JobCase>& param) {
                             // The row's name becomes part of the test's name, so it must be
                             // unique and made of letters, digits or underscores only.
                             return std::string(param.param.name);
                         });

// ---- text targets

TEST_F(DecryptJobTest, TextIsSplitIntoLinesAtLineFeedsAndNeverCut) {
    const std::string longLine(300, 'L');
    const std::string text = "first\r\nsecond\nthird\rstill third\r\n\r\n" + longLine + "\nlast";
    Open(Archive({{.name = "LETTER.TXT", .content = text, .compress = true}}, true));
    Select({0});
    host.QueueConfirmEditorChanges(true);
    ASSERT_EQ(Decrypt(TargetKind::Editor).outcome, JobOutcome::Finished);
    const std::vector<std::string> lines(host.editorText.begin(), host.editorText.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "second", "third\rstill third", "",
                                               longLine, "last"}));
    EXPECT_EQ(host.editorFileName, "letter.txt");
    EXPECT_TRUE(host.editorModified);

    ASSERT_EQ(Decrypt(TargetKind::Clipboard).outcome, JobOutcome::Finished);
    EXPECT_EQ(host.clipboardText, "first\nsecond\nthird\rstill third\n\n" + longLine + "\nlast");
    EXPECT_EQ(host.clipboardKind, ClipboardText::Decrypted);
    EXPECT_TRUE(host.session().Editor2.IsEmpty());
}

TEST_F(DecryptJobTest, TheEditorAsIsOwnSourceIsNotAskedAbout) {
    const std::vector<std::string> armour =
        BuildAsciiArchive(Archive({{.name = "MESSAGE.TXT", .content = "hello\r\n"}}));
    ASSERT_EQ(OpenText(SourceKind::Editor, armour), OpenOutcome::Listed);
    host.QueueDecryptPassword("correct horse");
    Select({0});
    ASSERT_EQ(Decrypt(TargetKind::Editor).outcome, JobOutcome::Finished);
    EXPECT_EQ(std::vector<std::string>(host.editorText.begin(), host.editorText.end()),
              (std::vector<std::string>{"hello"}));
    EXPECT_EQ(std::count(host.log().begin(), host.log().end(), "editor.confirm"), 0);
}

// ---- cancel

struct CancelCase {
    const char* why;
    std::size_t pump;   // the event pump during which Cancel is pressed
    std::string first;  // what FIRST.BIN holds afterwards
    std::string second;
    std::uint32_t filesDone;
};

TEST_F(DecryptJobTest, CancelLeavesEveryOldFileOrACompleteNewOne) {
    const std::string first = Noise(20000, 3);  // three blocks: pumps 1 to 3
    const std::string second = Noise(100, 4);
    // After FIRST.BIN, waitPumping(500) pumps 51 times: pumps 4 to 54.
    const CancelCase cases[] = {
        {"at the first block", 1, "old", "old", 0},
        {"in the middle of an entry", 2, "old", "old", 0},
        {"at the last block of an entry", 3, "old", "old", 0},
        {"between two entries", 20, first, "old", 1},
    };
    for (const CancelCase& c : cases) {
        SCOPED_TRACE(c.why);
        Open(Archive(
            {{.name = "FIRST.BIN", .content = first}, {.name = "SECOND.BIN", .content = second}}));
        Old("FIRST.BIN");
        Old("SECOND.BIN");
        host.QueueAnswer(Answer::All);
        Select({0, 1});
        host.PressGaugeCancelAfterPumps(c.pump);
        const std::size_t before = host.messages().size();
        const DecryptResult result = Decrypt();
        EXPECT_EQ(result.outcome, JobOutcome::Cancelled);
        EXPECT_EQ(result.filesDone, c.filesDone);
        EXPECT_EQ(ReadWhole(out / "FIRST.BIN"), c.first);
        EXPECT_EQ(ReadWhole(out / "SECOND.BIN"), c.second);
        EXPECT_EQ(SortedNames(out.path()), (std::vector<std::string>{"FIRST.BIN", "SECOND.BIN"}));
        ExpectMessages(MessagesSince(before), {Overwrite("FIRST.BIN"), Done(c.filesDone)}, c.why);
        ExpectWoundDown();
        EXPECT_TRUE(state.listed) << "the listing survives a cancel";
    }
}

// The reader pumps events itself while it looks for the next split file's "Begin TRN" line
// behind a long mail header: a Cancel there is a Cancel, not a failure.
TEST_F(DecryptJobTest, CancelWhileTheReaderCrossesASplitSeamIsACancel) {
    const ArchiveSpec spec = Archive({{.name = "BIG.BIN", .content = Noise(3000, 5)}});
    auto files = SplitArchive(BuildAsciiArchive(spec), "P", 5);
    ASSERT_GT(files.size(), 2u);
    for (std::size_t f = 0; f < files.size(); ++f) {
        if (f > 0) {
            // More lines than the reader reads between two pumps of its own.
            files[f].insert(files[f].begin() + 2, 5000, "Received: from somewhere");
        }
        WriteArchive("P.T0" + std::to_string(f + 1), JoinLines(files[f]));
    }
    ASSERT_EQ(OpenFile(in / "P.T01"), OpenOutcome::Listed);
    host.QueueDecryptPassword(spec.password);
    Select({0});
    host.PressGaugeCancelAfterPumps(1);  // the job's first pump is the reader's
    const std::size_t before = host.messages().size();
    const DecryptResult result = Decrypt();
    EXPECT_EQ(result.outcome, JobOutcome::Cancelled);
    EXPECT_EQ(result.filesDone, 0u);
    EXPECT_EQ(std::count(host.log().begin(), host.log().end(), "gauge.cancel"), 1);
    ExpectMessages(MessagesSince(before), {Done(0)}, "cancelled at a seam");
    EXPECT_TRUE(SortedNames(out.path()).empty());
    ExpectWoundDown();
}

// ---- where files land and how they look

TEST_F(DecryptJobTest, NamesWithDirectoriesLandInsideTheTargetDirectory) {
    const std::string deep = out / "a/b";
    std::filesystem::create_directories(deep);
    DecryptSettings settings;
    settings.directory = deep;
    Open(Archive({{.name = "../../UP.TXT", .content = "up"},
                  {.name = "/etc/ROOTED.TXT", .content = "rooted"},
                  {.name = "..\\..\\BACK.TXT", .content = "back"},
                  {.name = "sub/dir/DEEP.TXT", .content = "deep"},
                  {.name = "C:\\DOS\\DRIVE.TXT", .content = "drive"}}));
    EXPECT_TRUE(host.decryptLines[0].starts_with("up.txt "));
    SelectAll(host, state);
    ASSERT_EQ(StartDecrypt(host, state, settings).filesDone, 5u);
    EXPECT_EQ(SortedNames(deep), (std::vector<std::string>{"BACK.TXT", "DEEP.TXT", "DRIVE.TXT",
                                                           "ROOTED.TXT", "UP.TXT"}));
    EXPECT_EQ(ReadWhole(deep + "/UP.TXT"), "up");
    EXPECT_EQ(SortedNames(out / "a"), (std::vector<std::string>{"b"}));
    EXPECT_EQ(SortedNames(out.path()), (std::vector<std::string>{"a"}));
    EXPECT_EQ(SortedNames(in.path()), (std::vector<std::string>{"ARCHIVE.TRN"}));
}

TEST_F(DecryptJobTest, TheLongestNameAFileSystemTakesIsExtracted) {
    const std::string name(255, 'N');
    Open(Archive({{.name = name, .content = "long"}}));
    Old(name);
    host.QueueAnswer(Answer::Yes);
    Select({0});
    ASSERT_EQ(Decrypt().filesDone, 1u);
    EXPECT_EQ(ReadWhole(out / name), "long");
    EXPECT_EQ(SortedNames(out.path()), (std::vector<std::string>{name}));
}

// A name held by something that is not a regular file is neither replaced nor written
// through: the entry is refused with a message, and the others still come out.
TEST_F(DecryptJobTest, ANameThatIsNotARegularFileIsRefusedAndTheRestComeOut) {
    const std::string victim = in / "victim.txt";
    WriteWhole(victim, "keep me");
    // The link points at a file outside the target directory, so writing through it would change
    // victim.txt.
    ASSERT_EQ(::symlink(victim.c_str(), (out / "LINK.TXT").c_str()), 0);
    // Opening a FIFO for writing normally waits for a reader, and there is none here, so the job
    // must look at the type before it opens anything.
    ASSERT_EQ(::mkfifo((out / "FIFO.TXT").c_str(), 0600), 0);
    Open(Archive({{.name = "LINK.TXT", .content = "new"},
                  {.name = "FIFO.TXT", .content = "new"},
                  {.name = "GOOD.TXT", .content = "good"}}));
    SelectAll(host, state);
    ASSERT_EQ(Decrypt().filesDone, 1u);
    // There is no overwrite question for the link or the FIFO: they are refused outright, so no
    // answer was queued.
    ExpectMessages(
        host.messages(),
        {{MessageKind::Error, kOk, "Cannot replace LINK.TXT:\rit is not a regular file."},
         {MessageKind::Error, kOk, "Cannot replace FIFO.TXT:\rit is not a regular file."},
         Done(1)},
        "links and FIFOs");
    EXPECT_EQ(ReadWhole(victim), "keep me");
    FileStat stat;
    ASSERT_EQ(TryStatPath((out / "LINK.TXT").c_str(), stat), 0);
    // Holds only if TryStatPath describes the link itself rather than the file it points to.
    EXPECT_TRUE(stat.isSymlink());
    ASSERT_EQ(TryStatPath((out / "FIFO.TXT").c_str(), stat), 0);
    EXPECT_TRUE(S_ISFIFO(stat.mode));
    EXPECT_EQ(ReadWhole(out / "GOOD.TXT"), "good");
}

TEST_F(DecryptJobTest, AFileWithOtherHardLinksIsReplacedAfterAWarning) {
    Old("SHARED.TXT");
    // A hard link cannot cross file systems, so `in` and `out` have to lie on the same one.
    ASSERT_EQ(::link((out / "SHARED.TXT").c_str(), (in / "other").c_str()), 0);
    Open(Archive({{.name = "SHARED.TXT", .content = "new"}}));
    host.QueueAnswer(Answer::Yes);
    Select({0});
    ASSERT_EQ(Decrypt().filesDone, 1u);
    ExpectMessages(host.messages(),
                   {Overwrite("SHARED.TXT"),
                    {kWarning, kOk,
                     "SHARED.TXT has other hard links.\rThey keep the old contents when it is "
                     "replaced."},
                    Done(1)},
                   "hard links");
    EXPECT_EQ(ReadWhole(out / "SHARED.TXT"), "new");
    // Tells replacing from rewriting in place: both names started as one file, so writing into it
    // would have changed this one too.
    EXPECT_EQ(ReadWhole(in / "other"), "old");
}

TEST_F(DecryptJobTest, StampsAndModesOfTheNewFiles) {
    // The umask belongs to the whole process, so it is put back once the job has run. With 027 a
    // new file gets 0666 & ~027 = 0640.
    const mode_t umaskBefore = ::umask(027);
    const std::uint32_t valid = kStamp19960315;
    // Taken before the job, so a file whose time is not earlier than this was left with the time
    // of its writing.
    const std::time_t started = std::time(nullptr);
    // The invalid stamps are all bits set, zero, which has month 0 and day 0, and a date with year
    // 1980 + 16 = 1996, month 2 and day 30, which no February has.
    Open(Archive(
        {{.name = "DATED", .content = "d", .stamp = valid},
         {.name = "NEVER", .content = "n", .stamp = 0xFFFFFFFFu},
         {.name = "ZERO", .content = "z", .stamp = 0},
         {.name = "FEB30", .content = "f", .stamp = (16u << 25) | (2u << 21) | (30u << 16)}}));
    Old("DATED");
    // Differs from the 0640 that a new file would get, so a kept mode can be told from a fresh
    // one.
    ASSERT_EQ(::chmod((out / "DATED").c_str(), 0600), 0);
    host.QueueAnswer(Answer::Yes);
    SelectAll(host, state);
    // EXPECT rather than ASSERT, because returning here would skip the restoring of the umask.
    EXPECT_EQ(Decrypt().filesDone, 4u);
    ::umask(umaskBefore);
    FileStat stat;
    ASSERT_EQ(TryStatPath((out / "DATED").c_str(), stat), 0);
    EXPECT_EQ(stat.modifyTime.tv_sec, *DosStampTime(valid));
    EXPECT_EQ(stat.mode & 07777, 0600u) << "a replaced file keeps its mode";
    for (const char* name : {"NEVER", "ZERO", "FEB30"}) {
        ASSERT_EQ(TryStatPath((out / name).c_str(), stat), 0);
        EXPECT_EQ(stat.mode & 07777, 0640u) << name << ": a new file is 0666 less the umask";
        EXPECT_GE(stat.modifyTime.tv_sec, started) << name << ": an invalid stamp is not applied";
    }
}

TEST_F(DecryptJobTest, TheCommandLineDirectoryWinsOverLastDirectory) {
    ScratchDir elsewhere;
    Open(ReadmeAndBee(true));
    Select({1});
    DecryptSettings settings;
    settings.directory = elsewhere.path();
    ASSERT_EQ(StartDecrypt(host, state, settings).filesDone, 1u);
    EXPECT_EQ(ReadWhole(elsewhere / "B.BIN"), "bee");
    EXPECT_TRUE(SortedNames(out.path()).empty());
}

// ---- progress

TEST_F(DecryptJobTest, ProgressFollowsTheEntriesAndTheDeclinedOnesLeaveTheTotal) {
    // Each entry is exactly two blocks of 8192 bytes, so every meter step is a round number.
    Open(Archive({{.name = "A.BIN", .content = Noise(16384, 5)},
                  {.name = "B.BIN", .content = Noise(16384, 6)}}));
    Old("A.BIN");
    host.QueueAnswer(Answer::No);
    SelectAll(host, state);
    ASSERT_EQ(Decrypt().filesDone, 1u);
    EXPECT_EQ(host.gauge.caption, "Decrypting from ARCHIVE.TRN");
    // Once the job is over, the second panel still names the last entry worked on.
    EXPECT_EQ(host.gauge.panels, (std::vector<std::string>{"", "B.BIN"}));
    // Only the meter lines of the log are kept, in order: meter 1 follows the entry and meter 2
    // all files. After the first block of B.BIN both show 8192 / 16384 = 50%. Had the declined
    // A.BIN stayed in the total, meter 2 would show 8192 / 32768 = 25% instead.
    std::vector<std::string> meters;
    for (const std::string& entry : host.log()) {
        if (entry.starts_with("gauge.meter")) {
            meters.push_back(entry);
        }
    }
    // Without A's size in the total, B alone takes "All files" from 0 to 100.
    EXPECT_EQ(meters, (std::vector<std::string>{"gauge.meter1: 50%", "gauge.meter2: 50%",
                                                "gauge.meter1: 100%", "gauge.meter2: 100%"}));
}

TEST_F(DecryptJobTest, MetersWithNothingToDivideByShowFull) {
    // A damaged header: PlainSize 0 while data follows.
    Open(Archive({{.name = "ODD.BIN", .content = "abc", .plainSize = 0}}));
    Select({0});
    // The entry still counts as done, although its 3 bytes are not written.
    ASSERT_EQ(Decrypt().filesDone, 1u);
    EXPECT_EQ(ReadWhole(out / "ODD.BIN"), "") << "nothing past PlainSize is written";
    EXPECT_EQ(host.gauge.meter1.value(), 100);
    EXPECT_EQ(host.gauge.meter2.value(), 100);
}

TEST_F(DecryptJobTest, TheListingAndThePasswordServeSeveralJobs) {
    Open(ReadmeAndBee());
    Select({0});
    ASSERT_EQ(Decrypt().filesDone, 1u);
    EXPECT_TRUE(state.passwordAccepted);
    // Without this README.TXT would be decrypted again, and as it now exists the job would ask a
    // question that has no answer queued.
    host.SelectDecryptLine(0, false);
    Select({1});
    ASSERT_EQ(Decrypt().filesDone, 1u) << "no second password dialog";
    // Counts the requests of both jobs together, so the second one must have used the password
    // accepted by the first.
    EXPECT_EQ(host.decryptPasswordRequests.size(), 1u);
    EXPECT_EQ(ReadWhole(out / "B.BIN"), "bee");
}

// ---- a full disk

class SmallTmpfs {
  public:
    explicit SmallTmpfs(const std::string& at) : at_(at) {
        // The mount point has to exist before the mount.
        std::filesystem::create_directories(at);
        mounted_ = ::mount("tarnel-test", at.c_str(), "tmpfs", 0, "size=64k") == 0;
    }
    ~SmallTmpfs() {
        // Only a mount that succeeded is undone. MNT_DETACH takes it out of the tree at once even
        // if something in it is still in use, so the scratch directory can be removed afterwards.
        if (mounted_) {
            ::umount2(at_.c_str(), MNT_DETACH);
        }
    }
    bool mounted() const { return mounted_; }

  private:
    std::string at_;
    bool mounted_ = false;
};

// An ASCII archive passes 4 GiB long before its entries do: the entries behind that point are
// found by 64-bit positions. The first entry's data lines are a hole of the file (lines of
// 82 zero bytes to the reader), so the archive takes no disk space.
TEST_F(DecryptJobTest, AnAsciiArchivePast4GiBDecryptsTheEntriesBehindIt) {
    constexpr std::uint32_t kBig = 2600000000u;
    const std::uint64_t holeLines =
        (std::uint64_t{kIvSize} + PaddedSize(kBig) + kArmourLineBytes - 1) / kArmourLineBytes;
    // The second entry starts as many lines later as the hole stands for beyond the one data
    // line it replaces.
    const std::vector<std::string> lines = BuildAsciiArchive(
        Archive({{.name = "BIG.BIN", .content = "x", .plainSize = kBig, .storedSize = kBig},
                 {.name = "TAIL.TXT",
                  .content = "the end",
                  .nextEntryShift = static_cast<std::int32_t>(holeLines - 1)}}));
    // Save line, empty line, Begin line, header body, the first header; its data line is
    // replaced by the hole.
    constexpr std::size_t kBeforeHole = 5;
    const std::string head = JoinLines({lines.begin(), lines.begin() + kBeforeHole});
    const std::string tail = JoinLines({lines.begin() + kBeforeHole + 1, lines.end()});
    // tmpfs reads a hole fastest; any file system that keeps holes will do.
    const ScratchDir scratch("tarnel",
                             std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp");
    const std::string& directory = scratch.path();
    ASSERT_FALSE(directory.empty());
    const std::string path = directory + "/HUGE.ASC";
    WriteWhole(path, head);
    const std::uint64_t tailAt = head.size() + holeLines * ArmourReader::kMaxLine;
    ASSERT_GT(tailAt, 0x100000000ull);
    {
        std::FILE* file = std::fopen(path.c_str(), "r+b");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(::fseeko(file, static_cast<off_t>(tailAt), SEEK_SET), 0);
        ASSERT_EQ(std::fwrite(tail.data(), 1, tail.size(), file), tail.size());
        ASSERT_EQ(std::fclose(file), 0);
    }
    ASSERT_EQ(OpenFile(path), OpenOutcome::Listed) << ::testing::PrintToString(host.MessageTexts());
    ASSERT_EQ(state.EntryCount, 2);
    EXPECT_EQ(state.EntryPositions[1], tailAt);
    host.QueueDecryptPassword("correct horse");
    Select({1});
    const DecryptResult result = Decrypt();
    EXPECT_EQ(result.filesDone, 1u);
    EXPECT_EQ(ReadWhole(out / "TAIL.TXT"), "the end");
    ExpectMessages(host.messages(), {Done(1)}, "decrypt");
}

TEST_F(DecryptJobTest, ADiskFullRemovesThePartialFileAndKeepsTheOldOne) {
    SmallTmpfs full(out / "full");
    if (!full.mounted()) {
        GTEST_SKIP() << "cannot mount a 64 KiB tmpfs here (needs the right to mount)";
    }
    const std::string dir = out / "full";
    WriteWhole(dir + "/BIG.BIN", "old");
    Open(Archive({{.name = "SMALL.TXT", .content = "fits"},
                  {.name = "BIG.BIN", .content = Noise(200000, 7)},
                  {.name = "LATER.TXT", .content = "never reached"}}));
    host.QueueAnswer(Answer::Yes);
    SelectAll(host, state);
    DecryptSettings settings;
    settings.directory = dir;
    const std::size_t before = host.messages().size();
    const DecryptResult result = StartDecrypt(host, state, settings);
    EXPECT_EQ(result.outcome, JobOutcome::Failed);
    ExpectMessages(MessagesSince(before),
                   {Overwrite("BIG.BIN"), {kError, kOk, "Write error, disk may be full."}, Done(1)},
                   "disk full");
    EXPECT_EQ(SortedNames(dir), (std::vector<std::string>{"BIG.BIN", "SMALL.TXT"}));
    EXPECT_EQ(ReadWhole(dir + "/BIG.BIN"), "old");
    EXPECT_EQ(ReadWhole(dir + "/SMALL.TXT"), "fits");
    ExpectWoundDown();
}

// The files finished before the one that fills the disk are still on their way to their names
// when it fails (no question came between to commit them): they get them all the same, before
// the error is shown, and an old file that was to be replaced by the failing one stays.
TEST_F(DecryptJobTest, ADiskFullMidBatchKeepsTheFilesFinishedBeforeIt) {
    SmallTmpfs full(out / "full");
    if (!full.mounted()) {
        GTEST_SKIP() << "cannot mount a 64 KiB tmpfs here (needs the right to mount)";
    }
    const std::string dir = out / "full";
    WriteWhole(dir + "/FIRST.TXT", "old first");
    WriteWhole(dir + "/BIG.BIN", "old");
    Open(Archive({{.name = "FIRST.TXT", .content = "new first"},
                  {.name = "SECOND.TXT", .content = "second"},
                  {.name = "BIG.BIN", .content = Noise(200000, 7)},
                  {.name = "LATER.TXT", .content = "never reached"}}));
    host.QueueAnswer(Answer::All);
    SelectAll(host, state);
    DecryptSettings settings;
    settings.directory = dir;
    const std::size_t before = host.messages().size();
    const DecryptResult result = StartDecrypt(host, state, settings);
    EXPECT_EQ(result.outcome, JobOutcome::Failed);
    EXPECT_EQ(result.filesDone, 2u);
    ExpectMessages(
        MessagesSince(before),
        {Overwrite("FIRST.TXT"), {kError, kOk, "Write error, disk may be full."}, Done(2)},
        "disk full");
    EXPECT_EQ(SortedNames(dir), (std::vector<std::string>{"BIG.BIN", "FIRST.TXT", "SECOND.TXT"}));
    EXPECT_EQ(ReadWhole(dir + "/FIRST.TXT"), "new first");
    EXPECT_EQ(ReadWhole(dir + "/SECOND.TXT"), "second");
    EXPECT_EQ(ReadWhole(dir + "/BIG.BIN"), "old");
    ExpectWoundDown();
}

// A name that comes twice: the second entry finds the first one's file, as it would have if each
// file took its name at once.
TEST_F(DecryptJobTest, AnEntryOfTheSameNameFindsTheFirstOnesFile) {
    Open(Archive(
        {{.name = "TWICE.TXT", .content = "first"}, {.name = "TWICE.TXT", .content = "second"}}));
    host.QueueAnswer(Answer::Yes);
    SelectAll(host, state);
    const DecryptResult result = Decrypt();
    EXPECT_EQ(result.filesDone, 2u);
    ExpectMessages(host.messages(), {Overwrite("TWICE.TXT"), Done(2)}, "twice");
    EXPECT_EQ(ReadWhole(out / "TWICE.TXT"), "second");
    EXPECT_EQ(SortedNames(out.path()), (std::vector<std::string>{"TWICE.TXT"}));
}

}  // namespace
}  // namespace tarnel
