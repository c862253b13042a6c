// A device hands in a picture answer over the real device server (a Python peer on loopback);
// a worker refreshes the answer tile: the picture shows, an unchanged file is not read again, a
// new one is, and a tile whose dialog closes while the worker refreshes it drops the steps.
#include "RequestFixture.h"

#include "TAnswerFrame.h"
#include "TStudent.h"

#include <QBuffer>
#include <QTest>

#include <atomic>
#include <thread>

namespace {

using TilePeerTest = RequestTest;

QByteArray Png(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Runs work on a worker thread while the UI thread serves its steps.
void OnWorker(const std::function<void()>& work) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 60000));
    worker.join();
}

} // namespace

TEST_F(TilePeerTest, DevicePictureAnswerRefreshedOnAWorker) {
    Start();
    dmMain->CreateAct({.contentType = omx3::REPLY_QUESTION,
                       .name = QStringLiteral("画图"),
                       .mimeType = 1,
                       .text = QStringLiteral("画一个圆"),
                       .score = 10,
                       .replyType = omx3::MT_IMAGE});
    TAct* act = ActNo(1);
    ASSERT_NE(act, nullptr);
    TStudent* student = nullptr;
    {
        TModelLock lock;
        student = Students->at(QStringLiteral("s1"));
    }
    auto dialog = std::make_unique<QWidget>();
    auto* tile = new TAnswerFrame(dialog.get(), student, act, nullptr, true);
    const auto handle = tile->RefreshHandle();

    const auto submit = [&](const QByteArray& png) {
        const QJsonObject report =
            Run({SignInReq("s1"), SubmitReq(SubAnswer(1, FileRes(QStringLiteral("png"), png.size())), png)});
        EXPECT_EQ(AnswerAt(report, 1).error, 0);
    };
    submit(Png(QSize(64, 48), Qt::red));
    OnWorker([&] { TAnswerFrame::Refresh(handle); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return tile->AnswerImg->Bitmap().size() == QSize(64, 48); }, 20000));
    EXPECT_EQ(tile->StudentBkgRect->FillColor(), QColor(0xFF02C2A8u)) << "signed in through the peer";
    const qint64 first = tile->LastPictureAge();
    EXPECT_GT(first, 0);

    OnWorker([&] { TAnswerFrame::Refresh(handle); });
    EXPECT_EQ(tile->LastPictureAge(), first) << "an unchanged file is not read again";

    submit(Png(QSize(32, 32), Qt::green));
    OnWorker([&] { TAnswerFrame::Refresh(handle); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return tile->AnswerImg->Bitmap().size() == QSize(32, 32); }, 20000));
    EXPECT_GT(tile->LastPictureAge(), first);

    // The answer dialog closes while its worker refreshes.
    std::atomic<int> rounds{0};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < 30; ++i) {
            TAnswerFrame::Refresh(handle);
            ++rounds;
        }
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return rounds.load() >= 3; }, 60000));
    dialog.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 60000));
    worker.join();
    EXPECT_EQ(rounds.load(), 30);
}
