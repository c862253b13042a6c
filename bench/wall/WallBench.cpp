// The answer wall of one open question with 60 or 300 answers, texts or 1600 x 1200 JPEG
// pictures, in a 1536 x 972 wall (80 % x 90 % of a 1920 x 1080 work area) offscreen. Times over
// the runs: opening it until it is shown (construction, show, layout, the tiles the later
// passes make, every picture decoded and painted into the window; the first rebuild comes on
// the wall's own timer); how long the UI thread was held at once, in each pass of the open
// and apart in the longest later one while the pictures decode
// (its event loop sleeping between events, as the application's does, not spinning against the
// decoders); a grab() of the shown wall; a rebuild after one more answer arrived; the switch to
// the stretch view with its pictures read again and its paint; the tiles' creation alone. In
// the same runs, two plain references that draw the same pictures (or the texts) into the same
// cells of an image of the box's size: one decodes every file whole on the UI thread, the fair
// one decodes each at its cell's size on a pool of as many threads as the wall's picture pool
// (at least two) and draws them as they arrive. Prints min, median and max and the ratios of the
// wall's open to each reference, one set after the other as each ends. Usage:
// bench_wall [runs [sets]], sets a comma-separated choice of 60t, 60p, 300t, 300p (texts or
// pictures; all four by default). With OMX_WALL_ONLY set the references are left out, so that a
// profile shows the wall alone.
//   taskset -c 0,1 bench_wall 10 60p,300p
#include "Fonts.h"
#include "FormRegistry.h"
#include "ModelLock.h"
#include "TAct.h"
#include "TAnswer.h"
#include "TAnswerFrame.h"
#include "TDataResource.h"
#include "TLesson.h"
#include "TReplyQuestionContent.h"
#include "TStudent.h"
#include "TSubject.h"
#include "TilePictures.h"
#include "forms/wall/AnswerWallRules.h"
#include "forms/wall/TAnswerForm.h"

#include "Communal.pb.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImageReader>
#include <QPainter>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace {

struct TFigures {
    double Min = 0, Median = 0, Worst = 0;
};
TFigures Summarise(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms.front(), ms[ms.size() / 2], ms.back()};
}
double Ms(const std::function<void()>& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}
void Report(const char* what, int n, const char* kind, const TFigures& f) {
    std::printf("%-40s %3d %-8s: min %8.2f, median %8.2f, max %8.2f ms\n", what, n, kind, f.Min, f.Median,
                f.Worst);
}

// How long the UI thread was held at once in the wall's open (and its switch to the stretch
// view): the pass that makes and shows the wall, the pass of its first rebuild (on the wall's
// timer after the show; timed apart when it had not come once every tile was shown), the
// first pass of the event loop after them (the layout and paint they left to it) and, apart,
// the longest later one, while the pictures decode and arrive and the tiles out of view are
// shown.
struct THolds {
    double Made = 0, Rebuilt = 0, First = -1, Later = 0;
    double Longest() const { return std::max({Made, Rebuilt, First, Later}); }
};

// Runs the event loop, as the application does (it sleeps while nothing is to be done), for at
// least one pass and until every tile of an answered picture shows it and no decode is left;
// everyTile: until every tile is shown as well, out of view too. A hold is a gap between the
// ticks of a 1 ms timer, less the 1 ms (the first from the call); holds goes on from the last
// call.
void SettlePictures(const TAnswerForm& wall, std::size_t roster, const std::set<const TStudent*>& answered,
                    THolds& holds, bool everyTile = false) {
    QElapsedTimer clock;
    clock.start();
    double last = 0;
    int ticks = 0;
    // The first pass: to the second tick, since the first one may come before the paint in the
    // same pass of the loop.
    const bool first = holds.First < 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double now = clock.nsecsElapsed() / 1e6;
        const double gap = now - last - 1;
        if (first && ticks < 2)
            holds.First = std::max(holds.First, gap);
        else
            holds.Later = std::max(holds.Later, gap);
        ++ticks;
        last = now;
    });
    tick.start(1);
    const auto settled = [&] {
        const auto& tiles = wall.Tiles();
        if (ticks < 2 || tiles.size() < roster || !TilePicturePool()->waitForDone(0)) return false;
        return std::all_of(tiles.begin(), tiles.end(), [&](const TAnswerFrame* tile) {
            return (!everyTile || !tile->isHidden()) &&
                   (tile->AnswerImg->isHidden() || !answered.count(tile->Student()) ||
                    !tile->AnswerImg->Bitmap().isNull());
        });
    };
    while (!settled())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The plain reference: each answer decoded (a picture) and drawn scaled into its cell, or its
// text drawn wrapped, in the wall's tile-view cells of the box's size.
void PlainQPainter(QImage& canvas, const std::vector<QString>& files, const std::vector<QString>& texts) {
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(13);
    painter.setFont(font);
    const TWallLayout layout = AnswerWallLayout(QSizeF(canvas.size()), QSizeF(211, 197),
                                                int(std::max(files.size(), texts.size())), true);
    for (std::size_t k = 0; k < layout.Spots.size(); ++k) {
        const QRectF cell(layout.Spots[k].Pos + QPointF(7, 7), QSizeF(197, 110));
        if (!files.empty()) {
            QImageReader reader(files[k]);
            const QImage picture = reader.read();
            painter.drawImage(cell, picture);
        } else {
            painter.drawText(cell, Qt::TextWordWrap, texts[k]);
        }
    }
}

// The fair reference, written apart from the wall: the same cells, each picture decoded at the
// size it is drawn by the reader's scaled decode on pool, and drawn on this thread as it
// arrives; texts drawn wrapped.
void PlainOnPool(QImage& canvas, QThreadPool& pool, const std::vector<QString>& files,
                 const std::vector<QString>& texts) {
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(13);
    painter.setFont(font);
    const QSize tile(211, 197), picture(197, 110);
    const int count = int(std::max(files.size(), texts.size()));
    const int columns = std::max(1, canvas.width() / tile.width());
    const auto cell = [&](int k) {
        return QRect(QPoint(tile.width() * (k % columns) + 7, tile.height() * (k / columns) + 8), picture);
    };
    if (files.empty()) {
        for (int k = 0; k < count; ++k)
            painter.drawText(cell(k), Qt::TextWordWrap, texts[std::size_t(k)]);
        return;
    }
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<std::pair<int, QImage>> ready;
    for (int k = 0; k < count; ++k) {
        pool.start([&, k] {
            QImageReader reader(files[std::size_t(k)]);
            reader.setScaledSize(reader.size().scaled(picture, Qt::KeepAspectRatio));
            QImage image = reader.read();
            const std::lock_guard<std::mutex> hold(lock);
            ready.emplace_back(k, std::move(image));
            arrived.notify_one();
        });
    }
    for (int drawn = 0; drawn < count;) {
        std::vector<std::pair<int, QImage>> batch;
        {
            std::unique_lock<std::mutex> hold(lock);
            arrived.wait(hold, [&] { return !ready.empty(); });
            batch.swap(ready);
        }
        for (const auto& [k, image] : batch) {
            const QRect box = cell(k);
            const QSize fitted = image.size().scaled(box.size(), Qt::KeepAspectRatio);
            painter.drawImage(QRect(box.topLeft() + QPoint((box.width() - fitted.width()) / 2,
                                                           (box.height() - fitted.height()) / 2),
                                    fitted),
                              image);
        }
        drawn += int(batch.size());
    }
}
} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    RegisterFontSubstitutes();
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const QStringList sets =
        (argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("60t,60p,300t,300p"))
            .split(u',', Qt::SkipEmptyParts);
    // With OMX_WALL_SHOTS set to a folder, the first counted run's pictures of each set are
    // written there (the tile view once shown, the stretch view).
    const QString shots = qEnvironmentVariable("OMX_WALL_SHOTS");
    const bool wallOnly = qEnvironmentVariableIsSet("OMX_WALL_ONLY");
    if (!shots.isEmpty()) QDir().mkpath(shots);
    // The reference's pool: as many threads as the wall's picture pool, started before the runs.
    QThreadPool fairPool;
    fairPool.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
    QTemporaryDir dir;
    TSubject subject;
    subject.Folder = dir.path() + u'/';
    auto lesson = std::make_unique<TLesson>(&subject, 1);
    {
        TModelLock lock;
        CurrentLesson = lesson.get();
        Students = std::make_unique<TStudentMap>();
    }
    std::vector<std::unique_ptr<TStudent>> owned;
    for (int i = 0; i < 301; ++i) {
        owned.push_back(std::make_unique<TStudent>(QString::number(20260000 + i),
                                                   QStringLiteral("学生%1").arg(i), QString(), 0, QString()));
    }

    for (const int n : {60, 300}) {
        for (const bool pictures : {false, true}) {
            if (!sets.contains(QString::number(n) + (pictures ? u'p' : u't'))) continue;
            const char* kind = pictures ? "pictures" : "texts";
            TAct* act = nullptr;
            std::vector<QString> files, texts;
            std::set<const TStudent*> answered; // with a picture
            {
                TModelLock lock;
                Students->clear();
                for (int i = 0; i < n + 1; ++i)
                    (*Students)[owned[std::size_t(i)]->account] = owned[std::size_t(i)].get();
                auto made =
                    std::make_unique<TAct>(lesson.get(), 0, 0,
                                           TActSpec{.contentType = omx3::REPLY_QUESTION,
                                                    .name = QStringLiteral("q"),
                                                    .mimeType = 1,
                                                    .text = QStringLiteral("stem"),
                                                    .score = 5,
                                                    .replyType = pictures ? omx3::MT_IMAGE : omx3::MT_TEXT,
                                                    .contentId = 100,
                                                    .resourceId = 1});
                act = lesson->AddAct(std::move(made), 0, nullptr, 0, 0);
            }
            const QString folder = act->AnswerDir();
            QDir().mkpath(folder);
            auto* question = static_cast<TReplyQuestionContent*>(act->content.get());
            for (int i = 0; i < n; ++i) {
                TStudent* student = owned[std::size_t(i)].get();
                if (pictures) {
                    const QString name = QStringLiteral("a%1.jpg").arg(i);
                    QImage image(1600, 1200, QImage::Format_RGB32);
                    image.fill(QColor::fromHsv((i * 37) % 360, 180, 220));
                    QPainter(&image).drawEllipse(200 + i % 800, 200, 600, 600);
                    image.save(folder + u'/' + name, "JPG", 85);
                    files.push_back(folder + u'/' + name);
                    answered.insert(student);
                    TModelLock lock;
                    question->PutReply(student, omx3::MT_IMAGE, QStringLiteral("jpg"), name);
                } else {
                    texts.push_back(QStringLiteral("学生%1的回答：三角形内角和是一百八十度。").arg(i));
                    TModelLock lock;
                    question->PutReply(student, omx3::MT_TEXT, texts.back(), QString());
                }
            }
            std::vector<double> open, everyShown, made, rebuilt, first, held, longest, grabbed, rebuild,
                stretch, stretchHeld, plain, fair, create;
            for (int run = -1; run < runs; ++run) {
                QImage shown, stretched;
                QSize box;
                THolds h;
                TAnswerForm* wall = nullptr;
                const double o = Ms([&] {
                    h.Made = Ms([&] {
                        wall = new TAnswerForm(nullptr, act);
                        wall->resize(1536, 972);
                        wall->show();
                    });
                    box = wall->AnswerSbox->viewport()->size();
                    SettlePictures(*wall, std::size_t(n + 1), answered, h);
                    // The paint of what arrived last, so that the window holds every picture.
                    h.Later = std::max(h.Later, Ms([] {
                                           QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
                                       }));
                });
                // The tiles out of view, shown in later passes: until the last of them.
                const double every =
                    o + Ms([&] { SettlePictures(*wall, std::size_t(n + 1), answered, h, true); });
                // The first rebuild, which the wall's timer asks for after the show: timed here
                // when it has not come yet (else its pass is among the later ones).
                if (wall->RebuildCount() == 0) h.Rebuilt = Ms([&] { wall->RefreshTiles(); });
                const double g = Ms([&] { shown = wall->grab().toImage(); });
                // One more answer, then the rebuild it asks for.
                {
                    TModelLock lock;
                    question->PutReply(owned[std::size_t(n)].get(), omx3::MT_TEXT, QStringLiteral("late"),
                                       QString());
                }
                const double r = Ms([&] { wall->RefreshTiles(); });
                THolds again;
                const double s = Ms([&] {
                    again.Made = Ms([&] { wall->StretchImgClick(); });
                    SettlePictures(*wall, std::size_t(n + 1), answered, again);
                    stretched = wall->grab().toImage();
                });
                QImage reference(box, QImage::Format_ARGB32_Premultiplied);
                const double p = wallOnly ? 1 : Ms([&] { PlainQPainter(reference, files, texts); });
                const double f = wallOnly ? 1 : Ms([&] { PlainOnPool(reference, fairPool, files, texts); });
                delete wall;
                {
                    TModelLock lock;
                    question->studentAnswers->erase(owned[std::size_t(n)]->account);
                }
                // The tiles alone, as the wall creates them.
                QWidget parent;
                const double c = Ms([&] {
                    for (int i = 0; i < n; ++i)
                        new TAnswerFrame(&parent, owned[std::size_t(i)].get(), act, nullptr, true);
                });
                if (run < 0) continue; // fonts, glyph and icon caches
                if (run == 0 && !shots.isEmpty()) {
                    const QString name = QStringLiteral("%1/wall-%2%3")
                                             .arg(shots)
                                             .arg(n)
                                             .arg(QLatin1String(pictures ? "p" : "t"));
                    shown.save(name + QStringLiteral("-tiles.png"));
                    stretched.save(name + QStringLiteral("-stretch.png"));
                }
                open.push_back(o);
                everyShown.push_back(every);
                made.push_back(h.Made);
                rebuilt.push_back(h.Rebuilt);
                first.push_back(h.First);
                held.push_back(h.Later);
                longest.push_back(h.Longest());
                grabbed.push_back(g);
                rebuild.push_back(r);
                stretch.push_back(s);
                stretchHeld.push_back(again.Longest());
                plain.push_back(p);
                fair.push_back(f);
                create.push_back(c);
            }
            const TFigures fo = Summarise(open), fp = Summarise(plain), ff = Summarise(fair);
            Report("open until shown", n, kind, fo);
            Report("open until every tile shown", n, kind, Summarise(everyShown));
            Report("UI pass: the wall made and shown", n, kind, Summarise(made));
            Report("UI pass: its first rebuild", n, kind, Summarise(rebuilt));
            Report("first UI pass after the open", n, kind, Summarise(first));
            Report("longest later UI pass", n, kind, Summarise(held));
            Report("longest UI pass of the open, any", n, kind, Summarise(longest));
            Report("grab() of the shown wall", n, kind, Summarise(grabbed));
            Report("tiles created", n, kind, Summarise(create));
            Report("rebuild after one more answer", n, kind, Summarise(rebuild));
            Report("switch to stretch view, grab()", n, kind, Summarise(stretch));
            Report("longest UI pass in the switch", n, kind, Summarise(stretchHeld));
            Report("plain QPainter, whole decodes", n, kind, fp);
            Report("plain QPainter, cell-size on a pool", n, kind, ff);
            std::printf("%-40s %3d %-8s: median x%.2f\n", "ratio open / plain whole decodes", n, kind,
                        fo.Median / fp.Median);
            std::printf("%-40s %3d %-8s: median x%.2f\n\n", "ratio open / plain on a pool", n, kind,
                        fo.Median / ff.Median);
            std::fflush(stdout);
        }
    }
    TModelLock lock;
    AdvanceModelGeneration();
    Students.reset();
    CurrentLesson = nullptr;
    return 0;
}
