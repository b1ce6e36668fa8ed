// The shell completions of tarnel, run by the shells themselves against the built program:
// commands, options, option values, and the entries of an archive whose listing needs no
// password (and none, without a prompt, for one whose headers are encrypted).
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "support/test_data.h"

namespace tarnel::testing_support {
namespace {

std::string Quoted(const std::string& word) {
    std::string out = "'";
    for (const char c : word) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

class CompletionTest : public CliTest {
  protected:
    // The output of a shell command run in the test's directory with the build's tarnel first on
    // PATH and no terminal; empty with failed set when the shell is missing.
    static std::string Shell(const std::string& script, bool& failed) {
        const std::string programDir = CliTest::BuildDir() + "/cli";
        const std::string command =
            "PATH=" + Quoted(programDir) + ":\"$PATH\" " + script + " </dev/null 2>&1";
        std::FILE* pipe = ::popen(command.c_str(), "r");
        failed = pipe == nullptr;
        std::string out;
        if (pipe == nullptr) {
            return out;
        }
        char buffer[4096];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
            out.append(buffer, n);
        }
        const int status = ::pclose(pipe);
        failed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
        return out;
    }

    static bool HasShell(const char* name) {
        bool failed = false;
        Shell(std::string("command -v ") + name + " >/dev/null", failed);
        return !failed;
    }

    void SetUp() override {
        CliTest::SetUp();
        WriteWholeFile("notes.txt", Letter(20));
        WriteWholeFile("data.bin", Noise(100));
        WriteWholeFile("pw", "correct horse battery\n");
        ASSERT_EQ(Run({"encrypt", "-p", "pw", "-o", "a.trn", "notes.txt", "data.bin"}).status, 0);
        ASSERT_EQ(Run({"encrypt", "-H", "-p", "pw", "-o", "h.trn", "notes.txt"}).status, 0);
    }

    // What bash's completion offers for the words (the last one being completed).
    std::string Bash(const std::vector<std::string>& words) {
        std::string array;
        for (const std::string& word : words) {
            array += " " + Quoted(word);
        }
        const std::string script =
            "source " + Quoted(std::string(TARNEL_COMPLETION_DIR) + "/tarnel.bash") +
            "; COMP_WORDS=(" + array + "); COMP_CWORD=" + std::to_string(words.size() - 1) +
            "; _tarnel; printf '%s\\n' \"${COMPREPLY[@]}\"";
        bool failed = false;
        const std::string out = Shell("bash -c " + Quoted(script), failed);
        EXPECT_FALSE(failed) << out;
        return out;
    }
};

TEST_F(CompletionTest, BashOffersCommandsOptionsValuesAndEntries) {
    struct Case {
        std::vector<std::string> words;
        std::string offered;
    };
    const std::vector<Case> cases = {
        {{"tarnel", "de"}, "decrypt\n"},
        {{"tarnel", "te"}, "test\n"},
        {{"tarnel", "decrypt", "--ov"}, "--overwrite\n"},
        {{"tarnel", "list", "--j"}, "--json\n"},
        {{"tarnel", "encrypt", "--fo"}, "--form\n--force\n"},
        {{"tarnel", "encrypt", "-f", ""}, "binary\nascii\nsfx\n"},
        {{"tarnel", "encrypt", "-c", "p"}, "pc1\n"},
        {{"tarnel", "decrypt", "--overwrite", "a"}, "ask\nall\n"},
        {{"tarnel", "wipe", "sl"}, "slack\nslack-drive\n"},
        {{"tarnel", "help", "sp"}, "split\n"},
        // The archive's entries after it, past options and their values.
        {{"tarnel", "decrypt", "-p", "pw", "-C", ".", "a.trn", ""}, "data.bin\nnotes.txt\n"},
        {{"tarnel", "test", "--password-file=pw", "a.trn", "n"}, "notes.txt\n"},
        {{"tarnel", "decrypt", "--", "a.trn", "no"}, "notes.txt\n"},
        // Encrypted headers: no entries, and no password asked.
        {{"tarnel", "decrypt", "h.trn", ""}, "\n"},
        {{"tarnel", "list", "a."}, "a.trn\n"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& word : c.words) {
            line += word + " ";
        }
        EXPECT_EQ(Bash(c.words), c.offered) << line;
    }
}

TEST_F(CompletionTest, ZshScriptParsesAndListsEntries) {
    if (!HasShell("zsh")) {
        GTEST_SKIP() << "zsh is not installed (tools/setup installs it), so its completion "
                        "cannot be tried";
    }
    const std::string file = std::string(TARNEL_COMPLETION_DIR) + "/_tarnel";
    bool failed = false;
    const std::string syntax = Shell("zsh -n " + Quoted(file), failed);
    EXPECT_FALSE(failed) << syntax;
    // compadd stands in for the completion system: it prints the names it is given.
    const std::string script =
        "compadd() { local -a a; a=(${(P)${@[-1]}}); (( $#a )) && print -l -- $a; true; }; "
        "source " +
        Quoted(file) + "; _tarnel_entries a.trn; _tarnel_entries h.trn";
    const std::string out = Shell("zsh -f -c " + Quoted(script), failed);
    EXPECT_FALSE(failed) << out;
    EXPECT_EQ(out, "data.bin\nnotes.txt\n");
}

}  // namespace
}  // namespace tarnel::testing_support
