// A row of an activity list: number, type picture, title and a panel for its items over a
// callout that shows once the row was clicked. A click selects the row and reports it to the
// list that owns it. UI thread only.
#pragma once

#include "TControl.h"

#include <QScrollArea>

class TActItemFrame;

// A click on a row: the list that owns it and the row.
using TActItemEvent = std::function<void(QObject* sender, TActItemFrame* item)>;

// A scroll box of rows stacked from the top.
class TActScrollBox : public QScrollArea {
public:
    explicit TActScrollBox(QWidget* parent = nullptr);

    // Where the rows live; a row owned by the box is placed here.
    QWidget* Items() const { return FItems; }
    // Stacks the rows again and sizes the scrolled area to them.
    void Restack();

    TActItemEvent OnItemClick;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* FItems;
};

class TActItemFrame : public TFrame {
public:
    // A row owned by a TActScrollBox joins its rows; any other owner is only the parent.
    explicit TActItemFrame(QWidget* owner);

    // A click on the row or its callout: selects the row and raises the list's OnItemClick.
    void FrameClick(QObject* sender);
    bool Selected() const { return FSelected; }

    TShape* BckRect;
    TTextLabel* SeqLabel;
    TShape* Line1;
    TImageControl* TypeImage;
    TShape* ItemsPanel;
    TTextLabel* TitleLabel;

protected:
    void Click() override;

private:
    TActScrollBox* FList = nullptr; // the owning list, when it is one
    bool FSelected = false;
};
