// The answer wall of one open question with 60 or 300 answers, texts or 1600 x 1200 JPEG
// pictures, in a 1536 x 972 wall (80 % x 90 % of a 1920 x 1080 work area) offscreen. Times over
// the runs: opening it (construction, show, first rebuild, layout, every picture decoded and
// shown, and a paint by grab()); how long the UI thread was held at once while the pictures
// decoded; a rebuild after one more answer arrived; the switch to the stretch view with its
// pictures read again and its paint; the tiles' creation alone; and, in the same runs, a plain
// QPainter that decodes the same files and draws them (or the texts) into the same cells of an
// image of the box's size. Prints min, median and max and the ratio of the wall's open to the
// plain drawing. Usage: bench_wall [runs]   (pin it: taskset -c 0,1)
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

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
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

// Runs the event loop until every picture tile shows its picture and no decode is left;
// returns the longest single pass of the loop (how long the UI thread was held at once).
double SettlePictures(const TAnswerForm& wall, bool pictures) {
    double longest = 0;
    for (;;) {
        const double pass = Ms([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
        longest = std::max(longest, pass);
        if (!TilePicturePool()->waitForDone(0)) continue;
        QCoreApplication::sendPostedEvents(); // results delivered; a tile may ask again
        if (!TilePicturePool()->waitForDone(0)) continue;
        const auto& tiles = wall.Tiles();
        if (!pictures || std::all_of(tiles.begin(), tiles.end(), [](const TAnswerFrame* tile) {
                return tile->AnswerImg->isHidden() || !tile->AnswerImg->Bitmap().isNull();
            }))
            return longest;
    }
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
            const char* kind = pictures ? "pictures" : "texts";
            TAct* act = nullptr;
            std::vector<QString> files, texts;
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
                    TModelLock lock;
                    question->PutReply(student, omx3::MT_IMAGE, QStringLiteral("jpg"), name);
                } else {
                    texts.push_back(QStringLiteral("学生%1的回答：三角形内角和是一百八十度。").arg(i));
                    TModelLock lock;
                    question->PutReply(student, omx3::MT_TEXT, texts.back(), QString());
                }
            }
            std::vector<double> open, held, rebuild, stretch, plain, create;
            for (int run = -1; run < runs; ++run) {
                QImage canvas;
                QSize box;
                double h = 0;
                const double o = Ms([&] {
                    auto* wall = new TAnswerForm(nullptr, act);
                    wall->resize(1536, 972);
                    wall->show();
                    wall->RefreshTiles();
                    box = wall->AnswerSbox->viewport()->size();
                    h = SettlePictures(*wall, pictures);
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
                    h = std::max(h, SettlePictures(*wall, pictures));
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
                held.push_back(h);
                rebuild.push_back(r);
                stretch.push_back(s);
                plain.push_back(p);
                create.push_back(c);
            }
            const TFigures fo = Summarise(open), fp = Summarise(plain);
            Report("open: build, rebuild, layout, grab()", n, kind, fo);
            Report("longest UI pass while pictures decode", n, kind, Summarise(held));
            Report("tiles created", n, kind, Summarise(create));
            Report("rebuild after one more answer", n, kind, Summarise(rebuild));
            Report("switch to stretch view, grab()", n, kind, Summarise(stretch));
            Report("plain QPainter, same cells", n, kind, fp);
            std::printf("%-40s %3d %-8s: median x%.2f\n\n", "ratio open / plain", n, kind,
                        fo.Median / fp.Median);
        }
    }
    TModelLock lock;
    AdvanceModelGeneration();
    Students.reset();
    CurrentLesson = nullptr;
    return 0;
}
