#include "host/list_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/file_list.h"
#include "support/scripted_host.h"

namespace tarnel {
namespace {

namespace fs = std::filesystem;

FileSelection Selected(const std::string& dir, std::vector<std::string> paths) {
    return {FileSelection::Kind::Selected, dir, std::move(paths)};
}

class ListCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("tarnel-lists-" + std::to_string(getpid()));
        fs::create_directories(dir_ / "Sub.dir");
        Write("a.txt", 3);
        Write("B.txt", 512);
        host_.session().lastDirectory = "/start";
        // Sizes without touching the disk, for the cases that need many files.
        fake_ = FileList([](const std::string&) { return FileFacts{7, 0}; });
    }
    void TearDown() override { fs::remove_all(dir_); }

    void Write(const std::string& name, std::size_t size) {
        std::ofstream(dir_ / name, std::ios::binary) << std::string(size, 'x');
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
    ScriptedHost host_;
    FileList fake_;
};

TEST_F(ListCommandsTest, CancelAddsAndShowsNothingButKeepsTheDialogsDirectory) {
    host_.QueueSelection({FileSelection::Kind::Cancelled, "/elsewhere", {}});
    AddFilesFromDialog(host_, FileListId::Encrypt);
    EXPECT_EQ(host_.selectCaptions, std::vector<std::string>{"Select files to encrypt"});
    EXPECT_EQ(host_.selectDirectories, std::vector<std::string>{"/start"});
    EXPECT_EQ(host_.session().lastDirectory, "/elsewhere");
    EXPECT_TRUE(host_.messages().empty());
    EXPECT_EQ(host_.summaryRefreshes, 0u);
    EXPECT_EQ(host_.session().encryptList.Count(), 0u);
}

TEST_F(ListCommandsTest, SelectedFilesAreAddedWithTheirSizes) {
    host_.QueueSelection(Selected(dir_.string(), {Path("B.txt"), Path("a.txt")}));
    AddFilesFromDialog(host_, FileListId::Wipe);
    EXPECT_EQ(host_.selectCaptions, std::vector<std::string>{"Select files to wipe"});
    EXPECT_EQ(host_.session().wipeList.Lines(),
              (std::vector<std::string>{Path("a.txt"), Path("B.txt")}));
    EXPECT_EQ(host_.wipeLabel, "2 files, 515 bytes");
    EXPECT_EQ(host_.session().lastDirectory, dir_.string());
    EXPECT_TRUE(host_.messages().empty());
}

TEST_F(ListCommandsTest, TypedNamesMustNameAnExistingFile) {
    struct Case {
        std::string typed;
        bool added;
    };
    const Case cases[] = {
        {Path("a.txt"), true},
        {Path("A.TXT"), false},  // no folding on a case-sensitive filesystem
        {Path("missing.txt"), false},
        {Path("Sub.dir"), false},  // a directory is not a file to add
        {dir_.string() + "/" + dir_.string() + "/a.txt", false},  // a full path typed
    };
    for (const Case& c : cases) {
        ScriptedHost host;
        host.QueueSelection({FileSelection::Kind::Typed, dir_.string(), {c.typed}});
        AddFilesFromDialog(host, FileListId::Encrypt);
        if (c.added) {
            EXPECT_EQ(host.session().encryptList.Lines(), std::vector<std::string>{c.typed});
            EXPECT_EQ(host.encryptLabel, "1 file, 3 bytes");
            EXPECT_TRUE(host.messages().empty());
        } else {
            EXPECT_EQ(host.session().encryptList.Count(), 0u) << c.typed;
            ASSERT_EQ(host.messages().size(), 1u) << c.typed;
            EXPECT_EQ(host.messages()[0].kind, MessageKind::Error);
            EXPECT_EQ(host.messages()[0].text, c.typed + " does not exist.");
            EXPECT_EQ(host.summaryRefreshes, 0u);
        }
    }
}

TEST_F(ListCommandsTest, AnEmptySelectionRefreshesAndAddsNothing) {
    host_.QueueSelection(Selected(dir_.string(), {}));  // "All" on an empty directory
    AddFilesFromDialog(host_, FileListId::Encrypt);
    EXPECT_EQ(host_.summaryRefreshes, 1u);
    EXPECT_EQ(host_.encryptLabel, "0 files, 0 bytes");
    EXPECT_TRUE(host_.messages().empty());
}

TEST_F(ListCommandsTest, TheLimitSkipsTheRestAndIsReportedWhileTheListIsFull) {
    FileList& list = host_.session().encryptList;
    list = fake_;
    for (int i = 0; i < 999; ++i) {
        list.Add("/f" + std::to_string(i));
    }
    host_.QueueSelection(Selected("/d", {"/d/1", "/d/2", "/d/3", "/d/4", "/d/5"}));
    AddFilesFromDialog(host_, FileListId::Encrypt);
    EXPECT_EQ(list.Count(), 1000u);
    EXPECT_EQ(list.fileTotalBytes(), 7000u);
    EXPECT_EQ(host_.encryptLabel, "1000 files, 7000 bytes");
    // The same on the next Add, even though nothing more fits.
    host_.QueueSelection(Selected("/d", {"/d/6"}));
    AddFilesFromDialog(host_, FileListId::Encrypt);
    EXPECT_EQ(list.Count(), 1000u);
    const std::vector<std::string> expected(2, "1000 file limit has been reached.");
    EXPECT_EQ(host_.MessageTexts(), expected);
    EXPECT_EQ(host_.messages()[0].kind, MessageKind::Information);
}

TEST_F(ListCommandsTest, RemoveClearAndCopyRefreshTheirLists) {
    Session& session = host_.session();
    session.encryptList = fake_;
    session.wipeList = fake_;
    session.encryptList.Add("/x");
    session.encryptList.Add("/y");
    session.wipeList.Add("/old");

    CopyEncryptListToWipeList(host_);
    EXPECT_EQ(session.wipeList.Lines(), (std::vector<std::string>{"/x", "/y"}));
    EXPECT_EQ(host_.wipeLabel, "2 files, 14 bytes");

    session.wipeList.Select(0);
    RemoveSelectedFiles(host_, FileListId::Wipe);
    EXPECT_EQ(host_.wipeLabel, "1 file, 7 bytes");
    EXPECT_EQ(session.encryptList.Count(), 2u);

    ClearFileList(host_, FileListId::Encrypt);
    EXPECT_EQ(host_.encryptLabel, "0 files, 0 bytes");
    EXPECT_EQ(host_.wipeLabel, "1 file, 7 bytes");
}

}  // namespace
}  // namespace tarnel
