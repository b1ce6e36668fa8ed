/*
 * Builds the two progress windows on a shared base that turns Escape and a window close into a
 * call of onCancel and leaves the window on screen. The Cancel buttons call the same callback, so
 * a job has one place to learn that the user wants to stop. Taking the window down is left to
 * whoever showed it. Text goes straight to the panel, while percentages pass through a
 * PercentMeter before they reach a bar.
 */
#include "app/progress_dialogs.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/page_controls.h"
#include "app/qt_text.h"

namespace tarnel {

namespace {

QLabel* TextPanel(QWidget* parent, int pixelSize) {
    QLabel* panel = PlainLabel(QString(), parent);
    panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    panel->setAlignment(Qt::AlignCenter);
    QFont font = panel->font();
    font.setBold(true);
    font.setPixelSize(pixelSize);
    panel->setFont(font);
    SetTextColour(*panel, kNavy);
    // The height follows the font: at least 31 pixels for the 17 pixel text of Tgauge and 29 for
    // the 15 pixel text of Tslack.
    panel->setMinimumHeight(pixelSize + 14);
    return panel;
}

QLabel* BoldLabel(const QString& text, QWidget* parent) {
    QLabel* label = PlainLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QProgressBar* Meter(const QString& name, QWidget* parent) {
    auto* meter = new QProgressBar(parent);
    meter->setObjectName(name);
    meter->setRange(0, 100);
    meter->setValue(0);
    meter->setFormat(QStringLiteral("%p%"));
    meter->setTextVisible(true);
    meter->setAlignment(Qt::AlignCenter);
    UseButtonFace(*meter);
    return meter;
}

QPushButton* CancelButton(QWidget* parent) {
    auto* button = new QPushButton(QStringLiteral("Cancel"), parent);
    button->setObjectName(QStringLiteral("BitBtn1"));
    // Push buttons in a QDialog are auto-default, so without this Enter could press Cancel.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

ProgressDialog::ProgressDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setModal(false);
}

void ProgressDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Runs on every show, so a dialog that was moved, hidden and shown again is centred anew.
    CentreOnScreen(*this);
}

void ProgressDialog::closeEvent(QCloseEvent* event) {
    // Only the job closes the dialog (with hide); any other close is the user's Cancel.
    event->ignore();
    // onCancel is empty until it is set, and calling an empty std::function throws.
    if (onCancel) {
        onCancel();
    }
}

// QDialog sends Escape here. The base version would hide the dialog, so it is not called.
void ProgressDialog::reject() {
    if (onCancel) {
        onCancel();
    }
}

Tgauge::Tgauge(QWidget* parent) : ProgressDialog(parent) {
    setObjectName(QStringLiteral("Tgauge"));
    setWindowTitle(QStringLiteral("Encrypting"));
    Panel1 = TextPanel(this, 17);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setText(QStringLiteral("filename"));
    QLabel* Label1 = BoldLabel(QStringLiteral("Current file"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    meter1 = Meter(QStringLiteral("meter1"), this);
    meter1->setAccessibleName(QStringLiteral("Current file"));
    QLabel* Label2 = BoldLabel(QStringLiteral("All files"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    meter2 = Meter(QStringLiteral("meter2"), this);
    meter2->setAccessibleName(QStringLiteral("All files"));
    BitBtn1 = CancelButton(this);
    connect(BitBtn1, &QPushButton::clicked, this, [this] {
        if (onCancel) {
            onCancel();
        }
    });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Panel1);
    layout->addWidget(Label1);
    layout->addWidget(meter1);
    layout->addWidget(Label2);
    layout->addWidget(meter2);
    layout->addWidget(BitBtn1, 0, Qt::AlignHCenter);
    // The fixed size keeps the window from resizing as file names of different lengths pass
    // through Panel1.
    setFixedSize(360, 240);
}

void Tgauge::SetPanel(const QString& text) {
    Panel1->setText(text);
}

void Tgauge::SetMeter1(std::int64_t percent) {
    // The bar gets the value held by the meter, not the argument, so 130 is drawn as 100.
    if (value1_.Set(percent)) {
        meter1->setValue(value1_.value());
    }
}

void Tgauge::SetMeter2(std::int64_t percent) {
    if (value2_.Set(percent)) {
        meter2->setValue(value2_.value());
    }
}

Tslack::Tslack(QWidget* parent) : ProgressDialog(parent) {
    setObjectName(QStringLiteral("Tslack"));
    setWindowTitle(QString());
    Panel1 = TextPanel(this, 15);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    // Replaces the centring from TextPanel, so changing texts start at the same spot.
    Panel1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    BitBtn1 = CancelButton(this);
    connect(BitBtn1, &QPushButton::clicked, this, [this] {
        if (onCancel) {
            onCancel();
        }
    });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Panel1);
    layout->addWidget(BitBtn1, 0, Qt::AlignHCenter);
    setFixedSize(420, 110);
}

void Tslack::SetPanel(const QString& text) {
    Panel1->setText(text);
}

}  // namespace tarnel
