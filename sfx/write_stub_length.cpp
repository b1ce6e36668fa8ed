// write_stub_length IN OUT [LIMIT]: the build's last step for the stub. Copies the stripped
// stub IN to OUT with its `StubLength` field (the marker "TRNSTUBL" and four bytes) set to the
// file's size, little-endian, and IN's permissions. Fails, writing nothing, unless the marker
// occurs exactly once, or when LIMIT is given (and not empty) and the stub is larger.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace {

constexpr char kMarker[] = "TRNSTUBL";
constexpr std::size_t kMarkerSize = sizeof kMarker - 1;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s IN OUT [LIMIT]\n", argv[0]);
        return 2;
    }
    const unsigned long long limit =
        argc == 4 && argv[3][0] != '\0' ? std::strtoull(argv[3], nullptr, 10) : 0;
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail()) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    std::size_t found = 0;
    std::size_t at = 0;
    for (std::size_t p = 0; p + kMarkerSize + 4 <= bytes.size(); ++p) {
        if (std::memcmp(bytes.data() + p, kMarker, kMarkerSize) == 0) {
            ++found;
            at = p + kMarkerSize;
        }
    }
    if (found != 1) {
        std::fprintf(stderr, "%s: %s holds the length marker %zu times, not once\n", argv[0],
                     argv[1], found);
        return 1;
    }
    if (bytes.size() > 0xFFFFFFFFu) {
        std::fprintf(stderr, "%s: %s is too large\n", argv[0], argv[1]);
        return 1;
    }
    if (limit != 0 && bytes.size() > limit) {
        std::fprintf(stderr, "%s: %s is %zu bytes, more than the %llu the stub may have\n", argv[0],
                     argv[1], bytes.size(), limit);
        return 1;
    }
    const auto length = static_cast<std::uint32_t>(bytes.size());
    for (int k = 0; k < 4; ++k) {
        bytes[at + static_cast<std::size_t>(k)] = static_cast<char>((length >> (8 * k)) & 0xFFu);
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        std::remove(argv[2]);
        return 1;
    }
    // The stub stays a program, as the linker made it.
    std::error_code ignored;
    std::filesystem::permissions(argv[2], std::filesystem::status(argv[1]).permissions(), ignored);
    return 0;
}
