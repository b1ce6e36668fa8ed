// Open, the password check, the list and its commands.
#include "decrypt/open_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crypto/blowfish.h"
#include "crypto/crc32.h"
#include "decrypt/decrypt_job.h"
#include "decrypt/entry_line.h"
#include "decrypt_fixture.h"
#include "format/armour_reader.h"
#include "format/binary_layout.h"
#include "host/job_outcome.h"
#include "host/line_store.h"
#include "host/session.h"
#include "host/texts.h"
#include "platform/file.h"
#include "support/archive_builder.h"
#include "support/expected_messages.h"
#include "support/scratch_files.h"
#include "support/scripted_host.h"
#include "support/system_readings.h"
#include "support/test_data.h"

namespace tarnel {
namespace {

using namespace testing_support;

// The standard archive of these tests: README.TXT with 10000 bytes and B.BIN with 3. By the
// lengths expected below, their entry headers take 40 and 32 bytes, so an hlength message tells
// which of the two was refused.
ArchiveSpec TwoFiles(CipherKind cipher = CipherKind::Pc1, bool encryptedHeaders = false) {
    ArchiveSpec spec;
    spec.cipher = cipher;
    spec.headersEncrypted = encryptedHeaders;
    spec.entries = {{.name = "README.TXT", .content = std::string(10000, 'r')},
                    {.name = "B.BIN", .content = "bee"}};
    return spec;
}

// Wraps a single entry in an otherwise default archive, for the cases where one field of its
// header is at fault.
ArchiveSpec OneEntry(EntrySpec entry, bool encryptedHeaders = false) {
    ArchiveSpec spec;
    spec.headersEncrypted = encryptedHeaders;
    spec.entries = {std::move(entry)};
    return spec;
}

// keep must not exceed the size, as resize would then pad with zero bytes instead of cutting.
std::string Cut(std::string bytes, std::size_t keep) {
    bytes.resize(keep);
    return bytes;
}

// lastLines must not exceed the number of lines, or the unsigned difference wraps to a huge size
// and resize throws.
std::vector<std::string> Without(std::vector<std::string> lines, std::size_t lastLines) {
    lines.resize(lines.size() - lastLines);
    return lines;
}

// Gives these tests their own suite name. The lambdas of the case table take it by reference and
// use the fixture's members from outside the class, so those have to be public.
class OpenTest : public DecryptFixture {};

// ---- every failure of Open, with what stays listed

constexpr MessageKind kError = MessageKind::Error;
constexpr MessageKind kInfo = MessageKind::Information;
constexpr Buttons kOk = Buttons::Ok;
const std::string kEndOfFile = "Unexpected end of file reached.";
const std::string kCorrupted = "File has a corrupted local header";
// The path follows the carriage return. It depends on the scratch directory, which the table does
// not know, so the test loop appends it.
const std::string kSplitMissing = "Error opening split file:\r";

// One way to make Open stop early. The cases share one fixture and run in table order, so open has
// to put in place the state, answers and files it relies on.
struct OpenFailureCase {
    const char* why;
    // Run by the test loop and not while the table is built, because it writes into the scratch
    // directory and queues answers on the host.
    std::function<OpenOutcome(OpenTest&)> open;
    OpenOutcome outcome;
    // The messages in the order they are shown. A corrupted header brings two: the error and then
    // the header length that was read.
    std::vector<Expected> messages;
    std::uint16_t listed;  // entries still on the page
};

std::vector<OpenFailureCase> FailureCases() {
    const std::vector<std::string> ascii = BuildAsciiArchive(TwoFiles());
    std::vector<std::string> v1Ascii = {"Save this file as OLD.ASC", "", "Begin TRN701"};
    return {
        {"a file that cannot be opened",
         [](OpenTest& t) { return t.OpenFile(t.in / "nope.trn"); },
         OpenOutcome::Failed,
         {{kError, kOk, "Error opening NOPE.TRN"}},
         0},
        {"a directory opens but cannot be read",
         [](OpenTest& t) {
             std::filesystem::create_directory(t.in / "DIR.TRN");
             return t.OpenFile(t.in / "DIR.TRN");
         },
         OpenOutcome::Failed,
         {{kError, kOk, "Error opening DIR.TRN"}},
         0},
        {"neither a binary magic nor a Begin line",
         [](OpenTest& t) { return t.OpenFile(t.WriteArchive("junk.txt", "hello\r\nworld\r\n")); },
         OpenOutcome::Failed,
         {{kError, kOk, "JUNK.TXT is not a valid TRN file."}},
         0},
        {"an empty file",
         [](OpenTest& t) { return t.OpenFile(t.WriteArchive("E.TRN", "")); },
         OpenOutcome::Failed,
         {{kError, kOk, "E.TRN is not a valid TRN file."}},
         0},
        {"the editor without armour",
         [](OpenTest& t) {
             return t.OpenText(SourceKind::Editor, {"Dear Sir,", "no."});
         },
         OpenOutcome::Failed,
         {{kError, kOk, "Editor does not contain a valid ASCII TRN file."}},
         0},
        {"the clipboard without armour",
         [](OpenTest& t) { return t.OpenText(SourceKind::Clipboard, {"just text"}); },
         OpenOutcome::Failed,
         {{kError, kOk, "Clipboard does not contain a valid ASCII TRN file."}},
         0},
        {"TRNX with version 7 is refused before any password",
         [](OpenTest& t) {
             ArchiveSpec spec = TwoFiles(CipherKind::Pc1, true);
             spec.version = 7;
             return t.OpenFile(t.WriteArchive("ODD.TRN", BuildBinaryArchive(spec)));
         },
         OpenOutcome::Failed,
         {{kError, kOk, "Unrecognized format in ODD.TRN"}},
         0},
        {"the reserved armour version 05",
         [](OpenTest& t) {
             ArchiveSpec spec = TwoFiles();
             spec.version = 5;
             return t.OpenText(SourceKind::Clipboard, BuildAsciiArchive(spec));
         },
         OpenOutcome::Failed,
         {{kError, kOk, "Unrecognized format in Clipboard"}},
         0},
        {"a Begin line without version digits",
         [](OpenTest& t) {
             return t.OpenText(SourceKind::Editor, {"Begin TRNX", "+++"});
         },
         OpenOutcome::Failed,
         {{kError, kOk, "Unrecognized format in Editor"}},
         0},
        {"a version 1.0 text in the editor",
         [v1Ascii](OpenTest& t) { return t.OpenText(SourceKind::Editor, v1Ascii); },
         OpenOutcome::Failed,
         {{kError, kOk,
           "Source and target must be disk files\rwhen decrypting version 1.0 files."}},
         0},
        {"encrypted headers: Cancel at the question asks no password",
         [](OpenTest& t) {
             t.host.QueueAnswer(Answer::Cancel);
             return t.OpenFile(
                 t.WriteArchive("S.TRN", BuildBinaryArchive(TwoFiles(CipherKind::Pc1, true))));
         },
         OpenOutcome::Cancelled,
         {{kInfo, Buttons::OkCancel, "S.TRN headers are encrypted, select OK to decrypt."}},
         0},
        {"encrypted headers: the password dialog cancelled",
         [](OpenTest& t) {
             t.host.QueueAnswer(Answer::Ok);
             t.host.QueueDecryptPasswordCancel();
             return t.OpenFile(
                 t.WriteArchive("S.TRN", BuildBinaryArchive(TwoFiles(CipherKind::Pc1, true))));
         },
         OpenOutcome::Cancelled,
         {{kInfo, Buttons::OkCancel, "S.TRN headers are encrypted, select OK to decrypt."}},
         0},
        {"encrypted headers: a wrong password",
         [](OpenTest& t) {
             t.host.QueueAnswer(Answer::Ok);
             t.host.QueueDecryptPassword("correct horsE");
             return t.OpenFile(
                 t.WriteArchive("S.TRN", BuildBinaryArchive(TwoFiles(CipherKind::Blowfish, true))));
         },
         OpenOutcome::Failed,
         {{kInfo, Buttons::OkCancel, "S.TRN headers are encrypted, select OK to decrypt."},
          {kError, kOk, "Password is incorrect"}},
         0},
        {"an entry header without TRN",
         [](OpenTest& t) {
             return t.OpenBinary(OneEntry({.name = "A", .content = "x", .badMagic = true}));
         },
         OpenOutcome::Failed,
         {{kError, kOk, kCorrupted}, {kInfo, kOk, "hlength=32"}},
         0},
        {"a corrupted second header clears the first entry as well",
         [](OpenTest& t) {
             ArchiveSpec spec = TwoFiles(CipherKind::Pc1, true);
             spec.entries[1].badMagic = true;
             return t.OpenBinary(spec);
         },
         OpenOutcome::Failed,
         {{kInfo, Buttons::OkCancel, "ARCHIVE.TRN headers are encrypted, select OK to decrypt."},
          {kError, kOk, kCorrupted},
          {kInfo, kOk, "hlength=32"}},
         0},
        {"a header length that is not a multiple of 8",
         [](OpenTest& t) {
             return t.OpenBinary(OneEntry({.name = "A", .content = "x", .headerLength = 33}));
         },
         OpenOutcome::Failed,
         {{kError, kOk, kCorrupted}, {kInfo, kOk, "hlength=33"}},
         0},
        {"a header length above 280",
         [](OpenTest& t) {
             return t.OpenBinary(OneEntry({.name = "A", .content = "x", .headerLength = 288}));
         },
         OpenOutcome::Failed,
         {{kError, kOk, kCorrupted}, {kInfo, kOk, "hlength=288"}},
         0},
        {"a header length below 32",
         [](OpenTest& t) {
             return t.OpenBinary(OneEntry({.name = "A", .content = "x", .headerLength = 24}));
         },
         OpenOutcome::Failed,
         {{kError, kOk, kCorrupted}, {kInfo, kOk, "hlength=24"}},
         0},
        {"a name longer than its header holds",
         [](OpenTest& t) {
             return t.OpenBinary(OneEntry({.name = "A", .content = "x", .nameLength = 8}));
         },
         OpenOutcome::Failed,
         {{kError, kOk, kCorrupted}, {kInfo, kOk, "hlength=32"}},
         0},
        {"a name that reduces to ..",
         [](OpenTest& t) { return t.OpenBinary(OneEntry({.name = "docs/..", .content = "x"})); },
         OpenOutcome::Failed,
         {{kError, kOk, kCorrupted}, {kInfo, kOk, "hlength=32"}},
         0},
        {"a name that ends in a slash",
         [](OpenTest& t) { return t.OpenBinary(OneEntry({.name = "etc/", .content = "x"})); },
         OpenOutcome::Failed,
         {{kError, kOk, kCorrupted}, {kInfo, kOk, "hlength=32"}},
         0},
        {"a name with a control byte",
         [](OpenTest& t) {
             return t.OpenBinary(OneEntry({.name = "A\x1b[2J.TXT", .content = "x"}));
         },
         OpenOutcome::Failed,
         {{kError, kOk, kCorrupted}, {kInfo, kOk, "hlength=40"}},
         0},
        {"an empty name",
         [](OpenTest& t) { return t.OpenBinary(OneEntry({.name = "", .content = "x"})); },
         OpenOutcome::Failed,
         {{kError, kOk, kCorrupted}, {kInfo, kOk, "hlength=32"}},
         0},
        // One rule for every reader: HeadersEncrypted is 0 or 1, NextEntry is where the entry
        // ends.
        {"HeadersEncrypted 2 in a binary archive",
         [](OpenTest& t) {
             ArchiveSpec spec = TwoFiles();
             spec.headersEncryptedField = 2;
             return t.OpenFile(t.WriteArchive("TWO.TRN", BuildBinaryArchive(spec)));
         },
         OpenOutcome::Failed,
         {{kError, kOk, "Unrecognized format in TWO.TRN"}},
         0},
        {"HeadersEncrypted 255 in armour",
         [](OpenTest& t) {
             ArchiveSpec spec = TwoFiles();
             spec.headersEncryptedField = 255;
             return t.OpenText(SourceKind::Editor, BuildAsciiArchive(spec));
         },
         OpenOutcome::Failed,
         {{kError, kOk, "Unrecognized format in Editor"}},
         0},
        {"a binary NextEntry that points back at its own entry",
         [](OpenTest& t) {
             ArchiveSpec spec = TwoFiles();
             spec.entries.push_back({.name = "C.TXT", .content = "c"});
             spec.entries[0].nextEntryShift =
                 -static_cast<std::int32_t>(EntrySize(false, HeaderLengthForName(10), 10000));
             return t.OpenBinary(spec);
         },
         OpenOutcome::Failed,
         {{kError, kOk, kCorrupted}, {kInfo, kOk, "hlength=40"}},
         0},
        {"a binary NextEntry one byte short, after a good entry",
         [](OpenTest& t) {
             ArchiveSpec spec = TwoFiles();
             spec.entries[1].nextEntryShift = -1;
             return t.OpenBinary(spec);
         },
         OpenOutcome::Failed,
         {{kError, kOk, kCorrupted}, {kInfo, kOk, "hlength=32"}},
         0},
        {"an ASCII NextEntry one line beyond",
         [](OpenTest& t) {
             ArchiveSpec spec = TwoFiles();
             spec.entries[0].nextEntryShift = 1;
             return t.OpenText(SourceKind::Clipboard, BuildAsciiArchive(spec));
         },
         OpenOutcome::Failed,
         {{kError, kOk, kCorrupted}, {kInfo, kOk, "hlength=40"}},
         0},
        {"a binary archive that ends inside its header body",
         [](OpenTest& t) {
             return t.OpenFile(t.WriteArchive("CUT.TRN", Cut(BuildBinaryArchive(TwoFiles()), 20)));
         },
         OpenOutcome::Failed,
         {{kError, kOk, kEndOfFile}},
         0},
        {"a binary archive that ends inside its second header keeps the first entry",
         [](OpenTest& t) {
             const std::string bytes = BuildBinaryArchive(TwoFiles());
             // The first header's NextEntry: where the second entry starts.
             const std::uint32_t second =
                 LoadLe32(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 24 + 2 + 20);
             return t.OpenFile(t.WriteArchive("CUT.TRN", Cut(bytes, second + 10)));
         },
         OpenOutcome::Listed,
         {{kError, kOk, kEndOfFile}},
         1},
        {"an editor text with its last lines missing keeps the entries before",
         [ascii](OpenTest& t) { return t.OpenText(SourceKind::Editor, Without(ascii, 4)); },
         OpenOutcome::Listed,
         {{kError, kOk, kEndOfFile}},
         1},
        {"a split archive whose second split file is missing",
         [ascii](OpenTest& t) {
             // Four data lines per file: the second entry starts in the second split file.
             const auto files = SplitArchive(ascii, "PARTS", 4);
             const std::string first = t.WriteArchive("PARTS.T01", JoinLines(files[0]));
             return t.OpenFile(first);
         },
         OpenOutcome::Listed,
         {{kError, kOk, kSplitMissing}},
         1},
    };
}

// Runs the table and checks after each case that messages, state, list, buttons and labels tell
// the same story about what remains open.
TEST_F(OpenTest, EveryFailureReportsAndLeavesThePageAsItShould) {
    for (const OpenFailureCase& c : FailureCases()) {
        SCOPED_TRACE(c.why);
        // Every Open clears the page first, so the cases can share one.
        const std::size_t before = host.messages().size();
        const OpenOutcome outcome = c.open(*this);
        EXPECT_EQ(outcome, c.outcome);
        // The host keeps the messages of earlier cases, so the comparison takes those added since
        // this case began.
        std::vector<ScriptedHost::Message> got = MessagesSince(before);
        std::vector<Expected> want = c.messages;
        // The split file's name carries the scratch directory.
        for (Expected& e : want) {
            if (e.text == kSplitMissing) {
                e.text += in / "PARTS.T02";
            }
        }
        ExpectMessages(got, want, c.why);
        // The entry count, the lines on the page and the listed flag are kept separately. An Open
        // that stops after the first entry could reset one of them and forget another.
        EXPECT_EQ(state.EntryCount, c.listed);
        EXPECT_EQ(host.decryptLines.size(), c.listed);
        EXPECT_EQ(state.listed, c.listed > 0);
        // Select is on as soon as something is listed. Decrypt waits for a selection, which Open
        // does not make.
        EXPECT_EQ(host.decryptButtons[DecryptButtonId::DecryptSelectBtn], c.listed > 0);
        EXPECT_FALSE(host.decryptButtons[DecryptButtonId::DecryptDecryptBtn]);
        if (c.listed == 0) {
            EXPECT_EQ(host.decryptLabels[DecryptLabelId::DecryptLabel], "No file selected");
            // Editor3 must hold nothing after an Open that listed nothing. Where an entry stays
            // listed, its content is not checked.
            EXPECT_TRUE(host.session().Editor3.IsEmpty());
        } else {
            EXPECT_TRUE(host.decryptLabels[DecryptLabelId::DecryptLabel].starts_with("1 file in"));
        }
        // The busy cursor has to be taken back on the failed and cancelled ways out too, or the
        // program would look stuck.
        EXPECT_FALSE(host.busyCursor);
        // Empties the buffer by hand, so that text left by a listed case cannot fail the emptiness
        // check of the next one.
        host.session().Editor3.Clear();
    }
}

// ---- what a successful Open shows

enum class Form { Binary, AsciiFile, Split, Editor, Clipboard };

// One successful Open. The number of entries picks the singular or plural in label, the cipher
// gives labelA and the form gives labelB.
struct LabelCase {
    Form form;
    CipherKind cipher;
    std::size_t entries;
    std::string label, labelA, labelB;
};

// Whatever form an archive comes in, the page has to be filled alike apart from the labels. An
// archive with 0 entries is a success too: Close is enabled, Select is not.
TEST_F(OpenTest, LabelsButtonsAndLinesForEveryForm) {
    const LabelCase cases[] = {
        {Form::Binary, CipherKind::Pc1, 0, "0 files in ARCHIVE.TRN", "40-bit PC1", "Binary format"},
        {Form::Binary, CipherKind::Blowfish, 1, "1 file in ARCHIVE.TRN", "160-bit Blowfish",
         "Binary format"},
        {Form::AsciiFile, CipherKind::Pc1, 2, "2 files in ARCHIVE.ASC", "40-bit PC1",
         "ASCII format"},
        {Form::Split, CipherKind::Blowfish, 3, "3 files in LETTERS.T01", "160-bit Blowfish",
         "ASCII format (split)"},
        {Form::Editor, CipherKind::Pc1, 2, "2 files in Editor", "40-bit PC1", "ASCII format"},
        {Form::Clipboard, CipherKind::Blowfish, 1, "1 file in Clipboard", "160-bit Blowfish",
         "ASCII format"},
    };
    for (const LabelCase& c : cases) {
        SCOPED_TRACE(c.label);
        ArchiveSpec spec;
        spec.cipher = c.cipher;
        for (std::size_t i = 0; i < c.entries; ++i) {
            // FILE0 is empty, FILE1 holds 3000 bytes with compression asked for and FILE2 holds
            // 6000 without. The list has to show the plain size in all three cases.
            spec.entries.push_back({.name = "FILE" + std::to_string(i) + ".TXT",
                                    .content = std::string(3000 * i, 'q'),
                                    .compress = i == 1});
        }
        // Starts as Failed, so a form left out of the switch could not pass the check below.
        OpenOutcome outcome = OpenOutcome::Failed;
        switch (c.form) {
            case Form::Binary:
                outcome = OpenFile(WriteArchive("ARCHIVE.TRN", BuildBinaryArchive(spec)));
                break;
            case Form::AsciiFile:
                outcome = OpenFile(WriteArchive("ARCHIVE.ASC", JoinLines(BuildAsciiArchive(spec))));
                break;
            case Form::Split: {
                // Five data lines per file. The check on the next line makes sure that the archive
                // really spans several files.
                const auto files = SplitArchive(BuildAsciiArchive(spec), "LETTERS", 5);
                ASSERT_GE(files.size(), 3u);
                for (std::size_t f = 0; f < files.size(); ++f) {
                    WriteArchive("LETTERS.T0" + std::to_string(f + 1), JoinLines(files[f]));
                }
                // Open is given the first file; it has to find the others by name in the same
                // directory.
                outcome = OpenFile(in / "LETTERS.T01");
                break;
            }
            case Form::Editor:
                outcome = OpenText(SourceKind::Editor, BuildAsciiArchive(spec));
                break;
            case Form::Clipboard:
                outcome = OpenText(SourceKind::Clipboard, BuildAsciiArchive(spec));
                break;
        }
        EXPECT_EQ(outcome, OpenOutcome::Listed);
        EXPECT_TRUE(host.messages().empty());
        EXPECT_EQ(host.decryptLabels[DecryptLabelId::DecryptLabel], c.label);
        EXPECT_EQ(host.decryptLabels[DecryptLabelId::DecryptLabelA], c.labelA);
        EXPECT_EQ(host.decryptLabels[DecryptLabelId::DecryptLabelB], c.labelB);
        EXPECT_EQ(host.decryptLabels[DecryptLabelId::DecryptLabelC], "Private Key");
        EXPECT_TRUE(host.decryptButtons[DecryptButtonId::DecryptCloseBtn]);
        EXPECT_EQ(host.decryptButtons[DecryptButtonId::DecryptSelectBtn], c.entries > 0);
        EXPECT_FALSE(host.decryptButtons[DecryptButtonId::DecryptDecryptBtn]);
        ASSERT_EQ(host.decryptLines.size(), c.entries);
        ASSERT_EQ(state.EntryCount, c.entries);
        for (std::size_t i = 0; i < c.entries; ++i) {
            const EntrySpec& e = spec.entries[i];
            EXPECT_TRUE(host.decryptLines[i].starts_with(AsciiLower(e.name)));
            // The size column is 8 characters wide and starts at offset 13; stoul skips its
            // leading spaces. A name of 9 characters such as FILE0.TXT is too short to push the
            // column to the right.
            EXPECT_EQ(std::stoul(host.decryptLines[i].substr(13, 8)), e.content.size());
            EXPECT_EQ(state.EntryPlainSizes[i], e.content.size());
        }
        EXPECT_FALSE(host.busyCursor);
        EXPECT_TRUE(host.mainWindowEnabled);
    }
}

// Rebuilds the expected header from the content and runs it through FormatEntryLine. What is
// tested is therefore which header values reach the list, while the column layout has its own
// tests.
TEST_F(OpenTest, TheListLineIsBuiltFromTheHeader) {
    ArchiveSpec spec;
    spec.entries = {{.name = "README.TXT", .content = std::string(10000, 'a'), .compress = true}};
    ASSERT_EQ(OpenBinary(spec), OpenOutcome::Listed);
    ASSERT_EQ(host.decryptLines.size(), 1u);
    EntryHeader header;
    std::memcpy(header.Name, "README.TXT", 10);
    header.nameLength = 10;
    header.PlainSize = 10000;
    // Compresses the content a second time and relies on the same input giving the same number of
    // bytes as in the archive.
    header.StoredSize = static_cast<std::uint32_t>(Compress(std::string(10000, 'a')).size());
    header.FileStamp = kStamp19960315;
    // Crc32Update carries the running value, and the header holds its complement. The temporary
    // string lives until the end of the full expression, so its data pointer stays valid during
    // the call.
    header.Crc = ~Crc32Update(
        kCrc32Start, reinterpret_cast<const std::uint8_t*>(std::string(10000, 'a').data()), 10000);
    EXPECT_EQ(host.decryptLines[0], FormatEntryLine(header));
}

TEST_F(OpenTest, SplitFilesAreKnownByTheirFirstExtensionInAnyCase) {
    const auto files = SplitArchive(BuildAsciiArchive(TwoFiles()), "mail", 50);
    for (std::size_t f = 0; f < files.size(); ++f) {
        WriteArchive("mail.t0" + std::to_string(f + 1), JoinLines(files[f]));
    }
    ASSERT_EQ(OpenFile(in / "mail.t01"), OpenOutcome::Listed);
    EXPECT_TRUE(state.isSplit);
    EXPECT_EQ(state.EntryCount, 2);
    // Split files are counted from 1, like their extensions. The 10000 bytes of README.TXT do not
    // fit into the 50 lines of the first file, so the second entry has to start in a later one.
    EXPECT_EQ(state.EntrySplitFiles[0], 1);
    EXPECT_GT(state.EntrySplitFiles[1], 1);
    // The label shows the name in upper case although the file on disk is called mail.t01.
    EXPECT_EQ(host.decryptLabels[DecryptLabelId::DecryptLabel], "2 files in MAIL.T01");

    // A whole archive that happens to end in .T02 is no split file.
    ASSERT_EQ(OpenFile(WriteArchive("WHOLE.T02", JoinLines(BuildAsciiArchive(TwoFiles())))),
              OpenOutcome::Listed);
    // The archive opened before was split, so this also checks that a new Open resets the flag.
    EXPECT_FALSE(state.isSplit);
    EXPECT_EQ(host.decryptLabels[DecryptLabelId::DecryptLabelB], "ASCII format");
}

// What a file begins with decides its form: a binary archive called like a first split file
// lists and decrypts as binary, after an ASCII one was open as well.
TEST_F(OpenTest, ABinaryArchiveNamedLikeAFirstSplitFileIsBinary) {
    for (const char* name : {"LETTERS.T01", "letters.t01"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(OpenFile(WriteArchive("mail.t01", JoinLines(BuildAsciiArchive(TwoFiles())))),
                  OpenOutcome::Listed);
        ASSERT_TRUE(state.isSplit);
        ASSERT_EQ(OpenFile(WriteArchive(name, BuildBinaryArchive(TwoFiles(CipherKind::Blowfish)))),
                  OpenOutcome::Listed);
        EXPECT_FALSE(state.isSplit);
        EXPECT_EQ(host.decryptLabels[DecryptLabelId::DecryptLabelB], "Binary format");
        host.QueueDecryptPassword("correct horse");
        const std::size_t before = host.messages().size();
        const DecryptResult result = DecryptAll();
        EXPECT_EQ(result.outcome, JobOutcome::Finished);
        EXPECT_EQ(result.filesDone, 2u);
        ExpectMessages(MessagesSince(before),
                       {{MessageKind::Information, kOk, "2 files decrypted."}}, name);
        EXPECT_EQ(ReadWhole(out / "README.TXT"), std::string(10000, 'r'));
        EXPECT_EQ(ReadWhole(out / "B.BIN"), "bee");
        std::filesystem::remove(out / "README.TXT");
        std::filesystem::remove(out / "B.BIN");
    }
}

// A split file is read by name: a FIFO, a device or a directory in its place is refused at
// once instead of blocking or never ending, and a cancel request ends a long search for its
// "Begin TRN" line. The second split file takes each of these places in turn; the first entry
// stays listed.
struct SplitPlaceCase {
    const char* why;
    // Called when nothing exists at path; it has to create the obstacle there.
    std::function<void(const std::string& path)> replace;
    bool refused;  // "Error opening split file", else the search was cancelled
};

TEST_F(OpenTest, SplitFilesAreRegularFilesAndTheSearchForBeginStopsAtCancel) {
    const SplitPlaceCase cases[] = {
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         true},
        {"a link to /dev/zero",
         [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); }, true},
        {"a directory", [](const std::string& path) { std::filesystem::create_directory(path); },
         true},
        {"a regular file of 1 GiB without a Begin line",
         [](const std::string& path) {
             // Creates an empty file and then extends it. The 1 GiB reads as zero bytes without a
             // line end, yet takes hardly any space on file systems that support holes.
             std::ofstream(path).close();
             std::filesystem::resize_file(path, std::uintmax_t{1} << 30);
         },
         false},
    };
    // Open cannot get on to B.BIN without PARTS.T02, so it meets whatever stands in that place.
    const auto files = SplitArchive(BuildAsciiArchive(TwoFiles()), "PARTS", 4);
    for (const SplitPlaceCase& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string first = WriteArchive("PARTS.T01", JoinLines(files[0]));
        const std::string second = in / "PARTS.T02";
        // remove_all copes with a directory, a link, a file or nothing at all. For a link it
        // removes the link and leaves its target alone.
        std::filesystem::remove_all(second);
        c.replace(second);
        const std::size_t pumps = host.pumps();
        // Sets the cancel request from inside the event pump, as a click during the search would.
        // If the long read did not pump, the request would not be made and the search would run
        // through the whole gigabyte.
        host.OnPump([&](std::size_t) { host.session().abortFlag = true; });
        const std::size_t before = host.messages().size();
        EXPECT_EQ(OpenFile(first), OpenOutcome::Listed);
        // Taken off again, so that later steps do not set the cancel flag.
        host.OnPump(nullptr);
        EXPECT_EQ(state.EntryCount, 1);
        if (c.refused) {
            ExpectMessages(MessagesSince(before), {{kError, kOk, kSplitMissing + second}}, c.why);
        } else {
            // A cancelled search shows no message. The entry found before it stays on the page,
            // which is why the outcome is Listed and not Cancelled.
            ExpectMessages(MessagesSince(before), {}, c.why);
            EXPECT_GT(host.pumps(), pumps) << "the long read pumped events";
        }
        std::filesystem::remove_all(second);
    }
}

TEST_F(OpenTest, TheBeginLineMustBeAmongTheFirstHundredLines) {
    const std::vector<std::string> armour = BuildAsciiArchive(TwoFiles());
    struct Case {
        std::size_t linesBefore;
        OpenOutcome outcome;
    };
    for (const Case c : {Case{99, OpenOutcome::Listed}, Case{100, OpenOutcome::Failed}}) {
        // Mail headers instead of the note and the empty line.
        std::vector<std::string> text;
        for (std::size_t i = 0; i < c.linesBefore; ++i) {
            text.push_back("Received: by mail" + std::to_string(i));
        }
        // begin() + 2 is the Begin line itself, so linesBefore is the exact number of lines in
        // front of it.
        text.insert(text.end(), armour.begin() + 2, armour.end());
        EXPECT_EQ(OpenText(SourceKind::Clipboard, text), c.outcome) << c.linesBefore;
        EXPECT_EQ(OpenFile(WriteArchive("MAIL.TXT", JoinLines(text, "\n"))), c.outcome)
            << c.linesBefore << " lines before, LF line ends";
    }
    // Two messages in all: the case with 99 lines adds none, the one with 100 adds one for each
    // source.
    EXPECT_EQ(host.MessageTexts(),
              (std::vector<std::string>{"Clipboard does not contain a valid ASCII TRN file.",
                                        "MAIL.TXT is not a valid TRN file."}));
}

TEST_F(OpenTest, TheDialogOpensInLastDirectoryAndItsCancelKeepsTheListing) {
    const std::string path = WriteArchive("ARCHIVE.TRN", BuildBinaryArchive(TwoFiles()));
    // The directory need not exist, as the value is expected to reach the dialog unchanged.
    host.session().lastDirectory = "/nowhere";
    host.QueueOpenFile(path);
    ASSERT_EQ(OpenSource(host, state), OpenOutcome::Listed);
    ASSERT_EQ(host.openRequests.size(), 1u);
    EXPECT_EQ(host.openRequests[0].title, "Select a TRN file to decrypt");
    EXPECT_EQ(host.openRequests[0].filter,
              "Tarnel files (*.trn,*.t01)|*.trn;*.t01|All files (*.*)|*.*");
    EXPECT_EQ(host.openRequests[0].initialDirectory, "/nowhere");
    EXPECT_EQ(host.openRequests[0].defaultExtension, "");
    EXPECT_EQ(host.openRequests[0].initialName, "");
    // The directory of the chosen file replaces the old value and becomes the starting point of
    // the next dialog.
    EXPECT_EQ(host.session().lastDirectory, in.path());

    const std::vector<std::string> lines = host.decryptLines;
    // An empty optional stands for Cancel in the dialog. Clearing the page has to wait until a
    // file is chosen, or the earlier list would be gone here.
    host.QueueOpenFile(std::nullopt);
    EXPECT_EQ(OpenSource(host, state), OpenOutcome::Cancelled);
    EXPECT_EQ(host.decryptLines, lines);
    EXPECT_EQ(state.EntryCount, 2);
    EXPECT_TRUE(state.listed);
}

// The name from the command line is used up by the first Open. If it stayed, the same file would
// open again and the user could not reach the dialog.
TEST_F(OpenTest, TheCommandLineFileOpensOnceWithoutADialog) {
    host.session().commandLineFile = WriteArchive("ARG.TRN", BuildBinaryArchive(TwoFiles()));
    ASSERT_EQ(OpenSource(host, state), OpenOutcome::Listed);
    EXPECT_TRUE(host.openRequests.empty());
    EXPECT_TRUE(host.session().commandLineFile.empty());
    EXPECT_EQ(state.sourceName, "ARG.TRN");
    // The second Open has to ask for a file, and this answers it with Cancel.
    host.QueueOpenFile(std::nullopt);
    EXPECT_EQ(OpenSource(host, state), OpenOutcome::Cancelled);
    EXPECT_EQ(host.openRequests.size(), 1u);
}

TEST_F(OpenTest, ThePasswordDialogShowsTheCaseRuleAndFoldsWhenItIsOff) {
    struct Case {
        // A property of the archive. The dialog has to learn it with the request, before anything
        // is typed.
        bool caseSensitive;
        std::string typed;
        bool accepted;
    };
    const Case cases[] = {
        {true, "Correct Horse", true},
        {true, "correct horse", false},
        {false, "correct HORSE", true},
        // Only a-z fold: an accented letter stays as it is.
        {false, "CORRECT HORS\xC3\xA9", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ArchiveSpec spec = TwoFiles(CipherKind::Blowfish, true);
        spec.caseSensitive = c.caseSensitive;
        // With the case rule off, the typed text is folded to upper case before the check, so the
        // archive is made with the upper-case form: correct HORSE becomes CORRECT HORSE and fits.
        spec.password = c.caseSensitive ? "Correct Horse" : "CORRECT HORSE";
        host.QueueAnswer(Answer::Ok);
        host.QueueDecryptPassword(c.typed);
        // Requests of earlier cases stay in the list, so one more than before means exactly one
        // dialog in this case.
        const std::size_t before = host.decryptPasswordRequests.size();
        EXPECT_EQ(OpenFile(WriteArchive("CASE.TRN", BuildBinaryArchive(spec))),
                  c.accepted ? OpenOutcome::Listed : OpenOutcome::Failed);
        ASSERT_EQ(host.decryptPasswordRequests.size(), before + 1);
        EXPECT_EQ(host.decryptPasswordRequests.back().caption, "CASE.TRN");
        EXPECT_EQ(host.decryptPasswordRequests.back().caseSensitive, c.caseSensitive);
        EXPECT_EQ(state.passwordAccepted, c.accepted);
        EXPECT_EQ(state.EntryCount, c.accepted ? 2 : 0);
    }
}

// What is typed beyond 250 bytes is dropped, so the long text must open the archive just as the
// exact password does.
TEST_F(OpenTest, APasswordCountsAtMost250Bytes) {
    const std::string long250(250, 'k');
    ArchiveSpec spec = TwoFiles(CipherKind::Pc1, true);
    spec.password = long250;
    const std::string path = WriteArchive("LONG.TRN", BuildBinaryArchive(spec));
    for (const std::string& typed : {long250, long250 + "ignored beyond the limit"}) {
        host.QueueAnswer(Answer::Ok);
        host.QueueDecryptPassword(typed);
        EXPECT_EQ(OpenFile(path), OpenOutcome::Listed) << typed.size();
    }
    // 249 times the same letter is refused. So the last of the 250 bytes still counts, and a
    // shorter text is not accepted for its matching beginning.
    host.QueueAnswer(Answer::Ok);
    host.QueueDecryptPassword(long250.substr(1));
    EXPECT_EQ(OpenFile(path), OpenOutcome::Failed);
}

// Going over the limit shortens the list but does not make Open fail.
TEST_F(OpenTest, MoreThan1000EntriesListTheFirst1000AfterAWarning) {
    ArchiveSpec spec;
    for (int i = 0; i < 1001; ++i) {
        spec.entries.push_back({.name = "F" + std::to_string(i), .content = "x"});
    }
    ASSERT_EQ(OpenBinary(spec, "MANY.TRN"), OpenOutcome::Listed);
    // The warning names the 1001 files the archive holds, while the label checked below counts the
    // 1000 that are listed.
    ExpectMessages(host.messages(),
                   {{MessageKind::Warning, kOk,
                     "MANY.TRN holds 1001 files.\rOnly the first 1000 can be listed and "
                     "decrypted."}},
                   "1001 entries");
    EXPECT_EQ(state.EntryCount, 1000);
    EXPECT_EQ(host.decryptLines.size(), 1000u);
    // The names start at F0, which makes F999 the 1000th entry. The list keeps the beginning of
    // the archive and drops its end.
    EXPECT_TRUE(host.decryptLines.back().starts_with("f999 "));
    EXPECT_EQ(host.decryptLabels[DecryptLabelId::DecryptLabel], "1000 files in MANY.TRN");
}

TEST_F(OpenTest, OpenReadsOnlyTheHeadersOfABigBinaryArchive) {
    if (!BytesRead()) {
        GTEST_SKIP() << "/proc/self/io is not readable here";
    }
    // 1000 entries of 1 MiB each, 1 GiB in all; the data areas are holes in a sparse file.
    constexpr std::uint32_t kEntrySize = 1u << 20;
    ArchiveSpec spec;
    spec.entries = {{.name = "X", .content = ""}};
    const std::string path = in / "BIG.TRN";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ArchiveHeader archive;
    archive.body.EntryCount = 1000;
    std::uint8_t start[kArchiveHeaderSize];
    SerializeArchiveHeader(archive, start);
    ASSERT_EQ(::pwrite(fd, start, sizeof start, 0), static_cast<ssize_t>(sizeof start));
    std::uint64_t at = kArchiveHeaderSize;
    for (int i = 0; i < 1000; ++i) {
        EntryHeader header;
        header.PlainSize = header.StoredSize = kEntrySize;
        const std::string name = "PART" + std::to_string(i) + ".BIN";
        header.nameLength = static_cast<std::uint8_t>(name.size());
        std::memcpy(header.Name, name.data(), name.size());
        const std::uint16_t length = HeaderLengthForName(name.size());
        header.NextEntry =
            static_cast<std::uint32_t>(BinaryNextEntry(at, false, length, kEntrySize));
        std::uint8_t bytes[2 + kMaxHeaderLength];
        StoreLe16(bytes, length);
        SerializeEntryHeader(header, bytes + 2);
        ASSERT_EQ(::pwrite(fd, bytes, 2u + length, static_cast<off_t>(at)), 2 + length);
        at = header.NextEntry;
    }
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(at)), 0);
    ASSERT_EQ(::close(fd), 0);
    ASSERT_GT(at, 1000u * kEntrySize);

    host.session().abortFlag = false;
    const std::uint64_t before = *BytesRead();
    ASSERT_EQ(OpenFile(path), OpenOutcome::Listed);
    const std::uint64_t read = *BytesRead() - before;
    EXPECT_EQ(state.EntryCount, 1000);
    EXPECT_TRUE(host.messages().empty());
    RecordProperty("bytes_read", std::to_string(read));
    EXPECT_LT(read, 1u << 20) << "bytes read to open a 1 GiB archive";
}

// ---- the list commands

TEST_F(OpenTest, SelectAllAndTheListClickEnableDecrypt) {
    ASSERT_EQ(OpenBinary(TwoFiles()), OpenOutcome::Listed);
    // A click with nothing selected leaves Decrypt off: the selection counts, not the click.
    DecryptListClick(host, state);
    EXPECT_FALSE(host.decryptButtons[DecryptButtonId::DecryptDecryptBtn]) << "nothing selected";
    host.SelectDecryptLine(1);
    DecryptListClick(host, state);
    EXPECT_TRUE(host.decryptButtons[DecryptButtonId::DecryptDecryptBtn]);
    // Deselecting does not disable it again.
    host.SelectDecryptLine(1, false);
    DecryptListClick(host, state);
    EXPECT_TRUE(host.decryptButtons[DecryptButtonId::DecryptDecryptBtn]);

    // Opening again turns Decrypt off, so the check after SelectAll cannot pass on what the clicks
    // above left behind.
    ASSERT_EQ(OpenBinary(TwoFiles()), OpenOutcome::Listed);
    SelectAll(host, state);
    EXPECT_EQ(host.decryptSelected, (std::vector<bool>{true, true}));
    EXPECT_TRUE(host.decryptButtons[DecryptButtonId::DecryptDecryptBtn]);

    // Without entries SelectAll finds nothing to select, and Decrypt has to stay off.
    ArchiveSpec empty;
    ASSERT_EQ(OpenBinary(empty), OpenOutcome::Listed);
    SelectAll(host, state);
    EXPECT_FALSE(host.decryptButtons[DecryptButtonId::DecryptDecryptBtn]);
}

TEST_F(OpenTest, CloseClearsThePageAndForgetsThePassword) {
    // Encrypted headers make Open take the password, so the state holds keys that Close has to
    // wipe.
    ASSERT_EQ(OpenBinary(TwoFiles(CipherKind::Blowfish, true)), OpenOutcome::Listed);
    EXPECT_TRUE(state.passwordAccepted);
    // Remembered because Close has to bring the list's extent up to date exactly once after
    // removing the lines.
    const std::size_t extents = host.decryptExtentUpdates;
    ASSERT_TRUE(CloseSource(host, state));
    EXPECT_TRUE(host.decryptLines.empty());
    EXPECT_EQ(state.EntryCount, 0);
    EXPECT_FALSE(state.passwordAccepted);
    EXPECT_FALSE(state.listed);
    const BlowfishCipher wiped{};
    // Compares the raw memory with a value-initialised cipher, so a key byte left anywhere in the
    // object would show.
    EXPECT_EQ(std::memcmp(&state.cipher.blowfish, &wiped, sizeof wiped), 0) << "keys wiped";
    EXPECT_EQ(host.decryptLabels[DecryptLabelId::DecryptLabel], "No file selected");
    for (auto label : {DecryptLabelId::DecryptLabelA, DecryptLabelId::DecryptLabelB,
                       DecryptLabelId::DecryptLabelC}) {
        EXPECT_EQ(host.decryptLabels[label], "");
    }
    for (auto button : {DecryptButtonId::DecryptCloseBtn, DecryptButtonId::DecryptSelectBtn,
                        DecryptButtonId::DecryptDecryptBtn}) {
        EXPECT_FALSE(host.decryptButtons[button]);
    }
    EXPECT_EQ(host.decryptExtentUpdates, extents + 1);
}

TEST_F(OpenTest, NothingStartsWhileAJobRuns) {
    ASSERT_EQ(OpenBinary(TwoFiles()), OpenOutcome::Listed);
    JobGuard running(host.session());
    const std::string other = WriteArchive("OTHER.TRN", BuildBinaryArchive(TwoFiles()));
    EXPECT_EQ(OpenFile(other), OpenOutcome::Busy);
    EXPECT_FALSE(CloseSource(host, state));
    SelectAll(host, state);
    EXPECT_EQ(state.sourceName, "ARCHIVE.TRN");
    EXPECT_EQ(host.decryptLines.size(), 2u);
    EXPECT_EQ(host.decryptSelected, (std::vector<bool>{false, false}));
    EXPECT_EQ(StartDecrypt(host, state).outcome, JobOutcome::NotStarted);
    EXPECT_TRUE(host.messages().empty());
}

}  // namespace
}  // namespace tarnel
