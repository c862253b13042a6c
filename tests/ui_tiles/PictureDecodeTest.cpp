// Reply pictures decoded off the UI thread: the tile shows the right picture at the size it
// shows it, reads it again when it grows, never shows a picture an answer no longer has, and
// tiles freed while their pictures decode leave nothing behind.
#include "TAnswerFrame.h"
#include "TReplyQuestionContent.h"
#include "TilePictures.h"
#include "TilesFixture.h"

#include "Communal.pb.h"

#include <QPainter>
#include <QThreadPool>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>

namespace {

// Left half red, right half blue: a picture shown mirrored, cut or another one shows otherwise.
QImage Halves(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    QPainter(&image).fillRect(QRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height()),
                              Qt::blue);
    return image;
}

bool Near(QColor seen, QColor wanted) {
    return std::abs(seen.red() - wanted.red()) + std::abs(seen.green() - wanted.green()) +
               std::abs(seen.blue() - wanted.blue()) <=
           40;
}

// Holds every thread of the picture pool until it goes, so that requests queue behind.
class TPoolBlock {
public:
    TPoolBlock() {
        QThreadPool* pool = TilePicturePool();
        for (int i = 0; i < pool->maxThreadCount(); ++i)
            pool->start([this] {
                ++FHeld;
                while (!FReleased)
                    QThread::msleep(1);
                --FHeld;
            });
        EXPECT_TRUE(QTest::qWaitFor([&] { return FHeld == TilePicturePool()->maxThreadCount(); }, 10000));
    }
    // Returns once every held thread has let go of this object.
    ~TPoolBlock() {
        FReleased = true;
        while (FHeld > 0)
            QThread::msleep(1);
    }

private:
    std::atomic<int> FHeld{0};
    std::atomic<bool> FReleased{false};
};

class PictureDecodeTest : public PictureQuestionFixture {
protected:
    void Save(const QString& name, const QImage& image, const char* format, int second) {
        ASSERT_TRUE(image.save(folder + name, format, 90));
        const timespec when{1700000000 + second, 0};
        const timespec times[2] = {when, when};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(folder + name).constData(), times, 0), 0);
    }
    void Submit(TStudent* student, const QString& name) {
        TModelLock lock;
        static_cast<TReplyQuestionContent*>(act->content.get())
            ->PutReply(student, omx3::MT_IMAGE, QString(), name);
    }
    static bool Idle() {
        TilePicturePool()->waitForDone();
        QCoreApplication::sendPostedEvents();
        return true;
    }
    // The colours the tile shows a quarter in from the left and from the right of its picture area.
    static std::pair<QColor, QColor> Shown(TAnswerFrame& tile) {
        const QImage shot = tile.grab().toImage();
        const QRect area = tile.AnswerImg->geometry().translated(tile.ReplyRect->pos());
        const int y = area.center().y();
        return {shot.pixelColor(area.left() + area.width() * 3 / 8, y),
                shot.pixelColor(area.left() + area.width() * 5 / 8, y)};
    }
};

} // namespace

TEST_F(PictureDecodeTest, ShownAtTheSizeOfTheTileAndReadAgainWhenItGrows) {
    Save(QStringLiteral("101.jpg"), Halves(QSize(1600, 1200)), "JPG", 1);
    Submit(S(0), QStringLiteral("101.jpg"));
    QWidget wall;
    wall.resize(800, 600);
    auto* tile = new TAnswerFrame(&wall, S(0), act, nullptr, true);
    wall.show();
    tile->Refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tile->AnswerImg->Bitmap().isNull(); }, 20000));
    const QSize box = tile->AnswerImg->size() * tile->AnswerImg->devicePixelRatioF();
    // Fitted to the box, not read whole: 4:3 in a wider box is as high as the box.
    EXPECT_EQ(tile->AnswerImg->Bitmap().height(), box.height());
    EXPECT_LE(tile->AnswerImg->Bitmap().width(), box.width());
    auto [left, right] = Shown(*tile);
    EXPECT_TRUE(Near(left, Qt::red)) << left.name().toStdString();
    EXPECT_TRUE(Near(right, Qt::blue)) << right.name().toStdString();

    // The stretched wall shows it larger: read again at that size, the same picture.
    tile->SetScale(2, 2);
    const QSize larger = tile->AnswerImg->size() * tile->AnswerImg->devicePixelRatioF();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tile->AnswerImg->Bitmap().height() == larger.height(); }, 20000))
        << tile->AnswerImg->Bitmap().height() << " for " << larger.height();
    std::tie(left, right) = Shown(*tile);
    EXPECT_TRUE(Near(left, Qt::red)) << left.name().toStdString();
    EXPECT_TRUE(Near(right, Qt::blue)) << right.name().toStdString();

    // Smaller again keeps the larger picture: nothing to read.
    const quint64 height = quint64(tile->AnswerImg->Bitmap().height());
    tile->SetScale(1, 1);
    Idle();
    EXPECT_EQ(quint64(tile->AnswerImg->Bitmap().height()), height);
    EXPECT_EQ(tile->LastPictureAge(), qint64(1700000001) * 1000000000);
}

TEST_F(PictureDecodeTest, AChangedAnswerNeverShowsTheOldPicture) {
    // The old picture is large and slow to read, the new one small: read side by side, the new
    // one is ready first, and the old one must not replace it.
    Save(QStringLiteral("old.png"), Halves(QSize(3000, 2000)), "PNG", 1);
    QImage green(60, 40, QImage::Format_RGB32);
    green.fill(Qt::green);
    Save(QStringLiteral("new.png"), green, "PNG", 2);
    Submit(S(0), QStringLiteral("old.png"));
    QWidget wall;
    auto* tile = new TAnswerFrame(&wall, S(0), act, nullptr, true);
    wall.show();
    {
        TPoolBlock block;
        tile->Refresh();
        Submit(S(0), QStringLiteral("new.png"));
        tile->Refresh();
    }
    bool old = false;
    const bool shown = QTest::qWaitFor(
        [&] {
            const QImage& picture = tile->AnswerImg->Bitmap();
            old = old || (!picture.isNull() && Near(picture.pixelColor(0, 0), Qt::red));
            return !picture.isNull() && TilePicturePool()->activeThreadCount() == 0;
        },
        20000);
    ASSERT_TRUE(shown);
    Idle();
    EXPECT_FALSE(old) << "the old picture was shown";
    EXPECT_TRUE(Near(tile->AnswerImg->Bitmap().pixelColor(0, 0), Qt::green));
    EXPECT_TRUE(Near(Shown(*tile).first, Qt::green));
}

TEST_F(PictureDecodeTest, TilesFreedWhileTheirPicturesDecodeLeaveNothing) {
    Save(QStringLiteral("101.jpg"), Halves(QSize(1600, 1200)), "JPG", 1);
    Submit(S(0), QStringLiteral("101.jpg"));
    auto wall = std::make_unique<QWidget>();
    std::vector<std::weak_ptr<TAnswerFrameShared>> handles;
    for (int i = 0; i < 40; ++i) {
        auto* tile = new TAnswerFrame(wall.get(), S(0), act, nullptr, true);
        tile->Refresh();
        handles.push_back(tile->RefreshHandle());
    }
    // Some decodes run, some wait, some results are on their way when the tiles go.
    QTest::qWait(5);
    wall.reset();
    Idle();
    for (const auto& handle : handles)
        EXPECT_TRUE(handle.expired());
}
