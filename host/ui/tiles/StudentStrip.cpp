#include "StudentStrip.h"

#include "Global.h"
#include "Named.h"
#include "TStudent.h"

TTextLabel* MakeLabel(QWidget* parent, const QString& name, const QRectF& bounds, qreal fontSize) {
    auto* label = new TTextLabel(parent);
    Named(label, name);
    label->SetFontFamily(QStringLiteral("Microsoft YaHei"));
    label->SetFontSize(fontSize);
    label->SetAlignment(Qt::AlignCenter);
    SetBounds(label, bounds);
    return label;
}

TShape* MakeHead(QWidget* parent) {
    auto* head = Named(new TShape(TShapeKind::Ellipse, parent), "HeadImg");
    head->SetFillKind(TFillKind::Bitmap);
    head->SetStroke(QColor());
    SetBounds(head, QRectF(8, 8, 54, 54));
    return head;
}

void ShowStudentStrip(TShape* strip, TTextLabel* name, TTextLabel* number, TShape* head, qint32 signinState,
                      bool online, bool highlighted) {
    const bool idle = signinState == SS_IDLE;
    // Shown only when hidden now: a show styles a control at once, even in a tile that waits out
    // of view to be styled.
    if (head->isHidden() != idle) head->setVisible(!idle);
    if (number->isHidden() != !idle) number->setVisible(idle);
    name->SetFontColor(QColor(idle ? 0xFF333333u : 0xFFFFFFFFu));
    strip->SetFillColor(QColor(idle ? 0xFFE1E4E8u : highlighted ? 0xFFF76969u : 0xFF02C2A8u));
    if (idle) return;
    // Beside the head picture; a student who goes back to idle keeps this place.
    const QRectF place = Bounds(name);
    SetBounds(name, QRectF(70, 21, 180, place.height()));
    name->SetAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QImage picture;
    qint32 set = 0;
    TStudent::AssignHeadImage(picture, online, set);
    head->SetFillBitmap(picture);
}
