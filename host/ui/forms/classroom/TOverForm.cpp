/*
 * Builds the question that confirms the end of a lesson: a picture, two lines of text and two
 * buttons that end the dialog with No or Yes. All positions are fixed against the 520 by 624
 * design, and the picture is chosen last, for the primary monitor's scale.
 */
#include "TOverForm.h"

#include "TFrameRect.h"
#include "TZkDisplay.h"
#include "Utils.h"

#include <QLabel>
#include <QPushButton>

namespace {

TBaseDesign Design() {
    return FixedDesign(QStringLiteral("OverForm"), QStringLiteral("下课"), {520, 624});
}

// Sized in pixels rather than points, so the text keeps its proportion to the fixed positions.
QFont PixelFont(int size) {
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(size);
    return font;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& text, int x) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(x, 8, 110, 32);
    // Neither is the dialog's default: Enter presses nothing.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

} // namespace

TOverForm::TOverForm(QObject* owner) : TBaseForm(Design(), owner) {
    OverImg = new QLabel(ClientRect);
    OverImg->setObjectName(QStringLiteral("OverImg"));
    OverImg->setGeometry(116, 28, 278, 330);
    OverImg->setAlignment(Qt::AlignCenter);

    Layout2 = new QWidget(ClientRect);
    Layout2->setObjectName(QStringLiteral("Layout2"));
    Layout2->setGeometry(0, 572 - 48, 510, 48);
    // Despite its name this is the cancel button and answers No. It spans 271 to 381 and CloseBtn
    // 391 to 501, which leaves a gap of 10 within the 510 wide row.
    SaveBtn = Button(Layout2, "SaveBtn", QStringLiteral("取    消"), 271);
    SetStyleLookup(SaveBtn, "buttonstyle2");
    CloseBtn = Button(Layout2, "CloseBtn", QStringLiteral("确    定"), 391);
    setTabOrder(SaveBtn, CloseBtn);
    connect(SaveBtn, &QPushButton::clicked, this, [this] { done(No); });
    connect(CloseBtn, &QPushButton::clicked, this, [this] { done(Yes); });

    // The two texts belong to the form, over the client area.
    Label1 = new QLabel(QStringLiteral("课堂互动数据将自动保存到课程文件夹中"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(PixelFont(18));
    Label1->setStyleSheet(QStringLiteral("color: #666666;"));
    Label1->move(100, 440);
    Label1->adjustSize();
    Label2 = new QLabel(QStringLiteral("确认下课？"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setFont(PixelFont(22));
    Label2->move(204, 476);
    Label2->adjustSize();
    // Label1 and Label2 are siblings of ClientRect, so they must be above it in the stacking order
    // to stay visible.
    Label1->raise();
    Label2->raise();

    PlaceBesideButtonBar();

    const int scale = GetPrimaryMonitor()->Scale;
    QPixmap picture;
    LoadBitmapFromResource(picture, PictureSet("OVER_{}").At(scale));
    // Scale is a percentage. At 150 the ratio is 1.5, so a picture 417 pixels wide draws 278 wide,
    // the label's width; without the ratio it would draw half as large again.
    picture.setDevicePixelRatio(scale / 100.0);
    OverImg->setPixmap(picture);
}
