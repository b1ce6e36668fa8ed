// SplitArmourFile: the split job. Asks for the lines per file in the `TSplitSize` dialog and
// copies the data lines of an ASCII archive file into split files NAME.T01, NAME.T02, ... next
// to it, each with its own "Save this file as" note, "Begin TRN" line (the first one with the
// archive's tag) and "End TRN" line; the ASCII file stays as it is.
//
// Promises: at most 99 split files ("Cannot create more than 99 split files." returns to the
// dialog); progress in `Tgauge` with Cancel honoured after every copied line; every message of
// the job goes through the host. Before anything is written, a split that would write over the
// ASCII file itself (NAME.T01 split into NAME.T01) is refused, and so is a split file name held
// by something that is not a regular file; existing split files are replaced only after the
// overwrite question is answered Yes. Each split file is written whole or not at all (the rule
// of platform/new_file.h): complete split files stay when the job is cancelled or fails, the
// one being written does not. A write, flush or close that fails is "Write error, disk may be
// full." and stops the job like Cancel, but the job then ends Failed, not Cancelled. A
// declined dialog or question and a refusal end it NotStarted.
// Needs: a Host, platform/file.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/host.h"
#include "host/job_outcome.h"

namespace tarnel {

// asciiPath: the ASCII archive file; dataLines: its number of data lines (the writer's
// armourLineCounter - 4, at least 3); tag: its "Begin" line's "X03" or "X04".
JobOutcome SplitArmourFile(Host& host, const std::string& asciiPath, std::uint32_t dataLines,
                           std::string_view tag);

}  // namespace tarnel
