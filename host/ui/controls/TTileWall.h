// The tile wall of the lesson's dialogs (answer wall, sign-in board, grouping, pick): a framed
// scroll box whose content holds design-size tiles, laid out as a scrolling grid at their own
// size or stretched so that every tile fills the box, with the dialog's bars around it. The
// dialog keeps its tiles and their order; the wall sizes and places them. UI thread only.
#pragma once

#include "StretchLayout.h"
#include "TControl.h"

#include <QPointer>
#include <QSizeF>
#include <QString>

#include <functional>
#include <vector>

class QObject;
class QScrollArea;
class QTimer;
class QWidget;

class TTileWall {
public:
    // The box in parent, named name (its content name + "Content"). scrollBar: the vertical bar
    // shows (the grid view), else it stays hidden. arrange lays the tiles out again; it runs on
    // every resize of the box's visible area.
    TTileWall(QWidget* parent, const QString& name, bool scrollBar, std::function<void()> arrange);
    ~TTileWall();
    TTileWall(const TTileWall&) = delete;
    TTileWall& operator=(const TTileWall&) = delete;

    QScrollArea* Box() const { return FBox; }
    QWidget* Content() const;

    // A bar of the dialog above or below the box, 48 high.
    static QWidget* Bar(QWidget* parent, const char* name);
    // Stacks the top bar, the box 10 px in from either side and the bottom bar in client;
    // watcher hears the bars' events from now on (their resizes place their controls).
    void Stack(QWidget* client, QWidget* topBar, QWidget* bottomBar, QObject* watcher);

    // The tiles' design size, from one of them (they all share it); kept when there is none.
    void TakeTileSize(const std::vector<TFrame*>& tiles);
    template <class Tile> void TakeTileSize(const std::vector<Tile*>& tiles) { TakeTileSize(Frames(tiles)); }
    QSizeF TileSize() const { return FTileSize; }
    void SetTileSize(QSizeF size) { FTileSize = size; }

    // The grid view shows the vertical bar; the stretched tiles hide it.
    void ShowScrollBar(bool shown);

    // Where count tiles go in the box's visible area now.
    TWallLayout Layout(int count, bool tileView, const TWallStretch& stretch) const;
    // Scales and moves the tiles to the layout's spots (in order) and sizes the content; the
    // tiles waiting to be shown that are now in the visible area show.
    void Place(const std::vector<TFrame*>& tiles, const TWallLayout& layout);
    // A tile of the box's content shown once it is in view: hidden until Place puts it in the
    // visible area or a scroll brings it there, else shown in a later pass of the event loop
    // (a few milliseconds of them each), so that a wall of many tiles styles and paints what
    // it shows first. Until then it is neither polished nor painted.
    void ShowWhenInView(TFrame* tile);
    // Tiles still waiting to be shown.
    int WaitingTiles() const { return int(FWaiting.size()); }
    template <class Tile> void Place(const std::vector<Tile*>& tiles, const TWallLayout& layout) {
        Place(Frames(tiles), layout);
    }

private:
    template <class Tile> static std::vector<TFrame*> Frames(const std::vector<Tile*>& tiles) {
        return std::vector<TFrame*>(tiles.begin(), tiles.end());
    }

    // Shows the waiting tiles that meet the visible area now.
    void ShowInView();
    // One later pass: waiting tiles shown, in their order, for a few milliseconds.
    void ShowSomeWaiting();

    QScrollArea* FBox;
    QObject* FResizeWatch;
    QSizeF FTileSize;
    std::vector<QPointer<TFrame>> FWaiting; // in the order the dialog made them
    QTimer* FWaitTimer;                     // single-shot: the next later pass
};
