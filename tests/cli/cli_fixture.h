// The fixture of the tarnel tests: a scratch directory that the test runs in, tarnel run
// in-process with its standard input and outputs in memory files, and generated file contents.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "support/scratch_files.h"
#include "support/test_data.h"

namespace tarnel::testing_support {

// Text with CR LF line ends that compresses well.
std::string Letter(std::size_t lines);

// A file in memory holding bytes, read from its start; its descriptor.
int MemoryFile(const char* name, std::string_view bytes);
// All that a descriptor holds, from its start; the descriptor stays open.
std::string ReadBack(int fd);

std::string ReadWholeFile(const std::filesystem::path& path);
void WriteWholeFile(const std::filesystem::path& path, std::string_view bytes);

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

class CliTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // tarnel with these arguments, input as its standard input, no terminal.
    CliRun Run(const std::vector<std::string>& arguments, std::string_view input = {});

    const std::filesystem::path& dir() const { return dir_; }
    // Where tarnel's private temporary files go; must be empty after every run.
    std::filesystem::path temporary() const { return dir_ / "tmp"; }
    // The build tree's tarnel program and the directory of TRNSFX.DAT.
    static std::string BuildDir();
    static std::string TarnelProgram() { return BuildDir() + "/cli/tarnel"; }

  private:
    // $TMPDIR, else /tmp.
    static std::string ScratchBase();

    ScratchDir scratch_{"tarnel-cli-test", ScratchBase()};
    std::filesystem::path dir_;
    std::filesystem::path previous_;
};

}  // namespace tarnel::testing_support
