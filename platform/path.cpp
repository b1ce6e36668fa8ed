#include "platform/path.h"

#include <cstddef>

namespace tarnel {

std::string_view FileNamePart(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string DirectoryPart(std::string_view path) {
    std::size_t end = path.rfind('/');
    if (end == std::string_view::npos) {
        return ".";
    }
    while (end > 0 && path[end - 1] == '/') {
        --end;
    }
    return end == 0 ? std::string("/") : std::string(path.substr(0, end));
}

std::string ReplaceFileName(std::string_view path, std::string_view name) {
    std::string replaced(path.substr(0, path.size() - FileNamePart(path).size()));
    replaced += name;
    return replaced;
}

std::string_view WithoutExtension(std::string_view path) {
    const std::size_t nameStart = path.size() - FileNamePart(path).size();
    const std::size_t dot = path.rfind('.');
    return dot == std::string_view::npos || dot < nameStart ? path : path.substr(0, dot);
}

std::string JoinPath(std::string_view directory, std::string_view name) {
    std::string joined(directory);
    if (!joined.empty() && joined.back() != '/') {
        joined += '/';
    }
    joined += name;
    return joined;
}

}  // namespace tarnel
