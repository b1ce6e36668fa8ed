// GuiFixture: one tarnel2 main window as the program builds it, over a scratch directory that
// the fixture made (and that is the current directory and `lastDirectory` while it lives), with
// ScriptedDialogs for the modal dialogs and a CapturingPrinter for the printer.
//
// Promises: the window is shown (offscreen) and its start-up has run; Reopen builds a new window
// over the same session, as a new start of the program would see it. The scratch directory and
// everything in it are removed at the end; the previous current directory comes back.
// Needs: Qt Test, tarnel_app.
#pragma once

#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

#include "app/dialog_runner.h"
#include "app/main_window.h"
#include "app/text_printer.h"
#include "decrypt/decrypt_state.h"
#include "host/session.h"
#include "scripted_dialogs.h"

namespace tarnel::test {

class CapturingPrinter final : public TextPrinter {
  public:
    void Setup(DialogRunner& /*dialogs*/, QWidget* /*parent*/) override { ++setups; }
    bool Begin() override;
    bool PrintLine(const QString& line) override;
    bool End() override;
    QString ErrorText() const override {
        return QStringLiteral("The printer could not be opened.");
    }

    int setups = 0;
    bool refuse = false;
    std::vector<QStringList> documents;  // one per finished print

  private:
    QStringList current_;
};

class GuiFixture {
  public:
    GuiFixture();
    ~GuiFixture();
    GuiFixture(const GuiFixture&) = delete;
    GuiFixture& operator=(const GuiFixture&) = delete;

    void Reopen();

    // A file in the scratch directory (folders made as needed); its absolute path.
    QString Write(const QString& relativePath, const QByteArray& bytes);
    QString Path(const QString& relativePath) const;
    QByteArray Read(const QString& relativePath) const;

    template <typename Widget>
    Widget* Find(const QString& name) const {
        return window->findChild<Widget*>(name);
    }

    QTemporaryDir scratch;
    Session session;
    DecryptState decrypt;
    ScriptedDialogs dialogs;
    CapturingPrinter printer;
    std::unique_ptr<TForm1> window;

  private:
    QString previousDirectory_;
};

// Deterministic file contents: count bytes from a small generator seeded with seed.
QByteArray SampleBytes(int count, unsigned seed);

// Encrypts the files (paths relative to the scratch directory) into the binary archive at
// relativeArchive with PC1 and the password "correct horse", through the Encrypt page; returns
// the archive's absolute path. The encrypt list is empty again afterwards.
QString EncryptSampleArchive(GuiFixture& f, const QStringList& files,
                             const QString& relativeArchive);
inline const QString kSamplePassword = QStringLiteral("correct horse");

// Drags the local files onto target and drops them there, then lets the drop's work run.
// false when target did not accept the drag.
bool DropFiles(QWidget& target, const QStringList& paths);

// Runs action from inside a job's own event processing, the first time `Tgauge` is visible.
void WhenGaugeShown(TForm1& window, std::function<void()> action);

}  // namespace tarnel::test
