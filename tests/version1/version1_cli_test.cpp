// tarnel list and tarnel decrypt over version 1.0 archives, run in-process without a terminal:
// entries chosen by their listed names, the overwrite question answered by --overwrite, and the
// checksum failure shown on the error stream.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_fixture.h"
#include "decrypt/version1_job.h"
#include "format/version1_layout.h"
#include "version1/version1_writer.h"

namespace tarnel {
namespace {

using namespace testing_support;

class V1CliTest : public CliTest {
  protected:
    void SetUp() override {
        CliTest::SetUp();
        WriteWholeFile(dir() / "pw", "old secret\n");
        WriteWholeFile(dir() / "bad", "new secret\n");
        std::filesystem::create_directory(dir() / "out");
        WriteWholeFile(dir() / "OLD.TRN", BuildV1Binary(spec).bytes);
        const V1Ascii text = BuildV1Ascii(spec);
        // Split inside B.BIN's data lines.
        const auto files = SplitV1Text(text.lines, {text.headerLines[1] + 2}, {"Subject: 2", ""});
        WriteWholeFile(dir() / "OLD.ASC", JoinV1Lines(files[0]));
        WriteWholeFile(dir() / "OLD.T02", JoinV1Lines(files[1]));
    }

    const V1Spec spec{.entries = {{.name = "A.TXT", .content = Noise(100, 1)},
                                  {.name = "B.BIN", .content = Noise(500, 2)}}};
};

TEST_F(V1CliTest, ListsAndDecryptsEntriesByTheirListedNames) {
    for (const std::string archive : {"OLD.TRN", "OLD.ASC"}) {
        SCOPED_TRACE(archive);
        std::filesystem::remove_all(dir() / "out");
        std::filesystem::create_directory(dir() / "out");
        const CliRun list = Run({"list", archive});
        EXPECT_EQ(list.status, 0) << list.err;
        EXPECT_NE(list.out.find(FormatVersion1Line("B.BIN", 500, kV1Stamp)), std::string::npos)
            << list.out;
        const CliRun one = Run({"decrypt", "-p", "pw", "-C", "out", archive, "b.bin"});
        EXPECT_EQ(one.status, 0) << one.err;
        // The summary goes to the error stream: standard output carries only data.
        EXPECT_EQ(one.out, "");
        EXPECT_NE(one.err.find("1 file decrypted\n"), std::string::npos) << one.err;
        EXPECT_EQ(ReadWholeFile(dir() / "out" / "B.BIN"), spec.entries[1].content);
        EXPECT_FALSE(std::filesystem::exists(dir() / "out" / "A.TXT"));
    }
}

TEST_F(V1CliTest, OverwriteModesAnswerTheQuestionAndFailuresAreShown) {
    struct Step {
        std::vector<std::string> arguments;
        int status;
        std::string out;  // the summary, on the error stream
        std::string err;  // a part of the error stream
        std::string a;    // out/A.TXT afterwards
    };
    const std::string question =
        "A.TXT already exists.  Overwrite?\n(File will be lost if password is incorrect)";
    const std::vector<Step> steps = {
        // A file kept because it exists is an entry not extracted.
        {{"decrypt", "-p", "pw", "-C", "out", "OLD.TRN", "A.TXT"},
         1,
         "0 files decrypted\n",
         question,
         "old"},
        {{"decrypt", "-p", "pw", "--overwrite", "no", "-C", "out", "OLD.TRN", "A.TXT"},
         1,
         "0 files decrypted\n",
         "tarnel: 1 of 1 file not extracted\n",
         "old"},
        {{"decrypt", "-p", "bad", "--overwrite", "yes", "-C", "out", "OLD.TRN", "A.TXT"},
         1,
         "0 files decrypted\n",
         "A.TXT checksum failure: Password is incorrect.",
         "old"},
        {{"decrypt", "-p", "pw", "--overwrite", "all", "-C", "out", "OLD.ASC", "A.TXT"},
         0,
         "1 file decrypted\n",
         "",
         spec.entries[0].content},
    };
    WriteWholeFile(dir() / "out" / "A.TXT", "old");
    for (const Step& step : steps) {
        std::string why;
        for (const std::string& word : step.arguments) {
            why += word + " ";
        }
        const CliRun run = Run(step.arguments);
        EXPECT_EQ(run.status, step.status) << why << run.err;
        EXPECT_EQ(run.out, "") << why;
        EXPECT_NE(run.err.find(step.out), std::string::npos) << why << run.err;
        EXPECT_NE(run.err.find(step.err), std::string::npos) << why << run.err;
        EXPECT_EQ(ReadWholeFile(dir() / "out" / "A.TXT"), step.a) << why;
    }
}

}  // namespace
}  // namespace tarnel
