// TextPrinter: the printer of the Editor page as a device that prints text lines, and
// PrintEditorLines, the page's Print: five spaces before every printed line, each paragraph
// wrapped at 80 columns (never cut), the whole text, an empty editor printing one line of five
// spaces.
//
// Promises: QtTextPrinter prints on the printer chosen in its setup dialog (the system's
// default printer until then) in Courier New 10 points (a fixed-pitch font where that is
// missing), starting a new page when the next line does not fit; the page size and margins
// come from the printer. A failure to open the printer or to start a page stops the printing and
// leaves its reason in ErrorText. The tests put a capturing printer in its place.
// Needs: Qt PrintSupport.
#pragma once

#include <QPainter>
#include <QPrinter>
#include <QString>
#include <QStringList>

#include <memory>

class QWidget;

namespace tarnel {

class DialogRunner;

class TextPrinter {
  public:
    TextPrinter() = default;
    virtual ~TextPrinter() = default;
    TextPrinter(const TextPrinter&) = delete;
    TextPrinter& operator=(const TextPrinter&) = delete;

    // The printer setup dialog (`PrinterSetupDialog1`).
    virtual void Setup(DialogRunner& dialogs, QWidget* parent) = 0;
    // One document: Begin, the lines, End. false stops it; ErrorText says why.
    virtual bool Begin() = 0;
    virtual bool PrintLine(const QString& line) = 0;
    virtual bool End() = 0;
    virtual QString ErrorText() const = 0;
};

inline constexpr int kPrintColumns = 80;

// The printed lines of a text given as its paragraphs: "     " + at most 80 characters each.
QStringList PrintedLines(const QStringList& paragraphs);

// Prints the lines of PrintedLines; false when the printer failed (nothing more is printed).
bool PrintEditorLines(TextPrinter& printer, const QStringList& paragraphs);

// The program's printer. Setup works on a fresh printer object that takes over the earlier
// choices; every document is printed on a fresh printer object made from those choices, so
// that a failure (no printer, an output file that cannot be written) does not stick.
class QtTextPrinter final : public TextPrinter {
  public:
    QtTextPrinter();
    ~QtTextPrinter() override;

    void Setup(DialogRunner& dialogs, QWidget* parent) override;
    bool Begin() override;
    bool PrintLine(const QString& line) override;
    bool End() override;
    QString ErrorText() const override { return error_; }

    // The choices the next document is printed with.
    QPrinter& Settings() { return *settings_; }

  private:
    std::unique_ptr<QPrinter> settings_;
    std::unique_ptr<QPrinter> job_;
    QPainter painter_;
    QString error_;
    int lineHeight_ = 0;
    int ascent_ = 0;
    int y_ = 0;
};

std::unique_ptr<TextPrinter> MakeQtTextPrinter();

}  // namespace tarnel
