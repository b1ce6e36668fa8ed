// trnsfx as the user meets it: a self-extracting file run in an empty directory through a
// pseudo-terminal (and through pipes), checked by its exact screen, the files it leaves, their
// dates and its exit status.
#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <errno.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "encrypt/encrypt_job.h"
#include "encrypt/encrypt_settings.h"
#include "format/binary_layout.h"
#include "host/file_list.h"
#include "host/job_outcome.h"
#include "host/session.h"
#include "sfx_archive_builder.h"
#include "sfx_fixture.h"
#include "stub_process.h"
#include "support/scratch_files.h"
#include "support/scripted_host.h"
#include "support/system_readings.h"

namespace tarnel {
namespace {

using namespace testing_support;

// Expected screens are built from this banner and the small helpers below, then mostly compared as
// one string, so a stray space, a missing newline or an extra message fails a test. Newlines are
// plain LF here because transcript() has already folded the terminal's CR LF.
const std::string kBanner = "Tarnel 2.0 self-extracting file\n\n";
// What the stub writes once the password is entered: back to column 0, right by 10 columns, which
// is the length of "Password: ", then erase to the end of the line. The dots vanish from a real
// screen, but a transcript keeps both the dots and these bytes. The lone CR is not followed by LF,
// so it survives the CR LF folding.
const std::string kEraseDots = "\r\x1b[10C\x1b[K\n";

// The echo is given byte for byte, so a corrected line includes the sequences that wipe dots, not
// just the dots left at the end.
std::string PasswordLines(bool caseSensitive, const std::string& echo) {
    return std::string("Password is ") + (caseSensitive ? "" : "not ") + "case sensitive\n" +
           "Password: " + echo + kEraseDots;
}

// The count is of files written: skipped, refused or failed entries do not add to it, while a file
// with a CRC failure does. There is no newline at the end, because the program waits for a key on
// this line.
std::string Summary(int count) {
    return std::to_string(count) + " file(s) decrypted.  Press any key ... ";
}

// Stops right after the question mark and its space; the answer's capital letter and the newline
// are added by the tests, since the stub echoes them only once a valid key arrives.
std::string Question(const std::string& name) {
    return name + " already exists.  Overwrite (Yes/No/All/Cancel) ? ";
}

// One dot for each started block of 8192 stored bytes, by rounding the division up: 0 bytes give
// no dot but still the space after the name, 8192 give one, 8193 give two. The size is that of the
// data in the archive, not of the extracted file.
std::string EntryLine(const std::string& name, std::uint32_t storedSize) {
    return name + " " + std::string((storedSize + 8191) / 8192, '.') + "\n";
}

// -1 is the helpers' mark for a timeout and not a real wait status, so it is ruled out before the
// macros take the value apart. Wrong passwords and corrupt archives are also expected to pass this
// check; the tests tell them apart by the screen.
bool ExitedWithZero(int status) {
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The standard fixes the output of mt19937, so a seed gives the same bytes with any library and a
// failure can be repeated. Such noise does not shrink, which the first test relies on to get a
// stored entry even with compression asked for.
std::string RandomBytes(std::size_t count, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes) {
        // Keeps the low 8 bits of each 32-bit draw, so zero bytes and bytes above 127 occur too.
        c = static_cast<char>(random());
    }
    return bytes;
}

// Text that compresses to several 8192-byte chunks.
std::string Words(std::size_t count, std::uint32_t seed) {
    static const char* const kWords[] = {"alpha",   "bravo", "charlie", "delta", "echo",
                                         "foxtrot", "golf",  "hotel",   "india", "juliet"};
    // Draws are reduced with % instead of a standard distribution, whose results may differ
    // between libraries. Each draw sits in its own statement, which fixes their order.
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < count) {
        text += kWords[random() % 10];
        // About one separator in seven is a CR LF, so the content also shows whether line ends
        // come through unchanged.
        text += random() % 7 == 0 ? "\r\n" : " ";
        text += std::to_string(random() % 1000);
    }
    // The loop stops at or beyond count, possibly in the middle of a number; cutting here makes
    // the size exact, which the tests need when they compare a file with its declared size.
    text.resize(count);
    return text;
}

// One key exchange: wait for the text, then type the keys.
struct Step {
    // Searched for only in the output after the previous match, so the same question can be
    // awaited several times in a row.
    std::string expect;
    // Sent as raw bytes: Enter has to be included as CR or LF, and an arrow key as its whole
    // escape sequence.
    std::string send;
};

// The defaults count as a failed run: a status of -1 does not pass ExitedWithZero, so a program
// that could not be started is not mistaken for one that ended well.
struct Outcome {
    int status = -1;
    std::string transcript;
};

// Plays the steps in order and then collects the rest. Failures are added with ADD_FAILURE because
// the ASSERT macros need a function that returns void; the caller still gets an Outcome and goes
// on with its own checks.
Outcome RunInTerminal(const std::string& program, const std::string& directory,
                      const std::vector<Step>& steps) {
    PtyProcess process(program, directory);
    Outcome outcome;
    if (!process.started()) {
        ADD_FAILURE() << "no pseudo-terminal";
        return outcome;
    }
    for (const Step& step : steps) {
        // Keys wait for their prompt. Typed before the program has switched off the terminal's
        // echo, they would appear in the transcript and spoil the comparison. When a prompt does
        // not come, the remaining steps are dropped, but Wait below still reaps the program.
        if (!process.Expect(step.expect)) {
            ADD_FAILURE() << "never saw \"" << step.expect << "\" in:\n" << process.transcript();
            break;
        }
        process.Send(step.send);
    }
    outcome.status = process.Wait();
    outcome.transcript = process.transcript();
    return outcome;
}

// The steps of a run that asks no question: password, then the final key.
std::vector<Step> PasswordThenKey(const std::string& keys) {
    // The caller's keys must contain the Enter that ends the password. The second step also fits a
    // refused password, since that message ends in the same "Press any key ... ".
    return {{"Password: ", keys}, {"Press any key ... ", " "}};
}

// Gives the tests a scratch directory and archive settings that match the stub in use. Tests that
// run several programs make a local SfxScratch per round instead, so files from one round cannot
// hide a failure in the next.
class Trnsfx : public ::testing::Test {
  protected:
    // A fatal failure in SetUp keeps the test body from running, so a stub that is not there shows
    // up here with its path and not as a string of odd screen differences.
    void SetUp() override {
        ASSERT_TRUE(scratch_.ok());
        stubSize_ = StubSize();
        ASSERT_GT(stubSize_, 0u) << StubFilePath();
    }

    // Tests that leave the password alone type "secret" and expect the "not case sensitive" line;
    // the ones that need something else change the returned copy before building.
    SfxTestArchive Settings(CipherKind cipher = CipherKind::Pc1, bool headersEncrypted = false) {
        SfxTestArchive settings;
        settings.cipher = cipher;
        settings.headersEncrypted = headersEncrypted;
        // The archive is appended to the stub, so it begins at the offset equal to the stub's
        // length. The builder has to know this before the two are joined.
        settings.archiveOffset = stubSize_;
        return settings;
    }

    SfxScratch scratch_;
    std::uint64_t stubSize_ = 0;
};

// Runs two ciphers, with and without compression, with plain and encrypted headers: eight programs
// over the same four entries. The entries cover an empty file, a short text, noise one byte longer
// than two 8192-byte blocks, and a long text that compresses.
TEST_F(Trnsfx, ExtractsEveryEntryWithItsContentDateAndCrcForEveryCipherAndOption) {
    const std::vector<SfxTestEntry> entries = {
        {"EMPTY.TXT", "", PackDosStamp(1999, 12, 31, 23, 59, 58), true},
        {"LETTER.TXT", "Dear Sir,\r\nthank you.\r\n", PackDosStamp(2004, 2, 29, 12, 0, 0), true},
        {"NOISE.BIN", RandomBytes(2 * 8192 + 1, 7), PackDosStamp(1980, 1, 1, 0, 0, 0), true},
        {"WORDS.TXT", Words(120000, 3), PackDosStamp(2037, 6, 15, 8, 30, 10), true},
    };
    // Same order as the entries, because the check at the end pairs them by index. The seconds are
    // even: a DOS stamp stores them in steps of two, so an odd second could not come back exactly.
    const std::time_t dates[] = {LocalTime(1999, 12, 31, 23, 59, 58),
                                 LocalTime(2004, 2, 29, 12, 0, 0), LocalTime(1980, 1, 1, 0, 0, 0),
                                 LocalTime(2037, 6, 15, 8, 30, 10)};
    for (const CipherKind cipher : {CipherKind::Pc1, CipherKind::Blowfish}) {
        for (const bool compress : {false, true}) {
            for (const bool headersEncrypted : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << "cipher " << static_cast<int>(cipher) << " compress " << compress
                             << " headers " << headersEncrypted);
                // The flag belongs to an entry, so each round works on a copy and leaves the
                // shared list as it was.
                std::vector<SfxTestEntry> these = entries;
                for (auto& entry : these) {
                    entry.compress = compress;
                }
                const SfxBuiltArchive built =
                    BuildSfxArchive(Settings(cipher, headersEncrypted), these);
                // The fixture must really hold compressed, multi-chunk and stored entries.
                ASSERT_EQ(built.places[3].method, compress ? 1 : 0);
                // Noise is stored even when compression is asked for, so a compressed round also
                // makes the stub switch between the two methods inside one archive.
                ASSERT_EQ(built.places[2].method, 0);
                // More than 16384 stored bytes means at least three dots, which shows that the
                // stub loops over blocks.
                ASSERT_GT(built.places[3].storedSize, 2 * 8192u);

                SfxScratch scratch;
                const std::string program = scratch.MakeSelfExtracting(built.bytes);
                const Outcome outcome =
                    RunInTerminal(program, scratch.run(), PasswordThenKey("secret\r"));
                EXPECT_TRUE(ExitedWithZero(outcome.status)) << outcome.status;

                std::string expected = kBanner + PasswordLines(false, "......");
                // The dots are worked out from the sizes the builder reports, since compression
                // and cipher change how many bytes an entry takes in the archive.
                for (std::size_t i = 0; i < these.size(); ++i) {
                    expected += EntryLine(these[i].name, built.places[i].storedSize);
                }
                expected += Summary(4);
                EXPECT_EQ(outcome.transcript, expected);

                std::map<std::string, std::string> want;
                for (const auto& entry : these) {
                    want[entry.name] = entry.content;
                }
                // Comparing whole maps catches extra files as well as missing or altered ones.
                EXPECT_EQ(ListFiles(scratch.run()), want);
                for (std::size_t i = 0; i < these.size(); ++i) {
                    EXPECT_EQ(ModifiedAt(scratch.inRun(these[i].name)), dates[i]) << these[i].name;
                }
            }
        }
    }
}

// Neither stamp is a date: with every bit set the month would be 15 and the hour 31, and with zero
// the month and day are 0. The files must then keep the time at which they were written.
TEST_F(Trnsfx, NewFilesGetTheUmaskedModeAndAnInvalidStampIsNotApplied) {
    const SfxBuiltArchive built =
        BuildSfxArchive(Settings(), {{"NOSTAMP.TXT", "x", 0xFFFFFFFFu}, {"ZERO.TXT", "y", 0}});
    const std::string program = scratch_.MakeSelfExtracting(built.bytes);
    const std::time_t before = std::time(nullptr);
    // The program inherits the mask when it is started, so it must be set before the run. It is
    // put back straight afterwards, ahead of the checks, so that a failing one cannot leave it in
    // force for later tests.
    const mode_t old = ::umask(027);
    const Outcome outcome = RunInTerminal(program, scratch_.run(), PasswordThenKey("secret\r"));
    ::umask(old);
    EXPECT_TRUE(ExitedWithZero(outcome.status));
    EXPECT_EQ(outcome.transcript, kBanner + PasswordLines(false, "......") + "NOSTAMP.TXT .\n" +
                                      "ZERO.TXT .\n" + Summary(2));
    for (const char* name : {"NOSTAMP.TXT", "ZERO.TXT"}) {
        struct stat st {};
        ASSERT_EQ(::stat(scratch_.inRun(name).c_str(), &st), 0) << name;
        // 0666 without the bits of 027 leaves 0640: read and write for the owner, read for the
        // group, nothing for others.
        EXPECT_EQ(st.st_mode & 07777, 0640u) << name;
        // The second of slack allows for a file system clock slightly behind time(). A stamp that
        // had been applied after all would normally land years away.
        EXPECT_GE(st.st_mtime, before - 1) << name;
    }
}

// With no entry to extract, the run goes straight from the password to a count of 0. The headers
// are asked to be encrypted here, so an archive without any must not confuse that path either.
TEST_F(Trnsfx, ZeroEntriesGiveTheSummaryRightAfterThePassword) {
    for (const CipherKind cipher : {CipherKind::Pc1, CipherKind::Blowfish}) {
        SfxScratch scratch;
        const std::string program =
            scratch.MakeSelfExtracting(BuildSfxArchive(Settings(cipher, true), {}).bytes);
        const Outcome outcome = RunInTerminal(program, scratch.run(), PasswordThenKey("secret\r"));
        EXPECT_TRUE(ExitedWithZero(outcome.status));
        EXPECT_EQ(outcome.transcript, kBanner + PasswordLines(false, "......") + Summary(0));
        EXPECT_TRUE(ListFiles(scratch.run()).empty());
    }
}

// The archives are empty, so the screen shows just the editing and the verdict: "0 file(s)
// decrypted" means the edited line matched the stored password.
TEST_F(Trnsfx, PasswordLineEditing) {
    struct Case {
        const char* why;
        std::string stored;
        bool caseSensitive;
        std::string typed;
        // The bytes sent back while typing: one dot per character, and a wipe for a character
        // taken back.
        std::string echo;
        bool accepted;
    };
    // Step left, overwrite the dot with a space, step left again: the way a terminal line loses
    // its last character.
    const std::string bs = "\b \b";
    // Worked example for the second case: "sx" gives two dots, BS leaves "s", "ec" makes "sec",
    // DEL leaves "se" and "cret" completes "secret". In the third, seven characters give seven
    // dots although two-byte ones are among them, and one DEL takes back a whole "ö". Some
    // literals are split because a hex escape takes in any hex digit that follows: "\x7fc" would
    // be read as one number.
    const Case cases[] = {
        {"Backspace on an empty line does nothing", "secret", false,
         "\b\x7f"
         "secret\r",
         "......", true},
        {"Backspace (BS or DEL) drops the last character", "secret", false,
         "sx\bec\x7f"
         "cret\r",
         ".." + bs + ".." + bs + "....", true},
        {"a UTF-8 character is one dot and one Backspace", "p\xC3\xA4sswörd", true,
         "p\xC3\xA4sswöö\x7frd\r", "......." + bs + "..", true},
        {"LF ends the line like CR", "secret", false, "secret\n", "......", true},
        {"arrow and function keys are no characters", "secret", false,
         "sec\x1b[Dret\x1bOP\x1b[15~\r", "......", true},
        {"not case sensitive: typed in any case", "Secret", false, "sECRET\r", "......", true},
        {"case sensitive: the case counts", "Secret", true, "secret\r", "......", false},
        {"a wrong password", "secret", false, "secreT!\r", ".......", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        SfxTestArchive settings = Settings(CipherKind::Blowfish);
        settings.password = c.stored;
        settings.caseSensitive = c.caseSensitive;
        SfxScratch scratch;
        const std::string program = scratch.MakeSelfExtracting(BuildSfxArchive(settings, {}).bytes);
        const Outcome outcome = RunInTerminal(program, scratch.run(), PasswordThenKey(c.typed));
        EXPECT_TRUE(ExitedWithZero(outcome.status));
        // A refused password is still a normal end with status 0, so the verdict can be read from
        // the screen alone.
        const std::string result =
            c.accepted ? Summary(0) : "Password is incorrect.  Press any key ... ";
        EXPECT_EQ(outcome.transcript, kBanner + PasswordLines(c.caseSensitive, c.echo) + result);
    }
}

// Unlike the editing cases, this archive has an entry, so the empty directory proves that a
// refused password stops the run before anything is created.
TEST_F(Trnsfx, WrongPasswordExtractsNothing) {
    const std::string program = scratch_.MakeSelfExtracting(
        BuildSfxArchive(Settings(CipherKind::Pc1), {{"A.TXT", "a"}}).bytes);
    const Outcome outcome = RunInTerminal(program, scratch_.run(), PasswordThenKey("wrong\r"));
    EXPECT_TRUE(ExitedWithZero(outcome.status));
    EXPECT_EQ(outcome.transcript, kBanner + PasswordLines(false, ".....") +
                                      "Password is incorrect.  Press any key ... ");
    EXPECT_TRUE(ListFiles(scratch_.run()).empty());
}

// The three files exist beforehand with other contents, so both the screen and the files show what
// each answer did. Every case runs with plain and with encrypted headers, since a skipped entry
// must leave the stub correctly placed for the next header.
TEST_F(Trnsfx, OverwriteQuestionAnswers) {
    struct Case {
        const char* why;
        std::vector<std::string> answers;  // keys typed at each question, in order
        std::string screen;                // what follows the password lines
        std::map<std::string, std::string> files;
    };
    const std::string a = Question("A.TXT");
    const std::string b = Question("B.TXT");
    const std::string c = Question("C.TXT");
    // The arrow sequences in the first case end in A, C and D. Read byte by byte, the A or C in
    // them would count as All or Cancel; the stub has to swallow a sequence whole. "x", "q" and
    // the space are ignored without an echo, and the answer is shown as a capital whichever case
    // was typed.
    const Case cases[] = {
        {"N skips exactly one entry, other keys (arrows too) are ignored, y counts as Y",
         {"\x1b[Axq\x1b[C\x1b[1;5D\x1bOA N", "y", "n"},
         a + "N\n" + b + "Y\nB.TXT .\n" + c + "N\n" + Summary(1),
         {{"A.TXT", "old"}, {"B.TXT", "new b"}, {"C.TXT", "old"}}},
        {"A overwrites this and every later file without asking",
         {"a"},
         a + "A\nA.TXT .\nB.TXT .\nC.TXT .\n" + Summary(3),
         {{"A.TXT", "new a"}, {"B.TXT", "new b"}, {"C.TXT", "new c"}}},
        {"C stops; the summary counts what was written",
         {"Y", "c"},
         a + "Y\nA.TXT .\n" + b + "C\n" + Summary(1),
         {{"A.TXT", "new a"}, {"B.TXT", "old"}, {"C.TXT", "old"}}},
    };
    for (const Case& test : cases) {
        for (const bool headersEncrypted : {false, true}) {
            SCOPED_TRACE(::testing::Message() << test.why << ", headers " << headersEncrypted);
            // Ties the cipher to the header option, so both ciphers are met in two rounds instead
            // of four.
            const CipherKind cipher = headersEncrypted ? CipherKind::Blowfish : CipherKind::Pc1;
            const SfxBuiltArchive built =
                BuildSfxArchive(Settings(cipher, headersEncrypted),
                                {{"A.TXT", "new a"}, {"B.TXT", "new b"}, {"C.TXT", "new c"}});
            SfxScratch scratch;
            for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) {
                ASSERT_TRUE(WriteFile(scratch.inRun(name), "old"));
            }
            const std::string program = scratch.MakeSelfExtracting(built.bytes);
            std::vector<Step> steps = {{"Password: ", "secret\r"}};
            // One step per expected question. After "All" no further question may come: the steps
            // do not wait for one, and an unexpected one would show in the exact screen.
            for (const std::string& keys : test.answers) {
                steps.push_back({"Overwrite (Yes/No/All/Cancel) ? ", keys});
            }
            steps.push_back({"Press any key ... ", " "});
            const Outcome outcome = RunInTerminal(program, scratch.run(), steps);
            EXPECT_TRUE(ExitedWithZero(outcome.status));
            EXPECT_EQ(outcome.transcript, kBanner + PasswordLines(false, "......") + test.screen);
            EXPECT_EQ(ListFiles(scratch.run()), test.files);
        }
    }
}

// Refusing a link moves on to the next entry without a question, while a file that cannot be
// created ends the run: LATER.TXT is not extracted and the count stays 0.
TEST_F(Trnsfx, AnExistingLinkIsNeitherReplacedNorWrittenThroughAndProtectedNamesAreNotCreated) {
    const SfxBuiltArchive built = BuildSfxArchive(Settings(), {{"LINK.TXT", "new"},
                                                               {"DANGLING.TXT", "new d"},
                                                               {"RDONLY.TXT", "new r"},
                                                               {"LATER.TXT", "never"}});
    ASSERT_TRUE(WriteFile(scratch_.root() + "/TARGET.TXT", "target"));
    // A relative target is resolved from the link's own directory, so this points one level above
    // the run directory, where a write through the link would be noticed.
    ASSERT_EQ(::symlink("../TARGET.TXT", scratch_.inRun("LINK.TXT").c_str()), 0);
    // A check that follows links would take this name for free, and opening it for writing could
    // then create MISSING.TXT outside the run directory. The stub has to look at the link itself.
    ASSERT_EQ(::symlink("../MISSING.TXT", scratch_.inRun("DANGLING.TXT").c_str()), 0);
    ASSERT_TRUE(WriteFile(scratch_.inRun("RDONLY.TXT"), "old r", 0444));
    const std::string program = scratch_.MakeSelfExtracting(built.bytes);
    const Outcome outcome = RunInTerminal(
        program, scratch_.run(),
        {{"Password: ", "secret\r"}, {Question("RDONLY.TXT"), "y"}, {"Press any key ... ", " "}});
    EXPECT_TRUE(ExitedWithZero(outcome.status));
    EXPECT_EQ(outcome.transcript, kBanner + PasswordLines(false, "......") +
                                      "Cannot replace LINK.TXT: it is not a regular file.\n"
                                      "Cannot replace DANGLING.TXT: it is not a regular file.\n" +
                                      Question("RDONLY.TXT") +
                                      "Y\nRDONLY.TXT : Error creating file\n" + Summary(0));
    EXPECT_EQ(ReadWhole(scratch_.root() + "/TARGET.TXT"), "target");
    EXPECT_FALSE(std::filesystem::exists(scratch_.root() + "/MISSING.TXT"));
    // ListFiles marks whatever is not a regular file, so a link that had been replaced by
    // extracted data would show that data here.
    const std::map<std::string, std::string> want = {{"LINK.TXT", "<not a regular file>"},
                                                     {"DANGLING.TXT", "<not a regular file>"},
                                                     {"RDONLY.TXT", "old r"}};
    EXPECT_EQ(ListFiles(scratch_.run()), want);
}

// The stub cannot find the next entry without a sound header, so it stops there: C.TXT is not
// looked for, but the file already written stays and is counted.
TEST_F(Trnsfx, CorruptHeaderAfterTheFirstEntryEndsWithTheSummary) {
    for (const bool headersEncrypted : {false, true}) {
        for (const CipherKind cipher : {CipherKind::Pc1, CipherKind::Blowfish}) {
            SCOPED_TRACE(::testing::Message() << "headers " << headersEncrypted << " cipher "
                                              << static_cast<int>(cipher));
            SfxBuiltArchive built =
                BuildSfxArchive(Settings(cipher, headersEncrypted),
                                {{"A.TXT", "first"}, {"B.TXT", "second"}, {"C.TXT", "third"}});
            // In a clear header the flipped bit turns a capital into its small letter, "T" into
            // "t". In an encrypted one it alters the ciphertext, and the decrypted letters no
            // longer match either.
            built.bytes[built.places[1].header] ^= 0x20;  // "TRN" no more, in clear or not
            SfxScratch scratch;
            const std::string program = scratch.MakeSelfExtracting(built.bytes);
            const Outcome outcome =
                RunInTerminal(program, scratch.run(), PasswordThenKey("secret\r"));
            EXPECT_TRUE(ExitedWithZero(outcome.status));
            EXPECT_EQ(outcome.transcript, kBanner + PasswordLines(false, "......") +
                                              "A.TXT .\nCorrupted local header\n" + Summary(1));
            const std::map<std::string, std::string> want = {{"A.TXT", "first"}};
            EXPECT_EQ(ListFiles(scratch.run()), want);
        }
    }
}

// The stub cuts the stored name at its last slash or backslash and then judges what remains.
// "../.." leaves "..", "DIR/" leaves nothing, and both are refused; "..\\..\\UP.TXT" leaves a
// plain name that stays inside the run directory.
TEST_F(Trnsfx, NamesAreCheckedBeforeUseAndReducedToTheirLastComponent) {
    struct Case {
        const char* why;
        std::string name;
        std::string screen;  // after the password lines
        std::map<std::string, std::string> files;
    };
    // A name that is refused is reported like a broken header, without showing it, so control
    // characters and escape sequences do not reach the terminal.
    const std::string corrupted = "Corrupted local header\n" + Summary(0);
    const Case cases[] = {
        {"a path keeps its last component",
         "SUB/DIR/INNER.TXT",
         "INNER.TXT .\n" + Summary(1),
         {{"INNER.TXT", "data"}}},
        {"backslashes count as separators",
         "..\\..\\UP.TXT",
         "UP.TXT .\n" + Summary(1),
         {{"UP.TXT", "data"}}},
        {"an empty name", "", corrupted, {}},
        {"a name that ends in a separator", "DIR/", corrupted, {}},
        {"dot dot", "../..", corrupted, {}},
        {"a control character", "BELL\x07.TXT", corrupted, {}},
        {"an escape sequence", "\x1b[2J.TXT", corrupted, {}},
        {"DEL", "A\x7f.TXT", corrupted, {}},
    };
    for (const Case& c : cases) {
        for (const bool headersEncrypted : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.why << ", headers " << headersEncrypted);
            const SfxBuiltArchive built =
                BuildSfxArchive(Settings(CipherKind::Pc1, headersEncrypted), {{c.name, "data"}});
            SfxScratch scratch;
            const std::string program = scratch.MakeSelfExtracting(built.bytes);
            const Outcome outcome =
                RunInTerminal(program, scratch.run(), PasswordThenKey("secret\r"));
            EXPECT_TRUE(ExitedWithZero(outcome.status));
            EXPECT_EQ(outcome.transcript, kBanner + PasswordLines(false, "......") + c.screen);
            EXPECT_EQ(ListFiles(scratch.run()), c.files);
            // Nothing beside the run directory but the program itself.
            const std::map<std::string, std::string> root = ListFiles(scratch.root());
            // The two are the run directory and the program. A file that had climbed out through
            // ".." would be a third.
            EXPECT_EQ(root.size(), 2u);
        }
    }
}

// The length is overwritten in the finished archive, so the rest of the entry is sound and the
// length alone must cause the refusal. The values run from 0 to the largest that 16 bits can hold.
TEST_F(Trnsfx, BadHeaderLengthsAreCorruptedHeaders) {
    for (const int length : {0, 24, 36, 288, 0xFFFF}) {
        SCOPED_TRACE(length);
        SfxBuiltArchive built = BuildSfxArchive(Settings(), {{"A.TXT", "data"}});
        // The entry starts with this 16-bit little-endian length, in front of the header proper,
        // which is why start is used here and header in the test above.
        StoreLe16(reinterpret_cast<std::uint8_t*>(&built.bytes[built.places[0].start]),
                  static_cast<std::uint16_t>(length));
        SfxScratch scratch;
        const std::string program = scratch.MakeSelfExtracting(built.bytes);
        // Input ends after the password line, and the end of input also serves as the final key.
        const PipeRun run = RunThroughPipes(program, scratch.run(), "secret\n");
        EXPECT_TRUE(ExitedWithZero(run.status));
        EXPECT_EQ(run.output, kBanner + PasswordLines(false, "......") +
                                  "Corrupted local header\n" + Summary(0));
        EXPECT_TRUE(ListFiles(scratch.run()).empty());
    }
}

// A CRC failure is a warning: the file is kept and counted, hence the count of 2, and the stub
// must still find the start of the next entry, even if it gave up on the damaged one early.
TEST_F(Trnsfx, DamagedDataGivesACrcWarningAndTheNextEntryIsStillExtracted) {
    for (const CipherKind cipher : {CipherKind::Pc1, CipherKind::Blowfish}) {
        for (const bool compress : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << "cipher " << static_cast<int>(cipher) << " compress " << compress);
            const std::uint32_t stamp = PackDosStamp(2010, 10, 10, 10, 10, 10);
            SfxBuiltArchive built = BuildSfxArchive(Settings(cipher, true),
                                                    {{"A.TXT", Words(20000, 1), stamp, compress},
                                                     {"B.TXT", "intact", stamp, compress}});
            // One flipped bit at offset 100 falls in the first 8192-byte block, so damage early in
            // the data meets several blocks after it.
            built.bytes[built.places[0].data + 100] ^= 0x01;
            SfxScratch scratch;
            const std::string program = scratch.MakeSelfExtracting(built.bytes);
            const Outcome outcome =
                RunInTerminal(program, scratch.run(), PasswordThenKey("secret\r"));
            EXPECT_TRUE(ExitedWithZero(outcome.status));
            // Damaged compressed data may decode to more than the entry's size: the stub then
            // says so and stops the entry there.
            const std::string oversize =
                "A.TXT holds more data than its size; the rest is not written.\n";
            const bool stopped = outcome.transcript.find(oversize) != std::string::npos;
            // Without compression the output is as long as the stored data declares, so the
            // oversize message is acceptable only in a compressed round.
            EXPECT_TRUE(!stopped || compress);
            EXPECT_EQ(outcome.transcript,
                      kBanner + PasswordLines(false, "......") +
                          EntryLine("A.TXT", built.places[0].storedSize) +
                          (stopped ? oversize : "") + "CRC-32 failure for A.TXT\n" +
                          EntryLine("B.TXT", built.places[1].storedSize) + Summary(2));
            // The damaged file stays, with its date, never longer than its size; the next one
            // is whole.
            EXPECT_LE(std::filesystem::file_size(scratch.inRun("A.TXT")), 20000u);
            // The stamp is applied even though the CRC did not match.
            EXPECT_EQ(ModifiedAt(scratch.inRun("A.TXT")), LocalTime(2010, 10, 10, 10, 10, 10));
            EXPECT_EQ(ReadWhole(scratch.inRun("B.TXT")), "intact");
        }
    }
}

// A size-limited tmpfs of its own, mounted on a directory the test made.
class SmallTmpfs {
  public:
    // Mounting needs privileges. A failure just leaves mounted_ false, so that the test can skip
    // itself, and errno still tells why.
    SmallTmpfs(const std::string& directory, const char* size) : directory_(directory) {
        const std::string options = std::string("size=") + size;
        mounted_ = ::mount("tmpfs", directory.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    // The lazy unmount succeeds even while something still holds a file open there. As a local of
    // the test, the object goes before the fixture's scratch directory does, so the mount is gone
    // when that is cleaned up.
    ~SmallTmpfs() {
        if (mounted_) {
            ::umount2(directory_.c_str(), MNT_DETACH);
        }
    }
    // A copy would unmount the same directory a second time.
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;
    bool mounted() const { return mounted_; }

  private:
    std::string directory_;
    bool mounted_ = false;
};

// A megabyte of noise cannot fit into 64 KiB, so writing must fail part of the way. The program
// file lies outside the mount and takes none of its space.
TEST_F(Trnsfx, AFullDiskIsAWriteErrorWithoutSummaryAndLeavesTheOldFile) {
    SmallTmpfs disk(scratch_.run(), "64k");
    if (!disk.mounted()) {
        GTEST_SKIP() << "cannot mount a tmpfs here (needs CAP_SYS_ADMIN): " << std::strerror(errno);
    }
    // Written after mounting; a file put there earlier would be hidden under the tmpfs.
    ASSERT_TRUE(WriteFile(scratch_.inRun("OLD.BIN"), "old contents"));
    const SfxBuiltArchive built =
        BuildSfxArchive(Settings(CipherKind::Blowfish),
                        {{"OLD.BIN", RandomBytes(1 << 20, 5)}, {"NEXT.TXT", "never"}});
    const std::string program = scratch_.MakeSelfExtracting(built.bytes);
    const std::string error = "Write error, disk may be full.  Press any key ... ";
    // Expect is given CR LF, as it comes from the terminal, while the transcript compared below
    // has LF. Waiting for the line end too shows that this message finishes its line before the
    // key is read.
    const Outcome outcome = RunInTerminal(
        program, scratch_.run(),
        {{"Password: ", "secret\r"}, {Question("OLD.BIN"), "Y"}, {error + "\r\n", " "}});
    EXPECT_TRUE(ExitedWithZero(outcome.status));
    const std::string head =
        kBanner + PasswordLines(false, "......") + Question("OLD.BIN") + "Y\nOLD.BIN .";
    // Only the start and the end are compared, because how many dots appear before the disk is
    // full is not fixed.
    EXPECT_EQ(outcome.transcript.substr(0, head.size()), head) << outcome.transcript;
    // Must hold before the subtraction below, which would wrap around for a shorter transcript.
    ASSERT_GE(outcome.transcript.size(), error.size() + 1);
    EXPECT_EQ(outcome.transcript.substr(outcome.transcript.size() - error.size() - 1),
              error + "\n");
    EXPECT_EQ(outcome.transcript.find("file(s) decrypted"), std::string::npos);
    // The old file is intact, the partly written data has left no file of its own, and the next
    // entry was not tried.
    const std::map<std::string, std::string> want = {{"OLD.BIN", "old contents"}};
    EXPECT_EQ(ListFiles(scratch_.run()), want);
}

// Without a terminal the same screen is expected, down to the dots. When the input runs out, the
// stub takes the answer that changes nothing, so a script that supplies too little input neither
// hangs nor overwrites a file.
TEST_F(Trnsfx, RunsThroughPipesAndTheEndOfInputAnswersSafely) {
    struct Case {
        const char* why;
        std::string input;
        std::string screen;  // after the banner
        std::map<std::string, std::string> files;
    };
    // In the first case "Y" answers the question and the space is the final key. In the second,
    // the end of input first completes "secret", which is accepted, and then cancels at the
    // question. In the third it enters an empty password, which is refused.
    const Case cases[] = {
        {"keys from a pipe, LF as Enter",
         "secret\nY ",
         PasswordLines(false, "......") + Question("A.TXT") + "Y\nA.TXT .\nB.TXT .\n" + Summary(2),
         {{"A.TXT", "new a"}, {"B.TXT", "new b"}}},
        {"the end of input at the question is Cancel",
         "secret",
         PasswordLines(false, "......") + Question("A.TXT") + "C\n" + Summary(0),
         {{"A.TXT", "old"}}},
        {"the end of input at the password is Enter",
         "",
         PasswordLines(false, "") + "Password is incorrect.  Press any key ... ",
         {{"A.TXT", "old"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        SfxScratch scratch;
        ASSERT_TRUE(WriteFile(scratch.inRun("A.TXT"), "old"));
        const std::string program =
            scratch.MakeSelfExtracting(BuildSfxArchive(Settings(CipherKind::Blowfish, true),
                                                       {{"A.TXT", "new a"}, {"B.TXT", "new b"}})
                                           .bytes);
        const PipeRun run = RunThroughPipes(program, scratch.run(), c.input);
        EXPECT_TRUE(ExitedWithZero(run.status)) << run.status;
        EXPECT_EQ(run.output, kBanner + c.screen);
        EXPECT_EQ(ListFiles(scratch.run()), c.files);
    }
}

// The archive header is checked before the password is asked for, so the screen goes from the
// banner straight to the error.
TEST_F(Trnsfx, NoArchiveBehindTheStubIsACorruptHeader) {
    std::string archive = BuildSfxArchive(Settings(), {}).bytes;
    std::string wrongVersion = archive;
    wrongVersion[4] = 5;
    std::string wrongMagic = archive;
    wrongMagic[3] = 'Y';
    // Nothing at all, four letters with nothing after them, a header cut off after 10 bytes, and
    // two full archives with one byte changed: a short read and a wrong value must end the same
    // way.
    const std::string cases[] = {"", "TRNX", archive.substr(0, 10), wrongVersion, wrongMagic};
    for (const std::string& behind : cases) {
        SCOPED_TRACE(behind.size());
        SfxScratch scratch;
        const std::string program = scratch.MakeSelfExtracting(behind);
        const PipeRun run = RunThroughPipes(program, scratch.run(), "");
        EXPECT_TRUE(ExitedWithZero(run.status));
        EXPECT_EQ(run.output, kBanner + "Header is corrupt.  Press any key ... ");
    }
}

// Asking the master side works because both ends of a pseudo-terminal share one set of settings.
// Both flags must be off: ICANON so that keys arrive without Enter, ECHO so that the password is
// not shown.
bool TerminalIsRaw(int master) {
    termios settings = {};
    return ::tcgetattr(master, &settings) == 0 && (settings.c_lflag & (ICANON | ECHO)) == 0;
}

// Not the plain opposite of TerminalIsRaw: ISIG is required as well, and a failed tcgetattr makes
// both return false.
bool TerminalIsCooked(int master) {
    termios settings = {};
    return ::tcgetattr(master, &settings) == 0 && (settings.c_lflag & ICANON) != 0 &&
           (settings.c_lflag & ECHO) != 0 && (settings.c_lflag & ISIG) != 0;
}

// Checks both ways out, a normal end and Ctrl-C. The settings outlive the program, so a shell
// would inherit a terminal without echo if either way forgot to restore them.
TEST_F(Trnsfx, TheTerminalIsRawWhileRunningAndRestoredAfterwardsAndCtrlCStillWorks) {
    const std::string program = scratch_.MakeSelfExtracting(BuildSfxArchive(Settings(), {}).bytes);
    {
        PtyProcess process(program, scratch_.run());
        ASSERT_TRUE(process.started());
        ASSERT_TRUE(process.Expect("Password: "));
        EXPECT_TRUE(TerminalIsRaw(process.master()));
        process.Send("secret\r");
        ASSERT_TRUE(process.Expect("Press any key ... "));
        process.Send("x");
        EXPECT_TRUE(ExitedWithZero(process.Wait()));
        // Asked while process still exists, since the master descriptor belongs to it.
        EXPECT_TRUE(TerminalIsCooked(process.master()));
    }
    {
        PtyProcess process(program, scratch_.run());
        ASSERT_TRUE(process.started());
        ASSERT_TRUE(process.Expect("Password: "));
        process.Send("se\x03");
        const int status = process.Wait();
        // The program must die of SIGINT and not exit with a code, so that a calling shell sees an
        // interrupt. Together with the next check this means the settings were restored before it
        // died.
        EXPECT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
        EXPECT_TRUE(TerminalIsCooked(process.master()));
    }
}

// Freezes the stub in the middle of an entry to look at the directory, then interrupts it and
// looks again.
TEST_F(Trnsfx, CtrlCDuringAnEntryRemovesItsTemporaryFileAndLeavesTheOldOne) {
    ASSERT_TRUE(WriteFile(scratch_.inRun("BIG.BIN"), "old"));
    // Big enough that the stub is still at it when stopped: a third of a second or more.
    const SfxBuiltArchive built =
        BuildSfxArchive(Settings(CipherKind::Blowfish), {{"BIG.BIN", std::string(48u << 20, 'z')}});
    const std::string program = scratch_.MakeSelfExtracting(built.bytes);
    PtyProcess process(program, scratch_.run());
    ASSERT_TRUE(process.started());
    ASSERT_TRUE(process.Expect("Password: "));
    process.Send("secret\r");
    ASSERT_TRUE(process.Expect(Question("BIG.BIN")));
    process.Send("y");
    // The first dot shows that the overwrite was accepted and data is being processed; stopping
    // sooner could catch the stub before it has begun writing.
    ASSERT_TRUE(process.Expect("BIG.BIN ."));
    ASSERT_EQ(::kill(process.pid(), SIGSTOP), 0);
    // Stopped half-way: the old file is still there; the new bytes are in a file without a
    // name, which no signal or crash can leave behind.
    const std::map<std::string, std::string> during = ListFiles(scratch_.run());
    EXPECT_EQ(during.size(), 1u);
    // The count is tested first because at() throws for a missing name.
    EXPECT_EQ(during.count("BIG.BIN") == 1 ? during.at("BIG.BIN") : "", "old");
    // Sent while the stub is stopped, so the interrupt is already waiting when SIGCONT wakes it.
    // The other way round, the stub could run on and finish the entry first.
    process.Send("\x03");
    ::kill(process.pid(), SIGCONT);
    const int status = process.Wait();
    EXPECT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_TRUE(TerminalIsCooked(process.master()));
    const std::map<std::string, std::string> want = {{"BIG.BIN", "old"}};
    EXPECT_EQ(ListFiles(scratch_.run()), want);
}

// Sets both the access and the modification time, with no fraction of a second, so that the value
// can be compared with a DOS stamp's whole seconds.
bool SetModified(const std::string& path, std::time_t when) {
    const timespec times[2] = {{when, 0}, {when, 0}};
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

TEST_F(Trnsfx, ExtractsWhatTheEncryptJobWrote) {
    const std::string sources = scratch_.root() + "/sources";
    ASSERT_TRUE(std::filesystem::create_directory(sources));
    const std::map<std::string, std::string> contents = {
        {"Empty.dat", ""},
        {"noise.bin", RandomBytes(3 * 8192 + 5, 11)},
        {"Report.txt", Words(50000, 4)}};
    const std::time_t when = LocalTime(2003, 4, 5, 6, 7, 8);
    for (const auto& [name, content] : contents) {
        ASSERT_TRUE(WriteFile(sources + "/" + name, content));
        ASSERT_TRUE(SetModified(sources + "/" + name, when));
    }
    struct Case {
        CipherKind cipher;
        bool compress;
        bool encryptHeaders;
    };
    for (const Case c :
         {Case{CipherKind::Pc1, false, false}, Case{CipherKind::Blowfish, true, true},
          Case{CipherKind::Pc1, true, true}}) {
        SCOPED_TRACE(::testing::Message() << "cipher " << static_cast<int>(c.cipher) << " compress "
                                          << c.compress << " headers " << c.encryptHeaders);
        const std::string target = scratch_.root() + "/MADE.EXE";
        {
            ScriptedHost host;
            for (const auto& item : contents) {
                ASSERT_TRUE(host.session().encryptList.Add(sources + "/" + item.first));
            }
            host.QueueSaveFile(target);
            host.QueueEncryptPassword("Correct Horse", false);
            EncryptSettings settings;
            settings.source = EncryptSource::FileList;
            settings.target = EncryptTarget::SelfExtract;
            settings.cipher = c.cipher;
            settings.compress = c.compress;
            settings.encryptHeaders = c.encryptHeaders;
            settings.stubDirectory = std::filesystem::path(StubFilePath()).parent_path().string();
            ASSERT_EQ(StartEncrypt(host, settings), JobOutcome::Finished);
        }
        SfxScratch scratch;
        const Outcome outcome =
            RunInTerminal(target, scratch.run(), PasswordThenKey("cORRECT hORSE\r"));
        EXPECT_TRUE(ExitedWithZero(outcome.status));
        const std::string head = kBanner + PasswordLines(false, std::string(13, '.'));
        EXPECT_EQ(outcome.transcript.substr(0, head.size()), head) << outcome.transcript;
        EXPECT_EQ(outcome.transcript.find("CRC-32"), std::string::npos) << outcome.transcript;
        const std::string tail = Summary(3);
        ASSERT_GE(outcome.transcript.size(), tail.size());
        EXPECT_EQ(outcome.transcript.substr(outcome.transcript.size() - tail.size()), tail);
        // Names as the archive stores them: as the files were called.
        EXPECT_EQ(ListFiles(scratch.run()), contents);
        const std::map<std::string, std::string>& want = contents;
        for (const auto& item : want) {
            EXPECT_EQ(ModifiedAt(scratch.inRun(item.first)), when) << item.first;
        }
    }
}

// The dynamic section's DT_NEEDED names of an ELF64 file.
std::vector<std::string> NeededLibraries(const std::string& file) {
    std::vector<std::string> needed;
    if (file.size() < sizeof(Elf64_Ehdr)) {
        return needed;
    }
    Elf64_Ehdr header;
    // Copied out and not cast, because the bytes of a string need not be aligned for these
    // structures.
    std::memcpy(&header, file.data(), sizeof header);
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        // Steps by the entry size the file declares, which may be larger than the structure
        // copied.
        std::memcpy(&segments[i], file.data() + header.e_phoff + i * header.e_phentsize,
                    sizeof(Elf64_Phdr));
    }
    // The dynamic section names its string table by memory address, while the data at hand is a
    // file. A loaded segment translates: with p_vaddr 0x1000 and p_offset 0x400, address 0x1010 is
    // at 0x410 in the file. An address found in no segment gives the file size, which the bounds
    // check below then rejects.
    auto fileOffset = [&](Elf64_Addr address) -> std::size_t {
        for (const Elf64_Phdr& s : segments) {
            if (s.p_type == PT_LOAD && address >= s.p_vaddr && address < s.p_vaddr + s.p_filesz) {
                return static_cast<std::size_t>(s.p_offset + (address - s.p_vaddr));
            }
        }
        return file.size();
    };
    for (const Elf64_Phdr& s : segments) {
        if (s.p_type != PT_DYNAMIC) {
            continue;
        }
        std::vector<Elf64_Dyn> entries(s.p_filesz / sizeof(Elf64_Dyn));
        std::memcpy(entries.data(), file.data() + s.p_offset, entries.size() * sizeof(Elf64_Dyn));
        Elf64_Addr strings = 0;
        // The string table has to be found in a pass of its own, since the needed names may be
        // listed before it.
        for (const Elf64_Dyn& d : entries) {
            if (d.d_tag == DT_STRTAB) {
                strings = d.d_un.d_ptr;
            }
        }
        const std::size_t base = fileOffset(strings);
        for (const Elf64_Dyn& d : entries) {
            // The value is an offset into the string table, not an address, so it is added to the
            // table's place in the file.
            if (d.d_tag == DT_NEEDED && base + d.d_un.d_val < file.size()) {
                // Reads up to the next zero byte; the terminator of the string itself stops it at
                // the end of the file at the latest.
                needed.emplace_back(file.c_str() + base + d.d_un.d_val);
            }
        }
    }
    return needed;
}

// Works on the stub file alone, so it needs no fixture. The single library matters because the
// stub runs on its user's machine, where others may not be installed.
TEST(TrnsfxFile, HoldsItsOwnLengthOnceNeedsOnlyTheCLibraryAndIsSmall) {
    const std::string stub = ReadWhole(StubFilePath());
    ASSERT_FALSE(stub.empty()) << StubFilePath();
    const std::string marker = "TRNSTUBL";
    const std::size_t at = stub.find(marker);
    ASSERT_NE(at, std::string::npos);
    // With a second occurrence, a search for the marker could not tell which one is followed by
    // the length.
    EXPECT_EQ(stub.find(marker, at + 1), std::string::npos) << "the marker occurs twice";
    // Makes sure that the four bytes after the marker exist before they are read as a
    // little-endian number.
    ASSERT_LE(at + marker.size() + 4, stub.size());
    EXPECT_EQ(LoadLe32(reinterpret_cast<const std::uint8_t*>(stub.data() + at + marker.size())),
              stub.size());
    EXPECT_LE(stub.size(), 64u * 1024u);
    EXPECT_EQ(NeededLibraries(stub), std::vector<std::string>{"libc.so.6"});

    // The copies beside tarnel and tarnel2 are the same file.
    const std::string build = std::filesystem::path(StubFilePath()).parent_path().parent_path();
    for (const char* directory : {"cli", "app"}) {
        const std::string copy = build + "/" + directory + "/TRNSFX.DAT";
        // A CMakeFiles directory means that this part was configured, so its copy is required and
        // a missing one fails. Where neither exists the part is not being built, and there is
        // nothing to compare.
        if (std::filesystem::exists(build + "/" + directory + "/CMakeFiles") ||
            std::filesystem::exists(copy)) {
            EXPECT_EQ(ReadWhole(copy), stub) << copy;
        }
    }
}

}  // namespace
}  // namespace tarnel
