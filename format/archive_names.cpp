#include "format/archive_names.h"

#include <cstring>

namespace tarnel {

namespace {

char FoldedLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsUsable(const char* name, std::size_t length) {
    if (length == 0 || (length == 1 && name[0] == '.') ||
        (length == 2 && name[0] == '.' && name[1] == '.')) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        if (byte < 0x20 || byte == 0x7F) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool ReduceArchiveName(char* name, std::size_t& length) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (name[i] == '/' || name[i] == '\\') {
            start = i + 1;
        }
    }
    if (start > 0) {
        std::memmove(name, name + start, length - start);
        length -= start;
    }
    return IsUsable(name, length);
}

bool IsStorableName(const char* name, std::size_t length) {
    if (length > kMaxArchiveName) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        if (name[i] == '/' || name[i] == '\\') {
            return false;
        }
    }
    return IsUsable(name, length);
}

bool NamesClash(const char* a, std::size_t aLength, const char* b, std::size_t bLength) {
    if (aLength != bLength) {
        return false;
    }
    for (std::size_t i = 0; i < aLength; ++i) {
        if (FoldedLower(a[i]) != FoldedLower(b[i])) {
            return false;
        }
    }
    return true;
}

void FoldListedName(char* name, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (name[i] >= 'a' && name[i] <= 'z') {
            return;
        }
    }
    for (std::size_t i = 0; i < length; ++i) {
        name[i] = FoldedLower(name[i]);
    }
}

}  // namespace tarnel
