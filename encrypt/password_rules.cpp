#include "encrypt/password_rules.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "host/secret_bytes.h"

namespace tarnel {

namespace {

bool IsContinuationByte(char c) {
    return (static_cast<std::uint8_t>(c) & 0xC0u) == 0x80u;
}

}  // namespace

std::string_view PasswordVerdictText(PasswordVerdict verdict) {
    switch (verdict) {
        case PasswordVerdict::Accepted:
            return {};
        case PasswordVerdict::TooLong:
            return "Password is longer than 50 bytes.";
        case PasswordVerdict::Mismatch:
            return "Password mismatch, try again.";
        case PasswordVerdict::TooShort:
            return "Password is less than 8 characters.";
        case PasswordVerdict::Empty:
            return "No password entered.";
    }
    return {};
}

std::size_t PasswordCharacterCount(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) {
        if (!IsContinuationByte(c)) {
            ++count;
        }
    }
    return count;
}

std::string_view FitEncryptPasswordInput(std::string_view text) {
    if (text.size() <= kMaxEncryptPasswordBytes) {
        return text;
    }
    std::size_t keep = kMaxEncryptPasswordBytes;
    // The byte after the cut continues a sequence: drop that whole sequence.
    while (keep > 0 && IsContinuationByte(text[keep])) {
        --keep;
    }
    return text.substr(0, keep);
}

PasswordCheck CheckEncryptPassword(std::string_view password, std::string_view confirm,
                                   const PasswordOptions& options) {
    PasswordCheck result;
    if (password.size() > kMaxEncryptPasswordBytes || confirm.size() > kMaxEncryptPasswordBytes) {
        result.verdict = PasswordVerdict::TooLong;
    } else if (password != confirm) {
        result.verdict = PasswordVerdict::Mismatch;
    } else if (options.eightCharacters &&
               PasswordCharacterCount(password) < kMinimumPasswordCharacters) {
        result.verdict = PasswordVerdict::TooShort;
    } else if (password.empty()) {
        result.verdict = PasswordVerdict::Empty;
    } else {
        result.verdict = PasswordVerdict::Accepted;
        EncryptPassword accepted;
        accepted.caseSensitive = options.caseSensitive;
        accepted.password.Append(password);
        if (!options.caseSensitive) {
            // Folded in place, so that no unwiped copy of the password is made.
            std::uint8_t* bytes = accepted.password.data();
            for (std::size_t i = 0; i < accepted.password.size(); ++i) {
                if (bytes[i] >= 'a' && bytes[i] <= 'z') {
                    bytes[i] = static_cast<std::uint8_t>(bytes[i] - 'a' + 'A');
                }
            }
        }
        result.accepted = std::move(accepted);
    }
    return result;
}

}  // namespace tarnel
