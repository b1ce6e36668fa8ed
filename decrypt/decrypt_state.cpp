#include "decrypt/decrypt_state.h"

#include "crypto/digest.h"

namespace tarnel {

void DecryptState::WipeKeys() noexcept {
    const CipherKind kind = cipher.kind;
    SecureZero(&cipher, sizeof cipher);
    cipher.kind = kind;
}

}  // namespace tarnel
