// `TSplitSize`: the split option dialog of the split job, caption "ASCII TRN File": the group
// "Split Option" with "Lines per file" and the spin edit `SplitEdit` (1 to at most 999999), OK
// (`BitBtn1`) and Cancel (`BitBtn2`).
//
// Promises: Prepare sets the highest value and the value; on show OK has the focus, so Enter
// accepts the proposed value. LinesPerFile reads the value as the user left it (typed text
// included). No title-bar buttons; centred on the screen.
// Needs: Qt Widgets.
#pragma once

#include <QDialog>

#include <cstdint>

class QPushButton;
class QSpinBox;

namespace tarnel {

class TSplitSize final : public QDialog {
    Q_OBJECT

  public:
    explicit TSplitSize(QWidget* parent);

    void Prepare(std::uint32_t highest, std::uint32_t value);
    std::uint32_t LinesPerFile() const;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QSpinBox* SplitEdit;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
};

}  // namespace tarnel
