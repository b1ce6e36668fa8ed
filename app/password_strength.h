// How hard a password is to guess, for the indication in `TPasswordDlg`. The estimate comes
// from zxcvbn (dictionary words, names, keyboard patterns, dates, repeats and sequences count
// for little), in bits: about log2 of the guesses an attacker needs.
//
// Promises: EstimatePasswordStrength works on a copy that it wipes; it never changes what the
// dialog accepts (the password rules of encrypt/password_rules.h stay the only rules). The verdict
// steps are "Very weak" (below 28 bits), "Weak" (below 40), "Fair" (below 60), "Strong" (below
// 80) and "Very strong"; an empty password has no verdict.
// Needs: libzxcvbn.
#pragma once

#include <QString>

#include "host/secret_bytes.h"

namespace tarnel {

struct PasswordStrength {
    double bits = 0;
    QString verdict;  // empty for an empty password
};

PasswordStrength EstimatePasswordStrength(const SecretBytes& password);
// "Strength: Fair (about 45 bits)", or "" for an empty password.
QString StrengthText(const PasswordStrength& strength);

}  // namespace tarnel
