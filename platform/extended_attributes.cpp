#include "platform/extended_attributes.h"

#include <sys/types.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnel {

namespace {

// The value of one attribute; nothing when it is not there (or cannot be read).
std::optional<std::string> ValueOf(int fd, const std::string& name) {
    for (;;) {
        const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0) {
            return std::nullopt;
        }
        std::string value(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return value;
        }
        if (errno != ERANGE) {
            return std::nullopt;
        }
        // It grew between the two calls: ask again.
    }
}

}  // namespace

std::vector<ExtendedAttribute> ReadExtendedAttributes(int fd) {
    std::string names;
    for (;;) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size <= 0) {
            return {};
        }
        names.assign(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::flistxattr(fd, names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE) {
            return {};
        }
    }
    std::vector<ExtendedAttribute> attributes;
    for (std::size_t at = 0; at < names.size();) {
        const std::size_t end = names.find('\0', at);
        std::string name =
            names.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? names.size() : end + 1;
        if (name.empty()) {
            continue;
        }
        if (std::optional<std::string> value = ValueOf(fd, name)) {
            attributes.push_back({std::move(name), std::move(*value)});
        }
    }
    return attributes;
}

int RestoreExtendedAttributes(int fd, const std::vector<ExtendedAttribute>& before) {
    int first = 0;
    for (const ExtendedAttribute& attribute : before) {
        const std::optional<std::string> now = ValueOf(fd, attribute.name);
        if (now && *now == attribute.value) {
            continue;
        }
        if (::fsetxattr(fd, attribute.name.c_str(), attribute.value.data(), attribute.value.size(),
                        0) != 0 &&
            first == 0) {
            first = errno;
        }
    }
    return first;
}

}  // namespace tarnel
