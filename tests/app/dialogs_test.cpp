// The password dialogs through their real controls: the checks of `TPasswordDlg` in their
// order, its limits, echo and lasting options, and `TPassword2`'s caption, case label and the
// overwritten edit.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "app/password_dialogs.h"
#include "app/qt_host.h"
#include "gui_fixture.h"

namespace tarnel::test {

namespace {

QLineEdit* Edit(QDialog& dialog, const char* name) {
    return dialog.findChild<QLineEdit*>(QString::fromLatin1(name));
}

void SetBox(QDialog& dialog, const char* name, bool checked) {
    auto* box = dialog.findChild<QCheckBox*>(QString::fromLatin1(name));
    if (box->isChecked() != checked) {
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
    }
    QCOMPARE(box->isChecked(), checked);
}

// Keystrokes for any text; QTest::keyClicks knows only ASCII.
void Type(QWidget* edit, const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(edit, static_cast<char>(c.unicode()));
        } else {
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
}

void Press(QDialog& dialog, const char* name) {
    QTest::mouseClick(dialog.findChild<QPushButton*>(QString::fromLatin1(name)), Qt::LeftButton);
}

}  // namespace

class DialogsTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { f = std::make_unique<GuiFixture>(); }
    void cleanup() {
        QVERIFY2(f->dialogs.Unused().isEmpty(), qPrintable(f->dialogs.Unused()));
        f.reset();
    }

    void encryptionPasswordChecks_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<bool>("minimum");
        QTest::addColumn<QString>("error");     // empty: accepted
        QTest::addColumn<QString>("accepted");  // UTF-8 of the accepted password
        QTest::newRow("mismatch, compared before folding")
            << "secret12"
            << "SECRET12" << false << true << "Password mismatch, try again."
            << "";
        QTest::newRow("short") << "short"
                               << "short" << true << true << "Password is less than 8 characters."
                               << "";
        QTest::newRow("empty with the minimum")
            << ""
            << "" << true << true << "Password is less than 8 characters."
            << "";
        QTest::newRow("empty without the minimum") << ""
                                                   << "" << true << false << "No password entered."
                                                   << "";
        QTest::newRow("short without the minimum") << "abc"
                                                   << "abc" << true << false << ""
                                                   << "abc";
        QTest::newRow("kept as typed") << "MixedCase1"
                                       << "MixedCase1" << true << true << ""
                                       << "MixedCase1";
        QTest::newRow("folded, accents kept")
            << QString::fromUtf8("\xC3\xA9t\xC3\xA9 soleil")
            << QString::fromUtf8("\xC3\xA9t\xC3\xA9 soleil") << false << true << ""
            << QString::fromUtf8("\xC3\xA9T\xC3\xA9 SOLEIL");
        QTest::newRow("fifty characters")
            << QString(50, QLatin1Char('p')) << QString(50, QLatin1Char('p')) << true << true << ""
            << QString(50, QLatin1Char('p'));
    }

    void encryptionPasswordChecks() {
        QFETCH(QString, password);
        QFETCH(QString, confirm);
        QFETCH(bool, caseSensitive);
        QFETCH(bool, minimum);
        QFETCH(QString, error);
        QFETCH(QString, accepted);
        f->dialogs.Expect(QStringLiteral("TPasswordDlg"), [&](QDialog& dialog) {
            QCOMPARE(dialog.windowTitle(), QStringLiteral("Encryption Password"));
            QVERIFY(dialog.focusWidget() == Edit(dialog, "Password"));
            SetBox(dialog, "CheckBox1", caseSensitive);
            SetBox(dialog, "CheckBox2", minimum);
            Type(Edit(dialog, "Password"), password);
            Type(Edit(dialog, "Confirm"), confirm);
            Press(dialog, "OKBtn");
            if (!error.isEmpty()) {
                QVERIFY(dialog.isVisible());
                QCOMPARE(Edit(dialog, "Password")->text(), password);
                QCOMPARE(Edit(dialog, "Confirm")->text(), confirm);
                Press(dialog, "CancelBtn");
            }
            QCOMPARE(Edit(dialog, "Password")->text(), QString());
            QCOMPARE(Edit(dialog, "Confirm")->text(), QString());
        });
        if (!error.isEmpty()) {
            f->dialogs.Expect(QStringLiteral("MessageBox"), [&](QDialog& dialog) {
                QCOMPARE(static_cast<QMessageBox&>(dialog).icon(), QMessageBox::Critical);
                AnswerBox(QMessageBox::Ok, error)(dialog);
            });
        }
        std::optional<EncryptPassword> result = f->window->host().AskEncryptPassword();
        QCOMPARE(result.has_value(), error.isEmpty());
        if (result) {
            QCOMPARE(QString::fromUtf8(result->password.view().data(),
                                       static_cast<qsizetype>(result->password.size())),
                     accepted);
            QCOMPARE(result->caseSensitive, caseSensitive);
        }
    }

    void encryptionEditsTakeAtMostFiftyBytes() {
        f->dialogs.Expect(QStringLiteral("TPasswordDlg"), [](QDialog& dialog) {
            QLineEdit* password = Edit(dialog, "Password");
            QTest::keyClicks(password, QString(51, QLatin1Char('a')));
            QCOMPARE(password->text(), QString(50, QLatin1Char('a')));
            // Bytes count, not characters: 25 two-byte letters fill it.
            password->clear();
            Type(password, QString(26, QChar(0xE9)));
            QCOMPARE(password->text(), QString(25, QChar(0xE9)));
            Press(dialog, "CancelBtn");
        });
        QVERIFY(!f->window->host().AskEncryptPassword());
    }

    void echoAndOptionsLastBetweenUses() {
        f->dialogs.Expect(QStringLiteral("TPasswordDlg"), [](QDialog& dialog) {
            QCOMPARE(Edit(dialog, "Password")->echoMode(), QLineEdit::Password);
            SetBox(dialog, "CheckBox3", false);
            QCOMPARE(Edit(dialog, "Password")->echoMode(), QLineEdit::Normal);
            QCOMPARE(Edit(dialog, "Confirm")->echoMode(), QLineEdit::Normal);
            SetBox(dialog, "CheckBox2", false);
            QTest::keyClick(&dialog, Qt::Key_Escape);
        });
        f->dialogs.Expect(QStringLiteral("TPasswordDlg"), [](QDialog& dialog) {
            QVERIFY(!dialog.findChild<QCheckBox*>(QStringLiteral("CheckBox2"))->isChecked());
            QVERIFY(!dialog.findChild<QCheckBox*>(QStringLiteral("CheckBox3"))->isChecked());
            QVERIFY(dialog.findChild<QCheckBox*>(QStringLiteral("CheckBox1"))->isChecked());
            Press(dialog, "CancelBtn");
        });
        QVERIFY(!f->window->host().AskEncryptPassword());
        QVERIFY(!f->window->host().AskEncryptPassword());
    }

    void decryptionPasswordDialog_data() {
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<QString>("label");
        QTest::newRow("on") << true << "Case sensitivity is ON";
        QTest::newRow("off") << false << "Case sensitivity is OFF";
    }

    void decryptionPasswordDialog() {
        QFETCH(bool, caseSensitive);
        QFETCH(QString, label);
        QLineEdit* edit = f->window->Password2->findChild<QLineEdit*>(QStringLiteral("Password"));
        edit->setText(QStringLiteral("left over"));
        f->dialogs.Expect(QStringLiteral("TPassword2"), [&](QDialog& dialog) {
            QCOMPARE(dialog.windowTitle(), QStringLiteral("LETTERS.TRN"));
            QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("CSLabel"))->text(), label);
            QCOMPARE(edit->text(), QString());
            QVERIFY(dialog.focusWidget() == edit);
            QCOMPARE(edit->echoMode(), QLineEdit::Password);
            SetBox(dialog, "CheckBox1", false);
            QCOMPARE(edit->echoMode(), QLineEdit::Normal);
            SetBox(dialog, "CheckBox1", true);
            QTest::keyClicks(edit, QStringLiteral("Open Sesame"));
            Press(dialog, "OKBtn");
        });
        std::optional<SecretBytes> password =
            f->window->host().AskDecryptPassword("LETTERS.TRN", caseSensitive);
        QVERIFY(password.has_value());
        QVERIFY(*password == "Open Sesame");
        QCOMPARE(edit->text(), QStringLiteral("xxxxxxxxxxxxxxx"));

        f->dialogs.Expect(QStringLiteral("TPassword2"), [&](QDialog& dialog) {
            QTest::keyClicks(edit, QStringLiteral("abc"));
            Press(dialog, "CancelBtn");
        });
        QVERIFY(!f->window->host().AskDecryptPassword("LETTERS.TRN", caseSensitive));
        QCOMPARE(edit->text(), QStringLiteral("xxxxxxxxxxxxxxx"));
    }

  private:
    std::unique_ptr<GuiFixture> f;
};

}  // namespace tarnel::test

QTEST_MAIN(tarnel::test::DialogsTest)
#include "app/main_window.h"
#include "dialogs_test.moc"
#include "host/host.h"
#include "host/secret_bytes.h"
#include "scripted_dialogs.h"
