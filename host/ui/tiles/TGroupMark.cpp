#include "TGroupMark.h"

namespace {

// A new shape has the framework's default size until its owner places it.
constexpr QRectF kDefaultBounds(0, 0, 50, 50);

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
    FLabel->SetFontColor(QColor(0xFF00FF00u));
    ApplyFontSize();
}

void TGroupMark::SetText(const QString& text) {
    FLabel->SetText(text);
    ApplyFontSize();
}

void TGroupMark::ApplyFontSize() {
    const qreal h = DesignSize(this).height();
    FLabel->SetFontSize(FLabel->Text().size() <= 2 ? h * 0.75 : h * 0.5);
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
