// The decrypt job's batch of files on their way to their names: order, failures, the message
// barrier, in the unnamed (O_TMPFILE) and the named ways of making a new file.
#include "decrypt/commit_batch.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decrypt_fixture.h"
#include "host/question.h"
#include "host/scope_exit.h"
#include "host/session.h"
#include "platform/file.h"
#include "platform/new_file.h"
#include "platform/pending_files.h"
#include "support/expected_messages.h"
#include "support/scratch_files.h"
#include "support/scripted_host.h"

namespace tarnel::testing_support {
namespace {

// The names of a directory but the hidden ones (the named new files before their commit).
std::vector<std::string> VisibleNames(const std::string& path) {
    std::vector<std::string> names;
    for (const std::string& name : SortedNames(path)) {
        if (name[0] != '.') {
            names.push_back(name);
        }
    }
    return names;
}

// A host that notes what the directory holds whenever a message box comes up.
class WatchingHost : public ScriptedHost {
  public:
    std::string watched;
    std::vector<std::vector<std::string>> namesAtMessage;

  protected:
    Answer AskMessageBox(Question question, MessageKind kind, Buttons buttons,
                         std::string_view text) override {
        namesAtMessage.push_back(SortedNames(watched));
        return ScriptedHost::AskMessageBox(question, kind, buttons, text);
    }
};

class CommitBatchTest : public ::testing::TestWithParam<bool> {
  public:
    void SetUp() override {
        SetUnnamedNewFiles(GetParam());
        host.watched = dir.path();
        ASSERT_EQ(directory.Open(dir.path().c_str()), 0);
    }
    void TearDown() override { SetUnnamedNewFiles(true); }

    // A complete new file for name, added to the batch.
    bool Add(CommitBatch& batch, const std::string& name, const std::string& content) {
        ReplacementFile file;
        EXPECT_EQ(file.TryCreateIn(directory, dir.path(), name), 0) << name;
        EXPECT_EQ(file.file().Write(content.data(), content.size()), content.size());
        return batch.Add(file, name, content.size(), &counted);
    }

    ScratchDir dir;
    WatchingHost host;
    TargetDirectory directory;
    std::uint32_t counted = 0;
};

TEST_P(CommitBatchTest, NamesComeInOrderAtTheFlushAndOldFilesStayUntilThen) {
    WriteWhole(dir / "B.TXT", "old");
    CommitBatch batch(host, directory);
    ASSERT_TRUE(Add(batch, "A.TXT", "new a"));
    ASSERT_TRUE(Add(batch, "B.TXT", "new b"));
    EXPECT_EQ(VisibleNames(dir.path()), (std::vector<std::string>{"B.TXT"}))
        << "nothing takes a name before the flush";
    EXPECT_EQ(ReadWhole(dir / "B.TXT"), "old");
    EXPECT_EQ(counted, 2u);
    ASSERT_TRUE(batch.Finish());
    EXPECT_EQ(SortedNames(dir.path()), (std::vector<std::string>{"A.TXT", "B.TXT"}));
    EXPECT_EQ(ReadWhole(dir / "A.TXT"), "new a");
    EXPECT_EQ(ReadWhole(dir / "B.TXT"), "new b");
    EXPECT_TRUE(host.messages().empty());
    EXPECT_FALSE(host.session().abortFlag);
}

TEST_P(CommitBatchTest, AFileThatCannotTakeItsNameStopsTheBatchThere) {
    WriteWhole(dir / "C.TXT", "old c");
    CommitBatch batch(host, directory);
    ASSERT_TRUE(Add(batch, "A.TXT", "new a"));
    ASSERT_TRUE(Add(batch, "B.TXT", "new b"));
    ASSERT_TRUE(Add(batch, "C.TXT", "new c"));
    // B's name is taken by a directory after B was finished: B is refused at its commit.
    std::filesystem::create_directory(dir / "B.TXT");
    EXPECT_FALSE(batch.Flush());
    ExpectMessages(host.messages(), {{MessageKind::Error, Buttons::Ok, "Error creating B.TXT"}},
                   "the failing file");
    EXPECT_TRUE(host.session().abortFlag);
    EXPECT_EQ(SortedNames(dir.path()), (std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT"}));
    EXPECT_EQ(ReadWhole(dir / "A.TXT"), "new a") << "the file before it keeps its name";
    EXPECT_TRUE(std::filesystem::is_directory(dir / "B.TXT"));
    EXPECT_EQ(ReadWhole(dir / "C.TXT"), "old c") << "the file after it leaves the old one";
    EXPECT_EQ(counted, 1u);
    // The batch stays stopped: later files are dropped without a second report.
    EXPECT_FALSE(Add(batch, "D.TXT", "d"));
    EXPECT_FALSE(batch.Finish());
    EXPECT_EQ(host.messages().size(), 1u);
    EXPECT_EQ(SortedNames(dir.path()), (std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT"}));
    EXPECT_EQ(counted, 1u);
}

TEST_P(CommitBatchTest, AMessageWaitsForTheBatchAndAFailureComesBeforeIt) {
    {
        CommitBatch batch(host, directory);
        ASSERT_TRUE(Add(batch, "A.TXT", "a"));
        host.ShowWarning("a later warning");
        ASSERT_EQ(host.namesAtMessage.size(), 1u);
        EXPECT_EQ(VisibleNames(host.watched), (std::vector<std::string>{"A.TXT"}));
        EXPECT_EQ(host.namesAtMessage[0], (std::vector<std::string>{"A.TXT"}))
            << "committed before the box came up";
    }
    host.session().abortFlag = false;
    const std::size_t before = host.messages().size();
    CommitBatch batch(host, directory);
    ASSERT_TRUE(Add(batch, "B.TXT", "b"));
    std::filesystem::create_directory(dir / "B.TXT");
    // The question of a later file: the job would have stopped before it, so nobody sees it.
    host.QueueAnswer(Answer::Yes);
    EXPECT_EQ(host.MessageBox(MessageKind::Confirmation, Buttons::YesNoCancelAll, "question",
                              Question::OverwriteFileOrAll),
              Answer::No);
    host.ShowWarning("a warning of a later file");
    ASSERT_EQ(host.messages().size(), before + 1);
    EXPECT_EQ(host.messages()[before].text, "Error creating B.TXT");
    EXPECT_FALSE(batch.Finish());
    host.ShowInformation("the job's result");
    ASSERT_EQ(host.messages().size(), before + 2) << "after Finish every message is shown";
    host.DiscardUnusedAnswers();
}

TEST_P(CommitBatchTest, ANameAskedAboutIsCommittedFirst) {
    CommitBatch batch(host, directory);
    ASSERT_TRUE(Add(batch, "TWICE.TXT", "first"));
    FileStat stat;
    EXPECT_EQ(batch.StatName("OTHER.TXT", stat), ENOENT);
    EXPECT_EQ(VisibleNames(dir.path()), (std::vector<std::string>{}));
    // Where the filesystem ignores case (vfat) this is the same name: what it finds there must
    // be the pending file, whatever this filesystem answers.
    (void)batch.StatName("twice.txt", stat);
    EXPECT_EQ(VisibleNames(dir.path()), (std::vector<std::string>{"TWICE.TXT"}))
        << "committed before a name that differs from it only in case";
    ASSERT_EQ(batch.StatName("TWICE.TXT", stat), 0);
    EXPECT_EQ(stat.size, 5u);
    EXPECT_TRUE(batch.Finish());
}

// A full batch goes to be synced, and is linked when the next one goes: never more than two
// batches wait. Hidden names (no O_TMPFILE) never fill the signal handlers' table.
TEST_P(CommitBatchTest, FullBatchesGoOutWhileFilesAreAdded) {
    CommitBatch batch(host, directory);
    const std::size_t perBatch = batch.filesPerBatch();
    std::size_t mostHidden = 0;
    // Named files go out a few at a time: a few dozen show it.
    const std::size_t files = GetParam() ? 3 * perBatch : 40;
    std::size_t linkedAtTwoBatches = 0;
    for (std::size_t i = 0; i < files; ++i) {
        ASSERT_TRUE(Add(batch, "F" + std::to_string(i), "x"));
        const std::size_t all = SortedNames(dir.path()).size();
        const std::size_t visible = VisibleNames(dir.path()).size();
        mostHidden = std::max(mostHidden, all - visible);
        if (i + 1 == 2 * perBatch) {
            linkedAtTwoBatches = visible;
        }
        ASSERT_GE(visible + 2 * perBatch, i + 1) << "at most two batches wait";
    }
    if (GetParam()) {
        EXPECT_EQ(linkedAtTwoBatches, perBatch)
            << "the first batch is linked when the second goes out";
        EXPECT_EQ(mostHidden, 0u);
    } else {
        EXPECT_LE(mostHidden, static_cast<std::size_t>(kMaxPendingFiles - 2));
        EXPECT_GT(mostHidden, 0u);
        EXPECT_GT(VisibleNames(dir.path()).size(), 0u) << "batches went out before Finish";
    }
    EXPECT_TRUE(batch.Finish());
    EXPECT_EQ(SortedNames(dir.path()).size(), files);
    EXPECT_EQ(counted, files);
    EXPECT_TRUE(host.messages().empty());
}

// A batch keeps its files open until they are linked: under a low limit of open files it holds
// fewer, and extraction goes on as it would one file at a time.
TEST_P(CommitBatchTest, ALowLimitOfOpenFilesMakesSmallerBatches) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 64);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    const ScopeExit restore([&] { ::setrlimit(RLIMIT_NOFILE, &saved); });
    CommitBatch batch(host, directory);
    EXPECT_LE(batch.filesPerBatch(), 16u);
    constexpr std::size_t kFiles = 100;
    for (std::size_t i = 0; i < kFiles; ++i) {
        ASSERT_TRUE(Add(batch, "F" + std::to_string(i), "x")) << i;
    }
    EXPECT_TRUE(batch.Finish());
    EXPECT_EQ(VisibleNames(dir.path()).size(), kFiles);
    EXPECT_EQ(counted, kFiles);
    EXPECT_TRUE(host.messages().empty());
}

INSTANTIATE_TEST_SUITE_P(NewFiles, CommitBatchTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? std::string("Unnamed") : std::string("Named");
                         });

}  // namespace
}  // namespace tarnel::testing_support
