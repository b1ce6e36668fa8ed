// tarnel decrypt --stdout: the entry goes straight to standard output, nothing of it reaches a
// disk (the temporary directory is not even needed), a CRC failure is told at the end and in the
// exit status, and a stream that breaks off is never followed by a success message.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/terminal_host.h"
#include "cli_fixture.h"
#include "support/test_data.h"

namespace tarnel::testing_support {
namespace {

struct StreamCase {
    const char* name;
    // Prepares the archive a.trn (holding data.bin) and the environment.
    std::function<void(const std::filesystem::path& dir, cli::Environment& environment)> arrange;
    int status;
    bool wholeDataOut;                // standard output holds exactly data.bin
    std::vector<std::string> errHas;  // in the error stream
    std::vector<std::string> errLacks;
};

void PrintTo(const StreamCase& c, std::ostream* out) {
    *out << c.name;
}

// The stored bytes of the only entry of an archive made without compression lie at its end;
// one flipped there decrypts to one wrong byte.
void DamageTheData(const std::filesystem::path& archive) {
    std::string bytes = ReadWholeFile(archive);
    bytes[bytes.size() - 20] = static_cast<char>(bytes[bytes.size() - 20] ^ 0x01);
    WriteWholeFile(archive, bytes);
}

const StreamCase kStreamCases[] = {
    {"NeedsNoTemporaryDirectory",
     [](const std::filesystem::path& dir, cli::Environment& environment) {
         environment.temporaryDirectory = (dir / "no-such-directory").string();
     },
     0,
     true,
     {"1 file decrypted."},
     {}},
    {"ACrcFailureIsToldAtTheEndAndInTheStatus",
     [](const std::filesystem::path& dir, cli::Environment&) { DamageTheData(dir / "a.trn"); },
     1,
     false,
     {"CRC-32 failure for data.bin"},
     {}},
    {"ABrokenPipeIsAWriteErrorWithoutSuccess",
     [](const std::filesystem::path&, cli::Environment& environment) {
         int ends[2];
         ASSERT_EQ(::pipe(ends), 0);
         ::close(ends[0]);
         ::close(environment.streams.output);
         environment.streams.output = ends[1];
     },
     1,
     false,
     {"Write error, disk may be full."},
     {"decrypted."}},
};

class StreamOutputTest : public CliTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(StreamOutputTest, DecryptStreamsStraightToStandardOutput) {
    const StreamCase& c = GetParam();
    ::signal(SIGPIPE, SIG_IGN);  // as tarnel's main() has it
    const std::string data = Noise(3 * 8192 + 77);
    WriteWholeFile(dir() / "data.bin", data);
    WriteWholeFile(dir() / "pw", "secret words\n");  // -p names the password file
    const CliRun made = Run({"encrypt", "-p", "pw", "-o", "a.trn", "data.bin"});
    ASSERT_EQ(made.status, 0) << made.out << made.err;

    cli::Environment environment;
    environment.streams.input = MemoryFile("stream-test", {});
    environment.streams.output = MemoryFile("stream-test", {});
    environment.streams.error = MemoryFile("stream-test", {});
    environment.temporaryDirectory = temporary().string();
    c.arrange(dir(), environment);
    const int status =
        cli::RunTarnel({"decrypt", "-p", "pw", "--stdout", "a.trn", "DATA.BIN"}, environment);
    const std::string out = ReadBack(environment.streams.output);
    const std::string err = ReadBack(environment.streams.error);
    for (const int fd :
         {environment.streams.input, environment.streams.output, environment.streams.error}) {
        ::close(fd);
    }

    EXPECT_EQ(status, c.status) << err;
    if (c.wholeDataOut) {
        EXPECT_EQ(out, data);
    }
    for (const std::string& text : c.errHas) {
        EXPECT_NE(err.find(text), std::string::npos) << text << " not in:\n" << err;
    }
    for (const std::string& text : c.errLacks) {
        EXPECT_EQ(err.find(text), std::string::npos) << text << " in:\n" << err;
    }
    EXPECT_TRUE(std::filesystem::is_empty(temporary())) << "nothing spooled";
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamOutputTest, ::testing::ValuesIn(kStreamCases),
                         [](const ::testing::TestParamInfo<StreamCase>& param) {
                             return std::string(param.param.name);
                         });

// The armour of -o - goes out whole once the job is done; a pipe that is gone by then is an
// error, and the success message does not follow it.
TEST_F(CliTest, EncryptingToABrokenPipeShowsNoSuccess) {
    ::signal(SIGPIPE, SIG_IGN);
    WriteWholeFile(dir() / "pw", "secret words\n");
    cli::Environment environment;
    environment.streams.input = MemoryFile("stream-test", "a line of text\n");
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    environment.streams.output = ends[1];
    environment.streams.error = MemoryFile("stream-test", {});
    environment.temporaryDirectory = temporary().string();
    const int status = cli::RunTarnel({"encrypt", "--text", "-p", "pw", "-o", "-"}, environment);
    const std::string err = ReadBack(environment.streams.error);
    for (const int fd :
         {environment.streams.input, environment.streams.output, environment.streams.error}) {
        ::close(fd);
    }
    EXPECT_EQ(status, 1) << err;
    EXPECT_NE(err.find("Error writing to standard output"), std::string::npos) << err;
    EXPECT_EQ(err.find("encrypted to"), std::string::npos) << err;
}

}  // namespace
}  // namespace tarnel::testing_support
