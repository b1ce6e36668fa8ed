// The one exception type of the project: an input/output failure that no rule of the program
// reports by name. The outermost frame of a job turns it into one error message.
#pragma once

#include <stdexcept>
#include <string>

namespace tarnel {

class IoError : public std::runtime_error {
public:
    // what: the user-facing text; error: the errno value behind it, 0 when there is none.
    IoError(const std::string& what, int error) : std::runtime_error(what), error_(error) {}
    int error() const noexcept { return error_; }

private:
    int error_;
};

}  // namespace tarnel
