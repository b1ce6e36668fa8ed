#include "support/version1_writer.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "crypto/blowfish.h"
#include "crypto/digest.h"

namespace tarnel::testing_support {

namespace {

class Padding {
  public:
    explicit Padding(std::uint32_t seed) : state_(seed * 2654435761u + 1u) {}
    std::uint8_t Next() {
        state_ = state_ * 1664525u + 1013904223u;
        return static_cast<std::uint8_t>(state_ >> 24);
    }

  private:
    std::uint32_t state_;
};

void KeyCipher(const V1Spec& spec, BlowfishCipher& cipher) {
    const std::size_t length = spec.password.size() < 55 ? spec.password.size() : 55;
    const PasswordDigest digest = ComputeDigest(
        DigestAlgorithm::Sha0, reinterpret_cast<const std::uint8_t*>(spec.password.data()), length);
    const int words = spec.keyWords != 0 ? spec.keyWords : (spec.kind == 1 ? 1 : 5);
    for (int i = 0; i < words; ++i) {
        cipher.K[i] = digest.words[i];
    }
    BlowfishSetup(cipher, static_cast<std::uint8_t>(words));
}

std::uint32_t LoadLe(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void StoreLe(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

void EncryptEcb(BlowfishCipher& cipher, std::uint8_t* bytes, std::size_t count) {
    for (std::size_t at = 0; at + 8 <= count; at += 8) {
        cipher.L = LoadLe(bytes + at);
        cipher.R = LoadLe(bytes + at + 4);
        BlowfishEncryptBlock(cipher);
        StoreLe(bytes + at, cipher.L);
        StoreLe(bytes + at + 4, cipher.R);
    }
}

// The entry's bytes padded to a multiple of unit with padding bytes, and their sum.
std::string Padded(const V1Entry& entry, std::size_t unit, Padding& padding, std::uint8_t& sum) {
    std::string bytes = entry.content;
    while (bytes.size() % unit != 0) {
        bytes += static_cast<char>(padding.Next());
    }
    sum = 0;
    for (char c : bytes) {
        sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
    }
    return bytes;
}

std::string Hex(std::uint32_t value, int digits, bool lower) {
    char text[9];
    std::snprintf(text, sizeof text, lower ? "%0*x" : "%0*X", digits, value);
    return text;
}

}  // namespace

V1Binary BuildV1Binary(const V1Spec& spec) {
    BlowfishCipher cipher;
    KeyCipher(spec, cipher);
    Padding padding(spec.seed);
    V1Binary out;
    out.bytes = "TRN8";
    out.bytes += static_cast<char>(spec.kind);
    std::vector<std::string> data;
    std::vector<std::uint8_t> sums;
    for (const V1Entry& entry : spec.entries) {
        std::uint8_t sum = 0;
        data.push_back(Padded(entry, 8, padding, sum));
        sums.push_back(sum);
    }
    std::uint32_t offset = 5;
    for (std::size_t i = 0; i < spec.entries.size(); ++i) {
        out.headerOffsets.push_back(offset);
        offset += static_cast<std::uint32_t>(26 + data[i].size());
    }
    for (std::size_t i = 0; i < spec.entries.size(); ++i) {
        const V1Entry& entry = spec.entries[i];
        std::uint8_t header[26];
        // The bytes after the name's 0 byte are not read: fill them with something.
        for (std::uint8_t& b : header) {
            b = padding.Next();
        }
        const std::size_t nameLength = entry.name.size() < 13 ? entry.name.size() : 13;
        std::memcpy(header, entry.name.data(), nameLength);
        if (nameLength < 13) {
            header[nameLength] = 0;
        }
        StoreLe(header + 13, static_cast<std::uint32_t>(entry.content.size()));
        StoreLe(header + 17, entry.stamp);
        header[21] = entry.checksum.value_or(sums[i]);
        const std::uint32_t next = i + 1 < spec.entries.size() ? out.headerOffsets[i + 1] : 0;
        StoreLe(header + 22, entry.next.value_or(next));
        out.bytes.append(reinterpret_cast<const char*>(header), sizeof header);
        std::string& body = data[i];
        EncryptEcb(cipher, reinterpret_cast<std::uint8_t*>(body.data()), body.size());
        out.bytes += body;
    }
    return out;
}

std::string EncodeV1Line(const std::uint8_t* bytes) {
    std::string line;
    for (int group = 0; group < 16; ++group) {
        const std::uint8_t* b = bytes + group * 3;
        const unsigned values[4] = {static_cast<unsigned>(b[0] >> 2),
                                    static_cast<unsigned>(((b[0] & 3) << 4) | (b[1] >> 4)),
                                    static_cast<unsigned>(((b[1] & 15) << 2) | (b[2] >> 6)),
                                    static_cast<unsigned>(b[2] & 63)};
        for (unsigned v : values) {
            line += static_cast<char>(v + 33);
        }
    }
    return line;
}

V1Ascii BuildV1Ascii(const V1Spec& spec, const std::vector<std::string>& prelude) {
    BlowfishCipher cipher;
    KeyCipher(spec, cipher);
    Padding padding(spec.seed);
    V1Ascii out;
    out.lines = prelude;
    out.lines.push_back(spec.kind == 1 ? "Begin TRN701" : "Begin TRN702");
    for (std::size_t i = 0; i < spec.entries.size(); ++i) {
        const V1Entry& entry = spec.entries[i];
        std::uint8_t sum = 0;
        std::string body = Padded(entry, 48, padding, sum);
        const auto lines = static_cast<std::uint32_t>(body.size() / 48);
        std::string header = entry.name + "+";
        while (header.size() < 13) {
            header += static_cast<char>('A' + padding.Next() % 26);
        }
        const bool last = i + 1 == spec.entries.size();
        header += Hex(static_cast<std::uint32_t>(entry.content.size()), 8, spec.lowerCaseHex);
        header += Hex(entry.stamp, 8, spec.lowerCaseHex);
        header += Hex(entry.checksum.value_or(sum), 2, spec.lowerCaseHex);
        header += Hex(entry.next.value_or(last ? 0xFFFFFFFFu : lines), 8, spec.lowerCaseHex);
        out.headerLines.push_back(out.lines.size());
        out.lines.push_back(header);
        EncryptEcb(cipher, reinterpret_cast<std::uint8_t*>(body.data()), body.size());
        for (std::size_t at = 0; at < body.size(); at += 48) {
            out.lines.push_back(
                EncodeV1Line(reinterpret_cast<const std::uint8_t*>(body.data()) + at));
        }
    }
    out.lines.push_back("End TRN");
    return out;
}

std::vector<std::vector<std::string>> SplitV1Text(const std::vector<std::string>& lines,
                                                  const std::vector<std::size_t>& after,
                                                  const std::vector<std::string>& mailHeaders) {
    std::vector<std::vector<std::string>> files(1);
    std::size_t cut = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        files.back().push_back(lines[i]);
        if (cut < after.size() && after[cut] == i) {
            ++cut;
            files.back().push_back("End TRN");
            files.emplace_back(mailHeaders);
            files.back().push_back("Begin TRN");
        }
    }
    return files;
}

}  // namespace tarnel::testing_support
