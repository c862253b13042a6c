#include "TGroupMark.h"

#include <algorithm>

namespace {

// A new shape has the framework's default size until its owner places it.
constexpr QRectF kDefaultBounds(0, 0, 50, 50);

// The group number's ring: a dark green, 9.8:1 on the white disc and 7.2:1 under the green.
const QColor kNumberOutline(0x0B, 0x4F, 0x0B);

TTextLabel* MakeBadgeLabel(QWidget* badge) {
    auto* label = new TTextLabel(badge);
    label->SetFontFamily(QStringLiteral("Arial"));
    label->SetAlignment(Qt::AlignCenter);
    label->SetWordWrap(false);
    SetAlign(label, TAlign::Client);
    return label;
}

} // namespace

TGroupMark::TGroupMark(QWidget* owner) : TShape(TShapeKind::Ellipse, owner) {
    SetBounds(this, kDefaultBounds);
    SetFillColor(QColor(0xFFFFFFFFu));
    SetStroke(QColor());
    FLabel = MakeBadgeLabel(this);
    // The design's green number, which on the white disc is 1.37:1, reads by a dark ring
    // around its glyphs.
    FLabel->SetFontColor(QColor(0xFF00FF00u));
    ApplyFontSize();
}

void TGroupMark::SetText(const QString& text) {
    FLabel->SetText(text);
    ApplyFontSize();
}

void TGroupMark::ApplyFontSize() {
    const qreal h = DesignSize(this).height();
    const qreal pixels = FLabel->Text().size() <= 2 ? h * 0.75 : h * 0.5;
    FLabel->SetFontSize(pixels);
    FLabel->SetOutline(kNumberOutline, std::max(1.0, pixels / 12));
}

TOptionMark::TOptionMark(QWidget* owner) : TShape(TShapeKind::Rectangle, owner) {
    SetBounds(this, kDefaultBounds);
    SetCorners(5, 5);
    SetFillColor(QColor(0xFFFFFFFFu));
    SetFillKind(TFillKind::None);
    SetStroke(QColor());
    FLabel = MakeBadgeLabel(this);
}

void TOptionMark::SetText(const QString& text) {
    FLabel->SetText(text);
    Restyle();
}

void TOptionMark::SetChosen(bool chosen) {
    FChosen = chosen;
    Restyle();
}

void TOptionMark::Restyle() {
    FLabel->SetFontSize(DesignSize(this).height() * 0.75);
    SetFillKind(FChosen ? TFillKind::Solid : TFillKind::None);
    FLabel->SetFontColor(FChosen ? QColor(0xFF0000FFu) : QColor(0xFFFFFFFFu));
}
