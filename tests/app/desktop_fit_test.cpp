// tarnel2 fitting a Linux desktop, through the real window: light and dark palettes, what
// assistive technology reads (names, buddies, mnemonics, tab order), the harmless default of
// the wipe confirmations, files dropped on the pages, an archive handed over by a later start,
// the desktop's own file dialogs, and the notes on cipher and password strength.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "app/decrypt_page.h"
#include "app/editor_page.h"
#include "app/encrypt_page.h"
#include "app/file_dialog.h"
#include "app/just_one.h"
#include "app/main_page.h"
#include "app/page_controls.h"
#include "app/password_dialogs.h"
#include "app/password_strength.h"
#include "app/progress_dialogs.h"
#include "app/qt_host.h"
#include "app/qt_text.h"
#include "app/standard_dialogs.h"
#include "app/wipe_page.h"
#include "gui_fixture.h"

namespace tarnel::test {

namespace {

QPalette DarkPalette() {
    QPalette dark(QColor(0x35, 0x35, 0x35), QColor(0x2a, 0x2a, 0x2a));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Text, QColor(0xf0, 0xf0, 0xf0));
    dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::Button, QColor(0x3c, 0x3c, 0x3c));
    dark.setColor(QPalette::Link, QColor(0x8a, 0xb4, 0xf8));
    dark.setColor(QPalette::LinkVisited, QColor(0xc5, 0x8a, 0xf9));
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x7f, 0x7f, 0x7f));
    return dark;
}

QPalette LightPalette() {
    QPalette light(QColor(0xef, 0xef, 0xef), QColor(0xef, 0xef, 0xef));
    light.setColor(QPalette::WindowText, Qt::black);
    light.setColor(QPalette::Text, Qt::black);
    light.setColor(QPalette::Base, Qt::white);
    light.setColor(QPalette::Button, QColor(0xe0, 0xe0, 0xe0));
    return light;
}

QString AccessibleName(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face != nullptr ? face->text(QAccessible::Name) : QString();
}

bool InsideFileDialog(const QWidget* widget) {
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (qobject_cast<const QFileDialog*>(w) != nullptr) {
            return true;
        }
    }
    return false;
}

bool IsControl(const QWidget* widget) {
    return qobject_cast<const QAbstractButton*>(widget) != nullptr ||
           qobject_cast<const QComboBox*>(widget) != nullptr ||
           qobject_cast<const QLineEdit*>(widget) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(widget) != nullptr ||
           qobject_cast<const QAbstractItemView*>(widget) != nullptr ||
           qobject_cast<const QPlainTextEdit*>(widget) != nullptr ||
           qobject_cast<const QProgressBar*>(widget) != nullptr;
}

void Click(const GuiFixture& f, const char* button) {
    auto* target = f.Find<QAbstractButton>(QString::fromLatin1(button));
    QVERIFY2(target != nullptr && target->isEnabled(), button);
    QTest::mouseClick(target, Qt::LeftButton);
}

QStringList Lines(const QListWidget& list) {
    QStringList lines;
    for (int i = 0; i < list.count(); ++i) {
        lines.append(list.item(i)->text());
    }
    return lines;
}

}  // namespace

class DesktopFitTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        palette_ = QApplication::palette();
        f = std::make_unique<GuiFixture>();
    }
    void cleanup() {
        if (f) {
            QVERIFY2(f->dialogs.Unused().isEmpty(), qPrintable(f->dialogs.Unused()));
        }
        f.reset();
        QApplication::setPalette(palette_);
    }

    void coloursFollowThePalette_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void coloursFollowThePalette() {
        QFETCH(bool, dark);
        const QPalette palette = dark ? DarkPalette() : LightPalette();
        QApplication::setPalette(palette);
        QCoreApplication::processEvents();
        TForm1& w = *f->window;
        auto expect = [&](const QColor& designed, QPalette::ColorGroup group,
                          QPalette::ColorRole role) {
            return dark ? palette.color(group, role) : designed;
        };
        const QColor navy(0, 0, 0x80);
        const QColor maroon(0x80, 0, 0);
        const QColor purple(0x80, 0, 0x80);
        QCOMPARE(TextColour(*w.encryptPage->EncryptListBox),
                 expect(navy, QPalette::Active, QPalette::Text));
        QCOMPARE(TextColour(*w.decryptPage->DecryptListBox),
                 expect(maroon, QPalette::Active, QPalette::Text));
        QCOMPARE(TextColour(*w.wipePage->WipeListBox),
                 expect(purple, QPalette::Active, QPalette::Text));
        QCOMPARE(TextColour(*w.decryptPage->DecryptLabelA),
                 expect(navy, QPalette::Active, QPalette::Link));
        QCOMPARE(TextColour(*f->Find<QLabel>(QStringLiteral("MainTitleLabel"))),
                 expect(navy, QPalette::Active, QPalette::Link));
        QCOMPARE(TextColour(*f->Find<QLabel>(QStringLiteral("MainSloganLabel"))),
                 expect(purple, QPalette::Active, QPalette::LinkVisited));
        QCOMPARE(TextColour(*w.gauge->findChild<QLabel*>(QStringLiteral("Panel1"))),
                 expect(navy, QPalette::Active, QPalette::Link));

        // The lists and the meters' empty part are the button face.
        for (QWidget* widget : std::initializer_list<QWidget*>{
                 w.encryptPage->EncryptListBox, w.decryptPage->DecryptListBox,
                 w.wipePage->WipeListBox,
                 w.gauge->findChild<QProgressBar*>(QStringLiteral("meter1")),
                 w.gauge->findChild<QProgressBar*>(QStringLiteral("meter2"))}) {
            QCOMPARE(widget->palette().color(QPalette::Base), palette.color(QPalette::Button));
        }

        // Out of use the list is grey; back in use the summary is the window text again.
        w.encryptPage->EncryptSourceCB->setCurrentIndex(1);
        QCOMPARE(TextColour(*w.encryptPage->EncryptListBox),
                 expect(QColor(0x80, 0x80, 0x80), QPalette::Disabled, QPalette::Text));
        QCOMPARE(TextColour(*w.encryptPage->EncryptLabel),
                 expect(QColor(0x80, 0x80, 0x80), QPalette::Disabled, QPalette::WindowText));
        w.encryptPage->EncryptSourceCB->setCurrentIndex(0);
        QCOMPARE(TextColour(*w.encryptPage->EncryptLabel),
                 expect(Qt::black, QPalette::Active, QPalette::WindowText));
    }

    // A palette change while the program runs (the desktop switched its theme).
    void aPaletteChangeRecolours() {
        TForm1& w = *f->window;
        QApplication::setPalette(LightPalette());
        QCoreApplication::processEvents();
        QCOMPARE(TextColour(*w.encryptPage->EncryptListBox), QColor(0, 0, 0x80));
        QApplication::setPalette(DarkPalette());
        QCoreApplication::processEvents();
        QCOMPARE(TextColour(*w.encryptPage->EncryptListBox), DarkPalette().color(QPalette::Text));
        QCOMPARE(w.wipePage->WipeListBox->palette().color(QPalette::Base),
                 DarkPalette().color(QPalette::Button));
    }

    void everyControlHasAnAccessibleName() {
        QStringList unnamed;
        for (QWidget* widget : f->window->findChildren<QWidget*>()) {
            if (!IsControl(widget) || widget->objectName().isEmpty() ||
                widget->objectName().startsWith(QLatin1String("qt_")) || InsideFileDialog(widget)) {
                continue;
            }
            if (AccessibleName(widget).trimmed().isEmpty()) {
                unnamed.append(widget->objectName());
            }
        }
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
        // The editor's tool buttons are read by their hints.
        QCOMPARE(AccessibleName(f->Find<QToolButton>(QStringLiteral("EditorCutSB"))),
                 QStringLiteral("Cut text on to clipboard"));
        // A combo box is read by its item and labelled by its buddy.
        QAccessibleInterface* combo = QAccessible::queryAccessibleInterface(
            f->Find<QComboBox>(QStringLiteral("EncryptAlgorithmCB")));
        QStringList labels;
        for (const auto& [face, relation] : combo->relations(QAccessible::Label)) {
            labels.append(face->text(QAccessible::Name));
        }
        QVERIFY2(labels.contains(QStringLiteral("Algorithm")),
                 qPrintable(labels.join(QLatin1Char('|'))));
    }

    void labelsAreTheBuddiesOfTheirControls_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("buddy");
        QTest::newRow("EncryptSourceLabel") << "EncryptSourceLabel"
                                            << "EncryptSourceCB";
        QTest::newRow("EncryptTargetLabel") << "EncryptTargetLabel"
                                            << "EncryptTargetCB";
        QTest::newRow("EncryptAlgorithmLabel") << "EncryptAlgorithmLabel"
                                               << "EncryptAlgorithmCB";
        QTest::newRow("DecryptSourceLabel") << "DecryptSourceLabel"
                                            << "DecryptSourceCB";
        QTest::newRow("DecryptTargetLabel") << "DecryptTargetLabel"
                                            << "DecryptTargetCB";
        QTest::newRow("WipeSourceLabel") << "WipeSourceLabel"
                                         << "WipeSourceCB";
        QTest::newRow("WipeDriveLabel") << "WipeDriveLabel"
                                        << "WipeDrive";
        QTest::newRow("WipePassesLabel") << "WipePassesLabel"
                                         << "WipeSpinEdit";
    }

    void labelsAreTheBuddiesOfTheirControls() {
        QFETCH(QString, label);
        QFETCH(QString, buddy);
        auto* shown = f->Find<QLabel>(label);
        QVERIFY(shown != nullptr);
        QVERIFY(shown->buddy() != nullptr);
        QCOMPARE(shown->buddy()->objectName(), buddy);
        // Alt and the underlined letter move the focus to the buddy.
        const QKeySequence key = QKeySequence::mnemonic(shown->text());
        QVERIFY2(!key.isEmpty(), qPrintable(shown->text()));
    }

    // On each page no two mnemonics share a key, and Tab walks the controls as laid out.
    void mnemonicsAndTabOrder_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("Main") << kMainPageIndex << QStringList{"MainHelpBtn", "MainExitBtn"};
        QTest::newRow("Encrypt") << kEncryptPageIndex
                                 << QStringList{"EncryptListBox",     "EncryptSourceCB",
                                                "EncryptTargetCB",    "EncryptAlgorithmCB",
                                                "EncryptCompression", "EncryptHeaders",
                                                "EncryptAddBtn",      "EncryptRemoveBtn",
                                                "EncryptClearBtn",    "EncryptEncryptBtn",
                                                "EncryptHelpBtn"};
        QTest::newRow("Decrypt") << kDecryptPageIndex
                                 << QStringList{
                                        "DecryptListBox",    "DecryptDirBtn",   "DecryptSourceCB",
                                        "DecryptTargetCB",   "DecryptOpenBtn",  "DecryptSelectBtn",
                                        "DecryptDecryptBtn", "DecryptCloseBtn", "DecryptHelpBtn"};
        QTest::newRow("Wipe") << kWipePageIndex
                              << QStringList{"WipeListBox",  "WipeSourceCB",  "WipeDrive",
                                             "WipeSpinEdit", "WipeZeroCB",    "WipeCopyBtn",
                                             "WipeAddBtn",   "WipeRemoveBtn", "WipeClearBtn",
                                             "WipeWipeBtn",  "WipeHelpBtn"};
    }

    void mnemonicsAndTabOrder() {
        QFETCH(int, page);
        QFETCH(QStringList, order);
        QWidget* root = f->window->TabbedNotebook1->widget(page);
        std::set<int> keys;
        for (QWidget* widget : root->findChildren<QWidget*>()) {
            QString text;
            if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                text = button->text();
            } else if (auto* label = qobject_cast<QLabel*>(widget);
                       label != nullptr && label->buddy() != nullptr) {
                text = label->text();
            }
            const QKeySequence key = QKeySequence::mnemonic(text);
            if (key.isEmpty()) {
                continue;
            }
            QVERIFY2(keys.insert(key[0].toCombined()).second,
                     qPrintable(QStringLiteral("two controls use ") + key.toString()));
        }
        QStringList walked;
        QWidget* widget = root;
        do {
            widget = widget->nextInFocusChain();
            if (order.contains(widget->objectName())) {
                walked.append(widget->objectName());
            }
        } while (widget != root);
        QCOMPARE(walked, order);
    }

    // Alt and a letter are the page's mnemonics even while a combo box has the focus; the
    // combo box never takes them for its keyboard search (which would pick "Disk File(s)" for
    // an Alt+D that comes while Decrypt is still disabled).
    void mnemonicsWorkFromAComboBox() {
        f->window->TabbedNotebook1->setCurrentIndex(kDecryptPageIndex);
        QComboBox* target = f->window->decryptPage->DecryptTargetCB;
        target->setCurrentIndex(1);
        QApplication::setActiveWindow(f->window.get());
        QVERIFY(QTest::qWaitForWindowActive(f->window.get()));
        target->setFocus();
        QVERIFY(!f->window->decryptPage->DecryptDecryptBtn->isEnabled());
        QTest::keyClick(target, Qt::Key_D, Qt::AltModifier);
        QCOMPARE(target->currentIndex(), 1);
        f->dialogs.Expect(QStringLiteral("OpenDialog"), Reject());
        QTest::keyClick(target, Qt::Key_O, Qt::AltModifier);
        QTRY_COMPARE(f->dialogs.shown.size(), 1);
        QCOMPARE(target->currentIndex(), 1);
    }

    void wipeConfirmationsDefaultToCancel() {
        const QString victim = f->Write(QStringLiteral("old/keep.txt"), "keep me");
        f->session.wipeList.Add(PathFromQString(victim));
        f->window->host().refreshListSummary(FileListId::Wipe);
        f->window->TabbedNotebook1->setCurrentIndex(kWipePageIndex);
        f->dialogs.Expect(QStringLiteral("MessageBox"), [](QDialog& dialog) {
            auto& box = static_cast<QMessageBox&>(dialog);
            QVERIFY(box.text().startsWith(QStringLiteral("WARNING: 1 file in wipe list.")));
            QCOMPARE(box.defaultButton(), box.button(QMessageBox::Cancel));
            QTest::keyClick(&box, Qt::Key_Return);
        });
        Click(*f, "WipeWipeBtn");
        QVERIFY(QFileInfo::exists(victim));
        // Outside a wipe the designed default stays.
        f->dialogs.Expect(QStringLiteral("MessageBox"), [](QDialog& dialog) {
            auto& box = static_cast<QMessageBox&>(dialog);
            QVERIFY(box.defaultButton() != box.button(QMessageBox::Cancel));
            box.button(QMessageBox::Ok)->click();
        });
        f->window->host().MessageBox(MessageKind::Information, Buttons::OkCancel, "headers");
    }

    void filesDroppedOnAListAreAdded_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<QStringList>("drop");      // relative to the scratch directory
        QTest::addColumn<QStringList>("expected");  // the list afterwards, relative
        QTest::addColumn<QString>("message");       // pattern; "" for none
        QTest::newRow("two files on Encrypt") << kEncryptPageIndex << QStringList{"b.txt", "a.txt"}
                                              << QStringList{"a.txt", "b.txt"} << QString();
        QTest::newRow("the same file twice on Wipe")
            << kWipePageIndex << QStringList{"a.txt", "a.txt"} << QStringList{"a.txt", "a.txt"}
            << QString();
        QTest::newRow("a directory is refused")
            << kEncryptPageIndex << QStringList{"dir", "a.txt"} << QStringList{"a.txt"}
            << QStringLiteral("Only files can be added to the list; these were left out:\n.*/dir");
    }

    void filesDroppedOnAListAreAdded() {
        QFETCH(int, page);
        QFETCH(QStringList, drop);
        QFETCH(QStringList, expected);
        QFETCH(QString, message);
        f->Write(QStringLiteral("a.txt"), "alpha");
        f->Write(QStringLiteral("b.txt"), "beta!");
        f->Write(QStringLiteral("dir/inside.txt"), "x");
        QStringList paths;
        for (const QString& name : drop) {
            paths.append(f->Path(name));
        }
        QStringList wanted;
        for (const QString& name : expected) {
            wanted.append(f->Path(name));
        }
        if (!message.isEmpty()) {
            f->dialogs.Expect(QStringLiteral("MessageBox"),
                              AnswerMatching(QMessageBox::Ok, message));
        }
        f->window->TabbedNotebook1->setCurrentIndex(page);
        QWidget* target = f->window->TabbedNotebook1->widget(page)->findChild<QListWidget*>();
        QVERIFY(DropFiles(*target, paths));
        const bool encrypt = page == kEncryptPageIndex;
        QCOMPARE(Lines(encrypt ? *f->window->encryptPage->EncryptListBox
                               : *f->window->wipePage->WipeListBox),
                 wanted);
        const QLabel& summary =
            encrypt ? *f->window->encryptPage->EncryptLabel : *f->window->wipePage->WipeLabel;
        QVERIFY(
            summary.text().startsWith(QString::number(wanted.size()) + QStringLiteral(" file")));
    }

    void aDropStopsAtTheFileLimit() {
        const QString a = f->Write(QStringLiteral("a.txt"), "alpha");
        for (int i = 0; i < 999; ++i) {
            f->session.encryptList.Add(PathFromQString(a));
        }
        f->window->host().refreshListSummary(FileListId::Encrypt);
        f->window->TabbedNotebook1->setCurrentIndex(kEncryptPageIndex);
        f->dialogs.Expect(
            QStringLiteral("MessageBox"),
            AnswerBox(QMessageBox::Ok, QStringLiteral("1000 file limit has been reached.")));
        QVERIFY(DropFiles(*f->window->encryptPage, {a, a, a}));
        QCOMPARE(f->window->encryptPage->EncryptListBox->count(), 1000);
    }

    void aListOutOfUseTakesNoDrop() {
        const QString a = f->Write(QStringLiteral("a.txt"), "alpha");
        f->window->TabbedNotebook1->setCurrentIndex(kEncryptPageIndex);
        f->window->encryptPage->EncryptSourceCB->setCurrentIndex(1);
        DropFiles(*f->window->encryptPage, {a});
        QCOMPARE(f->window->encryptPage->EncryptListBox->count(), 0);
    }

    void anArchiveDroppedOnTheDecryptPageIsOpened() {
        f->Write(QStringLiteral("src/alpha.txt"), SampleBytes(2000, 3));
        const QString archive = EncryptSampleArchive(*f, {QStringLiteral("src/alpha.txt")},
                                                     QStringLiteral("mail/dropped.trn"));
        f->window->TabbedNotebook1->setCurrentIndex(kDecryptPageIndex);
        QVERIFY(DropFiles(*f->window->decryptPage->DecryptListBox, {archive}));
        QCOMPARE(f->window->decryptPage->DecryptListBox->count(), 1);
        QVERIFY(f->window->decryptPage->DecryptLabel->text().contains(QStringLiteral("DROPPED")));
        QCOMPARE(f->window->decryptPage->DecryptDirectory->FullText(),
                 f->Path(QStringLiteral("mail")));
    }

    // The file manager opens a second archive while the program runs.
    void aLaterStartHandsItsArchiveOver() {
        f->Write(QStringLiteral("src/alpha.txt"), SampleBytes(2000, 3));
        const QString archive = EncryptSampleArchive(*f, {QStringLiteral("src/alpha.txt")},
                                                     QStringLiteral("mail/second.trn"));
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        const QString socket = runtime.filePath(QStringLiteral("tarnel2-test.socket"));
        TJustOne first(socket);
        QCOMPARE(first.Claim(QByteArray()), TJustOne::Role::Primary);
        QObject::connect(&first, &TJustOne::openRequested, f->window.get(),
                         &TForm1::OpenArchiveFromDesktop);
        f->window->TabbedNotebook1->setCurrentIndex(kMainPageIndex);

        TJustOne second(socket);
        QCOMPARE(second.Claim(QByteArrayLiteral("token"), archive), TJustOne::Role::Secondary);
        QTRY_COMPARE(f->window->decryptPage->DecryptListBox->count(), 1);
        QCOMPARE(f->window->TabbedNotebook1->currentIndex(), kDecryptPageIndex);
        QVERIFY(f->window->decryptPage->DecryptLabel->text().contains(QStringLiteral("SECOND")));
    }

    void anArchiveHandedOverDuringADialogWaitsForIt() {
        f->Write(QStringLiteral("src/alpha.txt"), SampleBytes(2000, 3));
        const QString archive = EncryptSampleArchive(*f, {QStringLiteral("src/alpha.txt")},
                                                     QStringLiteral("mail/later.trn"));
        f->window->TabbedNotebook1->setCurrentIndex(kEncryptPageIndex);
        f->dialogs.Expect(QStringLiteral("TFileDialog1"), [&](QDialog& dialog) {
            f->window->OpenArchiveFromDesktop(archive);
            QCOMPARE(f->window->decryptPage->DecryptListBox->count(), 0);
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("BitBtn3")),
                              Qt::LeftButton);
        });
        Click(*f, "EncryptAddBtn");
        QTRY_COMPARE(f->window->decryptPage->DecryptListBox->count(), 1);
    }

    void openAndSaveDialogsMayBeTheDesktops() {
        for (FileDialogKind kind : {FileDialogKind::Open, FileDialogKind::Save}) {
            QFileDialog dialog;
            FileDialogRequest request;
            request.title = "Create TRN file";
            request.filter = "Tarnel files (*.trn)|*.trn";
            request.defaultExtension = "trn";
            SetUpFileDialog(dialog, kind, request);
            QVERIFY(!dialog.testOption(QFileDialog::DontUseNativeDialog));
        }
        // The multi-select dialog of Add stays the program's own.
        QDialog* add = f->window->FileDialog1;
        QCOMPARE(add->objectName(), QStringLiteral("TFileDialog1"));
        QVERIFY(qobject_cast<QFileDialog*>(add) == nullptr);
    }

    void theAlgorithmNoteSaysWhatTheCipherResists() {
        EncryptPage& page = *f->window->encryptPage;
        QCOMPARE(page.EncryptAlgorithmCB->currentIndex(), 0);
        QCOMPARE(page.EncryptAlgorithmNote->text(),
                 QStringLiteral("40-bit key: breakable by trying every key."));
        page.EncryptAlgorithmCB->setCurrentIndex(1);
        QCOMPARE(page.EncryptAlgorithmNote->text(), QStringLiteral("As strong as the password."));
        page.EncryptAlgorithmCB->setCurrentIndex(0);
        QCOMPARE(page.EncryptAlgorithmNote->text(),
                 QStringLiteral("40-bit key: breakable by trying every key."));
    }

    void strengthVerdicts_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("verdict");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("a word") << "password"
                                << "Very weak";
        QTest::newRow("a repeat") << "aaaaaaaaaaaa"
                                  << "Very weak";
        QTest::newRow("random, 20 characters") << "q8#Vt2!mZr7$Lw9xPk4&"
                                               << "Very strong";
    }

    void strengthVerdicts() {
        QFETCH(QString, password);
        QFETCH(QString, verdict);
        const QByteArray bytes = password.toUtf8();
        const PasswordStrength strength = EstimatePasswordStrength(
            SecretBytes(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                        static_cast<std::size_t>(bytes.size())));
        QCOMPARE(strength.verdict, verdict);
    }

    // The indication follows the typing and the case rule, and changes nothing of the rules.
    void theStrengthIndicationLeavesTheRulesAlone() {
        f->dialogs.Expect(QStringLiteral("TPasswordDlg"), [](QDialog& dialog) {
            auto* password = dialog.findChild<QLineEdit*>(QStringLiteral("Password"));
            auto* confirm = dialog.findChild<QLineEdit*>(QStringLiteral("Confirm"));
            auto* label = dialog.findChild<QLabel*>(QStringLiteral("StrengthLabel"));
            auto* meter = dialog.findChild<QProgressBar*>(QStringLiteral("StrengthMeter"));
            QCOMPARE(label->text(), QString());
            QTest::keyClicks(password, QStringLiteral("q8#Vt2!mZr7$Lw9xPk4&"));
            QVERIFY2(label->text().startsWith(QStringLiteral("Strength: Very strong (about ")),
                     qPrintable(label->text()));
            const int strong = meter->value();
            password->clear();
            QTest::keyClicks(password, QStringLiteral("aaaaaaaa"));
            QVERIFY2(label->text().startsWith(QStringLiteral("Strength: Very weak")),
                     qPrintable(label->text()));
            QVERIFY(meter->value() < strong);
            // A very weak password that keeps the rules is still accepted.
            QTest::keyClicks(confirm, QStringLiteral("aaaaaaaa"));
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("OKBtn")),
                              Qt::LeftButton);
        });
        const std::optional<EncryptPassword> answer = f->window->host().AskEncryptPassword();
        QVERIFY(answer.has_value());
        QCOMPARE(answer->password.view(), std::string_view("aaaaaaaa"));
    }

  private:
    QPalette palette_;
    std::unique_ptr<GuiFixture> f;
};

}  // namespace tarnel::test

QTEST_MAIN(tarnel::test::DesktopFitTest)
#include "app/main_window.h"
#include "desktop_fit_test.moc"
#include "host/file_list.h"
#include "host/host.h"
#include "host/secret_bytes.h"
#include "host/session.h"
#include "scripted_dialogs.h"
