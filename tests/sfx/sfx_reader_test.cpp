// The stub's parts in-process: the password line, DOS stamps, and the reader over an archive in
// memory with a scripted console.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "format/binary_layout.h"
#include "platform/console.h"
#include "platform/dos_time.h"
#include "sfx/password_entry.h"
#include "sfx/sfx_console.h"
#include "sfx/sfx_reader.h"
#include "sfx_archive_builder.h"
#include "sfx_fixture.h"
#include "support/scratch_files.h"

namespace tarnel {
namespace {

using namespace testing_support;

// Keys from a string, then the end of input; the screen as text, cursor moves spelled out.
struct ScriptedConsole {
    std::string keys;
    std::size_t next = 0;
    std::string screen;

    SfxConsole console() {
        SfxConsole c;
        c.context = this;
        c.readKey = [](void* self) {
            auto& s = *static_cast<ScriptedConsole*>(self);
            return s.next < s.keys.size() ? static_cast<unsigned char>(s.keys[s.next++])
                                          : kConsoleEndOfInput;
        };
        c.write = [](void* self, const char* bytes, std::size_t count) {
            static_cast<ScriptedConsole*>(self)->screen.append(bytes, count);
        };
        c.moveToColumn = [](void* self, unsigned column) {
            static_cast<ScriptedConsole*>(self)->screen += "<col " + std::to_string(column) + ">";
        };
        c.clearToEndOfLine = [](void* self) {
            static_cast<ScriptedConsole*>(self)->screen += "<clear>";
        };
        return c;
    }
};

std::string Typed(const std::string& keys, std::string* screen = nullptr) {
    ScriptedConsole script{keys, 0, {}};
    SfxPassword password;
    SfxReadPassword(script.console(), password);
    if (screen != nullptr) {
        *screen = script.screen;
    }
    return std::string(reinterpret_cast<const char*>(password.bytes), password.length);
}

TEST(SfxPasswordEntry, KeepsAtMost250BytesAndNeverHalfACharacter) {
    struct Case {
        const char* why;
        std::string keys;
        std::string password;
        std::size_t dots;
    };
    const std::string e = "\xC3\xA9";         // 2 bytes
    const std::string euro = "\xE2\x82\xAC";  // 3 bytes
    const Case cases[] = {
        {"250 bytes fit", std::string(250, 'a') + "\r", std::string(250, 'a'), 250},
        {"a 251st byte is ignored, also on screen", std::string(260, 'a') + "\r",
         std::string(250, 'a'), 250},
        {"a sequence that does not fit whole is refused whole", std::string(249, 'a') + e + "b\r",
         std::string(249, 'a') + "b", 250},
        {"three-byte sequences to the limit",
         [&] {
             std::string keys;
             for (int i = 0; i < 84; ++i) {
                 keys += euro;
             }
             return keys + "\r";
         }(),
         [&] {
             std::string text;
             for (int i = 0; i < 83; ++i) {
                 text += euro;
             }
             return text;
         }(),
         83},
        {"Backspace makes room again", std::string(250, 'a') + "\b\b" + e + "\r",
         std::string(248, 'a') + e, 251},
        {"the end of input ends the line", "abc", "abc", 3},
        {"a stray continuation byte is one character", "\x80\x80\bx\r", "x", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::string screen;
        EXPECT_EQ(Typed(c.keys, &screen), c.password);
        const std::size_t dots =
            static_cast<std::size_t>(std::count(screen.begin(), screen.end(), '.'));
        EXPECT_EQ(dots, c.dots);
        EXPECT_EQ(screen.substr(screen.size() - 16), "<col 10><clear>\n");
    }
}

TEST(SfxReadKey, ReadsEscapeSequencesWhole) {
    struct Case {
        const char* why;
        std::string input;
        std::vector<int> keys;  // up to and including the end of input
    };
    const int none = kSfxNoCharacter;
    const int end = kConsoleEndOfInput;
    const Case cases[] = {
        {"plain bytes", "aY\xC3\xA9", {'a', 'Y', 0xC3, 0xA9, end}},
        {"cursor keys: ESC [ final", "\x1b[A\x1b[Dn", {none, none, 'n', end}},
        {"parameters before the final byte", "\x1b[1;5C\x1b[15~y", {none, none, 'y', end}},
        {"SS3 keys: ESC O x", "\x1bOPc", {none, 'c', end}},
        {"Alt with a key",
         "\x1b"
         "ay",
         {none, 'y', end}},
        {"Escape alone at the end", "n\x1b", {'n', 0x1B, end}},
        {"a sequence cut by the end of input", "\x1b[12", {none, end}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ScriptedConsole script{c.input, 0, {}};
        const SfxConsole console = script.console();
        std::vector<int> keys;
        do {
            keys.push_back(SfxReadKey(console));
        } while (keys.back() != end && keys.size() < 20);
        EXPECT_EQ(keys, c.keys);
    }
}

TEST(SfxDosTime, AcceptsRealDatesOnly) {
    struct Case {
        std::uint32_t stamp;
        bool valid;
        const char* why;
    };
    const Case cases[] = {
        {PackDosStamp(1980, 1, 1, 0, 0, 0), true, "the first moment"},
        {PackDosStamp(2107, 12, 31, 23, 59, 58), true, "the last moment"},
        {PackDosStamp(2000, 2, 29, 12, 0, 0), true, "a leap day"},
        {PackDosStamp(1900 + 100 + 1, 2, 29, 12, 0, 0), false, "no leap day in 2001"},
        {PackDosStamp(2001, 4, 31, 0, 0, 0), false, "April has 30 days"},
        {PackDosStamp(2001, 13, 1, 0, 0, 0), false, "month 13"},
        {PackDosStamp(2001, 1, 1, 24, 0, 0), false, "hour 24"},
        {PackDosStamp(2001, 1, 1, 0, 60, 0), false, "minute 60"},
        {PackDosStamp(2001, 1, 1, 0, 0, 60), false, "seconds field 30"},
        {0, false, "0, stored for text without a date"},
        {0xFFFFFFFFu, false, "the writer's unreadable time"},
    };
    for (const Case& c : cases) {
        std::time_t moment = 0;
        EXPECT_EQ(DosStampToTime(c.stamp, moment), c.valid) << c.why;
    }
    std::time_t moment = 0;
    ASSERT_TRUE(DosStampToTime(PackDosStamp(2001, 2, 3, 4, 5, 7), moment));
    std::tm fields = {};
    ASSERT_NE(::localtime_r(&moment, &fields), nullptr);
    EXPECT_EQ(fields.tm_year, 101);
    EXPECT_EQ(fields.tm_mon, 1);
    EXPECT_EQ(fields.tm_mday, 3);
    EXPECT_EQ(fields.tm_hour, 4);
    EXPECT_EQ(fields.tm_min, 5);
    EXPECT_EQ(fields.tm_sec, 6);  // seconds are kept halved
}

struct MemoryArchive {
    std::string bytes;
    std::uint64_t position = 0;

    SfxArchive archive() {
        SfxArchive a;
        a.context = this;
        a.read = [](void* self, std::uint8_t* buffer, std::size_t count) {
            auto& m = *static_cast<MemoryArchive*>(self);
            const std::size_t left = m.position < m.bytes.size()
                                         ? m.bytes.size() - static_cast<std::size_t>(m.position)
                                         : 0;
            const std::size_t n = count < left ? count : left;
            std::memcpy(buffer, m.bytes.data() + m.position, n);
            m.position += n;
            return n;
        };
        a.seek = [](void* self, std::uint64_t offset) {
            static_cast<MemoryArchive*>(self)->position = offset;
            return true;
        };
        return a;
    }
};

std::string Words(std::size_t count) {
    std::string text;
    for (unsigned n = 0; text.size() < count; ++n) {
        text += std::to_string(n * 7919u % 1000u) + (n % 9 == 0 ? "\r\n" : " ");
    }
    text.resize(count);
    return text;
}

// Runs the reader in a scratch directory of its own.
class SfxReaderInProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.ok());
        original_ = ::open(".", O_RDONLY | O_DIRECTORY);
        ASSERT_GE(original_, 0);
        ASSERT_EQ(::chdir(scratch_.run().c_str()), 0);
    }
    void TearDown() override {
        if (original_ >= 0) {
            EXPECT_EQ(::fchdir(original_), 0);
            ::close(original_);
        }
    }

    SfxResult Run(const std::string& archiveBytes, const std::string& keys) {
        MemoryArchive memory{archiveBytes};
        ScriptedConsole script{keys, 0, {}};
        const SfxResult result = SfxExtract(script.console(), memory.archive(), 0);
        screen_ = script.screen;
        return result;
    }

    SfxScratch scratch_;
    int original_ = -1;
    std::string screen_;
};

TEST_F(SfxReaderInProcess, DataEndsWhereTheArchiveEnds) {
    const std::string content = Words(30000);
    for (const bool compress : {false, true}) {
        SCOPED_TRACE(compress);
        const SfxBuiltArchive built = BuildSfxArchive({}, {{"A.TXT", content, 0, compress}});
        // A `StoredSize` of nearly 4 GiB over the same data (with the `NextEntry` that goes
        // with it), and the archive cut inside it.
        std::string huge = built.bytes;
        auto* header = reinterpret_cast<std::uint8_t*>(huge.data() + built.places[0].header);
        const std::uint16_t headerLength = LoadLe16(header - kHeaderLengthSize);
        StoreLe32(header + 8, 0xFFFFFE00u);
        StoreLe32(header + 20, static_cast<std::uint32_t>(BinaryNextEntry(
                                   kArchiveHeaderSize, false, headerLength, 0xFFFFFE00u)));
        const std::size_t half = built.places[0].storedSize / 2;
        const std::string cut = built.bytes.substr(0, built.places[0].data + half);
        struct Case {
            const std::string* archive;
            bool cutInside;  // the archive ends before the entry's own data does
            bool oldFile;    // a good file has the name and must stay
        };
        for (const Case& c :
             {Case{&huge, false, false}, Case{&cut, true, false}, Case{&cut, true, true}}) {
            SCOPED_TRACE(::testing::Message() << c.cutInside << c.oldFile);
            if (c.oldFile) {
                WriteWhole(scratch_.inRun("A.TXT"), "good old");
            }
            const SfxResult result = Run(*c.archive, c.oldFile ? "secret\ry" : "secret\r");
            // An incomplete archive is reported as such, never counted as decrypted.
            EXPECT_EQ(result.outcome, SfxOutcome::ShortArchive);
            EXPECT_EQ(result.extracted, 0u);
            EXPECT_NE(screen_.find("Unexpected end of file reached.\nA.TXT is incomplete.\n"),
                      std::string::npos)
                << screen_;
            const std::string keptAs = c.oldFile ? "A.TXT.damaged" : "A.TXT";
            if (c.oldFile) {
                EXPECT_EQ(ReadWhole(scratch_.inRun("A.TXT")), "good old");
                EXPECT_NE(
                    screen_.find("The old file is kept; the damaged output is in A.TXT.damaged."),
                    std::string::npos)
                    << screen_;
            }
            // What the archive held and no more.
            const std::string written = ReadWhole(scratch_.inRun(keptAs));
            if (c.cutInside) {
                EXPECT_LT(written.size(), content.size());
                EXPECT_EQ(written, content.substr(0, written.size()));
                if (!compress) {
                    EXPECT_EQ(written.size(), half);
                }
            } else {
                EXPECT_EQ(written, content);
            }
            ::unlink(scratch_.inRun("A.TXT").c_str());
            ::unlink(scratch_.inRun("A.TXT.damaged").c_str());
        }
    }
}

// No entry yields more than its `PlainSize`, stored or compressed; the damaged output is kept
// beside a good old file and the next entry still comes out.
TEST_F(SfxReaderInProcess, AnEntryStopsAtItsPlainSize) {
    const std::string content = Words(30000);
    for (const bool compress : {false, true}) {
        SCOPED_TRACE(compress);
        SfxBuiltArchive built =
            BuildSfxArchive({}, {{"A.TXT", content, 0, compress}, {"B.TXT", "bee"}});
        StoreLe32(reinterpret_cast<std::uint8_t*>(built.bytes.data() + built.places[0].header + 4),
                  100);
        WriteWhole(scratch_.inRun("A.TXT"), "good old");
        const SfxResult result = Run(built.bytes, "secret\ry");
        EXPECT_EQ(result.outcome, SfxOutcome::Finished);
        EXPECT_NE(screen_.find("A.TXT holds more data than its size; the rest is not written.\n"
                               "The old file is kept; the damaged output is in A.TXT.damaged."),
                  std::string::npos)
            << screen_;
        EXPECT_EQ(ReadWhole(scratch_.inRun("A.TXT")), "good old");
        EXPECT_EQ(ReadWhole(scratch_.inRun("A.TXT.damaged")), content.substr(0, 100));
        EXPECT_EQ(ReadWhole(scratch_.inRun("B.TXT")), "bee");
        for (const char* name : {"A.TXT", "A.TXT.damaged", "B.TXT"}) {
            ::unlink(scratch_.inRun(name).c_str());
        }
    }
}

TEST_F(SfxReaderInProcess, ReportsItsOutcome) {
    SfxTestArchive settings;
    const std::string archive = BuildSfxArchive(settings, {{"A.TXT", "a"}, {"B.TXT", "b"}}).bytes;
    EXPECT_EQ(Run(archive, "nope\r").outcome, SfxOutcome::WrongPassword);
    EXPECT_EQ(Run(archive.substr(1), "").outcome, SfxOutcome::HeaderCorrupt);
    const SfxResult done = Run(archive, "secret\r");
    EXPECT_EQ(done.outcome, SfxOutcome::Finished);
    EXPECT_EQ(done.extracted, 2u);
    // Both exist now: the end of input cancels at the first question.
    const SfxResult again = Run(archive, "secret\r");
    EXPECT_EQ(again.extracted, 0u);
    EXPECT_NE(screen_.find("Overwrite (Yes/No/All/Cancel) ? C\n0 file(s)"), std::string::npos);
}

// The stub reads an archive as tarnel and tarnel2 do: HeadersEncrypted is 0 or 1, every
// NextEntry is where its entry ends, and an unknown Method is not decrypted.
struct AgreementCase {
    const char* why;
    std::function<void(std::string&, const std::vector<SfxEntryPlace>&)> damage;
    SfxOutcome outcome;
    std::uint32_t extracted;
    std::string screenHolds;
    std::vector<std::string> files;
};

TEST_F(SfxReaderInProcess, ReadsEveryArchiveAsTheMainProgramDoes) {
    auto byteAt = [](std::string& bytes, std::size_t at) -> std::uint8_t* {
        return reinterpret_cast<std::uint8_t*>(bytes.data() + at);
    };
    const AgreementCase cases[] = {
        {"HeadersEncrypted 2 is a corrupt header, not clear headers",
         [&](std::string& bytes, const std::vector<SfxEntryPlace>&) { *byteAt(bytes, 7) = 2; },
         SfxOutcome::HeaderCorrupt,
         0,
         "Header is corrupt.  Press any key",
         {}},
        {"a NextEntry that points back at its own entry",
         [&](std::string& bytes, const std::vector<SfxEntryPlace>& places) {
             StoreLe32(byteAt(bytes, places[0].header + 20),
                       static_cast<std::uint32_t>(places[0].start));
         },
         SfxOutcome::Finished,
         0,
         "Corrupted local header\n0 file(s) decrypted.",
         {}},
        {"a NextEntry one byte beyond, after a good entry",
         [&](std::string& bytes, const std::vector<SfxEntryPlace>& places) {
             StoreLe32(byteAt(bytes, places[1].header + 20),
                       static_cast<std::uint32_t>(places[1].end + 1));
         },
         SfxOutcome::Finished,
         1,
         "Corrupted local header\n1 file(s) decrypted.",
         {"A.TXT"}},
        {"an unknown Method is neither decrypted nor counted",
         [&](std::string& bytes, const std::vector<SfxEntryPlace>& places) {
             *byteAt(bytes, places[0].header + 3) = 7;
         },
         SfxOutcome::Finished,
         2,
         "Unknown compression method for A.TXT\nB.TXT .\nC.TXT .\n2 file(s) decrypted.",
         {"B.TXT", "C.TXT"}},
    };
    const SfxBuiltArchive built =
        BuildSfxArchive({}, {{"A.TXT", "alpha"}, {"B.TXT", "bee"}, {"C.TXT", "sea"}});
    for (const AgreementCase& c : cases) {
        SCOPED_TRACE(c.why);
        std::string bytes = built.bytes;
        c.damage(bytes, built.places);
        const SfxResult result = Run(bytes, "secret\r");
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.extracted, c.extracted);
        EXPECT_NE(screen_.find(c.screenHolds), std::string::npos) << screen_;
        std::vector<std::string> files;
        for (const auto& item : std::filesystem::directory_iterator(scratch_.run())) {
            files.push_back(item.path().filename().string());
            std::filesystem::remove(item.path());
        }
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, c.files);
    }
}

TEST_F(SfxReaderInProcess, NamesAreShownEscapedAndWrittenAsStored) {
    const std::string evil = "evil\xE2\x80\xAEtxt.exe";
    const std::string csi =
        "c1\xC2\x9B"
        "2J";
    const std::string latin = "caf\xE9";
    const std::string archive = BuildSfxArchive({}, {{evil, "e"}, {csi, "c"}, {latin, "l"}}).bytes;
    const SfxResult done = Run(archive, "secret\r");
    EXPECT_EQ(done.extracted, 3u);
    for (const char* shown :
         {"evil\\xE2\\x80\\xAEtxt.exe .\n", "c1\\xC2\\x9B2J .\n", "caf\\xE9 .\n"}) {
        EXPECT_NE(screen_.find(shown), std::string::npos) << shown << "\n" << screen_;
    }
    EXPECT_EQ(screen_.find("\xE2\x80\xAE"), std::string::npos) << "no raw override";
    EXPECT_EQ(screen_.find("\xC2\x9B"), std::string::npos) << "no raw C1 control";
    // The overwrite question shows the name escaped as well.
    Run(archive, "secret\rN");
    EXPECT_NE(screen_.find("evil\\xE2\\x80\\xAEtxt.exe already exists."), std::string::npos)
        << screen_;
    EXPECT_EQ(ReadWhole(scratch_.inRun(evil)), "e");
    EXPECT_EQ(ReadWhole(scratch_.inRun(csi)), "c");
    EXPECT_EQ(ReadWhole(scratch_.inRun(latin)), "l");
}

TEST(SfxOpenFailure, NamesThePathWithoutControlBytes) {
    ScriptedConsole script;
    SfxReportOpenFailure(script.console(), "/tmp/a\x1b[2Jb");
    EXPECT_EQ(script.screen, "Error opening /tmp/a\\x1B[2Jb for input.\nPress any key ... ");
}

}  // namespace
}  // namespace tarnel
