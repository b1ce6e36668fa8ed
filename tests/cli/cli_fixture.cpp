#include "cli_fixture.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <system_error>

#include "cli/cli.h"
#include "cli/signals.h"
#include "cli/terminal_host.h"

namespace tarnel::testing_support {

int MemoryFile(const char* name, std::string_view bytes) {
    const int fd = ::memfd_create(name, MFD_CLOEXEC);
    EXPECT_GE(fd, 0) << "memfd_create";
    if (!bytes.empty()) {
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

std::string ReadBack(int fd) {
    std::string out;
    ::lseek(fd, 0, SEEK_SET);
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

std::string Letter(std::size_t lines) {
    std::string out;
    for (std::size_t i = 0; i < lines; ++i) {
        out += "Line " + std::to_string(i) + ": the meeting is moved to Thursday at noon.\r\n";
    }
    return out;
}

std::string ReadWholeFile(const std::filesystem::path& path) {
    std::string out;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        ADD_FAILURE() << "cannot read " << path;
        return out;
    }
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        out.append(buffer, n);
    }
    std::fclose(file);
    return out;
}

void WriteWholeFile(const std::filesystem::path& path, std::string_view bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << "cannot write " << path;
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    EXPECT_EQ(std::fclose(file), 0);
}

std::string CliTest::BuildDir() {
    const char* build = std::getenv("TARNEL_BUILD_DIR");
    if (build != nullptr && *build != '\0') {
        return build;
    }
    // Run by hand: the test program lies in <build>/tests/cli.
    return std::filesystem::read_symlink("/proc/self/exe")
        .parent_path()
        .parent_path()
        .parent_path();
}

std::string CliTest::ScratchBase() {
    const char* base = std::getenv("TMPDIR");
    return base != nullptr && *base != '\0' ? base : "/tmp";
}

void CliTest::SetUp() {
    ASSERT_FALSE(scratch_.path().empty());
    dir_ = scratch_.path();
    std::filesystem::create_directory(temporary());
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
}

void CliTest::TearDown() {
    // A cancel request a test left behind must not reach the next one.
    cli::TakeCancelRequest();
    std::filesystem::current_path(previous_);
}

CliRun CliTest::Run(const std::vector<std::string>& arguments, std::string_view input) {
    cli::Environment environment;
    environment.streams.input = MemoryFile("stdin", input);
    environment.streams.output = MemoryFile("stdout", {});
    environment.streams.error = MemoryFile("stderr", {});
    environment.stubDirectory = BuildDir() + "/cli";
    environment.temporaryDirectory = temporary().string();
    CliRun run;
    run.status = cli::RunTarnel(arguments, environment);
    ::close(environment.streams.input);
    run.out = ReadBack(environment.streams.output);
    run.err = ReadBack(environment.streams.error);
    ::close(environment.streams.output);
    ::close(environment.streams.error);
    EXPECT_TRUE(std::filesystem::is_empty(temporary()))
        << "private temporary files left behind by tarnel";
    return run;
}

}  // namespace tarnel::testing_support
