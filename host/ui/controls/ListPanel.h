// The list dialogs' panel: a list over the client area with a bar of buttons below it. The list
// takes the rest of the client area inside a margin of 10 (none at the bottom); the bar
// ("BtnLayout", 50 high) holds whatever the dialog sets at its left and its buttons at its
// right, 10 apart. Each entry of the list is a row widget shown for its item.
#pragma once

#include <QString>

class QHBoxLayout;
class QListWidget;
class QListWidgetItem;
class QWidget;

class TListPanel {
public:
    // Lays out client with the list, named listName, and the bar.
    TListPanel(QWidget* client, const char* listName);

    QListWidget* List() const { return FList; }
    // The bar: the parent of what the dialog adds to it.
    QWidget* Bar() const { return FBar; }

    // At the bar's left, after what is there already.
    void AddLeft(QWidget* control);
    void AddLeftSpace(int pixels);
    // At the bar's right, after the buttons there already.
    void AddRight(QWidget* button);

    // A new entry of `height` that shows row; readers of the list (accessibility) get text.
    QListWidgetItem* AddRow(QWidget* row, int height, const QString& text);

private:
    QListWidget* FList;
    QWidget* FBar;
    QHBoxLayout* FBarRow;
    int FLeft = 0; // what stands left of the stretch
};
