// Shared by the format fuzz targets and their corpus generator: the fixed test password and the
// archive key derived from it, as Open derives it.
#pragma once

#include <cstdint>
#include <string_view>

#include "crypto/digest.h"
#include "format/binary_layout.h"

namespace tarnel {

// The password of every seed archive, so that mutated archives get past the check value.
inline constexpr std::string_view kFuzzPassword = "fuzz";

// Keys cipher for the archive and returns whether the fixed password matches its check value.
inline bool KeyWithFuzzPassword(const ArchiveHeaderBody& body, std::uint8_t version,
                                ArchiveCipher& cipher) {
    cipher.kind = version == static_cast<std::uint8_t>(CipherKind::Blowfish) ? CipherKind::Blowfish
                                                                             : CipherKind::Pc1;
    KeyText text;
    BuildKeyText(text, reinterpret_cast<const std::uint8_t*>(kFuzzPassword.data()),
                 kFuzzPassword.size(), body.CaseSensitive != 0, body.Salt);
    const PasswordDigest digest = ComputeDigest(DigestAlgorithm::Sha1, text.bytes, text.length);
    ArchiveCipherSetKey(cipher, digest);
    return ArchiveCheckValue(cipher, body.ArchiveIv) == body.CheckValue;
}

}  // namespace tarnel
