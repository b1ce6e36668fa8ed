// Replacing a file by a complete new one: which targets are refused, the modes, owner and group
// the new file gets, and that nothing is left behind, whatever ends the job.
#include "platform/new_file.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/pending_files.h"
#include "platform/process_guard.h"
#include "support/scratch_files.h"
#include "wipe/mounted_fs.h"

namespace tarnel {
namespace {

using testing_support::ReadWhole;
using testing_support::ScratchDir;
using testing_support::WriteWhole;

std::vector<std::string> Names(const std::string& directory) {
    return testing_support::SortedNames(directory);
}

std::uint32_t ModeOf(const std::string& path) {
    FileStat stat;
    return TryStatPath(path.c_str(), stat) == 0 ? stat.mode : 0;
}

// What is under the name before the job, and what creating its replacement answers.
struct TargetCase {
    const char* name;
    std::function<void(const std::string& path)> make;
    int expected;
};

const TargetCase kTargetCases[] = {
    {"Missing", [](const std::string&) {}, 0},
    {"RegularFile", [](const std::string& p) { WriteWhole(p, "old"); }, 0},
    {"Directory", [](const std::string& p) { std::filesystem::create_directory(p); }, EISDIR},
    {"SymbolicLink",
     [](const std::string& p) {
         WriteWhole(p + ".victim", "old");
         ASSERT_EQ(::symlink((p + ".victim").c_str(), p.c_str()), 0);
     },
     kNotRegularError},
    {"DanglingLink", [](const std::string& p) { ASSERT_EQ(::symlink("nowhere", p.c_str()), 0); },
     kNotRegularError},
    {"Fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
     kNotRegularError},
    {"Device",
     [](const std::string& p) {
         if (::mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
             GTEST_SKIP() << "making a device node needs root";
         }
     },
     kNotRegularError},
    {"ReadOnlyFile",
     [](const std::string& p) {
         WriteWhole(p, "old");
         ::chmod(p.c_str(), 0444);
     },
     kReadOnlyError},
};

class TargetKindTest : public ::testing::TestWithParam<TargetCase> {};

TEST_P(TargetKindTest, OnlyANewNameOrAWritableRegularFileIsReplaced) {
    const TargetCase& c = GetParam();
    ScratchDir dir;
    const std::string target = dir / "target";
    c.make(target);
    if (::testing::Test::IsSkipped()) {
        return;
    }
    const std::vector<std::string> before = Names(dir.path());
    FileStat old;
    const bool existed = TryStatPath(target.c_str(), old) == 0;

    EXPECT_EQ(CheckTarget(target.c_str()), c.expected);
    ReplacementFile replacement;
    const int created = replacement.TryCreate(target);
    EXPECT_EQ(created, c.expected);
    if (created == 0) {
        EXPECT_EQ(replacement.file().Write("new", 3), 3u);
        EXPECT_EQ(replacement.Commit(), 0);
        EXPECT_EQ(ReadWhole(target), "new");
        EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"target"});
        return;
    }
    EXPECT_EQ(Names(dir.path()), before) << "nothing made";
    FileStat now;
    ASSERT_EQ(TryStatPath(target.c_str(), now), 0);
    EXPECT_EQ(now.mode, old.mode);
    EXPECT_TRUE(existed);
    if (std::filesystem::exists(target + ".victim")) {
        EXPECT_EQ(ReadWhole(target + ".victim"), "old") << "never written through";
    }
}

// The same targets appearing under a name that held nothing when the job looked (a batch's
// file, which is linked without a second look): each is checked when the file is linked.
TEST_P(TargetKindTest, WhatTakesAFreeNameDuringTheJobIsCheckedWhenTheFileIsLinked) {
    const TargetCase& c = GetParam();
    ScratchDir dir;
    const std::string target = dir / "target";
    TargetDirectory directory;
    ASSERT_EQ(directory.Open(dir.path().c_str()), 0);
    ReplacementFile replacement;
    ASSERT_EQ(replacement.TryCreateIn(directory, dir.path(), "target", NewFileKind::Plain,
                                      NameSeen::Nothing),
              0);
    ASSERT_EQ(replacement.file().Write("new", 3), 3u);
    ASSERT_EQ(replacement.PrepareCommit(), 0);
    c.make(target);
    if (::testing::Test::IsSkipped()) {
        return;
    }
    FileStat old;
    const bool existed = TryStatPath(target.c_str(), old) == 0;
    if (existed && c.expected == 0) {
        // A mode no new file gets: the replacement must take it from the file it replaces.
        ASSERT_EQ(::chmod(target.c_str(), 0604), 0);
        ASSERT_EQ(TryStatPath(target.c_str(), old), 0);
    }
    const std::vector<std::string> before = Names(dir.path());
    ASSERT_EQ(replacement.SyncPrepared(), 0);
    EXPECT_EQ(replacement.CommitSynced(), c.expected);
    if (c.expected == 0) {
        EXPECT_EQ(ReadWhole(target), "new");
        EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"target"});
        if (existed) {
            EXPECT_EQ(ModeOf(target) & 07777, 0604u);
        }
        return;
    }
    EXPECT_EQ(Names(dir.path()), before) << "nothing made";
    FileStat now;
    ASSERT_EQ(TryStatPath(target.c_str(), now), 0);
    EXPECT_EQ(now.mode, old.mode);
    if (std::filesystem::exists(target + ".victim")) {
        EXPECT_EQ(ReadWhole(target + ".victim"), "old") << "never written through";
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, TargetKindTest, ::testing::ValuesIn(kTargetCases),
                         [](const ::testing::TestParamInfo<TargetCase>& param) {
                             return std::string(param.param.name);
                         });

// The mode while the bytes are written and after Commit.
struct ModeCase {
    const char* name;
    int oldMode;  // -1: no old file
    mode_t umask;
    NewFileKind kind;
    std::uint32_t expected;
};

const ModeCase kModeCases[] = {
    {"ReplacedPrivateFileStaysPrivate", 0600, 022, NewFileKind::Plain, 0600},
    {"ReplacedFileKeepsItsMode", 0640, 077, NewFileKind::Plain, 0640},
    {"NewFileIs0666LessTheUmask", -1, 027, NewFileKind::Plain, 0640},
    {"NewProgramIs0777LessTheUmask", -1, 022, NewFileKind::Executable, 0755},
    {"ReplacedFileBecomesAProgram", 0640, 022, NewFileKind::Executable, 0750},
};

class ModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ModeTest, TheNewFileIsPrivateUntilItTakesItsMode) {
    const ModeCase& c = GetParam();
    ScratchDir dir;
    const std::string target = dir / "target";
    if (c.oldMode >= 0) {
        WriteWhole(target, "old");
        ASSERT_EQ(::chmod(target.c_str(), static_cast<mode_t>(c.oldMode)), 0);
    }
    const mode_t saved = ::umask(c.umask);
    ReplacementFile replacement;
    ASSERT_EQ(replacement.TryCreate(target, c.kind), 0);
    FileStat writing;
    ASSERT_EQ(replacement.file().handle().Stat(writing), 0);
    EXPECT_EQ(writing.mode & 07777, 0600u) << "plaintext goes into a private file";
    EXPECT_EQ(replacement.Commit(), 0);
    ::umask(saved);
    EXPECT_EQ(ModeOf(target) & 07777, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Modes, ModeTest, ::testing::ValuesIn(kModeCases),
                         [](const ::testing::TestParamInfo<ModeCase>& param) {
                             return std::string(param.param.name);
                         });

TEST(NewFile, AReplacedFileKeepsItsOwnerAndGroup) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a file another owner needs root";
    }
    ScratchDir dir;
    const std::string target = dir / "target";
    WriteWhole(target, "old");
    ASSERT_EQ(::chown(target.c_str(), 1234, 5678), 0);
    ReplacementFile replacement;
    ASSERT_EQ(replacement.TryCreate(target), 0);
    ASSERT_EQ(replacement.Commit(), 0);
    FileStat stat;
    ASSERT_EQ(TryStatPath(target.c_str(), stat), 0);
    EXPECT_EQ(stat.owner, 1234u);
    EXPECT_EQ(stat.group, 5678u);
}

TEST(NewFile, OtherHardLinksShowAndKeepTheOldContents) {
    ScratchDir dir;
    const std::string target = dir / "target";
    WriteWhole(target, "old");
    ASSERT_EQ(::link(target.c_str(), (dir / "other").c_str()), 0);
    FileStat stat;
    ASSERT_EQ(TryStatPath(target.c_str(), stat), 0);
    EXPECT_EQ(stat.links, 2u);  // what the jobs warn of
    ReplacementFile replacement;
    ASSERT_EQ(replacement.TryCreate(target), 0);
    EXPECT_EQ(replacement.file().Write("new", 3), 3u);
    ASSERT_EQ(replacement.Commit(), 0);
    EXPECT_EQ(ReadWhole(target), "new");
    EXPECT_EQ(ReadWhole(dir / "other"), "old");
}

TEST(NewFile, ATargetSwappedForALinkDuringTheJobIsNotReplaced) {
    ScratchDir dir;
    const std::string target = dir / "target";
    WriteWhole(target, "old");
    WriteWhole(dir / "victim", "victim");
    ReplacementFile replacement;
    ASSERT_EQ(replacement.TryCreate(target), 0);
    ASSERT_EQ(::unlink(target.c_str()), 0);
    ASSERT_EQ(::symlink("victim", target.c_str()), 0);
    EXPECT_EQ(replacement.Commit(), kNotRegularError);
    EXPECT_TRUE(std::filesystem::is_symlink(target));
    EXPECT_EQ(ReadWhole(dir / "victim"), "victim");
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"target", "victim"}));
}

TEST(NewFile, ADirectorySwappedForALinkDuringTheJobCannotRedirectTheFile) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "out");
    std::filesystem::create_directory(dir / "elsewhere");
    TargetDirectory directory;
    ASSERT_EQ(directory.Open((dir / "out").c_str()), 0);
    ReplacementFile replacement;
    ASSERT_EQ(replacement.TryCreateIn(directory, dir / "out", "file"), 0);
    std::filesystem::rename(dir / "out", dir / "moved");
    ASSERT_EQ(::symlink("elsewhere", (dir / "out").c_str()), 0);
    ASSERT_EQ(replacement.Commit(), 0);
    EXPECT_TRUE(Names(dir / "elsewhere").empty());
    EXPECT_EQ(Names(dir / "moved"), std::vector<std::string>{"file"});
}

// Root links a new file by its descriptor; a user without CAP_DAC_READ_SEARCH may not (before
// Linux 6.10) and goes through /proc, from then on first. Both ways, files after files.
class LinkWayTest : public ::testing::TestWithParam<bool> {
  protected:
    void TearDown() override { SetLinkDirectly(true); }
};

TEST_P(LinkWayTest, AUserWithoutPrivilegesLinksItsNewFilesToo) {
    SetLinkDirectly(GetParam());
    ScratchDir dir;
    constexpr uid_t kNobody = 65534;
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(dir.path().c_str(), kNobody, kNobody), 0);
    }
    const auto makeFiles = [&dir]() {
        TargetDirectory directory;
        if (directory.Open(dir.path().c_str()) != 0) {
            return 10;
        }
        for (int i = 0; i < 3; ++i) {
            ReplacementFile replacement;
            const std::string name = "file" + std::to_string(i);
            if (replacement.TryCreateIn(directory, dir.path(), name, NewFileKind::Plain,
                                        NameSeen::Nothing) != 0) {
                return 20 + i;
            }
            if (replacement.file().Write(name.data(), name.size()) != name.size()) {
                return 30 + i;
            }
            if (replacement.Commit() != 0) {
                return 40 + i;
            }
        }
        return 0;
    };
    if (!root) {
        ASSERT_EQ(makeFiles(), 0);
    } else {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
                ::_exit(2);
            }
            ::_exit(makeFiles());
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0) << "10 open, 2x create, 3x write, 4x commit";
    }
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"file0", "file1", "file2"}));
    EXPECT_EQ(ReadWhole(dir / "file2"), "file2");
}

INSTANTIATE_TEST_SUITE_P(Ways, LinkWayTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return std::string(param.param ? "ByDescriptor" : "ThroughProc");
                         });

// A child writes half a file over an old one, then something ends it.
struct EndingCase {
    const char* name;
    int signal;
};

class EndingTest : public ::testing::TestWithParam<EndingCase> {};

TEST_P(EndingTest, NothingIsLeftBesideTheOldFile) {
    ScratchDir dir;
    const std::string target = dir / "target";
    WriteWhole(target, "old");
    const pid_t child = ::fork();
    if (child == 0) {
        // No core file from the signals that would write one, where the container allows.
        (void)GuardProcess();
        RemovePendingFilesOnSignals();
        ReplacementFile replacement;
        if (replacement.TryCreate(target) != 0) {
            ::_exit(1);
        }
        if (replacement.file().Write("plaintext", 9) != 9) {
            ::_exit(3);
        }
        ::raise(GetParam().signal);
        ::_exit(2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer takes SIGSEGV for itself and ends the process with its own report.
    const bool sanitizerEnds = GetParam().signal == SIGSEGV;
#else
    const bool sanitizerEnds = false;
#endif
    EXPECT_TRUE(WIFSIGNALED(status) || sanitizerEnds) << status;
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"target"});
    EXPECT_EQ(ReadWhole(target), "old");
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingTest,
                         ::testing::Values(EndingCase{"Kill", SIGKILL}, EndingCase{"Quit", SIGQUIT},
                                           EndingCase{"Term", SIGTERM},
                                           EndingCase{"Segv", SIGSEGV}),
                         [](const ::testing::TestParamInfo<EndingCase>& param) {
                             return std::string(param.param.name);
                         });

// Where a filesystem has no unnamed files (vfat; or any, with them turned off) the named
// fallback is used: hidden beside the target while written, registered so that a signal
// removes it.
void ExpectTheNamedFallbackLeavesNothing(const std::string& root) {
    const std::string target = root + "/target";
    WriteWhole(target, "old");
    {
        ReplacementFile replacement;
        ASSERT_EQ(replacement.TryCreate(target), 0);
        EXPECT_EQ(Names(root).size(), 2u) << "a hidden named file beside the target";
        EXPECT_EQ(replacement.file().Write("new", 3), 3u);
        ASSERT_EQ(replacement.Commit(), 0);
    }
    EXPECT_EQ(Names(root), std::vector<std::string>{"target"});
    EXPECT_EQ(ReadWhole(target), "new");
    {
        ReplacementFile dropped;
        ASSERT_EQ(dropped.TryCreate(target), 0);
    }
    EXPECT_EQ(Names(root), std::vector<std::string>{"target"});

    for (const int signal : {SIGQUIT, SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        const pid_t child = ::fork();
        if (child == 0) {
            (void)GuardProcess();  // no core file, where the container allows
            RemovePendingFilesOnSignals();
            ReplacementFile replacement;
            if (replacement.TryCreate(target) != 0) {
                ::_exit(1);
            }
            if (replacement.file().Write("plaintext", 9) != 9) {
                ::_exit(3);
            }
            ::raise(signal);
            ::_exit(2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(Names(root), std::vector<std::string>{"target"});
        EXPECT_EQ(ReadWhole(target), "new");
    }
}

TEST(NewFile, WithoutUnnamedFilesTheNamedFallbackGoesWithASignal) {
    ScratchDir dir;
    SetUnnamedNewFiles(false);
    ExpectTheNamedFallbackLeavesNothing(dir.path());
    SetUnnamedNewFiles(true);
}

TEST(NewFile, OnVfatTheNamedFallbackGoesWithASignal) {
    test::MountedFs fs;
    if (!fs.MountVfat(8u << 20, 1)) {
        GTEST_SKIP() << fs.skipReason();
    }
    ExpectTheNamedFallbackLeavesNothing(fs.root());
}

}  // namespace
}  // namespace tarnel
