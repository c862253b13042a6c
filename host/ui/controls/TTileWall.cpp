#include "TTileWall.h"

#include "DesignLayout.h"
#include "DialogButtons.h"
#include "Named.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

constexpr int BarHeight = 48;
constexpr int BoxSideMargin = 10;
// A later pass shows waiting tiles for this long: a tile's first show costs a fraction of a
// millisecond, so a pass stays well inside a frame.
constexpr qint64 WaitPassNs = 4'000'000;
// The first of them comes once the event loop has run: after the paint of what is in view,
// between the passes that make the tiles (a wall of 60 texts has every tile shown in about
// 30 ms; waiting longer made the pictures arrive no sooner); a scroll meanwhile shows what it
// brings in at once.
constexpr int FirstWaitMs = 0;

// Runs its action on each resize of the object it watches.
class TResizeWatch : public QObject {
public:
    TResizeWatch(QObject* watched, std::function<void()> action)
        : QObject(watched), FAction(std::move(action)) {
        watched->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) FAction();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> FAction;
};

} // namespace

TTileWall::TTileWall(QWidget* parent, const QString& name, bool scrollBar, std::function<void()> arrange)
    : FBox(new QScrollArea(parent)) {
    Named(FBox, name);
    SetStyleLookup(FBox, "framedscrollboxstyle");
    FBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ShowScrollBar(scrollBar);
    FBox->setWidgetResizable(false);
    auto* content = Named(new QWidget, name + QStringLiteral("Content"));
    FBox->setWidget(content);
    FResizeWatch = new TResizeWatch(FBox->viewport(), [this, arrange = std::move(arrange)] {
        arrange();
        ShowInView();
    });
    FWaitTimer = new QTimer;
    FWaitTimer->setSingleShot(true);
    QObject::connect(FWaitTimer, &QTimer::timeout, FWaitTimer, [this] { ShowSomeWaiting(); });
    // The scroll area has moved its content by the time this runs.
    QObject::connect(FBox->verticalScrollBar(), &QScrollBar::valueChanged, FWaitTimer,
                     [this] { ShowInView(); });
}

TTileWall::~TTileWall() {
    // The dialog's layout function goes with the dialog's members; the box lives a little longer.
    delete FResizeWatch;
    delete FWaitTimer;
}

QWidget* TTileWall::Content() const {
    return FBox->widget();
}

QWidget* TTileWall::Bar(QWidget* parent, const char* name) {
    auto* bar = Named(new QWidget(parent), name);
    bar->setFixedHeight(BarHeight);
    return bar;
}

void TTileWall::Stack(QWidget* client, QWidget* topBar, QWidget* bottomBar, QObject* watcher) {
    auto* column = new QVBoxLayout(client);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(topBar);
    auto* middle = new QHBoxLayout;
    middle->setContentsMargins(BoxSideMargin, 0, BoxSideMargin, 0);
    middle->addWidget(FBox);
    column->addLayout(middle, 1);
    column->addWidget(bottomBar);
    topBar->installEventFilter(watcher);
    bottomBar->installEventFilter(watcher);
}

void TTileWall::TakeTileSize(const std::vector<TFrame*>& tiles) {
    if (tiles.empty()) return;
    // Whole pixels, cut off, as the grids have always counted them.
    const QSizeF design = DesignSize(tiles.back());
    FTileSize = QSizeF(int(design.width()), int(design.height()));
}

void TTileWall::ShowScrollBar(bool shown) {
    FBox->setVerticalScrollBarPolicy(shown ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

TWallLayout TTileWall::Layout(int count, bool tileView, const TWallStretch& stretch) const {
    return TileWallLayout(QSizeF(FBox->viewport()->size()), FTileSize, count, tileView, stretch);
}

void TTileWall::Place(const std::vector<TFrame*>& tiles, const TWallLayout& layout) {
    QWidget* content = Content();
    const std::size_t count = std::min(layout.Spots.size(), tiles.size());
    // Shown tiles that move or rescale are painted once, at the end; when only hidden ones move
    // (tiles just made, out of view) nothing shown changes and nothing is painted again.
    const bool resized = !layout.Content.isEmpty() && content->size() != layout.Content.toSize();
    bool shownMoves = resized;
    for (std::size_t k = 0; k < count && !shownMoves; ++k) {
        const TWallSpot& spot = layout.Spots[k];
        shownMoves = !tiles[k]->isHidden() && (tiles[k]->pos() != spot.Pos.toPoint() ||
                                               ScaleOf(tiles[k]) != QPointF(spot.ScaleX, spot.ScaleY));
    }
    if (shownMoves) content->setUpdatesEnabled(false);
    for (std::size_t k = 0; k < count; ++k) {
        const TWallSpot& spot = layout.Spots[k];
        // The scale alone sizes the tile to its spot.
        tiles[k]->SetScale(spot.ScaleX, spot.ScaleY);
        tiles[k]->move(spot.Pos.toPoint());
    }
    if (resized) content->resize(layout.Content.toSize());
    if (shownMoves) content->setUpdatesEnabled(true);
    ShowInView();
}

void TTileWall::ShowWhenInView(TFrame* tile) {
    tile->hide();
    TControl::StyleWhenShown(tile);
    FWaiting.emplace_back(tile);
    if (!FWaitTimer->isActive()) FWaitTimer->start(FirstWaitMs);
}

void TTileWall::ShowInView() {
    if (FWaiting.empty()) return;
    const QWidget* content = Content();
    // The visible area in the content's coordinates.
    const QRect shown(-content->pos(), FBox->viewport()->size());
    std::erase_if(FWaiting, [&](const QPointer<TFrame>& tile) {
        if (!tile) return true;
        if (!tile->geometry().intersects(shown)) return false;
        tile->show();
        return true;
    });
}

void TTileWall::ShowSomeWaiting() {
    ShowInView();
    QElapsedTimer pass;
    pass.start();
    std::size_t done = 0;
    while (done < FWaiting.size() && pass.nsecsElapsed() < WaitPassNs) {
        if (TFrame* tile = FWaiting[done]) tile->show();
        ++done;
    }
    FWaiting.erase(FWaiting.begin(), FWaiting.begin() + std::ptrdiff_t(done));
    if (!FWaiting.empty()) FWaitTimer->start(0);
}
