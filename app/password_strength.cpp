/*
 * Rates a password in bits with a verdict word and formats both as one line of text; an empty
 * password passes through as a default result and an empty string.
 */
#include "app/password_strength.h"

#include <zxcvbn.h>

#include <cmath>
#include <cstdint>

namespace tarnel {

PasswordStrength EstimatePasswordStrength(const SecretBytes& password) {
    PasswordStrength strength;
    if (password.empty()) {
        return strength;
    }
    SecretBytes text(password.data(), password.size());
    const std::uint8_t end = 0;
    // zxcvbn takes a C string, so a terminating zero goes onto the copy and the caller's bytes
    // stay untouched.
    text.Append(&end, 1);
    strength.bits = ZxcvbnMatch(reinterpret_cast<const char*>(text.data()), nullptr, nullptr);
    if (strength.bits < 28) {
        strength.verdict = QStringLiteral("Very weak");
    } else if (strength.bits < 40) {
        strength.verdict = QStringLiteral("Weak");
    } else if (strength.bits < 60) {
        strength.verdict = QStringLiteral("Fair");
    } else if (strength.bits < 80) {
        strength.verdict = QStringLiteral("Strong");
    } else {
        strength.verdict = QStringLiteral("Very strong");
    }
    return strength;
}

QString StrengthText(const PasswordStrength& strength) {
    if (strength.verdict.isEmpty()) {
        return QString();
    }
    // Only the shown number is rounded: 27.6 bits reads "Very weak (about 28 bits)".
    return QStringLiteral("Strength: %1 (about %2 bits)")
        .arg(strength.verdict)
        .arg(static_cast<int>(std::lround(strength.bits)));
}

}  // namespace tarnel
