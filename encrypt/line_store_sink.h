// LineStoreSink: a line store (`Editor3` for the editor and clipboard targets) as the armour
// writer's LineSink.
// Promises: Append and Replace are the store's own, byte limit included.
// Needs: host/line_store.h.
#pragma once

#include <cstddef>
#include <string_view>

#include "format/armour_output.h"
#include "host/line_store.h"

namespace tarnel {

class LineStoreSink : public LineSink {
  public:
    explicit LineStoreSink(LineStore& store) : store_(store) {}
    bool Append(std::string_view line) override { return store_.Append(line); }
    bool Replace(std::size_t n, std::string_view line) override { return store_.Replace(n, line); }

  private:
    LineStore& store_;
};

}  // namespace tarnel
