#include "app/text_printer.h"

#include <QDialogButtonBox>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

#include <algorithm>
#include <utility>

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

// What the setup dialog chose, carried from one printer object to the next.
void CopySettings(const QPrinter& from, QPrinter& to) {
    to.setOutputFormat(from.outputFormat());
    if (from.outputFormat() == QPrinter::NativeFormat) {
        to.setPrinterName(from.printerName());
    }
    to.setOutputFileName(from.outputFileName());
    to.setPageLayout(from.pageLayout());
    to.setCopyCount(from.copyCount());
    to.setCollateCopies(from.collateCopies());
    to.setDuplex(from.duplex());
    to.setColorMode(from.colorMode());
    to.setPageOrder(from.pageOrder());
    to.setFromTo(from.fromPage(), from.toPage());
    to.setPrintRange(from.printRange());
}

}  // namespace

QtTextPrinter::QtTextPrinter() : settings_(std::make_unique<QPrinter>(QPrinter::HighResolution)) {}

QtTextPrinter::~QtTextPrinter() {
    if (painter_.isActive()) {
        painter_.end();
    }
}

void QtTextPrinter::Setup(DialogRunner& dialogs, QWidget* parent) {
    // A printer that once failed to open stays "active" and ignores every later change: the
    // dialog works on a fresh one that takes over the choices so far.
    auto chosen = std::make_unique<QPrinter>(QPrinter::HighResolution);
    CopySettings(*settings_, *chosen);
    QPrintDialog dialog(chosen.get(), parent);
    dialog.setObjectName(QStringLiteral("PrinterSetupDialog1"));
    dialog.setWindowTitle(QStringLiteral("Printer Setup"));
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
    if (dialogs.Run(dialog) == QDialog::Accepted) {
        settings_ = std::move(chosen);
    }
}

bool QtTextPrinter::Begin() {
    error_.clear();
    // One printer object per document, so that a failed one leaves nothing behind.
    job_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    CopySettings(*settings_, *job_);
    if (!painter_.begin(job_.get())) {
        error_ = QStringLiteral("The printer could not be opened.");
        return false;
    }
    QFont font(QStringLiteral("Courier New"), 10);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    painter_.setFont(font);
    const QFontMetrics metrics(painter_.font(), job_.get());
    lineHeight_ = metrics.lineSpacing();
    ascent_ = metrics.ascent();
    y_ = 0;
    return true;
}

bool QtTextPrinter::PrintLine(const QString& line) {
    const int pageHeight = painter_.viewport().height();
    if (y_ > 0 && y_ + lineHeight_ > pageHeight) {
        if (!job_->newPage()) {
            error_ = QStringLiteral("The printer could not start a new page.");
            return false;
        }
        y_ = 0;
    }
    painter_.drawText(0, y_ + ascent_, line);
    y_ += lineHeight_;
    return true;
}

bool QtTextPrinter::End() {
    if (!painter_.isActive()) {
        return error_.isEmpty();
    }
    if (!painter_.end() && error_.isEmpty()) {
        error_ = QStringLiteral("The printer could not finish the document.");
    }
    return error_.isEmpty();
}

std::unique_ptr<TextPrinter> MakeQtTextPrinter() {
    return std::make_unique<QtTextPrinter>();
}

}  // namespace tarnel
