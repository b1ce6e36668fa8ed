// The password dialogs through their real controls: the checks of `TPasswordDlg` in their
// order, its limits, echo and lasting options, and `TPassword2`'s caption, case label and the
// overwritten edit.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/password_dialogs.h"
#include "app/qt_host.h"
#include "gui_fixture.h"
#include "platform/process_guard.h"

namespace tarnel::test {

namespace {

// Looks the edit up by object name among the dialog's children. A name that matches nothing gives
// null, and callers use the result unchecked, so the names here must match those set on the real
// controls.
QLineEdit* Edit(QDialog& dialog, const char* name) {
    return dialog.findChild<QLineEdit*>(QString::fromLatin1(name));
}

// Brings the box to the wanted state by a real click, so the dialog's own handlers run; a box
// already in that state is left alone, since a click would flip it. A failed QCOMPARE leaves only
// this helper, and the calling script goes on.
void SetBox(QDialog& dialog, const char* name, bool checked) {
    auto* box = dialog.findChild<QCheckBox*>(QString::fromLatin1(name));
    if (box->isChecked() != checked) {
        // The point is near the left edge, where the indicator sits; the middle of a wide check
        // box can lie outside the area that reacts to clicks.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
    }
    QCOMPARE(box->isChecked(), checked);
}

// Keystrokes for any text; QTest::keyClicks knows only ASCII.
void Type(QWidget* edit, const QString& text) {
    for (const QChar c : text) {
        // One event is sent per UTF-16 unit. Units from 0x80 up have no char form for keyClick, so
        // they travel as the text of a key event with an unknown key.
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

// Each test first queues a script with Expect, then calls the host's Ask method, which opens the
// dialog; the script drives it while that call is still running. This is why scripts may capture
// the test's locals by reference, and why a script must be queued before the call that needs it.
class DialogsTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs this before every data row, so each row starts with a new window and dialogs,
    // and options changed in one row do not reach the next.
    void init() { f = std::make_unique<GuiFixture>(); }
    void cleanup() {
        // A script that was queued but never ran means an expected dialog did not open; without
        // this check such a test could pass silently.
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
        // The two entries differ only in case and case sensitivity is off, so folding first would
        // make them equal and the password would be accepted. The error proves that the raw texts
        // are compared.
        QTest::newRow("mismatch, compared before folding")
            << "secret12"
            << "SECRET12" << false << true << "Password mismatch, try again."
            << "";
        QTest::newRow("short") << "short"
                               << "short" << true << true << "Password is less than 8 characters."
                               << "";
        // An empty password is also too short; getting the length message shows that the minimum
        // is checked before emptiness.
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
        // Only the ASCII letters are raised: t becomes T and soleil becomes SOLEIL, while each é
        // keeps its bytes C3 A9.
        QTest::newRow("folded, accents kept")
            << QString::fromUtf8("\xC3\xA9t\xC3\xA9 soleil")
            << QString::fromUtf8("\xC3\xA9t\xC3\xA9 soleil") << false << true << ""
            << QString::fromUtf8("\xC3\xA9T\xC3\xA9 SOLEIL");
        // The longest ASCII password the edits take, which must come back whole.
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
        // On an error row, pressing OK opens the message box from inside this script; the box's
        // own script answers it, and only then does Press return. The password dialog must still
        // be open with both entries intact, and is cancelled so that the Ask call can end.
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
            // Reached on both paths: accepting and cancelling alike must leave no typed text in
            // the edits.
            QCOMPARE(Edit(dialog, "Password")->text(), QString());
            QCOMPARE(Edit(dialog, "Confirm")->text(), QString());
        });
        // Queued only for rows that expect an error, since cleanup would fail an accepted row for
        // a leftover script.
        if (!error.isEmpty()) {
            f->dialogs.Expect(QStringLiteral("MessageBox"), [&](QDialog& dialog) {
                QCOMPARE(static_cast<QMessageBox&>(dialog).icon(), QMessageBox::Critical);
                AnswerBox(QMessageBox::Ok, error)(dialog);
            });
        }
        std::optional<EncryptPassword> result = f->window->host().AskEncryptPassword();
        // A result comes back exactly when no error was expected; the error rows end in Cancel and
        // so give none.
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
            // Twenty-six of these letters would take 52 bytes. The last one is refused whole,
            // leaving 25 letters in 50 bytes, rather than being cut in the middle of its encoding.
            Type(password, QString(26, QChar(0xE9)));
            QCOMPARE(password->text(), QString(25, QChar(0xE9)));
            Press(dialog, "CancelBtn");
        });
        QVERIFY(!f->window->host().AskEncryptPassword());
    }

    void echoAndOptionsLastBetweenUses() {
        // Two scripts for the same dialog are queued here, one for each of the two Ask calls
        // below. The first changes the options, the second looks at what remained.
        f->dialogs.Expect(QStringLiteral("TPasswordDlg"), [](QDialog& dialog) {
            QCOMPARE(Edit(dialog, "Password")->echoMode(), QLineEdit::Password);
            SetBox(dialog, "CheckBox3", false);
            QCOMPARE(Edit(dialog, "Password")->echoMode(), QLineEdit::Normal);
            QCOMPARE(Edit(dialog, "Confirm")->echoMode(), QLineEdit::Normal);
            SetBox(dialog, "CheckBox2", false);
            // Leaves by Escape, so the options have to last even when the dialog is not accepted.
            QTest::keyClick(&dialog, Qt::Key_Escape);
        });
        f->dialogs.Expect(QStringLiteral("TPasswordDlg"), [](QDialog& dialog) {
            QVERIFY(!dialog.findChild<QCheckBox*>(QStringLiteral("CheckBox2"))->isChecked());
            QVERIFY(!dialog.findChild<QCheckBox*>(QStringLiteral("CheckBox3"))->isChecked());
            // This box was not touched in the first use, so it shows the initial state: case
            // sensitivity on.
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
        // Leaves text in the edit beforehand, so that the empty edit seen by the script proves
        // that opening the dialog clears it. The window keeps this dialog between uses, so the
        // pointer serves the scripts and the checks after them.
        edit->setText(QStringLiteral("left over"));
        f->dialogs.Expect(QStringLiteral("TPassword2"), [&](QDialog& dialog) {
            QCOMPARE(dialog.windowTitle(), QStringLiteral("LETTERS.TRN"));
            QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("CSLabel"))->text(), label);
            QCOMPARE(edit->text(), QString());
            QVERIFY(dialog.focusWidget() == edit);
            QCOMPARE(edit->echoMode(), QLineEdit::Password);
            // In this dialog CheckBox1 governs the echo, whereas in the encryption dialog it is
            // the case option.
            SetBox(dialog, "CheckBox1", false);
            QCOMPARE(edit->echoMode(), QLineEdit::Normal);
            SetBox(dialog, "CheckBox1", true);
            QTest::keyClicks(edit, QStringLiteral("Open Sesame"));
            Press(dialog, "OKBtn");
        });
        std::optional<SecretBytes> password =
            f->window->host().AskDecryptPassword("LETTERS.TRN", caseSensitive);
        QVERIFY(password.has_value());
        // Holds on the OFF row too: this dialog returns the mixed case as typed, and the flag
        // changes only its label.
        QVERIFY(*password == "Open Sesame");
        // The filler does not follow the password's length: the same run of x stands here after
        // eleven characters and below after three.
        QCOMPARE(edit->text(), QStringLiteral("xxxxxxxxxxxxxxx"));

        // Cancelling must overwrite the edit just as accepting does, and gives no password.
        f->dialogs.Expect(QStringLiteral("TPassword2"), [&](QDialog& dialog) {
            QTest::keyClicks(edit, QStringLiteral("abc"));
            Press(dialog, "CancelBtn");
        });
        QVERIFY(!f->window->host().AskDecryptPassword("LETTERS.TRN", caseSensitive));
        QCOMPARE(edit->text(), QStringLiteral("xxxxxxxxxxxxxxx"));
    }

    // Once a password has been taken from a dialog and cleared, no UTF-8 copy of it is left
    // anywhere in the process's writable memory.
    void noUtf8CopyOfAPasswordStays_data() {
        QTest::addColumn<bool>("encryption");
        QTest::newRow("TPasswordDlg") << true;
        QTest::newRow("TPassword2") << false;
    }
    void noUtf8CopyOfAPasswordStays() {
        QFETCH(bool, encryption);
#if defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer keeps freed blocks in its quarantine and maps shadow memory that a
        // search of the writable mappings cannot read through.
        QSKIP("the memory search needs a build without AddressSanitizer");
#endif
        // Built from code points, so the program holds it as UTF-8 only where the dialogs
        // made it so; the needle lives in a page of its own that the search passes over.
        const char16_t points[] = {u'G', u'r', 0xFC, 0xDF, u'e', 0x3A9, u'-', u'7',
                                   u'q', 0xE9, u'K', u'x', u'9', 0x416, u'z'};
        QString typed;
        for (const char16_t point : points) {
            typed.append(QChar(point));
        }
        // Size of the needle's allocation and also of the range the search ignores; the two must
        // agree, or the needle itself would be reported.
        constexpr std::size_t kPage = 4096;
        auto* needle = static_cast<char*>(AllocateSecretPages(kPage));
        QVERIFY(needle != nullptr);
        std::size_t length = 0;
        // Encodes by hand, straight into the page, so that no string class makes a stray UTF-8
        // copy. For example 0x3A9 gives 0xC0 | 0x0E = CE and 0x80 | 0x29 = A9. Code points from
        // 0x800 up would be dropped, so the list must stay below that. The fifteen points make 20
        // bytes, within the edits' limits.
        for (const char16_t point : points) {
            if (point < 0x80) {
                needle[length++] = static_cast<char>(point);
            } else if (point < 0x800) {
                needle[length++] = static_cast<char>(0xC0 | (point >> 6));
                needle[length++] = static_cast<char>(0x80 | (point & 0x3F));
            }
        }
        // A view, not a std::string, which would put another copy in searchable memory. It points
        // into the page, so the page must outlive both searches.
        const std::string_view bytes(needle, length);
        // Declared outside the branches so that the password outlives the optional it came in and
        // is still there for the first search.
        SecretBytes taken;
        if (encryption) {
            f->dialogs.Expect(QStringLiteral("TPasswordDlg"), [&](QDialog& dialog) {
                SetBox(dialog, "CheckBox1", true);  // case sensitive: the bytes as typed
                Type(Edit(dialog, "Password"), typed);
                Type(Edit(dialog, "Confirm"), typed);
                Press(dialog, "OKBtn");
            });
            std::optional<EncryptPassword> password = f->window->host().AskEncryptPassword();
            QVERIFY(password.has_value());
            taken = std::move(password->password);
        } else {
            f->dialogs.Expect(QStringLiteral("TPassword2"), [&](QDialog& dialog) {
                Type(Edit(dialog, "Password"), typed);
                Press(dialog, "OKBtn");
            });
            std::optional<SecretBytes> password =
                f->window->host().AskDecryptPassword("LETTERS.TRN", true);
            QVERIFY(password.has_value());
            taken = std::move(*password);
        }
        QCoreApplication::processEvents();
        // The search itself works: the password handed over is found, once.
        const std::vector<std::string> held = WritableMemoryHolding(bytes, needle, kPage);
        // None would mean that the search misses what is there, making the later empty result
        // worthless; more than one would mean that a copy already lies elsewhere.
        QCOMPARE(held.size(), std::size_t{1});
        taken.Clear();
        const std::vector<std::string> found = WritableMemoryHolding(bytes, needle, kPage);
        ReleaseSecretPages(needle, kPage);
        // The message is the first place found; the test for empty keeps front() from being called
        // on an empty vector.
        QVERIFY2(found.empty(), found.empty() ? "" : found.front().c_str());
    }

  private:
    // Where in this process's private writable mappings the bytes occur, the page at skip
    // aside: one line per place, with the mapping it lies in.
    static std::vector<std::string> WritableMemoryHolding(std::string_view bytes, const void* skip,
                                                          std::size_t skipSize) {
        std::vector<std::string> places;
        // Linux lists one mapping per line here, starting with its address range in hexadecimal
        // and its permissions, such as rw-p.
        std::ifstream maps("/proc/self/maps");
        std::string line;
        const auto skipFrom = reinterpret_cast<std::uintptr_t>(skip);
        while (std::getline(maps, line)) {
            unsigned long from = 0;
            unsigned long to = 0;
            // Four permission letters and the terminating zero; the %4s below keeps to that size.
            char permissions[5] = {};
            // Lines that do not parse and mappings that are not both readable and writable are
            // passed over, as are the kernel's vvar pages.
            if (std::sscanf(line.c_str(), "%lx-%lx %4s", &from, &to, permissions) != 3 ||
                permissions[0] != 'r' || permissions[1] != 'w' ||
                line.find("[vvar") != std::string::npos) {
                continue;
            }
            // Byte by byte through volatile reads: a vectorised search would hold the bytes in
            // vector registers, which the dynamic linker's lazy binding then saves on the stack,
            // and the search would find its own copy.
            const auto* region = reinterpret_cast<const volatile unsigned char*>(from);
            const std::size_t size = to - from;
            // The bound keeps every read inside the mapping and skips one shorter than the bytes.
            // With 20 bytes in a 4096-byte mapping, the last start tried is 4076.
            for (std::size_t at = 0; at + bytes.size() <= size; ++at) {
                std::size_t same = 0;
                while (same < bytes.size() &&
                       region[at + same] == static_cast<unsigned char>(bytes[same])) {
                    ++same;
                }
                // A match is dropped when its first byte lies in the skipped range, whose end is
                // exclusive.
                if (same == bytes.size() &&
                    !(from + at >= skipFrom && from + at < skipFrom + skipSize)) {
                    places.push_back("at +" + std::to_string(at) + " of " + line);
                }
            }
        }
        return places;
    }

    // Set by init and released by cleanup, so it is valid only while a test runs.
    std::unique_ptr<GuiFixture> f;
};

}  // namespace tarnel::test

// Supplies main, which creates the application object that widgets need and runs the private
// slots. The moc output is included below because the Q_OBJECT class is defined in a source file,
// not a header.
QTEST_MAIN(tarnel::test::DialogsTest)
#include "app/main_window.h"
#include "dialogs_test.moc"
#include "host/host.h"
#include "host/secret_bytes.h"
#include "scripted_dialogs.h"
