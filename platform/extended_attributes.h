// The extended attributes of an open file, read and put back: a write or a truncation makes the
// kernel drop some of them (the file capabilities in "security.capability", even for root), and
// a job that must leave the file as it found it sets them again afterwards.
//
// Promises: ReadExtendedAttributes returns every attribute this process may read, by name with
// its exact value, in the order the filesystem lists them; an empty list where the filesystem
// has none or cannot tell. RestoreExtendedAttributes sets again each attribute of `before` that
// is now missing or holds another value, and touches no other; it returns 0 or the errno of the
// first that could not be set (EPERM for capabilities without CAP_SETFCAP). Neither throws
// IoError; both may throw std::bad_alloc.
// Needs: Linux flistxattr, fgetxattr, fsetxattr.
#pragma once

#include <string>
#include <vector>

namespace tarnel {

struct ExtendedAttribute {
    std::string name;
    std::string value;
};

[[nodiscard]] std::vector<ExtendedAttribute> ReadExtendedAttributes(int fd);
[[nodiscard]] int RestoreExtendedAttributes(int fd, const std::vector<ExtendedAttribute>& before);

}  // namespace tarnel
