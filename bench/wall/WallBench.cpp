// The answer wall of one open question with 60 or 300 answers, texts or 1600 x 1200 JPEG
// pictures, in a 1536 x 972 wall (80 % x 90 % of a 1920 x 1080 work area) offscreen. Times over
// the runs: opening it (construction, show, first rebuild, layout, every picture decoded and
// shown, and a paint by grab()); how long the UI thread was held at once while the pictures
// decoded (its event loop sleeping between events, as the application's does, not spinning
// against the decoders); a rebuild after one more answer arrived; the switch to the stretch view
// with its pictures read again and its paint; the tiles' creation alone; and, in the same runs,
// a plain QPainter that decodes the same files and draws them (or the texts) into the same cells
// of an image of the box's size. Prints min, median and max and the ratio of the wall's open to the
// plain drawing, one set after the other as each ends. Usage: bench_wall [runs [sets]], sets a
// comma-separated choice of 60t, 60p, 300t, 300p (texts or pictures; all four by default).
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
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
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

// How long the UI thread was held at once after the wall's open (and its switch to the stretch
// view): its first pass of the event loop (the layout and paint they left to it) and, apart,
// the longest later one, while the pictures decode and arrive.
struct THolds {
    double First = -1, Later = 0;
};

// Runs the event loop, as the application does (it sleeps while nothing is to be done), for at
// least one pass and until every tile of an answered picture shows it and no decode is left. A
// hold is a gap between the ticks of a 1 ms timer, less the 1 ms.
THolds SettlePictures(const TAnswerForm& wall, const std::set<const TStudent*>& answered) {
    QElapsedTimer clock;
    clock.start();
    double last = 0;
    THolds holds;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double now = clock.nsecsElapsed() / 1e6;
        if (holds.First < 0)
            holds.First = now - 1;
        else
            holds.Later = std::max(holds.Later, now - last - 1);
        last = now;
    });
    tick.start(1);
    const auto settled = [&] {
        if (holds.First < 0 || !TilePicturePool()->waitForDone(0)) return false;
        const auto& tiles = wall.Tiles();
        return std::all_of(tiles.begin(), tiles.end(), [&](const TAnswerFrame* tile) {
            return tile->AnswerImg->isHidden() || !answered.count(tile->Student()) ||
                   !tile->AnswerImg->Bitmap().isNull();
        });
    };
    while (!settled())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return holds;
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

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    RegisterFontSubstitutes();
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const QStringList sets =
        (argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("60t,60p,300t,300p"))
            .split(u',', Qt::SkipEmptyParts);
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
            std::vector<double> open, first, held, rebuild, stretch, plain, create;
            for (int run = -1; run < runs; ++run) {
                QImage canvas;
                QSize box;
                THolds h;
                const double o = Ms([&] {
                    auto* wall = new TAnswerForm(nullptr, act);
                    wall->resize(1536, 972);
                    wall->show();
                    wall->RefreshTiles();
                    box = wall->AnswerSbox->viewport()->size();
                    h = SettlePictures(*wall, answered);
                    canvas = wall->grab().toImage();
                });
                auto* wall = static_cast<TAnswerForm*>(AnswerForm.data());
                // One more answer, then the rebuild it asks for.
                {
                    TModelLock lock;
                    question->PutReply(owned[std::size_t(n)].get(), omx3::MT_TEXT, QStringLiteral("late"),
                                       QString());
                }
                const double r = Ms([&] { wall->RefreshTiles(); });
                const double s = Ms([&] {
                    wall->StretchImgClick();
                    const THolds again = SettlePictures(*wall, answered);
                    h.First = std::max(h.First, again.First);
                    h.Later = std::max(h.Later, again.Later);
                    canvas = wall->grab().toImage();
                });
                QImage reference(box, QImage::Format_ARGB32_Premultiplied);
                const double p = Ms([&] { PlainQPainter(reference, files, texts); });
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
                open.push_back(o);
                first.push_back(h.First);
                held.push_back(h.Later);
                rebuild.push_back(r);
                stretch.push_back(s);
                plain.push_back(p);
                create.push_back(c);
            }
            const TFigures fo = Summarise(open), fp = Summarise(plain);
            Report("open: build, rebuild, layout, grab()", n, kind, fo);
            Report("first UI pass after the open", n, kind, Summarise(first));
            Report("longest later UI pass (decodes)", n, kind, Summarise(held));
            Report("tiles created", n, kind, Summarise(create));
            Report("rebuild after one more answer", n, kind, Summarise(rebuild));
            Report("switch to stretch view, grab()", n, kind, Summarise(stretch));
            Report("plain QPainter, same cells", n, kind, fp);
            std::printf("%-40s %3d %-8s: median x%.2f\n\n", "ratio open / plain", n, kind,
                        fo.Median / fp.Median);
            std::fflush(stdout);
        }
    }
    TModelLock lock;
    AdvanceModelGeneration();
    Students.reset();
    CurrentLesson = nullptr;
    return 0;
}
