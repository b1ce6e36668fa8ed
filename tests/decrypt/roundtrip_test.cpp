// The round trip through the real encrypt job and the decrypt job: every source of the encrypt
// page, every target that decrypt can read back, every decrypt target, both ciphers, with and
// without compression and encrypted headers, with either case rule.
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <type_traits>
#include <vector>

#include "decrypt/decrypt_job.h"
#include "decrypt/decrypt_state.h"
#include "decrypt/open_source.h"
#include "decrypt_fixture.h"
#include "encrypt/encrypt_job.h"
#include "encrypt/encrypt_settings.h"
#include "format/archive_names.h"
#include "format/binary_layout.h"
#include "host/file_list.h"
#include "host/host.h"
#include "host/job_outcome.h"
#include "host/line_store.h"
#include "host/session.h"
#include "host/texts.h"
#include "platform/dos_time.h"
#include "platform/file.h"
#include "support/archive_builder.h"
#include "support/expected_messages.h"
#include "support/scratch_files.h"
#include "support/scripted_host.h"
#include "support/test_data.h"
#include "support/without_threads.h"

namespace tarnel {
namespace {

using namespace testing_support;

// The mixed case matters: with the case rule off, encrypt gets "TARNEL SECRET 42" and decrypt gets
// "tarnel secret 42", so the round trip passes only if both sides fold alike.
constexpr std::string_view kTyped = "Tarnel Secret 42";

// Appends whole 45-byte lines and then cuts, so the length is exact but the last line may be
// partial: for 30000 bytes, 667 lines make 30015, and the cut leaves the text ending in "jumps
// over" without a line end.
std::string Repeated(std::size_t count) {
    std::string text;
    while (text.size() < count) {
        text += "the quick brown fox jumps over the lazy dog\r\n";
    }
    text.resize(count);
    return text;
}

// The text that decrypting a content into the editor or onto the clipboard gives: lines cut at
// line feeds, a carriage return before a line feed dropped, no line after a final line feed.
std::vector<std::string> TextLines(const std::string& content) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : content) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    // Keeps a last line that has no line feed: "a\r\nb" gives "a" and "b", "a\r\n" gives just "a".
    // Empty content gives no lines, which the editor check has to treat apart.
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

// Where the encrypt job puts the archive and where the decrypt side then opens it. AsciiFile and
// AsciiSplit share one encrypt target and differ in the answers queued for the job.
enum class Way { BinaryFile, AsciiFile, AsciiSplit, Editor, Clipboard };

const char* WayName(Way way) {
    switch (way) {
        case Way::BinaryFile:
            return "Binary";
        case Way::AsciiFile:
            return "Ascii";
        case Way::AsciiSplit:
            return "Split";
        case Way::Editor:
            return "Editor";
        case Way::Clipboard:
            return "Clipboard";
    }
    return "?";
}

struct Source {
    EncryptSource kind;
    const char* name;
};

struct Target {
    TargetKind kind;
    const char* name;
};

using Combination = std::tuple<Source, Way, Target, CipherKind, bool, bool, bool>;

// The expected result for one archive entry. The order in a list of these matters, because the
// test matches entry i with line i of the decrypt listing.
struct Plain {
    std::string name;  // as stored and extracted
    std::string content;
};

class RoundTripTest : public DecryptFixture, public ::testing::WithParamInterface<Combination> {
  public:
    // The encrypt side: sources, the job, and where the archive went.
    std::vector<Plain> MakeSources(EncryptSource source) {
        if (source == EncryptSource::FileList) {
            const std::vector<Plain> files = {
                {"alpha.txt", "Alpha line one\r\nline two\nno line end"},
                {"Empty.bin", ""},
                {"noise.bin", Noise(8193, 11)},  // 8193 bytes: blocks of 8192 and of 1
                {"repeat.txt", Repeated(30000)},
            };
            std::filesystem::create_directories(in / "src");
            for (const Plain& file : files) {
                const std::string path = in / ("src/" + file.name);
                WriteWhole(path, file.content);
                const timespec times[2] = {{kSourceTime, 0}, {kSourceTime, 0}};
                EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
                host.session().encryptList.Add(path);
            }
            std::vector<Plain> stored;
            for (const Plain& file : files) {
                stored.push_back({file.name, file.content});
            }
            return stored;
        }
        if (source == EncryptSource::Editor) {
            host.editorText.Clear();
            for (const char* line : {"Dear friend,", "", "bye"}) {
                host.editorText.Append(line);
            }
            host.editorText.Append(std::string(300, 'x'));
            // The expected content has a CR LF after every line, the last included: 14 + 2 + 5 +
            // 302 = 323 bytes.
            return {
                {"MESSAGE.TXT", "Dear friend,\r\n\r\nbye\r\n" + std::string(300, 'x') + "\r\n"}};
        }
        host.clipboardText = "clip one\r\nclip two\r\n";
        return {{"MESSAGE.TXT", "clip one\r\nclip two\r\n"}};
    }

    void Encrypt(EncryptSource source, Way way, CipherKind cipher, bool compress, bool headers,
                 bool caseSensitive) {
        EncryptSettings settings;
        settings.source = source;
        settings.cipher = cipher;
        settings.compress = compress;
        settings.encryptHeaders = headers;
        switch (way) {
            case Way::BinaryFile:
                settings.target = EncryptTarget::BinaryFile;
                host.QueueSaveFile(in / "ARCHIVE.TRN");
                break;
            case Way::AsciiFile:
            case Way::AsciiSplit:
                settings.target = EncryptTarget::AsciiFile;
                host.QueueSaveFile(in / "ARCHIVE.ASC");
                break;
            case Way::Editor:
                settings.target = EncryptTarget::Editor;
                if (source != EncryptSource::Editor) {
                    host.QueueConfirmEditorChanges(true);
                }
                break;
            case Way::Clipboard:
                settings.target = EncryptTarget::Clipboard;
                break;
        }
        // The dialog hands over the password folded when the case rule is off.
        host.QueueEncryptPassword(caseSensitive ? kTyped : AsciiUpper(kTyped), caseSensitive);
        if (way == Way::AsciiFile) {
            host.QueueAnswer(Answer::No);
        } else if (way == Way::AsciiSplit) {
            host.QueueAnswer(Answer::Yes);
            // Several split files for every source.
            host.QueueSplitSize(source == EncryptSource::FileList ? 60 : 1);
        }
        ASSERT_EQ(StartEncrypt(host, settings), JobOutcome::Finished);
        // The save dialog left lastDirectory beside the archive; decrypt elsewhere.
        host.session().lastDirectory = out.path();
    }

    // Queues the password only for encrypted headers, where listing already needs it; with clear
    // headers the test queues it before StartDecrypt. The Ok answers the notice that the test
    // checks after opening. With the case rule off the password is lower case here, although
    // Encrypt passed it in upper case.
    OpenOutcome OpenArchive(Way way, bool headers, bool caseSensitive) {
        if (headers) {
            host.QueueAnswer(Answer::Ok);
            host.QueueDecryptPassword(caseSensitive ? kTyped : AsciiLower(kTyped));
        }
        switch (way) {
            case Way::BinaryFile:
                return OpenFile(in / "ARCHIVE.TRN");
            case Way::AsciiFile:
                return OpenFile(in / "ARCHIVE.ASC");
            case Way::AsciiSplit:
                return OpenFile(in / "ARCHIVE.T01");
            case Way::Editor:
                return OpenSource(host, state, SourceKind::Editor);
            case Way::Clipboard:
                return OpenSource(host, state, SourceKind::Clipboard);
        }
        return OpenOutcome::Failed;
    }

    // DOS stamps count in steps of two seconds, so an odd second would come back changed and the
    // exact comparison with the extracted file's time would fail.
    static constexpr std::time_t kSourceTime = 981173106;  // 2001-02-03, an even second
};

TEST_P(RoundTripTest, BytesNamesStampsAndMessagesSurvive) {
    const auto [source, way, target, cipher, compress, headers, caseSensitive] = GetParam();
    const std::vector<Plain> plain = MakeSources(source.kind);
    const std::time_t encryptedAt = std::time(nullptr);
    Encrypt(source.kind, way, cipher, compress, headers, caseSensitive);
    if (HasFatalFailure()) {
        return;
    }

    std::size_t mark = host.messages().size();
    ASSERT_EQ(OpenArchive(way, headers, caseSensitive), OpenOutcome::Listed);
    std::vector<Expected> openMessages;
    if (headers) {
        openMessages.push_back(
            {MessageKind::Information, Buttons::OkCancel,
             state.sourceName + " headers are encrypted, select OK to decrypt."});
    }
    ExpectMessages(MessagesSince(mark), openMessages, "Open");
    ASSERT_EQ(host.decryptLines.size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
        EXPECT_TRUE(host.decryptLines[i].starts_with(ListedName(plain[i].name) + " "));
        EXPECT_EQ(std::stoul(host.decryptLines[i].substr(13, 8)), plain[i].content.size());
    }
    EXPECT_EQ(host.decryptLabels[DecryptLabelId::DecryptLabelA],
              cipher == CipherKind::Pc1 ? "40-bit PC1" : "160-bit Blowfish");
    if (way == Way::AsciiSplit) {
        EXPECT_TRUE(PathExists((in / "ARCHIVE.T03").c_str())) << "at least three split files";
        EXPECT_EQ(host.decryptLabels[DecryptLabelId::DecryptLabelB], "ASCII format (split)");
    }
    if (!headers) {
        host.QueueDecryptPassword(caseSensitive ? kTyped : AsciiLower(kTyped));
    }

    DecryptSettings settings;
    settings.target = target.kind;
    if (target.kind == TargetKind::DiskFiles) {
        SelectAll(host, state);
        mark = host.messages().size();
        const DecryptResult result = StartDecrypt(host, state, settings);
        EXPECT_EQ(result.outcome, JobOutcome::Finished);
        EXPECT_EQ(result.filesDone, plain.size());
        ExpectMessages(MessagesSince(mark),
                       {{MessageKind::Information, Buttons::Ok,
                         std::to_string(plain.size()) + (plain.size() == 1 ? " file" : " files") +
                             " decrypted."}},
                       "Decrypt");
        std::vector<std::string> names;
        for (const Plain& p : plain) {
            names.push_back(p.name);
            EXPECT_EQ(ReadWhole(out / p.name), p.content) << p.name;
            FileStat stat;
            ASSERT_EQ(TryStatPath((out / p.name).c_str(), stat), 0);
            if (source.kind == EncryptSource::FileList) {
                EXPECT_EQ(stat.modifyTime.tv_sec, kSourceTime) << p.name;
            } else {
                // The moment of encryption in DOS resolution (two seconds).
                EXPECT_LE(stat.modifyTime.tv_sec, std::time(nullptr)) << p.name;
                EXPECT_GE(stat.modifyTime.tv_sec, encryptedAt - 2) << p.name;
            }
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(SortedNames(out.path()), names);
        return;
    }
    // The editor and the clipboard take one entry at a time.
    for (std::size_t i = 0; i < plain.size(); ++i) {
        SCOPED_TRACE(plain[i].name);
        for (std::size_t j = 0; j < plain.size(); ++j) {
            host.SelectDecryptLine(j, j == i);
        }
        if (target.kind == TargetKind::Editor && way != Way::Editor) {
            host.QueueConfirmEditorChanges(true);
        }
        mark = host.messages().size();
        ASSERT_EQ(StartDecrypt(host, state, settings).outcome, JobOutcome::Finished);
        const std::vector<std::string> lines = TextLines(plain[i].content);
        if (target.kind == TargetKind::Editor) {
            ExpectMessages(MessagesSince(mark),
                           {{MessageKind::Information, Buttons::Ok,
                             plain[i].name + " decrypted into editor."}},
                           "Decrypt");
            std::vector<std::string> editor(host.editorText.begin(), host.editorText.end());
            EXPECT_EQ(editor, lines.empty() ? std::vector<std::string>{""} : lines);
            EXPECT_EQ(host.editorFileName, ListedName(plain[i].name));
        } else {
            ExpectMessages(MessagesSince(mark),
                           {{MessageKind::Information, Buttons::Ok,
                             plain[i].name + " decrypted onto clipboard."}},
                           "Decrypt");
            std::string joined;
            for (std::size_t k = 0; k < lines.size(); ++k) {
                joined += (k == 0 ? "" : "\n") + lines[k];
            }
            EXPECT_EQ(host.clipboardText, joined);
            EXPECT_EQ(host.clipboardKind, ClipboardText::Decrypted);
        }
    }
    EXPECT_TRUE(SortedNames(out.path()).empty());
}

// GoogleTest needs a unique name for each parameter set, so each field adds a part, for example
// FilesToSplitToDiskPc1LzssHiddenHeadersNoCase.
std::string CombinationName(const ::testing::TestParamInfo<Combination>& info) {
    const auto& [source, way, target, cipher, compress, headers, caseSensitive] = info.param;
    return std::string(source.name) + "To" + WayName(way) + "To" + target.name +
           (cipher == CipherKind::Pc1 ? "Pc1" : "Blowfish") + (compress ? "Lzss" : "Stored") +
           (headers ? "HiddenHeaders" : "ClearHeaders") + (caseSensitive ? "Case" : "NoCase");
}

// The generators must follow the order of the Combination tuple; they give 3 * 5 * 3 * 2 * 2 * 2 *
// 2 = 720 tests. The three Bool() stand for compress, headers and caseSensitive, and mixing them
// up would still compile.
INSTANTIATE_TEST_SUITE_P(
    EncryptThenDecrypt, RoundTripTest,
    ::testing::Combine(::testing::Values(Source{EncryptSource::FileList, "Files"},
                                         Source{EncryptSource::Editor, "Editor"},
                                         Source{EncryptSource::Clipboard, "Clipboard"}),
                       ::testing::Values(Way::BinaryFile, Way::AsciiFile, Way::AsciiSplit,
                                         Way::Editor, Way::Clipboard),
                       ::testing::Values(Target{TargetKind::DiskFiles, "Disk"},
                                         Target{TargetKind::Editor, "Editor"},
                                         Target{TargetKind::Clipboard, "Clipboard"}),
                       ::testing::Values(CipherKind::Pc1, CipherKind::Blowfish), ::testing::Bool(),
                       ::testing::Bool(), ::testing::Bool()),
    CombinationName);

// The decrypt side keeps keys of its own: an encrypt job with another password and cipher in
// between does not disturb them.
TEST_F(DecryptFixture, TheKeysOfAListedArchiveSurviveAnEncryptJob) {
    WriteWhole(in / "one.txt", "first archive");
    host.session().encryptList.Add(in / "one.txt");
    EncryptSettings settings;
    settings.target = EncryptTarget::BinaryFile;
    settings.cipher = CipherKind::Pc1;
    settings.encryptHeaders = true;
    host.QueueSaveFile(in / "FIRST.TRN");
    host.QueueEncryptPassword("first password", true);
    ASSERT_EQ(StartEncrypt(host, settings), JobOutcome::Finished);
    host.QueueAnswer(Answer::Ok);
    host.QueueDecryptPassword("first password");
    ASSERT_EQ(OpenFile(in / "FIRST.TRN"), OpenOutcome::Listed);

    settings.cipher = CipherKind::Blowfish;
    host.QueueSaveFile(in / "SECOND.TRN");
    host.QueueEncryptPassword("second password", true);
    ASSERT_EQ(StartEncrypt(host, settings), JobOutcome::Finished);

    host.session().lastDirectory = out.path();
    SelectAll(host, state);
    ASSERT_EQ(StartDecrypt(host, state).filesDone, 1u);
    EXPECT_EQ(ReadWhole(out / "one.txt"), "first archive");
    EXPECT_EQ(host.decryptPasswordRequests.size(), 1u);
}

// Blowfish entries of several chunks are read and decrypted on worker threads: stored and
// compressed, with a small entry between them, all come back whole.
class LargeEntriesTest : public DecryptFixture {
  protected:
    void RoundTrip() {
        std::string noise(3 * 1024 * 1024 + 4321, '\0');
        std::uint32_t seed = 77;
        for (char& c : noise) {
            seed = seed * 1103515245u + 12345u;
            c = static_cast<char>(seed >> 23);
        }
        std::string text;
        while (text.size() < 5 * 1024 * 1024) {
            text += "line " + std::to_string(text.size() % 9973) + " of a long letter\r\n";
        }
        WriteWhole(in / "noise.bin", noise);
        WriteWhole(in / "small.txt", "small");
        WriteWhole(in / "letter.txt", text);
        for (const bool compress : {false, true}) {
            host.session().encryptList.Clear();
            for (const char* name : {"noise.bin", "small.txt", "letter.txt"}) {
                host.session().encryptList.Add(in / name);
            }
            EncryptSettings settings;
            settings.target = EncryptTarget::BinaryFile;
            settings.cipher = CipherKind::Blowfish;
            settings.compress = compress;
            const std::string archive = in / (compress ? "Z.TRN" : "S.TRN");
            host.QueueSaveFile(archive);
            host.QueueEncryptPassword("long entries", true);
            ASSERT_EQ(StartEncrypt(host, settings), JobOutcome::Finished);
            host.QueueDecryptPassword("long entries");
            ASSERT_EQ(OpenFile(archive), OpenOutcome::Listed);
            const std::string target = out / (compress ? "z" : "s");
            std::filesystem::create_directory(target);
            host.session().lastDirectory = target;
            SelectAll(host, state);
            ASSERT_EQ(StartDecrypt(host, state).filesDone, 3u) << compress;
            EXPECT_EQ(host.messages().back().text, "3 files decrypted.") << compress;
            EXPECT_TRUE(ReadWhole(target + "/noise.bin") == noise) << compress;
            EXPECT_EQ(ReadWhole(target + "/small.txt"), "small") << compress;
            EXPECT_TRUE(ReadWhole(target + "/letter.txt") == text) << compress;
        }
    }
};

TEST_F(LargeEntriesTest, LargeBlowfishEntriesComeBackWhole) {
    RoundTrip();
}

// Where no thread can be had (the user's process limit is reached), the files are read and the
// entries decrypted on the job's thread: the same archives, nothing aborts.
TEST_F(LargeEntriesTest, WithoutThreadsTheJobsDoTheWorkThemselves) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to run the jobs as nobody under a process limit";
    }
    for (const std::string& dir : {in.path(), out.path()}) {
        ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    }
    EXPECT_EQ(testing_support::RunWithoutThreads([this] {
                  RoundTrip();
                  return HasFailure() ? 1 : 0;
              }),
              0)
        << "1: the round trip failed, 3: no nobody, 4: threads, 5: a signal";
}

}  // namespace
}  // namespace tarnel
