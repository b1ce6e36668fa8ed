// Test helper: runs a program in a directory through a pseudo-terminal (forkpty) or through
// plain pipes, and keeps everything it wrote.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace tarnel::testing_support {

class PtyProcess {
  public:
    // Starts program (no arguments) with directory as its working directory. started() tells
    // whether a pseudo-terminal could be had.
    PtyProcess(const std::string& program, const std::string& directory);
    ~PtyProcess();
    PtyProcess(const PtyProcess&) = delete;
    PtyProcess& operator=(const PtyProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    int master() const { return master_; }

    // Reads until the output after the last expected text holds text; false on a timeout or
    // when the program ended first.
    bool Expect(const std::string& text, int timeoutMs = 10000);
    void Send(const std::string& keys);
    // Reads to the end and reaps the program; its wait status, or -1 on a timeout (the program
    // is then killed).
    int Wait(int timeoutMs = 20000);

    // Everything written so far, with the terminal's CR LF turned back into LF.
    std::string transcript() const;
    const std::string& raw() const { return output_; }

  private:
    bool ReadSome(int timeoutMs);

    pid_t pid_ = -1;
    int master_ = -1;
    std::string output_;
    std::size_t matched_ = 0;
    bool ended_ = false;
};

struct PipeRun {
    int status = -1;  // wait status, -1 on a timeout
    std::string output;
};

// Runs program in directory with input as its whole standard input (then end of input) and
// its standard output collected; standard error is left alone.
PipeRun RunThroughPipes(const std::string& program, const std::string& directory,
                        const std::string& input, int timeoutMs = 20000);

}  // namespace tarnel::testing_support
