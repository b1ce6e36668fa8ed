// `Tgauge` and `Tslack`, the modeless progress dialogs of the jobs.
//
// Tgauge: `Panel1` (the current file), `meter1` (current file) and `meter2` (all files) as bars
// showing "42%", and the Cancel button `BitBtn1`. Tslack: `Panel1` (the file being worked on)
// and `BitBtn1`. Neither has title-bar buttons; both open centred on the screen.
//
// Promises: Cancel runs onCancel, and so does anything else that would close the dialog while a
// job shows it (Escape, the window manager's close): closing a progress dialog during a job is
// Cancel. Only the job closes them (Hide). A meter holds 0 .. 100 (PercentMeter): a value above
// 100 shows 100, and setting the value it holds repaints nothing.
// Needs: Qt Widgets, host/percent_meter.h.
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>

#include "host/percent_meter.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace tarnel {

class ProgressDialog : public QDialog {
    Q_OBJECT

  public:
    std::function<void()> onCancel;

  protected:
    explicit ProgressDialog(QWidget* parent);
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
};

class Tgauge final : public ProgressDialog {
    Q_OBJECT

  public:
    explicit Tgauge(QWidget* parent);

    void SetPanel(const QString& text);
    void SetMeter1(std::int64_t percent);
    void SetMeter2(std::int64_t percent);

  private:
    QLabel* Panel1;
    QProgressBar* meter1;
    QProgressBar* meter2;
    QPushButton* BitBtn1;
    PercentMeter value1_;
    PercentMeter value2_;
};

class Tslack final : public ProgressDialog {
    Q_OBJECT

  public:
    explicit Tslack(QWidget* parent);

    void SetPanel(const QString& text);

  private:
    QLabel* Panel1;
    QPushButton* BitBtn1;
};

}  // namespace tarnel
