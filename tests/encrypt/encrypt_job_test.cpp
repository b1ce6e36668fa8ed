// The encrypt job's conversation and its failures: every message with its kind and buttons,
// what survives a cancel and an error, the refusals made before anything is written, progress,
// and sources that misbehave while they are read.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "encrypt/archive_probe.h"
#include "encrypt/copy_stub.h"
#include "encrypt/encrypt_job.h"
#include "encrypt/encrypt_settings.h"
#include "encrypt_fixture.h"
#include "format/armour_codec.h"
#include "format/binary_layout.h"
#include "host/file_list.h"
#include "host/host.h"
#include "host/job_outcome.h"
#include "host/line_store.h"
#include "host/session.h"
#include "support/scratch_files.h"
#include "support/scripted_host.h"
#include "support/test_data.h"

namespace tarnel::testing_support {
namespace {

// Runs StartEncrypt against a ScriptedHost and compares the messages, the outcome and what is left
// on disk, in the editors and on the clipboard. Two tables drive the stops before writing and the
// cancels at a chosen pump; single tests cover write errors, sources that change while they are
// read, the gauge and the page's options. Dialog answers, pump callbacks and the gauge's cancel
// are set up before the job starts, because the call returns only when the job is over. Finished
// archives are read back with ProbeBinary or ProbeArmour.
struct ExpectedMessage {
    std::string text;
    MessageKind kind;
    Buttons buttons;
};

// Compares the whole conversation in order, so an extra message fails as surely as a missing one.
// The count is asserted first: on a mismatch the helper returns before it can index past the end
// of the shown messages.
void ExpectMessages(const ScriptedHost& host, const std::vector<ExpectedMessage>& expected) {
    ASSERT_EQ(host.messages().size(), expected.size())
        << ::testing::PrintToString(host.MessageTexts());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(host.messages()[i].text, expected[i].text);
        EXPECT_EQ(host.messages()[i].kind, expected[i].kind) << expected[i].text;
        EXPECT_EQ(host.messages()[i].buttons, expected[i].buttons) << expected[i].text;
    }
}

// Both endings start with the colon because they follow a path in the message; the carriage return
// is the line break inside a message box text.
const std::string kUnstorable = ":\rits name holds a character that a TRN archive cannot store.";
const std::string kClash =
    ":\ran archive cannot hold two names that are the same without regard to case.";
// Ends a cancelled run, and also follows kWriteError when the output cannot be written, although
// the outcome is then Failed and not Cancelled.
const ExpectedMessage kCancelled{"Encryption cancelled", MessageKind::Information, Buttons::Ok};
const ExpectedMessage kWriteError{"Write error, disk may be full.", MessageKind::Error,
                                  Buttons::Ok};

// ---- refusals and stops before anything is written

class EncryptJobTest : public EncryptFixture {
  public:
    // A file of n bytes that takes no disk space.
    std::string Sparse(const std::string& name, std::uint64_t size) {
        // Extending an empty file with truncate leaves a hole, so a case can have a source of 4
        // GiB without writing that much. The size the file system reports is the full one.
        const std::string path = Write(name, "");
        EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0) << std::strerror(errno);
        return path;
    }
};

struct StopCase {
    const char* name;
    std::function<void(EncryptJobTest&, EncryptSettings&)> arrange;
    std::function<std::vector<ExpectedMessage>(EncryptJobTest&)> messages;
    JobOutcome outcome;
};

const StopCase kStopCases[] = {
    {"DuplicateListLines",
     [](EncryptJobTest& t, EncryptSettings&) {
         // The same path goes in twice. List asserts that Add accepts both, so the duplicate is
         // caught by the job and not by the list.
         const std::string a = t.Write("a.txt", "a");
         t.List({a, a});
     },
     [](EncryptJobTest&) -> std::vector<ExpectedMessage> {
         return {{"File list contains duplicate file names.", MessageKind::Error, Buttons::Ok}};
     },
     JobOutcome::NotStarted},
    // Names the readers would refuse or change are refused before anything is asked; the
    // message shows them escaped.
    {"NameWithATab",
     [](EncryptJobTest& t, EncryptSettings&) {
         // The file really has a tab in its name; only the message shows it as the four characters
         // \x09, and the expected path is spelled that way.
         t.List({t.Write("a.txt", "a"), t.Write("tab\tname.txt", "t")});
     },
     [](EncryptJobTest& t) -> std::vector<ExpectedMessage> {
         return {{"Cannot encrypt " + t.Path("tab\\x09name.txt") + kUnstorable, MessageKind::Error,
                  Buttons::Ok}};
     },
     JobOutcome::NotStarted},
    {"NameWithDel", [](EncryptJobTest& t, EncryptSettings&) { t.List({t.Write("del\x7F", "d")}); },
     [](EncryptJobTest& t) -> std::vector<ExpectedMessage> {
         return {{"Cannot encrypt " + t.Path("del\\x7F") + kUnstorable, MessageKind::Error,
                  Buttons::Ok}};
     },
     JobOutcome::NotStarted},
    {"NameEndingInABackslash",
     [](EncryptJobTest& t, EncryptSettings&) { t.List({t.Write("name\\", "n")}); },
     [](EncryptJobTest& t) -> std::vector<ExpectedMessage> {
         return {
             {"Cannot encrypt " + t.Path("name\\") + kUnstorable, MessageKind::Error, Buttons::Ok}};
     },
     JobOutcome::NotStarted},
    {"NameThatAReaderWouldShorten",
     [](EncryptJobTest& t, EncryptSettings&) { t.List({t.Write("dos\\name.txt", "n")}); },
     [](EncryptJobTest& t) -> std::vector<ExpectedMessage> {
         return {{"Cannot encrypt " + t.Path("dos\\name.txt") + kUnstorable, MessageKind::Error,
                  Buttons::Ok}};
     },
     JobOutcome::NotStarted},
    {"NamesThatDifferOnlyInCase",
     [](EncryptJobTest& t, EncryptSettings&) {
         t.List({t.Write("a.txt", "a"), t.Write("b.txt", "b"), t.Write("A.TXT", "A")});
     },
     [](EncryptJobTest& t) -> std::vector<ExpectedMessage> {
         return {{"Cannot encrypt both " + t.Path("A.TXT") + " and " + t.Path("a.txt") + kClash,
                  MessageKind::Error, Buttons::Ok}};
     },
     JobOutcome::NotStarted},
    {"OneNameInTwoDirectories",
     [](EncryptJobTest& t, EncryptSettings&) {
         std::filesystem::create_directory(t.Path("one"));
         std::filesystem::create_directory(t.Path("two"));
         t.List({t.Write("one/r.txt", "1"), t.Write("two/R.txt", "2")});
     },
     [](EncryptJobTest& t) -> std::vector<ExpectedMessage> {
         return {
             {"Cannot encrypt both " + t.Path("one/r.txt") + " and " + t.Path("two/R.txt") + kClash,
              MessageKind::Error, Buttons::Ok}};
     },
     JobOutcome::NotStarted},
    {"EmptyEditor", [](EncryptJobTest&, EncryptSettings& s) { s.source = EncryptSource::Editor; },
     [](EncryptJobTest&) -> std::vector<ExpectedMessage> {
         return {
             {"Nothing to encrypt, the editor is empty.", MessageKind::Information, Buttons::Ok}};
     },
     JobOutcome::NotStarted},
    {"NoClipboardText",
     [](EncryptJobTest&, EncryptSettings& s) { s.source = EncryptSource::Clipboard; },
     [](EncryptJobTest&) -> std::vector<ExpectedMessage> {
         return {{"Nothing to encrypt, there is no text on the clipboard.",
                  MessageKind::Information, Buttons::Ok}};
     },
     JobOutcome::NotStarted},
    {"MixedClipboardCancelled",
     [](EncryptJobTest& t, EncryptSettings& s) {
         s.source = EncryptSource::Clipboard;
         t.host.clipboardText = "text";
         t.host.clipboardNonText = true;
         t.host.QueueAnswer(Answer::Cancel);
     },
     [](EncryptJobTest&) -> std::vector<ExpectedMessage> {
         return {
             {"Clipboard contains a mixture of text and non-text\rdata.  Only the text data "
              "will be encrypted.",
              MessageKind::Warning, Buttons::OkCancel}};
     },
     JobOutcome::NotStarted},
    {"SaveDialogCancelled",
     [](EncryptJobTest& t, EncryptSettings&) {
         t.List({t.Write("a.txt", "a")});
         t.host.QueueSaveFile(std::nullopt);
     },
     [](EncryptJobTest&) -> std::vector<ExpectedMessage> { return {}; }, JobOutcome::NotStarted},
    {"PasswordDialogCancelled",
     [](EncryptJobTest& t, EncryptSettings&) {
         t.List({t.Write("a.txt", "a")});
         t.host.QueueSaveFile(t.Path("out.trn"));
         t.host.QueueEncryptPasswordCancel();
     },
     [](EncryptJobTest&) -> std::vector<ExpectedMessage> { return {}; }, JobOutcome::NotStarted},
    {"EditorChangesNotToBeLost",
     [](EncryptJobTest& t, EncryptSettings& s) {
         s.target = EncryptTarget::Editor;
         t.List({t.Write("a.txt", "a")});
         t.host.QueueConfirmEditorChanges(false);
     },
     [](EncryptJobTest&) -> std::vector<ExpectedMessage> { return {}; }, JobOutcome::NotStarted},
    // What the sources and the target are can be told before the password is asked: none of
    // these asks it.
    {"SourceCannotBeOpened",
     [](EncryptJobTest& t, EncryptSettings&) {
         t.List({t.Write("a.txt", "a"), t.Write("gone.txt", "g")});
         std::filesystem::remove(t.Path("gone.txt"));
     },
     [](EncryptJobTest& t) -> std::vector<ExpectedMessage> {
         return {{"Error opening " + t.Path("gone.txt") + " (No such file or directory)",
                  MessageKind::Error, Buttons::Ok}};
     },
     JobOutcome::Failed},
    {"OutputDirectoryIsMissing",
     [](EncryptJobTest& t, EncryptSettings&) {
         t.List({t.Write("a.txt", "a")});
         t.host.QueueSaveFile(t.Path("missing/out.trn"));
     },
     [](EncryptJobTest& t) -> std::vector<ExpectedMessage> {
         return {{"Cannot encrypt to " + t.Path("missing/out.trn") + ":\rNo such file or directory",
                  MessageKind::Error, Buttons::Ok}};
     },
     JobOutcome::Failed},
    {"TargetIsADirectory",
     [](EncryptJobTest& t, EncryptSettings& s) {
         s.target = EncryptTarget::AsciiFile;
         t.List({t.Write("a.txt", "a")});
         std::filesystem::create_directory(t.Path("folder"));
         t.host.QueueSaveFile(t.Path("folder"));
     },
     [](EncryptJobTest& t) -> std::vector<ExpectedMessage> {
         return {{"Cannot encrypt to " + t.Path("folder") + ":\rit is a directory.",
                  MessageKind::Error, Buttons::Ok}};
     },
     JobOutcome::Failed},
    {"TargetIsAFifo",
     [](EncryptJobTest& t, EncryptSettings&) {
         t.List({t.Write("a.txt", "a")});
         ::mkfifo(t.Path("pipe").c_str(), 0600);
         t.host.QueueSaveFile(t.Path("pipe"));
     },
     [](EncryptJobTest& t) -> std::vector<ExpectedMessage> {
         return {{"Cannot encrypt to " + t.Path("pipe") + ":\rit is not a regular file.",
                  MessageKind::Error, Buttons::Ok}};
     },
     JobOutcome::Failed},
    {"TargetIsASymbolicLink",
     [](EncryptJobTest& t, EncryptSettings& s) {
         s.target = EncryptTarget::SelfExtract;
         s.stubDirectory = t.dir_;
         t.Write("TRNSFX.DAT", StubWithLength(300, 300));
         t.List({t.Write("a.txt", "a")});
         ::symlink(t.Write("victim", "keep").c_str(), t.Path("link.exe").c_str());
         t.host.QueueSaveFile(t.Path("link.exe"));
     },
     [](EncryptJobTest& t) -> std::vector<ExpectedMessage> {
         return {{"Cannot encrypt to " + t.Path("link.exe") + ":\rit is not a regular file.",
                  MessageKind::Error, Buttons::Ok}};
     },
     JobOutcome::Failed},
    {"TargetIsADevice",
     [](EncryptJobTest& t, EncryptSettings&) {
         t.List({t.Write("a.txt", "a")});
         // A character device of its own, the null device's numbers (root makes it).
         ::mknod(t.Path("null").c_str(), S_IFCHR | 0600, makedev(1, 3));
         t.host.QueueSaveFile(t.Path("null"));
     },
     [](EncryptJobTest& t) -> std::vector<ExpectedMessage> {
         return {{"Cannot encrypt to " + t.Path("null") + ":\rit is not a regular file.",
                  MessageKind::Error, Buttons::Ok}};
     },
     JobOutcome::Failed},
    {"AsciiOutputIsReadOnly",
     [](EncryptJobTest& t, EncryptSettings& s) {
         s.target = EncryptTarget::AsciiFile;
         t.List({t.Write("a.txt", "a")});
         ::chmod(t.Write("old.asc", "keep").c_str(), 0444);
         t.AnswerFileTarget(t.Path("old.asc"));
     },
     [](EncryptJobTest& t) -> std::vector<ExpectedMessage> {
         return {{"Error creating " + t.Path("old.asc"), MessageKind::Error, Buttons::Ok}};
     },
     JobOutcome::Failed},
    {"StubCannotBeOpened",
     [](EncryptJobTest& t, EncryptSettings& s) {
         s.target = EncryptTarget::SelfExtract;
         s.stubDirectory = t.Path("nostub");
         t.List({t.Write("a.txt", "a")});
         t.host.QueueSaveFile(t.Path("out.exe"));  // no password is asked
     },
     [](EncryptJobTest& t) -> std::vector<ExpectedMessage> {
         return {{"Error opening " + t.Path("nostub/TRNSFX.DAT"), MessageKind::Error, Buttons::Ok}};
     },
     JobOutcome::Failed},
    {"StubOfTheWrongLength",
     [](EncryptJobTest& t, EncryptSettings& s) {
         s.target = EncryptTarget::SelfExtract;
         s.stubDirectory = t.dir_;
         t.Write("TRNSFX.DAT", StubWithLength(20000, 19999));
         t.List({t.Write("a.txt", "a")});
         t.AnswerFileTarget(t.Path("out.exe"));
     },
     [](EncryptJobTest& t) -> std::vector<ExpectedMessage> {
         return {{"The stub file " + t.Path("TRNSFX.DAT") +
                      "\ris damaged or is not a self-extracting stub.",
                  MessageKind::Error, Buttons::Ok}};
     },
     JobOutcome::Failed},
    {"SourceOf4GiB",
     [](EncryptJobTest& t, EncryptSettings& s) {
         s.target = EncryptTarget::AsciiFile;
         t.List({t.Write("a.txt", "a"), t.Sparse("huge.img", 0x100000000ull)});
     },
     [](EncryptJobTest&) -> std::vector<ExpectedMessage> {
         return {{"HUGE.IMG is 4 GiB or larger and cannot be encrypted.", MessageKind::Error,
                  Buttons::Ok}};
     },
     JobOutcome::Failed},
    {"ArchivePast4GiB",
     [](EncryptJobTest& t, EncryptSettings&) {
         t.List({t.Sparse("half1.img", 0x80000000ull), t.Sparse("half2.img", 0x80000000ull)});
     },
     [](EncryptJobTest&) -> std::vector<ExpectedMessage> {
         return {{"The archive would grow past 4 GiB, which a TRN archive cannot hold.",
                  MessageKind::Error, Buttons::Ok}};
     },
     JobOutcome::Failed},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StopCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class EncryptStopTest : public EncryptJobTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(EncryptStopTest, ShowsItsMessageAndWritesNothing) {
    const StopCase& c = GetParam();
    EncryptSettings settings = Settings(EncryptSource::FileList, EncryptTarget::BinaryFile);
    c.arrange(*this, settings);
    const std::vector<std::string> before = DirNames();
    const LineStore editorBefore = host.editorText;

    EXPECT_EQ(Encrypt(settings), c.outcome);
    ExpectMessages(host, c.messages(*this));
    EXPECT_EQ(DirNames(), before) << "no output and no temporary file";
    if (std::filesystem::exists(Path("old.asc"))) {
        EXPECT_EQ(ReadWhole(Path("old.asc")), "keep");
    }
    EXPECT_TRUE(host.editorText == editorBefore);
    EXPECT_TRUE(host.session().Editor2.IsEmpty());
    EXPECT_EQ(host.gauge.shows, 0);
    ExpectWoundDown();
}

INSTANTIATE_TEST_SUITE_P(Cases, EncryptStopTest, ::testing::ValuesIn(kStopCases),
                         [](const ::testing::TestParamInfo<StopCase>& param) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, so a case name cannot hold spaces or hyphens.
                             return std::string(param.param.name);
                         });

// Replacing a target with other hard links splits them from it: said before the password.
TEST_F(EncryptJobTest, ATargetWithOtherHardLinksIsReplacedAfterAWarning) {
    List({Write("a.txt", "a")});
    const std::string target = Write("out.trn", "old");
    ASSERT_EQ(::link(target.c_str(), Path("other.trn").c_str()), 0);
    AnswerFileTarget(target);
    EXPECT_EQ(Encrypt(Settings(EncryptSource::FileList, EncryptTarget::BinaryFile)),
              JobOutcome::Finished);
    ASSERT_GE(host.messages().size(), 1u);
    EXPECT_EQ(host.messages()[0].kind, MessageKind::Warning);
    EXPECT_EQ(host.messages()[0].text,
              target + " has other hard links.\rThey keep the old contents when it is replaced.");
    EXPECT_EQ(host.encryptPasswordRequests, 1u);
    EXPECT_TRUE(ProbeBinary(ReadWhole(target), 0, kPassword).ok());
    EXPECT_EQ(ReadWhole(Path("other.trn")), "old");
}

TEST_F(EncryptJobTest, MixedClipboardGoesOnWithOk) {
    host.clipboardText = "only the text";
    host.clipboardNonText = true;
    host.QueueAnswer(Answer::Ok);
    host.QueueConfirmEditorChanges(true);
    host.QueueEncryptPassword(kPassword, true);
    ASSERT_EQ(Encrypt(Settings(EncryptSource::Clipboard, EncryptTarget::Editor)),
              JobOutcome::Finished);
    ExpectMessages(host, {{"Clipboard contains a mixture of text and non-text\rdata.  Only the "
                           "text data will be encrypted.",
                           MessageKind::Warning, Buttons::OkCancel},
                          {"Clipboard encrypted to Editor with the PC1 algorithm.",
                           MessageKind::Information, Buttons::Ok}});
    const ProbedArchive probe = ProbeArmour(LinesOf(host.editorText), kPassword);
    ASSERT_EQ(probe.entries.size(), 1u);
    EXPECT_EQ(probe.entries[0].content, "only the text\r\n");
}

TEST_F(EncryptJobTest, EditorTargetAsksBeforeReplacingOtherText) {
    host.QueueConfirmEditorChanges(true);
    host.QueueEncryptPassword(kPassword, true);
    List({Write("a.txt", "alpha")});
    ASSERT_EQ(Encrypt(Settings(EncryptSource::FileList, EncryptTarget::Editor)),
              JobOutcome::Finished);
    EXPECT_EQ(ProbeArmour(LinesOf(host.editorText), kPassword).entries.at(0).content, "alpha");
    ExpectMessages(host, {{"1 file encrypted to Editor with the PC1 algorithm.",
                           MessageKind::Information, Buttons::Ok}});
}

TEST_F(EncryptJobTest, TargetThatIsASourceIsRefusedWhateverItsSpelling) {
    const std::string source = Write("a.trn", "precious");
    ASSERT_EQ(::symlink(source.c_str(), Path("link.trn").c_str()), 0);
    ASSERT_EQ(::link(source.c_str(), Path("hard.trn").c_str()), 0);
    List({source});
    const struct {
        std::string target;
        EncryptTarget kind;
    } cases[] = {
        {source, EncryptTarget::BinaryFile},
        {dir_ + "/./a.trn", EncryptTarget::AsciiFile},
        {Path("link.trn"), EncryptTarget::BinaryFile},
        {Path("hard.trn"), EncryptTarget::SelfExtract},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        ScriptedHost local;
        local.session().encryptList.Add(source);
        local.QueueSaveFile(c.target);
        EncryptSettings settings = Settings(EncryptSource::FileList, c.kind);
        settings.stubDirectory = dir_;
        EXPECT_EQ(StartEncrypt(local, settings), JobOutcome::Failed);
        ExpectMessages(
            local, {{"Cannot encrypt to " + c.target + ":\rit is one of the files being encrypted.",
                     MessageKind::Error, Buttons::Ok}});
        EXPECT_EQ(local.encryptPasswordRequests, 0u);
        EXPECT_EQ(ReadWhole(source), "precious");
        EXPECT_EQ(DirNames(), (std::vector<std::string>{"a.trn", "hard.trn", "link.trn"}));
    }
}

TEST_F(EncryptJobTest, TheStubItselfIsNoTarget) {
    Write("TRNSFX.DAT", StubWithLength(64, 64));
    List({Write("a.txt", "a")});
    host.QueueSaveFile(Path("TRNSFX.DAT"));
    EncryptSettings settings = Settings(EncryptSource::FileList, EncryptTarget::SelfExtract);
    settings.stubDirectory = dir_;
    EXPECT_EQ(Encrypt(settings), JobOutcome::Failed);
    EXPECT_EQ(ReadWhole(Path("TRNSFX.DAT")), StubWithLength(64, 64));
}

// The next dialog opens, and disk files decrypt, where the archive went: for a bare name that
// is the current directory, not the directory of some earlier dialog.
TEST_F(EncryptJobTest, TheTargetsDirectoryBecomesTheLastDirectory) {
    const std::string source = Write("a.txt", "a");
    const int original = ::open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(original, 0);
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    const struct {
        std::string target;
        std::string lastDirectory;
    } cases[] = {
        {Path("out.trn"), dir_},
        {"bare.trn", "."},
        {"./dotted.trn", "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        host.session().lastDirectory = "/elsewhere";
        host.session().encryptList.Clear();
        List({source});
        AnswerFileTarget(c.target);
        EXPECT_EQ(Encrypt(Settings(EncryptSource::FileList, EncryptTarget::BinaryFile)),
                  JobOutcome::Finished);
        EXPECT_EQ(host.session().lastDirectory, c.lastDirectory);
    }
    EXPECT_EQ(::fchdir(original), 0);
    ::close(original);
    EXPECT_EQ(DirNames(), (std::vector<std::string>{"a.txt", "bare.trn", "dotted.trn", "out.trn"}));
}

TEST_F(EncryptJobTest, AnotherJobRunning) {
    JobGuard running(host.session());
    List({Write("a.txt", "a")});
    EXPECT_EQ(Encrypt(Settings(EncryptSource::FileList, EncryptTarget::BinaryFile)),
              JobOutcome::NotStarted);
    EXPECT_TRUE(host.log().empty());
}

// ---- cancel

struct CancelCase {
    const char* name;
    EncryptTarget target;
    std::size_t cancelAtPump;  // a.bin: pumps 1-3, the pause after it: 4-54, b.bin: 55
    bool encryptHeaders;
};

// Pumps 1 and 2 fall inside a.bin, and pump 4 is the first one of the pause after it. Between them
// the cases reach every target, in the middle of an entry or between two entries, with plain and
// with encrypted headers.
const CancelCase kCancelCases[] = {
    {"BinaryFirstBlock", EncryptTarget::BinaryFile, 1, false},
    {"BinaryMidEntry", EncryptTarget::BinaryFile, 2, true},
    {"SelfExtractBetweenEntries", EncryptTarget::SelfExtract, 4, false},
    {"AsciiMidEntry", EncryptTarget::AsciiFile, 2, true},
    {"AsciiBetweenEntries", EncryptTarget::AsciiFile, 4, false},
    {"EditorMidEntry", EncryptTarget::Editor, 2, false},
    {"ClipboardBetweenEntries", EncryptTarget::Clipboard, 4, true},
};

void PrintTo(const CancelCase& c, std::ostream* os) {
    *os << c.name;
}

class EncryptCancelTest : public EncryptJobTest,
                          public ::testing::WithParamInterface<CancelCase> {};

TEST_P(EncryptCancelTest, LeavesWhatTheFailureTableSays) {
    const CancelCase& c = GetParam();
    const std::string a = Noise(3 * 8192, 1);
    List({Write("a.bin", a), Write("b.bin", Noise(8192, 2))});
    Write("TRNSFX.DAT", StubWithLength(300, 300));
    Write("old.out", "the old file");
    host.editorText.Clear();
    host.editorText.Append("unsaved words");
    host.clipboardText = "on the clipboard";
    const std::string target = Path("old.out");
    EncryptSettings settings =
        Settings(EncryptSource::FileList, c.target, CipherKind::Blowfish, false, c.encryptHeaders);
    settings.stubDirectory = dir_;
    if (c.target == EncryptTarget::Editor) {
        host.QueueConfirmEditorChanges(true);
    }
    if (c.target == EncryptTarget::Editor || c.target == EncryptTarget::Clipboard) {
        host.QueueEncryptPassword(kPassword, true);
    } else {
        AnswerFileTarget(target);
    }
    host.PressGaugeCancelAfterPumps(c.cancelAtPump);

    EXPECT_EQ(Encrypt(settings), JobOutcome::Cancelled);
    ExpectMessages(host, {kCancelled});
    ExpectWoundDown();
    EXPECT_TRUE(host.session().Editor3.IsEmpty());
    EXPECT_EQ(DirNames(), (std::vector<std::string>{"TRNSFX.DAT", "a.bin", "b.bin", "old.out"}))
        << "no temporary file is left";
    EXPECT_EQ(LinesOf(host.editorText), std::vector<std::string>{"unsaved words"});
    EXPECT_EQ(host.clipboardText, "on the clipboard");

    // Every file target, ASCII included, is replaced only by a complete archive.
    EXPECT_EQ(ReadWhole(target), "the old file");
}

INSTANTIATE_TEST_SUITE_P(Cases, EncryptCancelTest, ::testing::ValuesIn(kCancelCases),
                         [](const ::testing::TestParamInfo<CancelCase>& param) {
                             return std::string(param.param.name);
                         });

// ---- write errors

// A tmpfs of a few kilobytes mounted on a directory of the test's own.
class SmallTmpfs {
  public:
    // Mounting needs privileges the test may not have, so a failure is recorded and not reported
    // here; the test asks mounted() and skips itself.
    explicit SmallTmpfs(const std::string& path) : path_(path) {
        std::filesystem::create_directory(path_);
        if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=48k") == 0) {
            mounted_ = true;
        } else {
            // Copied at once, since a later library call may change errno.
            error_ = std::strerror(errno);
        }
    }
    ~SmallTmpfs() {
        // The object lives in the test body, so it goes before TearDown deletes the scratch
        // directory and the mount is off by then. A mount that never happened must not be undone.
        if (mounted_) {
            ::umount2(path_.c_str(), MNT_DETACH);
        }
    }
    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }

  private:
    std::string path_;
    bool mounted_ = false;
    std::string error_;
};

TEST_F(EncryptJobTest, DiskFullIsAWriteErrorAndTheOutputGoes) {
    SmallTmpfs full(Path("full"));
    if (!full.mounted()) {
        GTEST_SKIP() << "cannot mount a small tmpfs for the disk-full case: " << full.error();
    }
    for (EncryptTarget target : {EncryptTarget::BinaryFile, EncryptTarget::AsciiFile}) {
        SCOPED_TRACE(static_cast<int>(target));
        ScriptedHost local;
        local.session().encryptList.Add(Write("big.bin", Noise(200000)));
        local.QueueSaveFile(Path("full/out.trn"));
        local.QueueEncryptPassword(kPassword, true);
        EXPECT_EQ(StartEncrypt(local, Settings(EncryptSource::FileList, target)),
                  JobOutcome::Failed);
        ExpectMessages(local, {kWriteError, kCancelled});
        EXPECT_FALSE(local.gauge.visible);
        EXPECT_TRUE(local.mainWindowEnabled);
        // Nothing of a half-written archive is left, ASCII or binary.
        EXPECT_TRUE(DirNames(Path("full")).empty());
    }
}

TEST_F(EncryptJobTest, ARefusedArmourLineIsAWriteError) {
    host.session().Editor3.SetByteLimit(64 * 5);
    List({Write("a.bin", Noise(5000))});
    host.QueueConfirmEditorChanges(true);
    host.QueueEncryptPassword(kPassword, true);
    EXPECT_EQ(Encrypt(Settings(EncryptSource::FileList, EncryptTarget::Editor)),
              JobOutcome::Failed);
    host.session().Editor3.SetByteLimit(std::nullopt);
    ExpectMessages(host, {kWriteError, kCancelled});
    EXPECT_TRUE(host.session().Editor3.IsEmpty());
    EXPECT_EQ(LinesOf(host.editorText), std::vector<std::string>{""});
    EXPECT_FALSE(host.editorModified);
}

// A store with room for every data line but not the "End TRN" line after them.
TEST_F(EncryptJobTest, ARefusedEndLineIsAWriteError) {
    List({Write("a.bin", Noise(5000))});
    host.QueueConfirmEditorChanges(true);
    host.QueueEncryptPassword(kPassword, true);
    ASSERT_EQ(Encrypt(Settings(EncryptSource::FileList, EncryptTarget::Editor)),
              JobOutcome::Finished);
    const std::vector<std::string> lines = LinesOf(host.editorText);
    ASSERT_FALSE(lines.empty());
    ASSERT_EQ(lines.back(), "End TRN");
    std::uint64_t before = 0;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        before += lines[i].size();
    }

    host.session().Editor3.SetByteLimit(before + lines.back().size() - 1);
    const std::size_t shown = host.messages().size();
    host.QueueConfirmEditorChanges(true);
    host.QueueEncryptPassword(kPassword, true);
    EXPECT_EQ(Encrypt(Settings(EncryptSource::FileList, EncryptTarget::Editor)),
              JobOutcome::Failed);
    host.session().Editor3.SetByteLimit(std::nullopt);
    ASSERT_GT(host.messages().size(), shown);
    EXPECT_EQ(host.messages()[shown].text, "Write error, disk may be full.");
    EXPECT_EQ(LinesOf(host.editorText), lines) << "the editor keeps what it had";
}

TEST_F(EncryptJobTest, ClipboardThatRefusesTheArmour) {
    host.editorText.Clear();
    host.editorText.Append("secret");
    host.clipboardRefuses = true;
    host.QueueEncryptPassword(kPassword, true);
    EXPECT_EQ(Encrypt(Settings(EncryptSource::Editor, EncryptTarget::Clipboard)),
              JobOutcome::Failed);
    ExpectMessages(host, {{"Error placing text onto clipboard.\rFile may be too large.",
                           MessageKind::Error, Buttons::Ok}});
    EXPECT_TRUE(host.session().Editor3.IsEmpty());
    EXPECT_TRUE(host.session().Editor2.IsEmpty());
    EXPECT_FALSE(host.clipboardText.has_value());
}

// ---- sources that misbehave

TEST_F(EncryptJobTest, SourceThatVanishesOrCannotBeRead) {
    const struct {
        const char* name;
        bool isDirectory;
        std::size_t removeAtPump;  // 0: before the job
        const char* prefix;
        bool compress;
    } cases[] = {
        {"gone before", false, 0, "Error opening ", false},
        {"gone while the first is read", false, 1, "Error opening ", true},
        {"a directory", true, 0, "Error reading ", false},
        {"a directory, read by the compressor", true, 0, "Error reading ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHost local;
        const std::string first = Write("a.bin", Noise(9000));
        const std::string second = Path("b.bin");
        if (c.isDirectory) {
            std::filesystem::create_directory(second);
        } else {
            Write("b.bin", "second");
        }
        local.session().encryptList.Add(first);
        local.session().encryptList.Add(second);
        if (!c.isDirectory && c.removeAtPump == 0) {
            std::filesystem::remove(second);
        } else if (!c.isDirectory) {
            local.OnPump([&, at = c.removeAtPump](std::size_t pump) {
                if (pump == at) {
                    std::filesystem::remove(second);
                }
            });
        }
        // A file that is gone already is found before the target and the password are asked.
        if (c.isDirectory || c.removeAtPump != 0) {
            local.QueueSaveFile(Path("out.trn"));
            local.QueueEncryptPassword(kPassword, true);
        }
        EncryptSettings settings = Settings(EncryptSource::FileList, EncryptTarget::BinaryFile,
                                            CipherKind::Pc1, c.compress);
        // Workers open the files ahead of the writer: a file removed after the job started is
        // missed only by a job that reads one entry at a time.
        settings.threads = c.removeAtPump > 0 ? 1 : 0;
        EXPECT_EQ(StartEncrypt(local, settings), JobOutcome::Failed);
        ASSERT_EQ(local.messages().size(), 1u);
        EXPECT_EQ(local.messages()[0].text.rfind(c.prefix + second, 0), 0u)
            << local.messages()[0].text;
        EXPECT_EQ(local.messages()[0].kind, MessageKind::Error);
        EXPECT_FALSE(local.gauge.visible);
        EXPECT_TRUE(local.mainWindowEnabled);
        EXPECT_FALSE(local.session().JobRunning());
        for (const std::string& name : DirNames()) {
            EXPECT_TRUE(name == "a.bin" || name == "b.bin") << name << " is left behind";
        }
        std::filesystem::remove_all(second);
    }
}

TEST_F(EncryptJobTest, ShortReadsFromAPipeNeverPadInsideAnEntry) {
    // Compressed, the pipe is read once too: text, since a stored fallback would read it again.
    for (const bool compress : {false, true}) {
        SCOPED_TRACE(compress);
        const std::string pipe = Path(compress ? "pipe-z" : "pipe");
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        const std::string content = compress ? Prose(20001) : Noise(20001);
        host.session().encryptList.Clear();
        // A reader that stops early must fail the test, not end the program by SIGPIPE.
        struct IgnorePipeSignal {
            void (*old)(int) = std::signal(SIGPIPE, SIG_IGN);
            ~IgnorePipeSignal() { std::signal(SIGPIPE, old); }
        } ignorePipe;
        std::thread writer([&] {
            const int fd = ::open(pipe.c_str(), O_WRONLY);
            for (std::size_t at = 0; fd >= 0 && at < content.size(); at += 1000) {
                const std::size_t n = std::min<std::size_t>(1000, content.size() - at);
                if (::write(fd, content.data() + at, n) != static_cast<ssize_t>(n)) {
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ::close(fd);
        });
        List({pipe});
        AnswerFileTarget(Path("out.trn"));
        const JobOutcome outcome = Encrypt(Settings(
            EncryptSource::FileList, EncryptTarget::BinaryFile, CipherKind::Blowfish, compress));
        writer.join();
        ASSERT_EQ(outcome, JobOutcome::Finished);
        const ProbedArchive probe = ProbeBinary(ReadWhole(Path("out.trn")), 0, kPassword);
        ASSERT_TRUE(probe.ok()) << probe.error;
        ASSERT_EQ(probe.entries.size(), 1u);
        EXPECT_EQ(probe.entries[0].content, content);
        EXPECT_EQ(probe.entries[0].header.Method, compress ? 1 : 0);
        // The pipe's size is 0; the header records what was read.
        EXPECT_EQ(probe.entries[0].header.PlainSize, content.size());
    }
}

TEST_F(EncryptJobTest, AFileThatGrowsWhileReadIsRecordedAsRead) {
    const std::string path = Write("log.txt", Prose(2 * 8192));
    List({path});
    const std::string more = Noise(5000);
    host.OnPump([&](std::size_t pump) {
        if (pump == 1) {
            std::FILE* out = std::fopen(path.c_str(), "ab");
            std::fwrite(more.data(), 1, more.size(), out);
            std::fclose(out);
        }
    });
    AnswerFileTarget(Path("out.trn"));
    EncryptSettings settings =
        Settings(EncryptSource::FileList, EncryptTarget::BinaryFile, CipherKind::Pc1, true);
    // The growth must land between two reads: a worker reading ahead may be past the end.
    settings.threads = 1;
    ASSERT_EQ(Encrypt(settings), JobOutcome::Finished);
    const ProbedArchive probe = ProbeBinary(ReadWhole(Path("out.trn")), 0, kPassword);
    ASSERT_TRUE(probe.ok()) << probe.error;
    ASSERT_EQ(probe.entries.size(), 1u);
    EXPECT_EQ(probe.entries[0].content, Prose(2 * 8192) + more);
    EXPECT_EQ(probe.entries[0].header.PlainSize, 2 * 8192 + more.size());
    EXPECT_TRUE(probe.entries[0].crcOk);
}

// ---- progress

TEST_F(EncryptJobTest, GaugeShowsNamesAndRoundedMeters) {
    List({Write("a.bin", Noise(3 * 8192)), Write("b.bin", Noise(8192)), Write("c.txt", "")});
    AnswerFileTarget(Path("out.trn"));
    ASSERT_EQ(Encrypt(Settings(EncryptSource::FileList, EncryptTarget::BinaryFile)),
              JobOutcome::Finished);
    std::vector<std::string> progress;
    for (const std::string& entry : host.log()) {
        if (entry.rfind("gauge.", 0) == 0 || entry.rfind("window.", 0) == 0) {
            progress.push_back(entry);
        }
    }
    const std::vector<std::string> expected = {
        "window.disable",
        "gauge.caption: Encrypting to OUT.TRN",
        "gauge.panel",
        "gauge.show",
        "gauge.panel: a.bin",
        "gauge.meter1: 33%",
        "gauge.meter2: 25%",
        "gauge.meter1: 67%",
        "gauge.meter2: 50%",
        "gauge.meter1: 100%",
        "gauge.meter2: 75%",
        "gauge.panel: b.bin",
        "gauge.meter1: 0%",
        "gauge.meter2: 0%",
        "gauge.meter1: 100%",
        "gauge.meter2: 100%",
        // An empty file moves no meter.
        "gauge.panel: c.txt",
        "gauge.meter1: 0%",
        "gauge.meter2: 0%",
        "window.enable",
        "gauge.close",
    };
    EXPECT_EQ(progress, expected);
    // One pump per block and 51 in each half-second pause.
    EXPECT_EQ(host.pumps(), 4u + 3 * 51);
}

// ---- the page's options

TEST(EncryptSettingsTest, ThePageOptionsReachTheJobAndOnesOutsideTheBoxesReadAsTheFirstItem) {
    PageOptions options;
    options.EncryptSourceCB = EncryptSource::Clipboard;
    options.EncryptTargetCB = EncryptTarget::Clipboard;
    options.EncryptAlgorithmCB = EncryptAlgorithm::Blowfish;
    options.EncryptCompression = true;
    options.EncryptHeaders = true;
    EncryptSettings s = ReadEncryptSettings(options);
    EXPECT_EQ(s.source, EncryptSource::Clipboard);
    EXPECT_EQ(s.target, EncryptTarget::Clipboard);
    EXPECT_EQ(s.cipher, CipherKind::Blowfish);
    EXPECT_TRUE(s.compress);
    EXPECT_TRUE(s.encryptHeaders);
    options.EncryptSourceCB = OptionAt<EncryptSource>(3);
    options.EncryptTargetCB = OptionAt<EncryptTarget>(-1);
    options.EncryptAlgorithmCB = EncryptAlgorithm::Pc1;
    s = ReadEncryptSettings(options);
    EXPECT_EQ(s.source, EncryptSource::FileList);
    EXPECT_EQ(s.target, EncryptTarget::BinaryFile);
    EXPECT_EQ(s.cipher, CipherKind::Pc1);
}

TEST_F(EncryptJobTest, ThePageIsReadWhenTheJobStarts) {
    host.session().options.EncryptSourceCB = EncryptSource::Editor;
    host.session().options.EncryptTargetCB = EncryptTarget::Editor;
    host.session().options.EncryptAlgorithmCB = EncryptAlgorithm::Blowfish;
    host.session().options.EncryptHeaders = true;
    host.editorText.Clear();
    host.editorText.Append("from the page");
    host.QueueEncryptPassword(kPassword, true);
    // A change of the page while the job runs does not reach it.
    host.OnPump([this](std::size_t) { host.session().options.EncryptHeaders = false; });
    ASSERT_EQ(StartEncrypt(host), JobOutcome::Finished);
    const ProbedArchive probe = ProbeArmour(LinesOf(host.editorText), kPassword);
    ASSERT_TRUE(probe.ok()) << probe.error;
    EXPECT_EQ(probe.header.Version, 4);
    EXPECT_EQ(probe.header.body.HeadersEncrypted, 1);
    EXPECT_EQ(probe.entries.at(0).content, "from the page\r\n");
}

}  // namespace
}  // namespace tarnel::testing_support
