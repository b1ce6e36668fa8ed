#include "app/text_printer.h"

#include <QDialogButtonBox>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

#include <algorithm>

#include "app/dialog_runner.h"

namespace tarnel {

QStringList PrintedLines(const QStringList& paragraphs) {
    const QString indent(5, QLatin1Char(' '));
    QStringList lines;
    for (const QString& paragraph : paragraphs) {
        qsizetype start = 0;
        do {
            qsizetype length = std::min<qsizetype>(kPrintColumns, paragraph.size() - start);
            // Never part a surrogate pair between two printed lines.
            if (start + length < paragraph.size() && length > 1 &&
                paragraph.at(start + length - 1).isHighSurrogate()) {
                --length;
            }
            lines.append(indent + paragraph.mid(start, length));
            start += length;
        } while (start < paragraph.size());
    }
    if (lines.isEmpty()) {
        lines.append(indent);
    }
    return lines;
}

bool PrintEditorLines(TextPrinter& printer, const QStringList& paragraphs) {
    if (!printer.Begin()) {
        return false;
    }
    for (const QString& line : PrintedLines(paragraphs)) {
        if (!printer.PrintLine(line)) {
            printer.End();
            return false;
        }
    }
    return printer.End();
}

namespace {

class QtTextPrinter final : public TextPrinter {
  public:
    QtTextPrinter() : printer_(QPrinter::HighResolution) {}

    void Setup(DialogRunner& dialogs, QWidget* parent) override {
        QPrintDialog dialog(&printer_, parent);
        dialog.setObjectName(QStringLiteral("PrinterSetupDialog1"));
        dialog.setWindowTitle(QStringLiteral("Printer Setup"));
        dialog.setOptions(QAbstractPrintDialog::PrintToFile |
                          QAbstractPrintDialog::PrintShowPageSize);
        dialogs.Run(dialog);
    }

    bool Begin() override {
        error_.clear();
        if (!painter_.begin(&printer_)) {
            error_ = QStringLiteral("The printer could not be opened.");
            return false;
        }
        QFont font(QStringLiteral("Courier New"), 10);
        font.setStyleHint(QFont::TypeWriter);
        font.setFixedPitch(true);
        painter_.setFont(font);
        const QFontMetrics metrics(painter_.font(), &printer_);
        lineHeight_ = metrics.lineSpacing();
        ascent_ = metrics.ascent();
        y_ = 0;
        return true;
    }

    bool PrintLine(const QString& line) override {
        const int pageHeight = painter_.viewport().height();
        if (y_ > 0 && y_ + lineHeight_ > pageHeight) {
            if (!printer_.newPage()) {
                error_ = QStringLiteral("The printer could not start a new page.");
                return false;
            }
            y_ = 0;
        }
        painter_.drawText(0, y_ + ascent_, line);
        y_ += lineHeight_;
        return true;
    }

    bool End() override {
        if (!painter_.isActive()) {
            return error_.isEmpty();
        }
        if (!painter_.end() && error_.isEmpty()) {
            error_ = QStringLiteral("The printer could not finish the document.");
        }
        return error_.isEmpty();
    }

    QString ErrorText() const override { return error_; }

  private:
    QPrinter printer_;
    QPainter painter_;
    QString error_;
    int lineHeight_ = 0;
    int ascent_ = 0;
    int y_ = 0;
};

}  // namespace

std::unique_ptr<TextPrinter> MakeQtTextPrinter() {
    return std::make_unique<QtTextPrinter>();
}

}  // namespace tarnel
