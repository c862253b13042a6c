/*
 * Builds the tile once, in its constructor: an unpainted panel inset in the 137 by 53 frame
 * carries a gradient bar and a picture, so both are placed in the panel's coordinates.
 */
#include "TGroupFrame.h"

#include "Named.h"
#include "Utils.h"

TGroupFrame::TGroupFrame(QWidget* owner) : TFrame(owner, QSizeF(137, 53)) {
    setObjectName(QStringLiteral("GroupFrame"));
    BkgPanel = Named(new TShape(TShapeKind::Rectangle, this), "BkgPanel");
    BkgPanel->SetFillKind(TFillKind::None);
    BkgPanel->SetStroke(QColor());
    BkgPanel->SetHitTest(false);
    SetBounds(BkgPanel, QRectF(4, 4, 128, 45));

    StudentBkgRect = Named(new TShape(TShapeKind::Rectangle, BkgPanel), "StudentBkgRect");
    StudentBkgRect->SetGradient({{0, QColor(0xFF2BB7BBu)}, {1, QColor(0xFF49E7C0u)}});
    // A tiled bitmap outline with no picture draws nothing.
    StudentBkgRect->SetStroke(QColor());
    StudentBkgRect->SetHitTest(false);
    SetAlign(StudentBkgRect, TAlign::Client);

    // Created after the bar, so Qt stacks it above that sibling, which fills the whole panel.
    GroupImg = Named(new TImageControl(BkgPanel), "GroupImg");
    QImage disc;
    LoadBitmapFromResource(disc, PictureName("GROUP_DISC_1"));
    GroupImg->SetBitmap(disc);
    GroupImg->SetHitTest(false);
    SetBounds(GroupImg, QRectF(42, 2, 40, 40));
}
