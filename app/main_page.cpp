#include "app/main_page.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/button_pictures.h"
#include "app/page_controls.h"

namespace tarnel {

namespace {

constexpr int kPanelWidth = 460;
constexpr int kPanelHeight = 170;
constexpr int kTop = 12;
constexpr int kGap = 12;

QFont PixelFont(const QString& family, QFont::StyleHint hint, int pixels) {
    QFont font(family);
    font.setStyleHint(hint);
    font.setPixelSize(pixels);
    return font;
}

QLabel* Picture32(const QString& name, Picture picture, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setPixmap(OwnPicture(picture).pixmap(32, 32));
    label->setFixedSize(32, 32);
    return label;
}

}  // namespace

MainPage::MainPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MainPage"));

    MainUpperPanel = new QFrame(this);
    MainUpperPanel->setObjectName(QStringLiteral("MainUpperPanel"));
    MainUpperPanel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    MainUpperPanel->setFixedSize(kPanelWidth, kPanelHeight);

    QLabel* title =
        NamedLabel(QStringLiteral("MainTitleLabel"), QStringLiteral("Tarnel "), MainUpperPanel);
    QFont titleFont = PixelFont(QStringLiteral("Times New Roman"), QFont::Serif, 48);
    titleFont.setBold(true);
    title->setFont(titleFont);
    SetTextColour(*title, kNavy);
    QLabel* mark = NamedLabel(QStringLiteral("MainTMLabel"), QStringLiteral("TM"), MainUpperPanel);
    mark->setFont(PixelFont(QStringLiteral("Arial"), QFont::SansSerif, 7));
    mark->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QLabel* slogan =
        NamedLabel(QStringLiteral("MainSloganLabel"),
                   QStringLiteral("Data File and E-Mail Encryption for Linux"), MainUpperPanel);
    QFont sloganFont = PixelFont(QStringLiteral("Times New Roman"), QFont::Serif, 13);
    sloganFont.setItalic(true);
    slogan->setFont(sloganFont);
    SetTextColour(*slogan, kPurple);
    QLabel* version =
        NamedLabel(QStringLiteral("MainVersionLabel"), QStringLiteral("Ver 2.0"), MainUpperPanel);
    version->setFont(PixelFont(QStringLiteral("Times New Roman"), QFont::Serif, 19));

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(0);
    titleRow->addWidget(title, 0, Qt::AlignBottom);
    titleRow->addWidget(mark, 0, Qt::AlignTop);
    titleRow->addStretch();
    auto* pictures = new QVBoxLayout;
    pictures->addWidget(
        Picture32(QStringLiteral("MainPicture1"), Picture::Encrypt, MainUpperPanel));
    pictures->addWidget(Picture32(QStringLiteral("MainPicture2"), Picture::Key, MainUpperPanel));
    pictures->addWidget(Picture32(QStringLiteral("MainPicture3"), Picture::Wipe, MainUpperPanel));
    auto* upper = new QGridLayout(MainUpperPanel);
    upper->setContentsMargins(18, 10, 18, 10);
    upper->addLayout(titleRow, 0, 0);
    upper->addWidget(slogan, 1, 0);
    upper->addWidget(version, 2, 0);
    upper->addLayout(pictures, 0, 1, 3, 1);

    MainLowerPanel = new QFrame(this);
    MainLowerPanel->setObjectName(QStringLiteral("MainLowerPanel"));
    MainLowerPanel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    MainLowerPanel->setFixedSize(kPanelWidth, kPanelHeight);
    MainHelpBtn = PageButton(QStringLiteral("MainHelpBtn"), QStringLiteral("&Help"),
                             QStringLiteral("Display help file"), Picture::Help, MainLowerPanel);
    MainExitBtn = PageButton(QStringLiteral("MainExitBtn"), QStringLiteral("E&xit"),
                             QStringLiteral("Exit Tarnel"), Picture::Exit, MainLowerPanel);
    auto* lower = new QHBoxLayout(MainLowerPanel);
    lower->addStretch();
    lower->addWidget(MainHelpBtn);
    lower->addSpacing(40);
    lower->addWidget(MainExitBtn);
    lower->addStretch();

    setMinimumSize(kPanelWidth + 20, kTop + 2 * kPanelHeight + kGap + 10);
    PlacePanels(10);
}

void MainPage::PlacePanels(int left) {
    MainUpperPanel->move(left, kTop);
    MainLowerPanel->move(left, kTop + kPanelHeight + kGap);
}

}  // namespace tarnel
