// The password dialogs: `TPasswordDlg` ("Encryption Password") when an archive is made and
// `TPassword2` when one is opened.
//
// TPasswordDlg: "Case sensitive", "8 character minimum" and "Echo asterisks" (all checked at
// first, kept from one use to the next), `Password` and `Confirm` (at most 50 bytes of UTF-8
// each: a keystroke that would pass that is refused), OK and Cancel. OK applies the rules of
// encrypt/password_rules.h in their order and shows the refusal's error through the host,
// leaving the dialog open with the text in place; on acceptance TakeResult holds the password
// (folded when not case sensitive) and both edits are empty. Cancel and Escape clear the edits.
// Under `Password` a meter and `StrengthLabel` show the estimated strength of the password as
// it will be used (app/password_strength.h); they change nothing of what OK accepts.
//
// TPassword2: the caller's caption, `CSLabel` ("Case sensitivity is ON" / "... OFF"),
// "Echo asterisks", `Password` (cleared and focused on every show). TakePassword returns the text
// as typed and overwrites the edit with "xxxxxxxxxxxxxxx".
//
// Both echo "*" for every character while "Echo asterisks" is checked, the text in clear
// otherwise. Neither keeps a copy of a password beyond the SecretBytes it hands over.
// Needs: Qt Widgets, encrypt/password_rules.h, a Host for the error boxes.
#pragma once

#include <QDialog>

#include <optional>
#include <utility>

#include "host/host.h"
#include "host/secret_bytes.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace tarnel {

class TPasswordDlg final : public QDialog {
    Q_OBJECT

  public:
    TPasswordDlg(Host& host, QWidget* parent);

    // The accepted password, once; std::nullopt after Cancel.
    std::optional<EncryptPassword> TakeResult() { return std::exchange(result_, std::nullopt); }

  protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

  private:
    void OKBtnClick();
    void CheckBox3Click();
    void ClearEdits();
    void ShowStrength();

    Host& host_;
    QCheckBox* CheckBox1;
    QCheckBox* CheckBox2;
    QCheckBox* CheckBox3;
    QLineEdit* Password;
    QLineEdit* Confirm;
    QProgressBar* StrengthMeter;
    QLabel* StrengthLabel;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    std::optional<EncryptPassword> result_;
};

class TPassword2 final : public QDialog {
    Q_OBJECT

  public:
    explicit TPassword2(QWidget* parent);

    // Before each use: the source's name and the archive's case rule.
    void Prepare(const QString& caption, bool caseSensitive);
    SecretBytes TakePassword();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void CheckBox1Click();

    QLabel* CSLabel;
    QCheckBox* CheckBox1;
    QLineEdit* Password;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
};

// Text of a line edit as UTF-8 in a SecretBytes; the intermediate buffer is wiped.
SecretBytes EditBytes(const QLineEdit& edit);

}  // namespace tarnel
