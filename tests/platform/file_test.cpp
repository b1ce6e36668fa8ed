#include "platform/file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <system_error>

#include "platform/io_error.h"
#include "platform/new_file.h"
#include "support/scratch_files.h"

namespace tarnel {
namespace {

namespace fs = std::filesystem;

class FileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(scratch_.path().empty());
        dir_ = scratch_.path();
    }
    void TearDown() override {
        // A test may take its own rights away; the scratch directory is removed with them back.
        std::error_code ignored;
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    void Put(const std::string& name, const std::string& text, mode_t mode = 0644) const {
        std::ofstream(Path(name), std::ios::binary) << text;
        ::chmod(Path(name).c_str(), mode);
    }
    std::string Get(const std::string& name) const {
        std::string text;
        if (std::FILE* in = std::fopen(Path(name).c_str(), "rb")) {
            char buf[256];
            std::size_t n = 0;
            while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) {
                text.append(buf, n);
            }
            std::fclose(in);
        }
        return text;
    }
    std::size_t EntryCount() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }

    testing_support::ScratchDir scratch_{"tarnel-file"};
    std::string dir_;
};

TEST_F(FileTest, CreateExclusiveGivesUmaskedModeAndRefusesExistingNames) {
    mode_t old = ::umask(027);
    FileHandle h;
    ASSERT_EQ(h.CreateExclusive(Path("a").c_str()), 0);
    ::umask(old);
    FileStat st;
    ASSERT_EQ(h.Stat(st), 0);
    EXPECT_EQ(st.mode & 0777, 0640u);
    EXPECT_EQ(h.Close(), 0);

    FileHandle again;
    EXPECT_EQ(again.CreateExclusive(Path("a").c_str()), EEXIST);
    EXPECT_FALSE(again.isOpen());
}

TEST_F(FileTest, SequentialAndPositionedTransfers) {
    File f = File::CreateExclusive(Path("data"));
    EXPECT_EQ(f.Write("0123456789", 10), 10u);
    EXPECT_EQ(f.Tell(), 10u);
    EXPECT_EQ(f.WriteAt("AB", 2, 3), 2u);
    EXPECT_EQ(f.Tell(), 10u);  // pwrite leaves the position alone
    EXPECT_EQ(f.Size(), 10u);
    f.Truncate(8);
    EXPECT_EQ(f.Size(), 8u);
    EXPECT_EQ(f.Close(), 0);
    EXPECT_EQ(Get("data"), "012AB567");

    File r = File::OpenRead(Path("data"));
    char buf[16] = {};
    r.Seek(2);
    EXPECT_EQ(r.Read(buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "2AB5");
    EXPECT_EQ(r.Read(buf, 16), 2u);  // short only at the end
    EXPECT_EQ(r.Read(buf, 16), 0u);
    EXPECT_EQ(r.ReadAt(buf, 3, 0), 3u);
    EXPECT_EQ(std::string(buf, 3), "012");
    EXPECT_EQ(r.ReadAt(buf, 3, 100), 0u);
}

TEST_F(FileTest, OpenWriteKeepsTheContent) {
    Put("keep", "abcdef");
    File f = File::OpenWrite(Path("keep"));
    EXPECT_EQ(f.Write("XY", 2), 2u);
    EXPECT_EQ(f.Close(), 0);
    EXPECT_EQ(Get("keep"), "XYcdef");

    File t = File::CreateTruncate(Path("keep"));
    EXPECT_EQ(t.Size(), 0u);
}

// Every way of writing is refused on a file without write bits, also for root, and the file
// keeps its bytes.
TEST_F(FileTest, ReadOnlyFileIsRefusedForEveryWrite) {
    Put("ro", "original", 0444);
    ASSERT_TRUE(IsReadOnlyFile(Path("ro").c_str()));
    const std::string ro = Path("ro");
    struct Case {
        const char* what;
        int (*open)(const char*);
    };
    const Case cases[] = {
        {"OpenWrite", [](const char* p) { return FileHandle().OpenWrite(p); }},
        {"OpenReadWrite", [](const char* p) { return FileHandle().OpenReadWrite(p); }},
        {"CreateTruncate", [](const char* p) { return FileHandle().CreateTruncate(p); }},
        {"Replacement", [](const char* p) { return ReplacementFile().TryCreate(p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.open(ro.c_str()), kReadOnlyError);
        EXPECT_EQ(Get("ro"), "original");
    }
    EXPECT_EQ(EntryCount(), 1u);  // no temporary file left behind
    try {
        File::OpenWrite(ro);
        ADD_FAILURE() << "no exception";
    } catch (const IoError& e) {
        EXPECT_EQ(e.error(), kReadOnlyError);
        EXPECT_NE(std::string(e.what()).find(ro), std::string::npos);
    }
    FileHandle reader;
    EXPECT_EQ(reader.OpenRead(ro.c_str()), 0);
}

TEST_F(FileTest, NothingIsWrittenThroughASymbolicLink) {
    Put("target", "safe");
    fs::create_symlink(Path("target"), Path("link"));
    FileHandle h;
    EXPECT_EQ(h.OpenWrite(Path("link").c_str()), ELOOP);
    EXPECT_EQ(h.CreateTruncate(Path("link").c_str()), ELOOP);
    EXPECT_EQ(h.CreateExclusive(Path("link").c_str()), EEXIST);
    EXPECT_EQ(Get("target"), "safe");
    EXPECT_EQ(h.OpenRead(Path("link").c_str()), 0);  // reading may follow it
}

TEST_F(FileTest, PathQueries) {
    Put("file", "x");
    fs::create_directory(Path("sub.d"));
    fs::create_symlink(Path("missing"), Path("dangling"));
    fs::create_symlink(Path("file"), Path("tofile"));
    EXPECT_TRUE(PathExists(Path("dangling").c_str()));
    EXPECT_FALSE(PathExists(Path("missing").c_str()));
    EXPECT_TRUE(IsRegularFile(Path("file").c_str()));
    EXPECT_FALSE(IsRegularFile(Path("tofile").c_str()));
    EXPECT_TRUE(IsDirectory(Path("sub.d").c_str()));
    EXPECT_FALSE(IsDirectory(Path("file").c_str()));
    EXPECT_TRUE(IsSameFile(Path("file").c_str(), (dir_ + "/sub.d/../file").c_str()));
    EXPECT_TRUE(IsSameFile(Path("file").c_str(), Path("tofile").c_str()));
    EXPECT_FALSE(IsSameFile(Path("file").c_str(), Path("sub.d").c_str()));
    EXPECT_FALSE(IsSameFile(Path("file").c_str(), Path("missing").c_str()));

    EXPECT_EQ(TryRenameFile(Path("file").c_str(), Path("moved").c_str()), 0);
    EXPECT_EQ(TryRemoveFile(Path("moved").c_str()), 0);
    EXPECT_EQ(TryRemoveFile(Path("moved").c_str()), ENOENT);
    EXPECT_THROW(RemoveFile(Path("moved")), IoError);
    EXPECT_THROW(StatPath(Path("moved")), IoError);
}

TEST_F(FileTest, TimesAndModeAreSetExactly) {
    File f = File::CreateExclusive(Path("t"));
    const timespec atime{1000000000, 123456789};
    const timespec mtime{1200000000, 987654321};
    ASSERT_EQ(f.handle().SetTimes(atime, mtime), 0);
    ASSERT_EQ(f.handle().SetMode(0600), 0);
    FileStat st = StatPath(Path("t"));
    EXPECT_EQ(st.accessTime.tv_sec, atime.tv_sec);
    EXPECT_EQ(st.accessTime.tv_nsec, atime.tv_nsec);
    EXPECT_EQ(st.modifyTime.tv_sec, mtime.tv_sec);
    EXPECT_EQ(st.modifyTime.tv_nsec, mtime.tv_nsec);
    EXPECT_EQ(st.mode & 07777, 0600u);
}

TEST_F(FileTest, OpenFailuresThrowWithPathAndErrno) {
    try {
        File::OpenRead(Path("none"));
        ADD_FAILURE() << "no exception";
    } catch (const IoError& e) {
        EXPECT_EQ(e.error(), ENOENT);
        EXPECT_NE(std::string(e.what()).find(Path("none")), std::string::npos);
    }
    FileHandle h;
    EXPECT_EQ(h.OpenRead(Path("none").c_str()), ENOENT);
}

TEST(FileWrite, FullDeviceGivesAShortCountNotAnException) {
    File f = File::OpenWrite("/dev/full");
    EXPECT_EQ(f.Write("abc", 3), 0u);
    EXPECT_EQ(f.lastError(), ENOSPC);
}

// A file-size limit cuts a write part-way: the count says how far it got.
TEST_F(FileTest, PartialWriteReportsTheBytesWritten) {
    const std::string path = Path("limited");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{100, 100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        FileHandle h;
        if (h.CreateExclusive(path.c_str()) != 0) {
            ::_exit(2);
        }
        char block[150] = {};
        IoResult r = h.Write(block, sizeof block);
        ::_exit(r.count == 100 && r.error == EFBIG ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(fs::file_size(path), 100u);
}

TEST_F(FileTest, ReplacementLeavesTheTargetUntilCommitted) {
    Put("out", "old");
    {
        ReplacementFile r = ReplacementFile::Create(Path("out"));
        EXPECT_EQ(r.file().Write("new!", 4), 4u);
        EXPECT_EQ(Get("out"), "old");
        EXPECT_EQ(EntryCount(), 1u);  // the new file has no name until it is complete
    }                                 // dropped: a cancel or an error
    EXPECT_EQ(Get("out"), "old");
    EXPECT_EQ(EntryCount(), 1u);

    ReplacementFile r = ReplacementFile::Create(Path("out"));
    EXPECT_EQ(r.file().Write("new!", 4), 4u);
    EXPECT_EQ(r.Commit(), 0);
    EXPECT_EQ(Get("out"), "new!");
    EXPECT_EQ(EntryCount(), 1u);

    ReplacementFile fresh = ReplacementFile::Create(Path("brand-new"));
    EXPECT_EQ(fresh.Commit(), 0);
    EXPECT_TRUE(IsRegularFile(Path("brand-new").c_str()));
}

// The path a replacement names in its messages is the directory and the name joined once,
// however the directory was written.
TEST_F(FileTest, ReplacementNamesItsTargetWithOneSlash) {
    TargetDirectory directory;
    ASSERT_EQ(directory.Open(dir_.c_str()), 0);
    for (const std::string& written : {dir_, dir_ + "/"}) {
        ReplacementFile r;
        ASSERT_EQ(r.TryCreateIn(directory, written, "out"), 0) << written;
        EXPECT_EQ(r.target(), dir_ + "/out") << written;
        EXPECT_EQ(r.file().path(), dir_ + "/out") << written;
    }
    ReplacementFile r;
    ASSERT_EQ(r.TryCreate(dir_ + "//out"), 0);
    EXPECT_EQ(r.target(), dir_ + "/out");
}

TEST_F(FileTest, ReplacementInAMissingDirectoryFails) {
    ReplacementFile r;
    EXPECT_EQ(r.TryCreate(dir_ + "/no/such/file"), ENOENT);
    EXPECT_THROW(ReplacementFile::Create(dir_ + "/no/such/file"), IoError);
}

}  // namespace
}  // namespace tarnel
