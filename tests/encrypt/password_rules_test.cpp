// The rules of the encryption password dialog's OK button, as one table.
#include "encrypt/password_rules.h"
#include "host/secret_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnel {
namespace {

struct RuleCase {
    const char* why;
    std::string password;
    std::string confirm;
    PasswordOptions options;
    PasswordVerdict verdict;
    std::string accepted;  // what the program keeps on acceptance
};

const RuleCase kRuleCases[] = {
    {"plain acceptance",
     "abcdefgh",
     "abcdefgh",
     {true, true},
     PasswordVerdict::Accepted,
     "abcdefgh"},
    {"compared before folding",
     "password",
     "PASSWORD",
     {false, true},
     PasswordVerdict::Mismatch,
     ""},
    {"mismatch is checked before the length",
     "abc",
     "abd",
     {true, true},
     PasswordVerdict::Mismatch,
     ""},
    {"under the minimum", "seven77", "seven77", {true, true}, PasswordVerdict::TooShort, ""},
    {"empty counts as too short while the minimum is on",
     "",
     "",
     {true, true},
     PasswordVerdict::TooShort,
     ""},
    {"empty without the minimum", "", "", {true, false}, PasswordVerdict::Empty, ""},
    {"short without the minimum", "abc", "abc", {true, false}, PasswordVerdict::Accepted, "abc"},
    {"folding touches a-z only",
     "Mixed-case 9z",
     "Mixed-case 9z",
     {false, true},
     PasswordVerdict::Accepted,
     "MIXED-CASE 9Z"},
    {"accented letters keep their case",
     "\xc3\xa9t\xc3\xa9 caf\xc3\xa9",
     "\xc3\xa9t\xc3\xa9 caf\xc3\xa9",
     {false, true},
     PasswordVerdict::Accepted,
     "\xc3\xa9T\xc3\xa9 CAF\xc3\xa9"},
    {"characters, not bytes, meet the minimum",
     "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
     "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
     {true, true},
     PasswordVerdict::TooShort,
     ""},
    {"50 bytes fit",
     std::string(50, 'p'),
     std::string(50, 'p'),
     {true, true},
     PasswordVerdict::Accepted,
     std::string(50, 'p')},
    {"51 bytes do not",
     std::string(51, 'p'),
     std::string(51, 'p'),
     {true, true},
     PasswordVerdict::TooLong,
     ""},
};

TEST(PasswordRulesTest, OkButtonChecksInOrder) {
    for (const RuleCase& c : kRuleCases) {
        SCOPED_TRACE(c.why);
        const PasswordCheck check = CheckEncryptPassword(c.password, c.confirm, c.options);
        EXPECT_EQ(check.verdict, c.verdict);
        ASSERT_EQ(check.accepted.has_value(), c.verdict == PasswordVerdict::Accepted);
        if (check.accepted) {
            EXPECT_EQ(check.accepted->password.view(), c.accepted);
            EXPECT_EQ(check.accepted->caseSensitive, c.options.caseSensitive);
        }
    }
}

TEST(PasswordRulesTest, MessagesOfTheDialog) {
    EXPECT_EQ(PasswordVerdictText(PasswordVerdict::Mismatch), "Password mismatch, try again.");
    EXPECT_EQ(PasswordVerdictText(PasswordVerdict::TooShort),
              "Password is less than 8 characters.");
    EXPECT_EQ(PasswordVerdictText(PasswordVerdict::Empty), "No password entered.");
    EXPECT_EQ(PasswordVerdictText(PasswordVerdict::TooLong), "Password is longer than 50 bytes.");
    EXPECT_EQ(PasswordVerdictText(PasswordVerdict::Accepted), "");
}

TEST(PasswordRulesTest, EditKeepsAtMost50BytesWithoutCuttingACharacter) {
    const struct {
        std::string typed;
        std::size_t kept;
    } cases[] = {
        {"", 0},
        {std::string(50, 'a'), 50},
        {std::string(51, 'a'), 50},
        {std::string(49, 'a') + "\xc3\xa9", 49},      // the two-byte letter would end at 51
        {std::string(48, 'a') + "\xc3\xa9x", 50},     // it ends at 50 and stays
        {std::string(47, 'a') + "\xe2\x82\xac", 50},  // a three-byte sign that just fits
        {std::string(48, 'a') + "\xe2\x82\xac", 48},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FitEncryptPasswordInput(c.typed).size(), c.kept) << c.typed;
    }
}

}  // namespace
}  // namespace tarnel
