#include "app/split_size_dialog.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

#include "app/qt_text.h"

namespace tarnel {

namespace {
constexpr int kDesignedHighest = 999999;
}

TSplitSize::TSplitSize(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("TSplitSize"));
    setWindowTitle(QStringLiteral("ASCII TRN File"));

    auto* group = new QGroupBox(QStringLiteral("Split Option"), this);
    group->setObjectName(QStringLiteral("GroupBox1"));
    QLabel* label = PlainLabel(QStringLiteral("Lines per file"), group);
    label->setObjectName(QStringLiteral("Label1"));
    SplitEdit = new QSpinBox(group);
    SplitEdit->setObjectName(QStringLiteral("SplitEdit"));
    SplitEdit->setRange(1, kDesignedHighest);
    SplitEdit->setValue(750);
    label->setBuddy(SplitEdit);
    auto* groupLayout = new QHBoxLayout(group);
    groupLayout->addWidget(label);
    groupLayout->addWidget(SplitEdit);

    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setAutoDefault(false);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TSplitSize::Prepare(std::uint32_t highest, std::uint32_t value) {
    const int top = static_cast<int>(std::min<std::uint32_t>(highest, kDesignedHighest));
    SplitEdit->setRange(1, std::max(1, top));
    SplitEdit->setValue(static_cast<int>(std::min<std::uint32_t>(value, kDesignedHighest)));
}

std::uint32_t TSplitSize::LinesPerFile() const {
    SplitEdit->interpretText();
    return static_cast<std::uint32_t>(std::max(1, SplitEdit->value()));
}

void TSplitSize::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    CentreOnScreen(*this);
    BitBtn1->setFocus();
}

}  // namespace tarnel
