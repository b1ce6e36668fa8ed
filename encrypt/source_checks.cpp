#include "encrypt/source_checks.h"

#include <algorithm>
#include <compare>
#include <cstddef>
#include <memory>

#include "format/archive_names.h"
#include "host/texts.h"
#include "platform/path.h"
#include "platform/shown_text.h"

namespace tarnel {

std::string_view SourceNamePart(std::string_view path) {
    return FileNamePart(path);
}

bool CheckSourceNames(Host& host, const std::vector<std::string>& sources) {
    for (const std::string& path : sources) {
        const std::string_view name = SourceNamePart(path);
        if (!IsStorableName(name.data(), name.size())) {
            host.ShowError("Cannot encrypt " + ShownText(path) +
                           ":\rits name holds a character that a TRN archive cannot store.");
            return false;
        }
    }
    // Sorted by the folded name, clashing names stand side by side; the stable sort keeps
    // them in the order of the list.
    std::vector<std::size_t> order(sources.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    auto folded = [&](std::size_t i) { return AsciiLower(SourceNamePart(sources[i])); };
    std::vector<std::string> keys(sources.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        keys[i] = folded(i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    for (std::size_t k = 1; k < order.size(); ++k) {
        const std::string_view a = SourceNamePart(sources[order[k - 1]]);
        const std::string_view b = SourceNamePart(sources[order[k]]);
        if (NamesClash(a.data(), a.size(), b.data(), b.size())) {
            host.ShowError("Cannot encrypt both " + ShownText(sources[order[k - 1]]) + " and " +
                           ShownText(sources[order[k]]) +
                           ":\ran archive cannot hold two names that are the same without "
                           "regard to case.");
            return false;
        }
    }
    return true;
}

}  // namespace tarnel
