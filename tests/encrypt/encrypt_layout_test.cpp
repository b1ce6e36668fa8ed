// The bytes the encrypt job writes, read back field by field: archive header, entry headers
// after the rewrite, data areas, `NextEntry` in both forms, the stored fallback, the armour's
// lines, the self-extracting form, and where the key material comes from.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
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
#include "platform/dos_time.h"
#include "support/scratch_files.h"
#include "support/scripted_host.h"
#include "support/test_data.h"
#include "support/time_zone.h"

namespace tarnel::testing_support {
namespace {

// One file to pack and what is expected of it. Set compressible by hand to true when the
// compressed form is no longer than the content, because ExpectEntries derives the expected method
// and stored size from it.
struct SourceFile {
    std::string name;  // on disk
    std::string content;
    bool compressible;
};

// Sizes are picked for their edges: 8192 bytes and one more, a file of no bytes, and a single
// byte. The lone "x" is not compressible because its one literal needs a flag byte as well, which
// already makes it longer than the source.
std::vector<SourceFile> MixedSources() {
    return {
        {"block.bin", Noise(8192, 1), false}, {"empty.txt", "", true},
        {"odd.bin", Noise(8193, 2), false},   {"one.bin", "x", false},
        {"prose.txt", Prose(20000), true},
    };
}

// Every entry matches its source; entries follow each other without gaps.
void ExpectEntries(const ProbedArchive& probe, const std::vector<SourceFile>& sources,
                   bool compress, std::uint64_t firstStart) {
    // An ASSERT in a helper leaves only the helper, not the calling test. Callers therefore go on
    // after a failure here and must not index into probe.entries unguarded.
    ASSERT_TRUE(probe.ok()) << probe.error;
    EXPECT_TRUE(probe.checkValueOk);
    // Has to stop the helper on a mismatch, because the loop below indexes both vectors by the
    // same i.
    ASSERT_EQ(probe.entries.size(), sources.size());
    // Positions are in the unit of the probed form: byte offsets from the start of the file for
    // binary archives, relative line numbers for armour. The same chain check serves both, so the
    // caller passes the first position in the matching unit.
    std::uint64_t start = firstStart;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const ProbedEntry& e = probe.entries[i];
        const SourceFile& s = sources[i];
        SCOPED_TRACE(s.name);
        // The name is stored exactly as the file is called.
        EXPECT_EQ(std::string(e.header.Name, e.header.nameLength), s.name);
        EXPECT_EQ(e.headerLength, HeaderLengthForName(s.name.size()));
        EXPECT_EQ(e.content, s.content);
        EXPECT_TRUE(e.crcOk);
        EXPECT_EQ(e.header.PlainSize, s.content.size());
        // Compression stays only where it does not grow the entry; an empty file keeps it.
        const bool compressed = compress && s.compressible;
        // Method is 1 for compressed data and 0 for stored data. With compression on, an entry
        // that would have grown must show 0 here, and its StoredSize below must be the plain size
        // again.
        EXPECT_EQ(e.header.Method, compressed ? 1 : 0);
        EXPECT_EQ(e.header.StoredSize, compressed ? CompressedSize(s.content) : s.content.size());
        // With compression on, an empty file has Method 1 and still a StoredSize of 0, so the
        // compressor may not emit even a flag byte for it.
        if (s.content.empty()) {
            EXPECT_EQ(e.header.StoredSize, 0u);
            EXPECT_EQ(e.header.Crc, 0u);
        }
        EXPECT_EQ(e.start, start);
        // NextEntry must name the position just behind the entry's own data, also for the last
        // entry, where nothing follows. An entry redone as stored has to carry the value of its
        // final form, not that of the first attempt.
        EXPECT_EQ(e.header.NextEntry, e.end);
        start = e.end;
    }
}

struct LayoutCase {
    CipherKind cipher;
    bool encryptHeaders;
    bool compress;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of LayoutCase. Without it a failing case is reported as raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << (c.cipher == CipherKind::Pc1 ? "PC1" : "Blowfish") << ", headers "
        << (c.encryptHeaders ? "encrypted" : "clear") << ", "
        << (c.compress ? "compressed" : "stored");
}

class BinaryLayoutTest : public EncryptFixture, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(BinaryLayoutTest, EveryFieldAfterTheRewrite) {
    const LayoutCase c = GetParam();
    std::vector<SourceFile> sources = MixedSources();
    for (const SourceFile& s : sources) {
        List({Write(s.name, s.content)});
    }
    const std::string target = Path("out.trn");
    AnswerFileTarget(target);
    ASSERT_EQ(Encrypt(Settings(EncryptSource::FileList, EncryptTarget::BinaryFile, c.cipher,
                               c.compress, c.encryptHeaders)),
              JobOutcome::Finished);

    const std::string bytes = ReadWhole(target);
    const ProbedArchive probe = ProbeBinary(bytes, 0, kPassword);
    EXPECT_EQ(probe.header.Version, static_cast<std::uint8_t>(c.cipher));
    EXPECT_EQ(probe.header.body.EntryCount, sources.size());
    EXPECT_EQ(probe.header.body.HeadersEncrypted, c.encryptHeaders ? 1 : 0);
    EXPECT_EQ(probe.header.body.CaseSensitive, 1);
    ExpectEntries(probe, sources, c.compress, kArchiveHeaderSize);
    // With encrypted headers no name is in the file in clear; without, every name is.
    for (const SourceFile& s : sources) {
        EXPECT_EQ(bytes.find(s.name) != std::string::npos, !c.encryptHeaders) << s.name;
    }
    // Redone entries still count once each.
    const std::string algorithm = c.cipher == CipherKind::Pc1 ? "PC1" : "Blowfish";
    EXPECT_EQ(host.MessageTexts(),
              std::vector<std::string>{"5 files encrypted to OUT.TRN with the " + algorithm +
                                       " algorithm."});
    EXPECT_EQ(DirNames().size(), sources.size() + 1) << "no temporary file is left";
    ExpectWoundDown();
}

// Four of the eight combinations are enough for every pair of settings to occur: each cipher meets
// both header modes and both compression modes, and each header mode meets both compression modes.
// Changing a single row breaks that coverage.
INSTANTIATE_TEST_SUITE_P(
    CiphersHeadersCompression, BinaryLayoutTest,
    ::testing::Values(LayoutCase{CipherKind::Pc1, false, false},
                      LayoutCase{CipherKind::Pc1, true, true},
                      LayoutCase{CipherKind::Blowfish, false, true},
                      LayoutCase{CipherKind::Blowfish, true, false}),
    [](const ::testing::TestParamInfo<LayoutCase>& param) {
        // GoogleTest accepts only letters, digits and underscores in these names, so the text from
        // PrintTo cannot be reused. The names must also differ from case to case, hence all three
        // settings go in.
        return std::string(param.param.cipher == CipherKind::Pc1 ? "Pc1" : "Blowfish") +
               (param.param.encryptHeaders ? "EncryptedHeaders" : "ClearHeaders") +
               (param.param.compress ? "Compressed" : "Stored");
    });

using EncryptLayoutTest = EncryptFixture;

TEST_F(EncryptLayoutTest, SaltAndIvsComeFromTheOsSourceInOrder) {
    List({Write("a.txt", "alpha"), Write("b.txt", "beta")});
    AnswerFileTarget(Path("out.trn"));
    ASSERT_EQ(Encrypt(Settings(EncryptSource::FileList, EncryptTarget::BinaryFile,
                               CipherKind::Blowfish, false, true)),
              JobOutcome::Finished);
    const ProbedArchive probe = ProbeBinary(ReadWhole(Path("out.trn")), 0, kPassword);
    ASSERT_TRUE(probe.ok()) << probe.error;
    ASSERT_EQ(probe.entries.size(), 2u);
    // Salt, ArchiveIv, then per entry HeaderIv and DataIv: nothing else is drawn from it.
    const std::vector<std::uint8_t>& drawn = DrawnRandom();
    ASSERT_EQ(drawn.size(), 5u + 8u + 2 * 16u);
    std::vector<std::uint8_t> expected(probe.header.body.Salt, probe.header.body.Salt + 5);
    expected.insert(expected.end(), probe.header.body.ArchiveIv, probe.header.body.ArchiveIv + 8);
    for (const ProbedEntry& e : probe.entries) {
        expected.insert(expected.end(), e.headerIv, e.headerIv + 8);
        expected.insert(expected.end(), e.dataIv, e.dataIv + 8);
    }
    EXPECT_EQ(drawn, expected);
}

TEST_F(EncryptLayoutTest, CaseInsensitivePasswordIsFoldedAndFlagged) {
    List({Write("a.txt", "alpha")});
    AnswerFileTarget(Path("out.trn"), "SECRET PASS", false);
    ASSERT_EQ(Encrypt(Settings(EncryptSource::FileList, EncryptTarget::BinaryFile)),
              JobOutcome::Finished);
    const std::string bytes = ReadWhole(Path("out.trn"));
    EXPECT_EQ(ProbeBinary(bytes, 0, "secret pass").header.body.CaseSensitive, 0);
    EXPECT_TRUE(ProbeBinary(bytes, 0, "secret pass").checkValueOk);
    EXPECT_FALSE(ProbeBinary(bytes, 0, "other pass").checkValueOk);
}

TEST_F(EncryptLayoutTest, FileStampIsTheModificationTime) {
    UtcTimeZone utc;
    const std::string path = Write("dated.txt", "dated");
    // 2021-03-04 05:06:08 UTC.
    const timeval times[2] = {{1614834368, 0}, {1614834368, 0}};
    ASSERT_EQ(::utimes(path.c_str(), times), 0);
    List({path});
    AnswerFileTarget(Path("out.trn"));
    ASSERT_EQ(Encrypt(Settings(EncryptSource::FileList, EncryptTarget::BinaryFile)),
              JobOutcome::Finished);
    const ProbedArchive probe = ProbeBinary(ReadWhole(Path("out.trn")), 0, kPassword);
    ASSERT_EQ(probe.entries.size(), 1u);
    EXPECT_EQ(probe.entries[0].header.FileStamp, 0x526428C4u);
}

TEST_F(EncryptLayoutTest, AnEmptyListGivesAnArchiveOfNoEntries) {
    AnswerFileTarget(Path("out.trn"));
    ASSERT_EQ(Encrypt(Settings(EncryptSource::FileList, EncryptTarget::BinaryFile)),
              JobOutcome::Finished);
    const std::string bytes = ReadWhole(Path("out.trn"));
    EXPECT_EQ(bytes.size(), kArchiveHeaderSize);
    const ProbedArchive probe = ProbeBinary(bytes, 0, kPassword);
    EXPECT_TRUE(probe.ok()) << probe.error;
    EXPECT_EQ(probe.header.body.EntryCount, 0);
    EXPECT_EQ(host.MessageTexts(),
              std::vector<std::string>{"0 files encrypted to OUT.TRN with the PC1 algorithm."});
}

TEST_F(EncryptLayoutTest, CompressionThatDoesNotGrowIsKept) {
    // Fifteen literals and one 4-byte match: 17 bytes plus two flag bytes, as long as the text.
    const std::string even = "abcdefghijklmnoabcd";
    ASSERT_EQ(CompressedSize(even), even.size());
    const std::string grows = "abcdefghijklmnoabc";
    ASSERT_GT(CompressedSize(grows), grows.size());
    List({Write("even.txt", even), Write("grows.txt", grows)});
    AnswerFileTarget(Path("out.trn"));
    ASSERT_EQ(Encrypt(Settings(EncryptSource::FileList, EncryptTarget::BinaryFile, CipherKind::Pc1,
                               true)),
              JobOutcome::Finished);
    const ProbedArchive probe = ProbeBinary(ReadWhole(Path("out.trn")), 0, kPassword);
    ExpectEntries(probe, {{"even.txt", even, true}, {"grows.txt", grows, false}}, true,
                  kArchiveHeaderSize);
}

// ---- armour

TEST_F(EncryptLayoutTest, AsciiFileLinesAndLineNumberedNextEntry) {
    std::vector<SourceFile> sources = MixedSources();
    for (const SourceFile& s : sources) {
        List({Write(s.name, s.content)});
    }
    const std::string target = Path("letters.asc");
    AnswerFileTarget(target);
    host.QueueAnswer(Answer::No);
    ASSERT_EQ(Encrypt(Settings(EncryptSource::FileList, EncryptTarget::AsciiFile,
                               CipherKind::Blowfish, true, true)),
              JobOutcome::Finished);

    bool crLf = false;
    const std::vector<std::string> lines = SplitCrLf(ReadWhole(target), &crLf);
    EXPECT_TRUE(crLf) << "every line ends with CR LF";
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Save this file as LETTERS.ASC");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "Begin TRNX04");
    const ProbedArchive probe = ProbeArmour(lines, kPassword);
    EXPECT_TRUE(probe.endLine);
    // The first entry starts on the line after the archive header, relative line 2.
    ExpectEntries(probe, sources, true, 2);
    EXPECT_EQ(probe.dataLines, lines.size() - 4);
    ASSERT_EQ(host.messages().size(), 2u);
    EXPECT_EQ(host.messages()[1].kind, MessageKind::Confirmation);
    EXPECT_EQ(host.messages()[1].buttons, Buttons::YesNo);
    EXPECT_EQ(host.messages()[1].text,
              "LETTERS.ASC contains " + std::to_string(probe.dataLines) +
                  " lines of data.\rWould you like to split it for e-mail delivery?");
}

TEST_F(EncryptLayoutTest, OneEmptyFileIsThreeDataLinesWithOrWithoutHeaderIv) {
    for (bool encryptHeaders : {false, true}) {
        SCOPED_TRACE(encryptHeaders);
        host.session().encryptList.Clear();
        List({Write("e.txt", "")});
        const std::string target = Path(encryptHeaders ? "enc.asc" : "clear.asc");
        AnswerFileTarget(target);
        host.QueueAnswer(Answer::No);
        ASSERT_EQ(Encrypt(Settings(EncryptSource::FileList, EncryptTarget::AsciiFile,
                                   CipherKind::Pc1, true, encryptHeaders)),
                  JobOutcome::Finished);
        const ProbedArchive probe = ProbeArmour(SplitCrLf(ReadWhole(target)), kPassword);
        ASSERT_TRUE(probe.ok()) << probe.error;
        EXPECT_EQ(probe.dataLines, 3u);
        ASSERT_EQ(probe.entries.size(), 1u);
        EXPECT_EQ(probe.entries[0].header.NextEntry, 4u);
        EXPECT_EQ(probe.entries[0].header.Method, 1);
    }
}

TEST_F(EncryptLayoutTest, SplitOfferRunsTheSplitJobOnYes) {
    List({Write("big.bin", Noise(3000))});
    const std::string target = Path("mail.asc");
    AnswerFileTarget(target);
    host.QueueAnswer(Answer::Yes);
    host.QueueSplitSize(40);
    ASSERT_EQ(Encrypt(Settings(EncryptSource::FileList, EncryptTarget::AsciiFile)),
              JobOutcome::Finished);
    const ProbedArchive probe = ProbeArmour(SplitCrLf(ReadWhole(target)), kPassword);
    ASSERT_TRUE(probe.ok()) << probe.error;
    // DataIv and 3000 bytes take 63 lines, the archive and entry headers one each.
    EXPECT_EQ(probe.dataLines, 65u);
    ASSERT_EQ(host.splitRequests.size(), 1u);
    EXPECT_EQ(host.splitRequests[0].highest, 64u);
    EXPECT_EQ(host.splitRequests[0].value, 64u);
    EXPECT_EQ(DirNames(),
              (std::vector<std::string>{"big.bin", "mail.T01", "mail.T02", "mail.asc"}));
}

// Text sources: lines with CR LF, a line longer than a block passes whole.
std::vector<std::string> EditorLines() {
    return {"Dear reader,", "", Prose(20000), "end"};
}

// The last line gets its CR LF too, so the result matches a source in which each editor line, the
// blank one included, is terminated.
std::string JoinedWithCrLf(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    return text;
}

TEST_F(EncryptLayoutTest, EditorToEditorReplacesTheTextByTheArmour) {
    host.editorText.Clear();
    for (const std::string& line : EditorLines()) {
        host.editorText.Append(line);
    }
    host.QueueEncryptPassword(kPassword, true);
    // The editor's own text is the source: no question about unsaved changes.
    ASSERT_EQ(Encrypt(Settings(EncryptSource::Editor, EncryptTarget::Editor, CipherKind::Pc1, true,
                               true)),
              JobOutcome::Finished);
    const std::vector<std::string> lines = LinesOf(host.editorText);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Save this file as MESSAGE.TRN");
    EXPECT_EQ(lines[2], "Begin TRNX03");
    EXPECT_EQ(host.editorFileName, "message.trn");
    EXPECT_TRUE(host.editorModified);
    const ProbedArchive probe = ProbeArmour(lines, kPassword);
    ASSERT_TRUE(probe.ok()) << probe.error;
    EXPECT_TRUE(probe.endLine);
    ASSERT_EQ(probe.entries.size(), 1u);
    EXPECT_EQ(std::string(probe.entries[0].header.Name), "MESSAGE.TXT");
    EXPECT_EQ(probe.entries[0].content, JoinedWithCrLf(EditorLines()));
    EXPECT_EQ(probe.entries[0].header.Method, 1);
    EXPECT_TRUE(host.session().Editor2.IsEmpty());
    EXPECT_TRUE(host.session().Editor3.IsEmpty());
    EXPECT_EQ(host.MessageTexts(),
              std::vector<std::string>{"Editor encrypted to Editor with the PC1 algorithm."});
}

TEST_F(EncryptLayoutTest, ClipboardToClipboardWithTheStoredFallbackLeavesNoTrace) {
    // Letters without repeats worth a match: compression grows them and the entry is redone.
    std::string letters = Noise(5000);
    for (char& c : letters) {
        c = kArmourAlphabet[static_cast<unsigned char>(c) % 64];
    }
    ASSERT_GT(CompressedSize(letters), letters.size());
    host.clipboardText = "first line\r\n" + letters;
    host.QueueEncryptPassword(kPassword, true);
    ASSERT_EQ(Encrypt(Settings(EncryptSource::Clipboard, EncryptTarget::Clipboard,
                               CipherKind::Blowfish, true)),
              JobOutcome::Finished);
    ASSERT_TRUE(host.clipboardText.has_value());
    EXPECT_EQ(host.clipboardKind, ClipboardText::Armour);
    LineStore store;
    store.AssignText(*host.clipboardText);
    const ProbedArchive probe = ProbeArmour(LinesOf(store), kPassword);
    ASSERT_TRUE(probe.ok()) << probe.error;
    EXPECT_TRUE(probe.endLine) << "no line of the discarded attempt is left";
    ASSERT_EQ(probe.entries.size(), 1u);
    EXPECT_EQ(probe.entries[0].header.Method, 0);
    EXPECT_EQ(probe.entries[0].content, "first line\r\n" + letters + "\r\n");
    EXPECT_EQ(probe.entries[0].header.NextEntry, probe.entries[0].end);
    EXPECT_EQ(probe.dataLines,
              1 + ArmourEntryLines(false, HeaderLengthForName(11),
                                   static_cast<std::uint32_t>(letters.size() + 14)));
    EXPECT_EQ(host.MessageTexts(),
              std::vector<std::string>{"Clipboard encrypted to Clipboard with the Blowfish "
                                       "algorithm."});
}

// ---- self-extracting

std::string FakeStub(std::size_t size) {
    std::string stub = Noise(size, 99);
    // The explicit length copies all 8 marker bytes, whatever their values; without it the copy
    // would end at a zero byte.
    std::string field(reinterpret_cast<const char*>(kStubLengthMarker), 8);
    for (int i = 0; i < 4; ++i) {
        field += static_cast<char>((size >> (8 * i)) & 0xFF);
    }
    stub.replace(100, field.size(), field);
    return stub;
}

TEST_F(EncryptLayoutTest, SelfExtractingFileIsTheStubThenTheArchiveAndExecutable) {
    const std::string stubDir = Path("stub");
    std::filesystem::create_directory(stubDir);
    const std::string stub = FakeStub(14624);
    Write("stub/TRNSFX.DAT", stub);
    List({Write("a.txt", Prose(9000)), Write("b.bin", Noise(10))});
    const std::string target = Path("self.exe");
    AnswerFileTarget(target);
    EncryptSettings settings = Settings(EncryptSource::FileList, EncryptTarget::SelfExtract,
                                        CipherKind::Blowfish, true, true);
    settings.stubDirectory = stubDir;
    const mode_t oldMask = ::umask(027);
    const JobOutcome outcome = Encrypt(settings);
    ::umask(oldMask);
    ASSERT_EQ(outcome, JobOutcome::Finished);
    EXPECT_EQ(host.saveRequests.at(0).title, "Create self-extracting EXE file");
    EXPECT_EQ(host.saveRequests.at(0).defaultExtension, "exe");

    const std::string bytes = ReadWhole(target);
    ASSERT_GT(bytes.size(), stub.size());
    EXPECT_EQ(bytes.substr(0, stub.size()), stub);
    const ProbedArchive probe = ProbeBinary(bytes, stub.size(), kPassword);
    ExpectEntries(probe, {{"a.txt", Prose(9000), true}, {"b.bin", Noise(10), false}}, true,
                  stub.size() + kArchiveHeaderSize);
    EXPECT_GE(probe.entries.at(0).header.NextEntry, 14624u + 24 + 8 + 2 + 32 + 8);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
    EXPECT_EQ(
        host.MessageTexts(),
        std::vector<std::string>{"2 files encrypted to SELF.EXE with the Blowfish algorithm."});
}

TEST_F(EncryptLayoutTest, TheShippedStubIsAccepted) {
    const char* build = std::getenv("TARNEL_BUILD_DIR");
    const std::string stubDir = build != nullptr ? std::string(build) + "/sfx" : std::string();
    if (stubDir.empty() || !std::filesystem::exists(stubDir + "/TRNSFX.DAT")) {
        GTEST_SKIP() << "no TRNSFX.DAT of this build (run through ctest after building trnsfx_dat)";
    }
    const std::string stub = ReadWhole(stubDir + "/TRNSFX.DAT");
    List({Write("a.txt", Prose(3000))});
    AnswerFileTarget(Path("self.exe"));
    EncryptSettings settings = Settings(EncryptSource::FileList, EncryptTarget::SelfExtract);
    settings.stubDirectory = stubDir;
    ASSERT_EQ(Encrypt(settings), JobOutcome::Finished)
        << ::testing::PrintToString(host.MessageTexts());
    const std::string bytes = ReadWhole(Path("self.exe"));
    EXPECT_EQ(bytes.substr(0, stub.size()), stub);
    ExpectEntries(ProbeBinary(bytes, stub.size(), kPassword), {{"a.txt", Prose(3000), false}},
                  false, stub.size() + kArchiveHeaderSize);
}

}  // namespace
}  // namespace tarnel::testing_support
