// The parts of a path, for the edge cases where hand-written splits used to disagree.
#include "platform/path.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace tarnel {
namespace {

struct PathCase {
    std::string path;
    std::string name;       // FileNamePart
    std::string directory;  // DirectoryPart
    std::string replaced;   // ReplaceFileName(path, "T")
    std::string withoutExtension;
    const char* why;
};

TEST(Path, SplitsEveryPathTheSameWay) {
    const PathCase cases[] = {
        {"", "", ".", "T", "", "empty: a name in the current directory"},
        {"a", "a", ".", "T", "a", "a bare name lies in the current directory, not the root"},
        {"/a", "a", "/", "/T", "/a", "a name in the root"},
        {"a/", "", "a", "a/T", "a/", "a trailing slash leaves an empty name"},
        {"/", "", "/", "/T", "/", "the root itself"},
        {"dir/a.b", "a.b", "dir", "dir/T", "dir/a", "the usual case"},
        {"./a", "a", ".", "./T", "./a", "the current directory spelt out stays spelt out"},
        {"a//b", "b", "a", "a//T", "a//b", "a run of slashes before the name"},
        {"//a", "a", "/", "//T", "//a", "the root spelt with two slashes"},
        {"dir.d/a", "a", "dir.d", "dir.d/T", "dir.d/a", "a dot in the directory is no extension"},
        {"dir/a.b.c", "a.b.c", "dir", "dir/T", "dir/a.b", "only the last extension goes"},
        {"dir/.asc", ".asc", "dir", "dir/T", "dir/", "a name that is all extension"},
    };
    for (const PathCase& c : cases) {
        EXPECT_EQ(FileNamePart(c.path), c.name) << c.why;
        EXPECT_EQ(DirectoryPart(c.path), c.directory) << c.why;
        EXPECT_EQ(ReplaceFileName(c.path, "T"), c.replaced) << c.why;
        EXPECT_EQ(WithoutExtension(c.path), c.withoutExtension) << c.why;
    }
}

TEST(Path, JoinsWithOneSlashAndNeverMakesARelativeNameAbsolute) {
    const struct {
        std::string directory;
        std::string joined;  // JoinPath(directory, "n")
    } cases[] = {
        {"", "n"},        {".", "./n"},      {"/", "/n"},
        {"dir", "dir/n"}, {"dir/", "dir/n"}, {"/a/b", "/a/b/n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JoinPath(c.directory, "n"), c.joined) << '"' << c.directory << '"';
    }
}

TEST(Path, TheDirectoryAndTheNameJoinBackToTheSameFile) {
    for (const std::string path : {"a", "/a", "dir/a.b", "./a", "/x/y/z"}) {
        EXPECT_EQ(JoinPath(DirectoryPart(path), FileNamePart(path)),
                  path.find('/') == std::string::npos ? "./" + path : path)
            << path;
    }
}

}  // namespace
}  // namespace tarnel
