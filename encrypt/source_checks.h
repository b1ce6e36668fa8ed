// The checks of the file list's names that come before an encrypt job starts: what the writer
// stores is the file-name part of each path exactly as it is (format/archive_names.h), so every
// source must have a name that the readers give back as it was stored, and no two sources may
// have names that are equal without regard to case.
//
// Promises: CheckSourceNames shows one error naming the first source (or pair of sources) that
// breaks a rule, with every path shown escaped (platform/shown_text.h), and returns false; it
// returns true, silently, when every name can be stored. Nothing is created or opened.
// Needs: a Host.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace tarnel {

// The file-name part of a path: after its last "/".
std::string_view SourceNamePart(std::string_view path);

bool CheckSourceNames(Host& host, const std::vector<std::string>& sources);

}  // namespace tarnel
