// Student tiles as the sign-in board shows them: a 1920 x 1080 scroll box of 60 or 300 tiles.
// Times, over 20 runs each: creating the tiles; refreshing all after half the class signed in;
// laying them out as the tile view (design size in rows) and as the scaled fill view (every
// tile scaled non-uniformly to fill the box); repainting the box into an image; and a plain
// QPainter drawing the same rectangles, names and head pictures into an image of the same size.
// Prints median and worst, and the ratio of the tiles' refresh + layout + repaint to the
// plain drawing. Usage: bench_tiles [runs]
#include "Fonts.h"
#include "ModelLock.h"
#include "TLesson.h"
#include "TStudent.h"
#include "TStudentFrame.h"
#include "TSubject.h"
#include "Utils.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kTileW = 211, kTileH = 76;

struct TFigures {
    double Median = 0, Worst = 0;
};

TFigures Summarise(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

class TUp : public TUserConnection {
public:
    bool IsConnected() const override { return true; }
    QString PeerIp() const override { return QStringLiteral("127.0.0.1"); }
};

double Ms(const std::function<void()>& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

// The tile view: design-size tiles in rows that fit the box's width. Like an owner that
// moves many tiles at once, it holds the content's updates meanwhile.
void LayOutTiles(const std::vector<TStudentFrame*>& tiles, QWidget* content) {
    content->setUpdatesEnabled(false);
    const int columns = std::max(1, kWidth / kTileW);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        tiles[i]->SetScale(1, 1);
        tiles[i]->move(int(i % columns) * kTileW, int(i / columns) * kTileH);
    }
    content->resize(kWidth, int((tiles.size() + columns - 1) / columns) * kTileH);
    content->setUpdatesEnabled(true);
}

// The fill view: a grid as square as the box allows, each tile scaled to its cell.
void LayOutFill(const std::vector<TStudentFrame*>& tiles, QWidget* content) {
    content->setUpdatesEnabled(false);
    const int n = int(tiles.size());
    const int columns =
        std::max(1, int(std::ceil(std::sqrt(n * double(kWidth) / kHeight * kTileH / kTileW))));
    const int rows = (n + columns - 1) / columns;
    const double cellW = double(kWidth) / columns, cellH = double(kHeight) / rows;
    for (int i = 0; i < n; ++i) {
        tiles[std::size_t(i)]->SetScale(cellW / kTileW, cellH / kTileH);
        tiles[std::size_t(i)]->move(int((i % columns) * cellW), int((i / columns) * cellH));
    }
    content->resize(kWidth, kHeight);
    content->setUpdatesEnabled(true);
}

// What the tiles draw, drawn plainly: the rounded rectangle, the name, the number or the head.
void PlainQPainter(QImage& canvas, const std::vector<std::unique_ptr<TStudent>>& students,
                   const QImage& head) {
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QFont name(QStringLiteral("Microsoft YaHei"));
    name.setPixelSize(22);
    QFont number(QStringLiteral("Microsoft YaHei"));
    number.setPixelSize(20);
    const int columns = kWidth / kTileW;
    for (std::size_t i = 0; i < students.size(); ++i) {
        const TStudent& s = *students[i];
        const QPointF at(int(i % columns) * kTileW, int(i / columns) * kTileH);
        if (at.y() > kHeight) break; // what the box shows
        const bool idle = s.signinState == 0;
        QPainterPath path;
        path.addRoundedRect(QRectF(at + QPointF(3, 3), QSizeF(205, 70)), 4, 4);
        painter.fillPath(path, QColor(idle ? 0xFFE1E4E8u : 0xFF02C2A8u));
        painter.setFont(name);
        painter.setPen(QColor(idle ? 0xFF333333u : 0xFFFFFFFFu));
        if (idle) {
            painter.drawText(QRectF(at + QPointF(16, 8), QSizeF(170, 28)), Qt::AlignCenter, s.truename);
            painter.setFont(number);
            painter.drawText(QRectF(at + QPointF(17, 39), QSizeF(170, 26)), Qt::AlignCenter, s.account);
        } else {
            painter.drawText(QRectF(at + QPointF(73, 24), QSizeF(180, 28)), Qt::AlignLeft | Qt::AlignVCenter,
                             s.truename);
            QPainterPath circle;
            circle.addEllipse(QRectF(at + QPointF(11, 11), QSizeF(54, 54)));
            painter.save();
            painter.setClipPath(circle);
            painter.drawImage(QRectF(at + QPointF(11, 11), QSizeF(54, 54)), head);
            painter.restore();
        }
    }
}

void Report(const char* what, int n, const TFigures& f) {
    std::printf("%-34s %4d students: median %8.3f ms, worst %8.3f ms\n", what, n, f.Median, f.Worst);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    RegisterFontSubstitutes();
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    QTemporaryDir dir;
    TSubject subject;
    subject.Folder = dir.path() + u'/';
    TLesson lesson(&subject, 1);
    QImage head;
    LoadBitmapFromResource(head, PictureName("HEAD_DEFAULT"));

    for (const int n : {60, 300}) {
        std::vector<std::unique_ptr<TStudent>> students;
        for (int i = 0; i < n; ++i)
            students.push_back(std::make_unique<TStudent>(
                QString::number(20260000 + i), QStringLiteral("学生%1").arg(i), QString(), 0, QString()));
        std::vector<double> create, refresh, tileView, fillView, repaint, plain, frame;
        QImage canvas(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
        // The first run loads the fonts and fills the glyph caches; it is not counted.
        for (int run = -1; run < runs; ++run) {
            {
                TModelLock lock;
                for (auto& s : students) {
                    s->signinState = 0;
                    s->connection.reset();
                }
            }
            QScrollArea box;
            box.resize(kWidth, kHeight);
            auto* content = new QWidget;
            box.setWidget(content);
            std::vector<TStudentFrame*> tiles;
            create.push_back(Ms([&] {
                for (auto& s : students) {
                    auto* tile = new TStudentFrame(content, s.get(), true);
                    tile->setObjectName(QStringLiteral("SignInStudentFrame_%1").arg(tiles.size()));
                    tiles.push_back(tile);
                }
            }));
            box.show();
            {
                TModelLock lock;
                for (int i = 0; i < n; i += 2) {
                    students[std::size_t(i)]->signinState = 1;
                    if (i % 4 == 0) students[std::size_t(i)]->connection = std::make_shared<TUp>();
                }
            }
            const double r = Ms([&] {
                for (TStudentFrame* tile : tiles)
                    tile->Refresh();
            });
            refresh.push_back(r);
            const double t = Ms([&] { LayOutTiles(tiles, content); });
            tileView.push_back(t);
            const double p = Ms([&] { box.render(&canvas); });
            repaint.push_back(p);
            frame.push_back(r + t + p);
            fillView.push_back(Ms([&] { LayOutFill(tiles, content); }));
            plain.push_back(Ms([&] { PlainQPainter(canvas, students, head); }));
            if (run < 0) {
                for (auto* figures : {&create, &refresh, &tileView, &fillView, &repaint, &plain, &frame})
                    figures->pop_back();
            }
        }
        const TFigures fr = Summarise(frame), pl = Summarise(plain);
        Report("create", n, Summarise(create));
        Report("refresh all, half signed in", n, Summarise(refresh));
        Report("lay out: tile view", n, Summarise(tileView));
        Report("lay out: scaled fill view", n, Summarise(fillView));
        Report("repaint 1920x1080 into an image", n, Summarise(repaint));
        Report("refresh + tile view + repaint", n, fr);
        Report("plain QPainter, same drawing", n, pl);
        std::printf("%-34s %4d students: median x%.2f, worst x%.2f (one 60 Hz frame: 16.7 ms)\n\n",
                    "ratio to plain QPainter", n, fr.Median / pl.Median, fr.Worst / pl.Worst);
    }
    TModelLock lock;
    return 0;
}
