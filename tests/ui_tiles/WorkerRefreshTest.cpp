// The answer tile refreshed from a worker thread, as the answer dialog's refresher does: the
// picture is decoded on the picture pool and shown on the UI thread, reloaded only when its
// file grows newer, and a tile freed while a worker refreshes it drops the steps.
//
// The reply is recorded in the model directly here; a device submitting it over the server
// takes the same path once the answer submission lands.
#include "Communal.pb.h"
#include "TAnswer.h"
#include "TAnswerFrame.h"
#include "TReplyQuestionContent.h"
#include "TilePictures.h"
#include "TilesFixture.h"

#include <QThread>
#include <QThreadPool>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

namespace {

class WorkerRefreshTest : public PictureQuestionFixture {
protected:
    void WritePicture(QSize size, QColor colour) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(folder + QStringLiteral("101_reply.png")));
    }
    void Submit() {
        TModelLock lock;
        static_cast<TReplyQuestionContent*>(act->content.get())
            ->PutReply(S(0), omx3::MT_IMAGE, QString(), QStringLiteral("101_reply.png"));
    }
    // Sets the file's modification time, to the nanosecond.
    void SetAge(const timespec& when) {
        const timespec times[2] = {when, when};
        ASSERT_EQ(::utimensat(AT_FDCWD,
                              QFile::encodeName(folder + QStringLiteral("101_reply.png")).constData(), times,
                              0),
                  0);
    }
    timespec Age() {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(folder + QStringLiteral("101_reply.png")).constData(), &st), 0);
        return st.st_mtim;
    }

    // Runs work on a worker thread while the UI thread serves its steps.
    static void OnWorker(const std::function<void()>& work) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            work();
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 20000));
        worker.join();
        // The picture it asked for is decoded and its result delivered.
        TilePicturePool()->waitForDone();
        QCoreApplication::sendPostedEvents();
    }
};

} // namespace

TEST_F(WorkerRefreshTest, ShownOnceAndReloadedOnlyWhenTheFileGrowsNewer) {
    WritePicture(QSize(64, 48), Qt::red);
    Submit();
    TAnswerFrame tile(nullptr, S(0), act, nullptr, true);
    const auto handle = tile.RefreshHandle();

    OnWorker([&] { TAnswerFrame::Refresh(handle); });
    EXPECT_EQ(tile.AnswerImg->Bitmap().size(), QSize(64, 48));
    const qint64 first = tile.LastPictureAge();
    EXPECT_GT(first, 0);

    // Another picture under the same modification time is not read again.
    const timespec same = Age();
    WritePicture(QSize(32, 32), Qt::green);
    SetAge(same);
    OnWorker([&] { TAnswerFrame::Refresh(handle); });
    EXPECT_EQ(tile.AnswerImg->Bitmap().size(), QSize(64, 48));
    EXPECT_EQ(tile.LastPictureAge(), first);

    // One nanosecond newer is a new picture.
    timespec newer = same;
    newer.tv_nsec += 1;
    if (newer.tv_nsec >= 1000000000) {
        newer.tv_nsec -= 1000000000;
        ++newer.tv_sec;
    }
    SetAge(newer);
    OnWorker([&] { TAnswerFrame::Refresh(handle); });
    EXPECT_EQ(tile.AnswerImg->Bitmap().size(), QSize(32, 32));
    EXPECT_EQ(tile.LastPictureAge(), first + 1);

    // A newer file that does not decode leaves the picture, throws nothing, and is not tried again.
    WriteFile(folder + QStringLiteral("101_reply.png"), "not a picture");
    newer.tv_sec += 1;
    SetAge(newer);
    OnWorker([&] { EXPECT_NO_THROW(TAnswerFrame::Refresh(handle)); });
    EXPECT_EQ(tile.AnswerImg->Bitmap().size(), QSize(32, 32));
    EXPECT_EQ(tile.LastPictureAge(), first + 1 + 1000000000);
}

TEST_F(WorkerRefreshTest, ATileFreedWhileAWorkerRefreshesDropsTheSteps) {
    WritePicture(QSize(640, 480), Qt::blue);
    Submit();
    auto dialog = std::make_unique<QWidget>();
    auto* tile = new TAnswerFrame(dialog.get(), S(0), act, nullptr, true);
    const auto handle = tile->RefreshHandle();
    std::atomic<int> rounds{0};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // Each round makes the picture newer, so every round decodes and steps.
        for (int i = 0; i < 40; ++i) {
            const timespec when{1700000000 + i, 0};
            const timespec times[2] = {when, when};
            ::utimensat(AT_FDCWD, QFile::encodeName(folder + QStringLiteral("101_reply.png")).constData(),
                        times, 0);
            TAnswerFrame::Refresh(handle);
            ++rounds;
        }
        done = true;
    });
    // The dialog closes while the worker is mid-way.
    EXPECT_TRUE(QTest::qWaitFor([&] { return rounds.load() >= 5; }, 20000));
    dialog.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 20000));
    worker.join();
    EXPECT_EQ(rounds.load(), 40);
}

TEST_F(WorkerRefreshTest, TextAndStripFromAWorker) {
    TAct* textAct = AddAct(omx3::REPLY_QUESTION, 0, 4, QStringLiteral("0"), 5, omx3::MT_TEXT);
    {
        TModelLock lock;
        static_cast<TReplyQuestionContent*>(textAct->content.get())
            ->PutReply(S(1), omx3::MT_TEXT, QStringLiteral("答"), QString());
        S(1)->signinState = 1;
    }
    TAnswerFrame tile(nullptr, S(1), textAct, nullptr, true);
    const auto handle = tile.RefreshHandle();
    OnWorker([&] { TAnswerFrame::Refresh(handle); });
    EXPECT_EQ(tile.AnswerText->Text(), QStringLiteral("答"));
    EXPECT_EQ(tile.StudentBkgRect->FillColor(), QColor(0xFF02C2A8u));
    EXPECT_FALSE(tile.HeadImg->isHidden());
}
