/*
 * Builds the rows of an activity list and keeps them stacked in a scroll box. A row created with
 * the box as owner moves itself into the box's inner widget, aligns to the top and asks for a
 * restack; a resize of the box restacks as well. Clicks on the row and on its callout meet in
 * FrameClick, which marks the row and then calls the handler set on the box.
 */
#include "TActItemFrame.h"

#include "DialogButtons.h"
#include "Named.h"

#include <QResizeEvent>

TActScrollBox::TActScrollBox(QWidget* parent) : QScrollArea(parent), FItems(new QWidget) {
    Named(FItems, "Items");
    setWidget(FItems);
    // The scroll area leaves the inner widget's size alone, so Restack has to set both width and
    // height.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// The width is set first because the rows are laid out against it; the height follows from what
// they used, in design units. A used height of 214 at a scale of 1.25 gives 267.5, rounded up to
// 268 so the last row is not cut.
void TActScrollBox::Restack() {
    FItems->resize(viewport()->width(), FItems->height());
    const qreal used = Realign(FItems);
    FItems->resize(viewport()->width(), int(std::ceil(used * ScaleOf(FItems).y())));
}

void TActScrollBox::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    Restack();
}

TActItemFrame::TActItemFrame(QWidget* owner) : TFrame(owner, QSizeF(320, 103)) {
    setObjectName(QStringLiteral("ActItemFrame"));
    BckRect = Named(new TShape(TShapeKind::RightCallout, this), "BckRect");
    BckRect->SetFillColor(QColor(0xFF42CCF1u));
    BckRect->SetStroke(QColor(0xFF6495EDu)); // cornflower blue
    BckRect->SetCallout(37, 1);
    SetBounds(BckRect, QRectF(0, 0, 320, 37));
    SetAnchors(BckRect, akLeft | akTop | akRight);
    BckRect->hide();
    BckRect->OnClick = [this](QObject* sender) { FrameClick(sender); };

    SeqLabel = Named(new TTextLabel(this), "SeqLabel");
    SeqLabel->SetFontFamily(QStringLiteral("Arial"));
    SeqLabel->SetFontSize(16);
    SeqLabel->SetBold(true);
    SeqLabel->SetAlignment(Qt::AlignRight | Qt::AlignVCenter);
    SeqLabel->SetText(QStringLiteral("22."));
    SetBounds(SeqLabel, QRectF(-8, 4, 37, 25));

    Line1 = Named(new TShape(TShapeKind::BottomLine, this), "Line1");
    Line1->SetStroke(QColor(0xFFDCDCDCu)); // gainsboro
    Line1->SetHitTest(false);
    SetBounds(Line1, QRectF(0, 86, 320, 17));
    SetAnchors(Line1, akLeft | akRight | akBottom);

    TypeImage = Named(new TImageControl(this), "TypeImage");
    TypeImage->SetHitTest(false);
    SetBounds(TypeImage, QRectF(40, 4, 24, 24));

    ItemsPanel = Named(new TShape(TShapeKind::Rectangle, this), "ItemsPanel");
    SetStyleLookup(ItemsPanel, "pushpanel");
    ItemsPanel->SetFillKind(TFillKind::None);
    ItemsPanel->SetStroke(QColor());
    SetBounds(ItemsPanel, QRectF(16, 38, 305, 57));
    SetAnchors(ItemsPanel, akLeft | akTop | akRight);

    TitleLabel = Named(new TTextLabel(this), "TitleLabel");
    TitleLabel->SetFontFamily(QStringLiteral("Microsoft YaHei"));
    TitleLabel->SetFontSize(16);
    TitleLabel->SetFontColor(QColor(0xFF0000FFu));
    TitleLabel->SetWordWrap(false);
    SetBounds(TitleLabel, QRectF(72, 8, 241, 17));
    SetAnchors(TitleLabel, akLeft | akTop | akRight);

    // The owner is any Qt widget; only our activity list lays its items out, Qt's classes cannot say.
    if (auto* list = dynamic_cast<TActScrollBox*>(owner)) {
        FList = list;
        // Qt hides a widget when its parent changes, so the row needs the show() that follows. The
        // restack comes last, once the alignment is set.
        setParent(list->Items());
        show();
        SetAlign(this, TAlign::Top, QMarginsF(0, 0, 0, 4));
        list->Restack();
    }
}

void TActItemFrame::Click() {
    FrameClick(this);
}

// Selection is one-way: nothing here clears it, and a repeated click only reports again. The
// handler runs last and so finds the row already selected; without an owning list the click just
// selects.
void TActItemFrame::FrameClick(QObject*) {
    if (!FSelected) {
        FSelected = true;
        BckRect->show();
        SeqLabel->SetFontColor(QColor(0xFFFFFFFFu));
    }
    if (FList && FList->OnItemClick) FList->OnItemClick(FList, this);
}
