// What the format tests share beyond tests/support: line sources and sinks held in memory.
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
#include "support/test_data.h"

namespace tarnel::testing_support {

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
