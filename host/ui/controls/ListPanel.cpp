/*
 * Builds a list above a button bar and then fills both. A stretch splits the bar, and FLeft is the
 * index where the next item left of it goes in. Qt parenthood gives the widgets to client; the
 * panel keeps plain pointers.
 */
#include "ListPanel.h"

#include "Named.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QVBoxLayout>

TListPanel::TListPanel(QWidget* client, const char* listName) {
    auto* column = new QVBoxLayout(client);
    column->setContentsMargins(10, 10, 10, 0);
    column->setSpacing(0);
    FList = Named(new QListWidget(client), listName);
    // An entry is acted on by its click; a selection would only hide the row's own face.
    FList->setSelectionMode(QAbstractItemView::NoSelection);
    column->addWidget(FList, 1);

    FBar = Named(new QWidget(client), "BtnLayout");
    FBar->setFixedHeight(50);
    FBarRow = new QHBoxLayout(FBar);
    FBarRow->setContentsMargins(0, 10, 12, 10);
    FBarRow->setSpacing(10);
    FBarRow->addStretch(1);
    column->addWidget(FBar);
}

void TListPanel::AddLeft(QWidget* control) {
    // Spaces count as well: a control, a space and a control take indexes 0, 1 and 2, which moves
    // the stretch to 3.
    FBarRow->insertWidget(FLeft++, control);
}

void TListPanel::AddLeftSpace(int pixels) {
    FBarRow->insertSpacing(FLeft++, pixels);
}

void TListPanel::AddRight(QWidget* button) {
    FBarRow->addWidget(button);
}

QListWidgetItem* TListPanel::AddRow(QWidget* row, int height, const QString& text) {
    auto* item = new QListWidgetItem(FList);
    item->setData(Qt::AccessibleTextRole, text);
    item->setSizeHint({0, height});
    // The list takes ownership of row, but the item's height comes from the hint above, not from
    // the widget.
    FList->setItemWidget(item, row);
    return item;
}
