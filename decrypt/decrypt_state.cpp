#include "decrypt/decrypt_state.h"

#include "crypto/digest.h"

namespace tarnel {

void DecryptState::WipeKeys() noexcept {
    const CipherKind kind = cipher.kind;
    SecureZero(&cipher, sizeof cipher);
    cipher.kind = kind;
}

std::uint64_t ListedDataAreaStart(const DecryptState& state, std::size_t i) {
    // What lies in front of the area is EntrySize of an empty one.
    return state.EntryPositions[i] +
           EntrySize(state.header.HeadersEncrypted != 0, state.EntryHeaderLengths[i], 0);
}

}  // namespace tarnel
