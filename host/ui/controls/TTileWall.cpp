#include "TTileWall.h"

#include "DesignLayout.h"
#include "DialogButtons.h"
#include "Named.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include <utility>

namespace {

constexpr int BarHeight = 48;
constexpr int BoxSideMargin = 10;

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
    FResizeWatch = new TResizeWatch(FBox->viewport(), std::move(arrange));
}

TTileWall::~TTileWall() {
    // The dialog's layout function goes with the dialog's members; the box lives a little longer.
    delete FResizeWatch;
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
    content->setUpdatesEnabled(false);
    for (std::size_t k = 0; k < layout.Spots.size() && k < tiles.size(); ++k) {
        const TWallSpot& spot = layout.Spots[k];
        // The scale alone sizes the tile to its spot.
        tiles[k]->SetScale(spot.ScaleX, spot.ScaleY);
        tiles[k]->move(spot.Pos.toPoint());
    }
    if (!layout.Content.isEmpty()) content->resize(layout.Content.toSize());
    content->setUpdatesEnabled(true);
}
