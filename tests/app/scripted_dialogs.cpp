#include <algorithm>
#include <utility>

#include "scripted_dialogs.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QVariant>

namespace tarnel::test {

namespace {

QString Describe(const QDialog& dialog) {
    QString text = dialog.objectName();
    if (const auto* box = qobject_cast<const QMessageBox*>(&dialog)) {
        text += QStringLiteral(": ") + box->text();
    }
    return text;
}

void Fail(const QString& message) {
    QTest::qFail(message.toUtf8().constData(), __FILE__, __LINE__);
}

}  // namespace

void ScriptedDialogs::Expect(const QString& objectName, Script script) {
    steps_.push_back(Step{objectName, std::move(script)});
}

int ScriptedDialogs::Run(QDialog& dialog) {
    shown.append(Describe(dialog));
    if (steps_.empty()) {
        Fail(QStringLiteral("unexpected dialog ") + Describe(dialog));
        dialog.reject();
        return QDialog::Rejected;
    }
    Step step = std::move(steps_.front());
    steps_.pop_front();
    if (step.objectName != dialog.objectName()) {
        Fail(QStringLiteral("expected dialog ") + step.objectName + QStringLiteral(", got ") +
             Describe(dialog));
        dialog.reject();
        return QDialog::Rejected;
    }
    dialog.setResult(QDialog::Rejected);
    dialog.show();
    QCoreApplication::processEvents();
    step.script(dialog);
    if (dialog.isVisible()) {
        Fail(QStringLiteral("the script left ") + Describe(dialog) + QStringLiteral(" open"));
        dialog.reject();
    }
    return dialog.result();
}

QString ScriptedDialogs::Unused() const {
    QStringList names;
    for (const Step& step : steps_) {
        names.append(step.objectName);
    }
    return names.join(QStringLiteral(", "));
}

Script ClickButton(const QString& buttonName) {
    return [buttonName](QDialog& dialog) {
        auto* button = dialog.findChild<QAbstractButton*>(buttonName);
        if (button == nullptr) {
            Fail(QStringLiteral("no button ") + buttonName + QStringLiteral(" in ") +
                 dialog.objectName());
            dialog.reject();
            return;
        }
        QTest::mouseClick(button, Qt::LeftButton);
    };
}

Script Reject() {
    return [](QDialog& dialog) { dialog.reject(); };
}

QAbstractButton* MessageBoxButton(const QMessageBox& box, QMessageBox::StandardButton button) {
    if (QAbstractButton* standard = box.button(button)) {
        return standard;
    }
    // The overwrite question's own buttons name the standard button they stand for.
    for (QAbstractButton* own : box.buttons()) {
        if (own->property("standardButton").toInt() == static_cast<int>(button)) {
            return own;
        }
    }
    return nullptr;
}

Script AnswerMatching(QMessageBox::StandardButton button, const QString& pattern,
                      QString* capture) {
    return [button, pattern, capture](QDialog& dialog) {
        auto* box = qobject_cast<QMessageBox*>(&dialog);
        if (box == nullptr) {
            Fail(QStringLiteral("not a message box: ") + dialog.objectName());
            dialog.reject();
            return;
        }
        const QRegularExpression expression(QRegularExpression::anchoredPattern(pattern),
                                            QRegularExpression::DotMatchesEverythingOption);
        if (!expression.match(box->text()).hasMatch()) {
            Fail(QStringLiteral("message \"") + box->text() + QStringLiteral("\" is not \"") +
                 pattern + QLatin1Char('"'));
        }
        if (capture != nullptr) {
            *capture = box->text();
        }
        QAbstractButton* target = MessageBoxButton(*box, button);
        if (target == nullptr) {
            Fail(QStringLiteral("the message box has not the button asked for: ") + box->text());
            dialog.reject();
            return;
        }
        QTest::mouseClick(target, Qt::LeftButton);
    };
}

Script AnswerBox(QMessageBox::StandardButton button, const QString& text) {
    QString shown = text;
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return AnswerMatching(button, QRegularExpression::escape(shown));
}

Script ChooseFile(const QString& path) {
    return [path](QDialog& dialog) {
        auto* files = qobject_cast<QFileDialog*>(&dialog);
        if (files == nullptr) {
            Fail(QStringLiteral("not a file dialog: ") + dialog.objectName());
            dialog.reject();
            return;
        }
        files->selectFile(path);
        // selectFile leaves a focused name box alone: type the path there, as a user would.
        if (auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
            name->setText(path);
        }
        // What pressing the dialog's own accept button does.
        QMetaObject::invokeMethod(files, "accept", Qt::DirectConnection);
    };
}

Script EncryptPasswordScript(const QString& password) {
    return [password](QDialog& dialog) {
        QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("Password")), password);
        QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("Confirm")), password);
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("OKBtn")), Qt::LeftButton);
    };
}

Script DecryptPasswordScript(const QString& password) {
    return [password](QDialog& dialog) {
        QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("Password")), password);
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("OKBtn")), Qt::LeftButton);
    };
}

}  // namespace tarnel::test
