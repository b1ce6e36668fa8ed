/*
 * Asks for passwords in two dialogs: one where a new password is typed twice, rated and checked,
 * and one where a single password is entered unchecked. In both, the text leaves the line edit
 * through EditBytes, which wipes its temporary UTF-8 copy. The first dialog stores an accepted
 * password in its result and empties its fields before it closes, while cancelling empties the
 * result as well. The second expects Prepare before it is shown and TakePassword after it was
 * accepted, before it is shown again, because showing it clears the field.
 */
#include "app/password_dialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValidator>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "app/password_strength.h"
#include "app/qt_text.h"
#include "crypto/digest.h"
#include "encrypt/password_rules.h"

namespace tarnel {

namespace {

// Refuses any edit after which the text would hold more than kMaxEncryptPasswordBytes bytes.
class ByteLimitValidator final : public QValidator {
  public:
    explicit ByteLimitValidator(QObject* parent) : QValidator(parent) {}
    // The field's maximum length counts UTF-16 units, while the limit is in UTF-8 bytes: an "é" is
    // one unit but two bytes, so a text can pass the length limit and still be too long. Returning
    // Invalid makes the line edit refuse the change.
    State validate(QString& input, int& /*position*/) const override {
        QByteArray bytes = input.toUtf8();
        const bool fits = static_cast<std::size_t>(bytes.size()) <= kMaxEncryptPasswordBytes;
        // The converted copy holds the password, so it is overwritten before its memory is
        // released.
        SecureZero(bytes.data(), static_cast<std::size_t>(bytes.size()));
        return fits ? Acceptable : Invalid;
    }
};

// The system's echo character is "*", whatever the style would draw.
void SetEcho(QLineEdit& edit, bool asterisks) {
    edit.setEchoMode(asterisks ? QLineEdit::Password : QLineEdit::Normal);
}

QLineEdit* PasswordEdit(const QString& name, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    // Matches the "Echo asterisks" boxes, which start checked; their click handlers run only on a
    // later change.
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QCheckBox* CheckedBox(const QString& name, const QString& text, QWidget* parent) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(name);
    box->setChecked(true);
    return box;
}

// Child widgets inherit the dialog's font, so setting it once covers the labels, boxes and buttons
// created afterwards.
void MakeBold(QWidget& dialog) {
    QFont font = dialog.font();
    font.setBold(true);
    dialog.setFont(font);
}

}  // namespace

SecretBytes EditBytes(const QLineEdit& edit) {
    QByteArray bytes = edit.text().toUtf8();
    SecretBytes secret(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                       static_cast<std::size_t>(bytes.size()));
    // This must come after the secret has been built from the bytes, or the result would be all
    // zeros.
    SecureZero(bytes.data(), static_cast<std::size_t>(bytes.size()));
    return secret;
}

// The window hints give a title bar without a close button. Cancel and the Esc key both end in the
// overridden reject, so the fields and the result are cleared either way.
TPasswordDlg::TPasswordDlg(Host& host, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), host_(host) {
    setObjectName(QStringLiteral("TPasswordDlg"));
    setWindowTitle(QStringLiteral("Encryption Password"));
    MakeBold(*this);

    auto* group = new QGroupBox(QStringLiteral("Password options"), this);
    group->setObjectName(QStringLiteral("GroupBox1"));
    CheckBox1 = CheckedBox(QStringLiteral("CheckBox1"), QStringLiteral("Case sensitive"), group);
    CheckBox2 =
        CheckedBox(QStringLiteral("CheckBox2"), QStringLiteral("8 character minimum"), group);
    CheckBox3 = CheckedBox(QStringLiteral("CheckBox3"), QStringLiteral("Echo asterisks"), group);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(CheckBox1);
    groupLayout->addWidget(CheckBox2);
    groupLayout->addWidget(CheckBox3);

    QLabel* Label1 = PlainLabel(QStringLiteral("Enter password:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Password = PasswordEdit(QStringLiteral("Password"), this);
    QLabel* Label2 = PlainLabel(QStringLiteral("Enter again to confirm:"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Confirm = PasswordEdit(QStringLiteral("Confirm"), this);
    // Both fields get the same two limits: the maximum length in characters and the validator for
    // text whose characters take several bytes.
    for (QLineEdit* edit : {Password, Confirm}) {
        edit->setMaxLength(static_cast<int>(kMaxEncryptPasswordBytes));
        edit->setValidator(new ByteLimitValidator(edit));
    }
    Label1->setBuddy(Password);
    Label2->setBuddy(Confirm);
    StrengthLabel = PlainLabel(QString(), this);
    StrengthLabel->setObjectName(QStringLiteral("StrengthLabel"));
    StrengthMeter = new QProgressBar(this);
    StrengthMeter->setObjectName(QStringLiteral("StrengthMeter"));
    StrengthMeter->setAccessibleName(QStringLiteral("Password strength"));
    StrengthMeter->setRange(0, 100);
    StrengthMeter->setTextVisible(false);
    StrengthMeter->setMaximumHeight(8);
    connect(Password, &QLineEdit::textChanged, this, &TPasswordDlg::ShowStrength);
    // Case sensitivity changes what is rated, so the box must trigger a new estimate just as
    // typing does.
    connect(CheckBox1, &QCheckBox::toggled, this, &TPasswordDlg::ShowStrength);
    // Fills the label and meter for the empty field. It reads the box and the field and writes
    // both displays, so all four must exist by now.
    ShowStrength();

    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    // Enter keeps meaning OK even when Cancel has the focus.
    CancelBtn->setAutoDefault(false);
    connect(OKBtn, &QPushButton::clicked, this, &TPasswordDlg::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TPasswordDlg::reject);
    // The clicked signal comes from the user alone; calling setChecked in code would not update
    // the echo mode.
    connect(CheckBox3, &QCheckBox::clicked, this, &TPasswordDlg::CheckBox3Click);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(Label1);
    layout->addWidget(Password);
    layout->addWidget(StrengthMeter);
    layout->addWidget(StrengthLabel);
    layout->addWidget(Label2);
    layout->addWidget(Confirm);
    layout->addLayout(buttons);
    // The dialog takes the size its layout asks for and cannot be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// The password fields are already empty here, since accepting and cancelling both clear them. The
// check boxes are not reset, so they keep their state from the previous showing.
void TPasswordDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    CentreOnScreen(*this);
    Password->setFocus();
}

// Checks the two entries under the chosen options. A refused password gives a message and leaves
// the dialog open with both fields unchanged, so the user can correct them; only an accepted one
// reaches the result.
void TPasswordDlg::OKBtnClick() {
    const SecretBytes password = EditBytes(*Password);
    const SecretBytes confirm = EditBytes(*Confirm);
    PasswordOptions options;
    options.caseSensitive = CheckBox1->isChecked();
    options.eightCharacters = CheckBox2->isChecked();
    PasswordCheck check = CheckEncryptPassword(password.view(), confirm.view(), options);
    if (check.verdict != PasswordVerdict::Accepted) {
        host_.ShowError(PasswordVerdictText(check.verdict));
        return;
    }
    result_ = std::move(check.accepted);
    // Clearing the password field also fires textChanged, so the strength display is worked out
    // again for an empty text and shows nothing of the old password at the next showing.
    ClearEdits();
    accept();
}

void TPasswordDlg::reject() {
    // Drops a password accepted in an earlier showing, so that a cancelled dialog cannot hand out
    // an old result.
    result_.reset();
    ClearEdits();
    QDialog::reject();
}

void TPasswordDlg::CheckBox3Click() {
    SetEcho(*Password, CheckBox3->isChecked());
    SetEcho(*Confirm, CheckBox3->isChecked());
}

// Works on its own copy of the bytes, so folding the case here does not alter what the user typed.
void TPasswordDlg::ShowStrength() {
    SecretBytes password = EditBytes(*Password);
    if (!CheckBox1->isChecked()) {
        // What the key is made from when case does not count.
        for (std::size_t i = 0; i < password.size(); ++i) {
            if (password.data()[i] >= 'a' && password.data()[i] <= 'z') {
                // Only ASCII letters are folded: "q" is 113, less 32 gives 81, "Q". The bytes of
                // other characters are 128 or more in UTF-8 and stay as they are, so the length
                // never changes.
                password.data()[i] = static_cast<std::uint8_t>(password.data()[i] - ('a' - 'A'));
            }
        }
    }
    const PasswordStrength strength = EstimatePasswordStrength(password);
    StrengthLabel->setText(StrengthText(strength));
    // The meter ends at 100, so an estimate of 130 bits fills it completely while the label gets
    // the unclamped estimate.
    StrengthMeter->setValue(std::clamp(static_cast<int>(strength.bits), 0, 100));
}

void TPasswordDlg::ClearEdits() {
    Password->clear();
    Confirm->clear();
}

// Unlike TPasswordDlg, OK accepts at once without any check, so an empty password is possible and
// the caller has to deal with a wrong one.
TPassword2::TPassword2(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TPassword2"));
    setWindowTitle(QStringLiteral("Password Dialog"));
    MakeBold(*this);

    auto* group = new QGroupBox(QStringLiteral("Password options"), this);
    group->setObjectName(QStringLiteral("GroupBox1"));
    CSLabel = PlainLabel(QString(), group);
    CSLabel->setObjectName(QStringLiteral("CSLabel"));
    CheckBox1 = CheckedBox(QStringLiteral("CheckBox1"), QStringLiteral("Echo asterisks"), group);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(CSLabel);
    groupLayout->addWidget(CheckBox1);

    QLabel* Label1 = PlainLabel(QStringLiteral("Enter password:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Password = PasswordEdit(QStringLiteral("Password"), this);
    Label1->setBuddy(Password);

    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setAutoDefault(false);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(CheckBox1, &QCheckBox::clicked, this, &TPassword2::CheckBox1Click);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(Label1);
    layout->addWidget(Password);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Call this before showing the dialog. Case sensitivity is given by the caller and shown as a
// label, because the user cannot choose it here.
void TPassword2::Prepare(const QString& caption, bool caseSensitive) {
    setWindowTitle(caption);
    CSLabel->setText(caseSensitive ? QStringLiteral("Case sensitivity is ON")
                                   : QStringLiteral("Case sensitivity is OFF"));
}

// Call this once after the dialog was accepted: the field is then overwritten with fifteen "x",
// whatever the length of the password, and a second call would return those.
SecretBytes TPassword2::TakePassword() {
    SecretBytes password = EditBytes(*Password);
    Password->setText(QString(15, QLatin1Char('x')));
    return password;
}

void TPassword2::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    CentreOnScreen(*this);
    // Removes the filler left by TakePassword, or text from an earlier showing, so each showing
    // starts with an empty field.
    Password->clear();
    Password->setFocus();
}

// The echo choice is not reset on showing, so it lasts for later uses of the same dialog.
void TPassword2::CheckBox1Click() {
    SetEcho(*Password, CheckBox1->isChecked());
}

}  // namespace tarnel
