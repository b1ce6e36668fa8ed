#include "cli/armour_facts.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/file.h"
#include "platform/processors.h"

namespace tarnel::cli {

namespace {

constexpr std::uint64_t kMinStretch = std::uint64_t{16} << 20;
constexpr unsigned kMaxStretches = 4;
constexpr std::size_t kScanBlock = std::size_t{1} << 20;
constexpr std::string_view kEndLine = "End TRN";

// Whether the line starting at bytes[0] (count bytes available) is "End TRN", with LF or CR LF.
bool IsEndLine(const std::uint8_t* bytes, std::size_t count) {
    if (count < kEndLine.size() + 1 || std::memcmp(bytes, kEndLine.data(), kEndLine.size()) != 0) {
        return false;
    }
    const std::uint8_t* after = bytes + kEndLine.size();
    return after[0] == '\n' ||
           (count >= kEndLine.size() + 2 && after[0] == '\r' && after[1] == '\n');
}

// One stretch [from, to) of the data lines: its LFs, and the first "End TRN" line that starts
// in it with the LFs before that line.
struct Stretch {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    std::uint64_t feeds = 0;
    bool found = false;
    bool failed = false;
};

void ScanStretch(FileHandle& file, std::uint64_t dataStart, std::uint64_t size, Stretch& stretch) {
    const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kScanBlock + 16]);
    for (std::uint64_t x = stretch.from; x < stretch.to;) {
        const std::uint64_t y = std::min<std::uint64_t>(stretch.to, x + kScanBlock);
        // From the byte before the block, which tells whether its first byte starts a line, to
        // enough bytes after it to see a last "End TRN" line whole.
        const std::uint64_t at = x == dataStart ? x : x - 1;
        const std::uint64_t until = std::min<std::uint64_t>(size, y + kEndLine.size() + 2);
        const IoResult got = file.ReadAt(buffer.get(), static_cast<std::size_t>(until - at), at);
        if (got.error != 0 || got.count < until - at) {
            stretch.failed = true;
            return;
        }
        const std::uint8_t* const bytes = buffer.get();
        const auto count = static_cast<std::size_t>(until - at);
        if (x == dataStart && IsEndLine(bytes, count)) {
            stretch.found = true;
            return;
        }
        const auto stop = static_cast<std::size_t>(y - at);  // LFs at [at, y) are looked at
        for (std::size_t i = 0; i < stop;) {
            const void* feed = std::memchr(bytes + i, '\n', stop - i);
            if (feed == nullptr) {
                break;
            }
            const auto p = static_cast<std::size_t>(static_cast<const std::uint8_t*>(feed) - bytes);
            if (at + p >= x) {
                ++stretch.feeds;  // the LF before the block was counted with it
            }
            if (at + p + 1 < y && IsEndLine(bytes + p + 1, count - p - 1)) {
                stretch.found = true;
                return;
            }
            i = p + 1;
        }
        x = y;
    }
}

}  // namespace

ArmourFacts InspectArmourFile(const std::string& path, unsigned stretches) {
    ArmourFacts facts;
    FileHandle file;
    if (const int error = file.OpenRead(path.c_str()); error != 0) {
        facts.openError = error;
        return facts;
    }
    facts.opened = true;
    std::uint64_t size = 0;
    if (file.Size(size) != 0) {
        return facts;
    }
    constexpr std::size_t kKept = 16;
    std::string start;  // the line's first bytes
    std::size_t length = 0;
    std::uint64_t lineNumber = 1;
    std::uint64_t offset = 0;  // of the buffer's first byte
    std::uint64_t dataStart = 0;
    const std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[kScanBlock]);
    std::uint8_t* const buffer = bytes.get();
    while (dataStart == 0) {
        const IoResult got = file.Read(buffer, kScanBlock);
        if (got.error != 0 || got.count == 0) {
            return facts;
        }
        for (std::size_t at = 0; at < got.count && dataStart == 0;) {
            const void* found = std::memchr(buffer + at, '\n', got.count - at);
            const std::size_t end =
                found != nullptr
                    ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - buffer)
                    : got.count;
            const std::size_t piece = end - at;
            if (start.size() < kKept) {
                start.append(reinterpret_cast<const char*>(buffer + at),
                             std::min(piece, kKept - start.size()));
            }
            length += piece;
            if (found == nullptr) {
                break;
            }
            if (lineNumber == 3) {
                std::string_view text(start);
                if (length <= kKept && !text.empty() && text.back() == '\r') {
                    text.remove_suffix(1);
                }
                if (length > kKept || text.size() != 12 || text.substr(0, 9) != "Begin TRN" ||
                    (text.substr(9) != "X03" && text.substr(9) != "X04")) {
                    return facts;
                }
                facts.tag = std::string(text.substr(9));
                dataStart = offset + end + 1;
            }
            ++lineNumber;
            start.clear();
            length = 0;
            at = end + 1;
        }
        offset += got.count;
    }
    if (dataStart >= size) {
        return facts;
    }

    const std::uint64_t bytesLeft = size - dataStart;
    if (stretches == 0) {
        stretches = static_cast<unsigned>(std::clamp<std::uint64_t>(
            bytesLeft / kMinStretch, 1, std::min(AvailableCores(), kMaxStretches)));
    }
    stretches = static_cast<unsigned>(std::clamp<std::uint64_t>(stretches, 1, bytesLeft));
    std::vector<Stretch> parts(stretches);
    for (unsigned k = 0; k < stretches; ++k) {
        parts[k].from = dataStart + bytesLeft * k / stretches;
        parts[k].to = dataStart + bytesLeft * (k + 1) / stretches;
    }
    {
        std::vector<std::thread> threads;
        try {
            for (unsigned k = 1; k < stretches; ++k) {
                threads.emplace_back([&, k] { ScanStretch(file, dataStart, size, parts[k]); });
            }
        } catch (const std::system_error&) {
            // No more threads to be had (a process limit): the rest are counted here.
        }
        for (auto k = static_cast<unsigned>(threads.size() + 1); k < stretches; ++k) {
            ScanStretch(file, dataStart, size, parts[k]);
        }
        ScanStretch(file, dataStart, size, parts[0]);
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
    std::uint64_t feeds = 0;
    for (const Stretch& part : parts) {
        if (part.failed) {
            return facts;
        }
        feeds += part.feeds;
        if (part.found) {
            if (feeds > 0xFFFFFFF0u - 4) {
                return facts;
            }
            facts.dataLines = static_cast<std::uint32_t>(feeds);
            facts.splittable = facts.dataLines >= 2;
            return facts;
        }
    }
    return facts;
}

}  // namespace tarnel::cli
