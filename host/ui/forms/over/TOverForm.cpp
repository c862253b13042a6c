/*
 * Builds a fixed-size confirmation dialog whose two buttons end it through done() with the codes
 * Yes or No, which is all the caller learns from it. The texts are placed by hand over the client
 * area, and the picture is chosen to match the primary monitor's scale.
 */
#include "TOverForm.h"

#include "ControlLooks.h"
#include "Fonts.h"
#include "Named.h"
#include "TFrameRect.h"
#include "TZkDisplay.h"
#include "Utils.h"

#include <QLabel>
#include <QPushButton>

namespace {

TBaseDesign Design() {
    return FixedDesign(QStringLiteral("OverForm"), QStringLiteral("下课"), {520, 624});
}

} // namespace

TOverForm::TOverForm(QObject* owner) : TBaseForm(Design(), owner) {
    OverImg = Named(new QLabel(ClientRect), "OverImg", QRect(116, 28, 278, 330));
    OverImg->setAlignment(Qt::AlignCenter);

    Layout2 = Named(new QWidget(ClientRect), "Layout2", QRect(0, 572 - 48, 510, 48));
    // Despite its name this is the cancel button: it answers No and saves nothing. CloseBtn is the
    // one that confirms.
    SaveBtn = DialogButton(Layout2, "SaveBtn", QStringLiteral("取    消"), QRect(271, 8, 110, 32),
                           TButtonStyle::Second);
    CloseBtn = DialogButton(Layout2, "CloseBtn", QStringLiteral("确    定"), QRect(391, 8, 110, 32));
    setTabOrder(SaveBtn, CloseBtn);
    connect(SaveBtn, &QPushButton::clicked, this, [this] { done(No); });
    connect(CloseBtn, &QPushButton::clicked, this, [this] { done(Yes); });

    // The two texts belong to the form, over the client area.
    Label1 = Named(new QLabel(QStringLiteral("课堂互动数据将自动保存到课程文件夹中"), this), "Label1");
    Label1->setFont(PixelFont(18));
    SetFontColor(Label1, QColor(0x66, 0x66, 0x66));
    Label1->move(100, 440);
    // No layout sizes this label, so it takes its size from the text, after the font is set.
    Label1->adjustSize();
    Label2 = Named(new QLabel(QStringLiteral("确认下课？"), this), "Label2");
    Label2->setFont(PixelFont(22));
    Label2->move(204, 476);
    Label2->adjustSize();
    Label1->raise();
    Label2->raise();

    PlaceBesideButtonBar();

    const int scale = GetPrimaryMonitor()->Scale;
    QPixmap picture;
    LoadBitmapFromResource(picture, PictureSet("OVER_{}").At(scale));
    // Makes the picture count in logical pixels: at scale 150 the ratio is 1.5, so a picture 417
    // pixels wide fills the label's 278.
    picture.setDevicePixelRatio(scale / 100.0);
    OverImg->setPixmap(picture);
}
