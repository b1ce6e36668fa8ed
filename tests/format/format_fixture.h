// Helpers of the format tests, beside the shared scratch directory and whole-file helpers.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "format/armour_output.h"
#include "format/armour_reader.h"
#include "host/line_store.h"
#include "support/scratch_files.h"

namespace tarnel::testing_support {

// Text split at CR LF (the writer's line end); a final CR LF ends the last line.
inline std::vector<std::string> CrLfLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Lines held in memory, the way the editor's text reaches the reader.
class HeldLines : public LineSource {
  public:
    HeldLines() = default;
    explicit HeldLines(std::vector<std::string> held) : lines(std::move(held)) {}
    std::size_t LineCount() const override { return lines.size(); }
    std::string_view Line(std::size_t n) const override { return lines.at(n - 1); }

    std::vector<std::string> lines;
};

// A line store as the writer's sink, the way the encrypt job hands it `Editor3`.
class StoreSink : public LineSink {
  public:
    explicit StoreSink(LineStore& held) : store(held) {}
    bool Append(std::string_view line) override { return store.Append(line); }
    bool Replace(std::size_t n, std::string_view line) override { return store.Replace(n, line); }

    LineStore& store;
};

}  // namespace tarnel::testing_support
