// What tarnel split needs to know of an ASCII archive file before the split job runs: whether
// it is one the encrypt job wrote (its third line is the "Begin" line, which the job skips with
// the two before it, and an "End TRN" line ends its data lines), its tag and its number of data
// lines.
//
// Promises: reads the file once, through fixed buffers: the first three lines in turn, keeping
// only their first bytes; the data lines are only counted, in stretches on threads of their own
// for a large file. The result does not depend on the stretches. A read error, or a file cut
// short while it is read, is "not splittable".
// Needs: platform/file.h, platform/processors.h.
#pragma once

#include <cstdint>
#include <string>

namespace tarnel::cli {

struct ArmourFacts {
    bool opened = false;
    int openError = 0;
    bool splittable = false;
    std::string tag;              // of the "Begin" line, "X03" or "X04"
    std::uint32_t dataLines = 0;  // between the "Begin" and the "End TRN" line
};

// stretches: how many parts the data lines are counted in; 0: one for each 16 MiB, at most one
// for each available processor and at most four.
ArmourFacts InspectArmourFile(const std::string& path, unsigned stretches = 0);

}  // namespace tarnel::cli
