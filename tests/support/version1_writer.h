// A writer of version 1.0 archives, for the tests and the fuzz seed corpus only: the program
// reads these formats but never writes them. Both forms are built from the layout alone
// (26-byte binary headers, ASCII header lines and 64-character data lines), keyed like the old
// program: the SHA-0 digest of the password bytes as given (the old program always gave them in
// upper case), cut to 55, one key word for kind 1 and five for kind 2, Blowfish in ECB mode.
//
// Padding bytes come from a generator seeded by the spec, so an archive is the same byte for
// byte every time. Knobs make what a sound archive never holds (another key, a wrong checksum,
// a bad next-entry value).
// Needs: tarnel_crypto; no GoogleTest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel::testing_support {

// 15 March 1996, 21:05:00.
inline constexpr std::uint32_t kV1Stamp =
    (16u << 25) | (3u << 21) | (15u << 16) | (21u << 11) | (5u << 5);

struct V1Entry {
    std::string name = {};
    std::string content = {};
    std::uint32_t stamp = kV1Stamp;
    std::optional<std::uint8_t> checksum = {};  // the stored sum; the true one unless set
    std::optional<std::uint32_t> next = {};     // binary offset / ASCII line count as stored
};

struct V1Spec {
    int kind = 2;                         // 1: one key word, 2: five
    std::string password = "OLD SECRET";  // hashed as given
    int keyWords = 0;                     // the words the data is encrypted with; 0: the kind's
    std::vector<V1Entry> entries = {};
    std::uint32_t seed = 1;     // padding
    bool lowerCaseHex = false;  // ASCII header fields in lower-case hexadecimal
};

struct V1Binary {
    std::string bytes;
    std::vector<std::uint32_t> headerOffsets;
};
V1Binary BuildV1Binary(const V1Spec& spec);

// The lines of an ASCII archive: prelude, "Begin TRN7" + "01"/"02", each entry's header line
// and data lines, "End TRN". headerLines[i] is the index in lines of entry i's header line.
struct V1Ascii {
    std::vector<std::string> lines;
    std::vector<std::size_t> headerLines;
};
V1Ascii BuildV1Ascii(const V1Spec& spec,
                     const std::vector<std::string>& prelude = {"Save this file as OLD.ASC", ""});

// Cuts lines into split files after the given indexes (ascending): each file but the last ends
// with "End TRN", each but the first starts with mailHeaders and then "Begin TRN".
std::vector<std::vector<std::string>> SplitV1Text(const std::vector<std::string>& lines,
                                                  const std::vector<std::size_t>& after,
                                                  const std::vector<std::string>& mailHeaders);

// 48 bytes as the 64 characters of a data line.
std::string EncodeV1Line(const std::uint8_t* bytes);

}  // namespace tarnel::testing_support
