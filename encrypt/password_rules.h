// The rules of the encryption password dialog (`TPasswordDlg`, its `OKBtnClick`), free of any
// toolkit, so that the desktop dialog and the command line accept exactly the same passwords.
//
// Promises: CheckEncryptPassword applies the checks in the dialog's order: the two texts differ
// (compared exactly, before any folding), fewer than 8 characters while "8 character minimum"
// is on, nothing entered. Characters are counted as UTF-8 sequences, not bytes. On acceptance
// the password comes back with "a"-"z" folded to "A"-"Z" when "Case sensitive" is off (no other
// byte changes), in a SecretBytes that wipes itself. The edits take at most
// kMaxEncryptPasswordBytes bytes; FitEncryptPasswordInput gives the longest prefix of a text that
// an edit keeps, never cutting a UTF-8 sequence, and a longer text is refused as TooLong (the
// command line has no edit to stop the typing). Nothing here keeps a copy of a password.
// Needs: host/host.h (EncryptPassword, SecretBytes).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "host/host.h"

namespace tarnel {

inline constexpr std::size_t kMaxEncryptPasswordBytes = 50;
inline constexpr std::size_t kMinimumPasswordCharacters = 8;

// The option boxes of the dialog; both start checked.
struct PasswordOptions {
    bool caseSensitive = true;    // "Case sensitive"
    bool eightCharacters = true;  // "8 character minimum"
};

enum class PasswordVerdict { Accepted, TooLong, Mismatch, TooShort, Empty };

// The error text the dialog shows for a refusal; empty for Accepted.
std::string_view PasswordVerdictText(PasswordVerdict verdict);

struct PasswordCheck {
    PasswordVerdict verdict = PasswordVerdict::Empty;
    // Set only when verdict is Accepted.
    std::optional<EncryptPassword> accepted;
};

PasswordCheck CheckEncryptPassword(std::string_view password, std::string_view confirm,
                                   const PasswordOptions& options);

// Characters of text: the bytes that do not continue a UTF-8 sequence.
std::size_t PasswordCharacterCount(std::string_view text);

// The part of text that an edit limited to kMaxEncryptPasswordBytes keeps.
std::string_view FitEncryptPasswordInput(std::string_view text);

}  // namespace tarnel
