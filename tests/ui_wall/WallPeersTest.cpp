// A class of 60 devices answering while the wall is open: texts to one question, pictures to
// another; the counter reaches 60 and every tile shows the answer of its own student.
#include "WallFixture.h"

#include "RequestFixture.h"

#include <QBuffer>
#include <QImage>

#include <algorithm>

namespace {

constexpr int ClassSize = 60;

// Device i's picture: one flat colour of its own.
QColor ColourOf(int i) {
    return QColor::fromHsv((i * 37) % 360, 200, 230);
}
QByteArray PictureOf(int i) {
    // Small: the devices' script travels on the peer's command line.
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(ColourOf(i));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 95);
    return bytes;
}
qint32 SeqOf(TAct* act) {
    TModelLock lock;
    return act->seq;
}

} // namespace

class WallPeersTest : public TWallTest {};

TEST_F(WallPeersTest, SixtyDevicesAnswerIntoAnOpenWall) {
    Lesson(ClassSize);
    TAct* texts = Open(0, 5, omx3::MT_TEXT);
    TAct* pictures = Open(0, 5, omx3::MT_IMAGE);
    QPointer<TAnswerForm> wall = OpenWall(texts);
    wall->resize(1400, 900);

    QJsonArray devices;
    for (int i = 1; i <= ClassSize; ++i) {
        const QByteArray picture = PictureOf(i);
        devices.append(QJsonObject{
            {QStringLiteral("frames"),
             QJsonArray{SignInReq(QStringLiteral("s%1").arg(i), Ver(2)),
                        QJsonObject{{QStringLiteral("barrier"), true}},
                        SubmitReq(SubAnswer(SeqOf(texts), TextRes(QStringLiteral("回答 %1").arg(i)))),
                        SubmitReq(SubAnswer(SeqOf(pictures), FileRes(QStringLiteral("jpg"), picture.size())),
                                  picture)}},
            {QStringLiteral("closeWait"), 0.2}});
    }
    TDevices swarm(server->TcpPort(), devices);
    const QString all = QStringLiteral("提交: %1  签到: %1  总计: %1").arg(Padded(ClassSize, 3));
    const bool arrived = ProcessUntil([&] { return wall->CntLabel->text() == all; }, 120000);
    const QJsonArray reports = swarm.Finish();
    ASSERT_TRUE(arrived) << wall->CntLabel->text().toStdString() << "\n"
                         << QJsonDocument(reports.at(0).toObject()).toJson().toStdString();
    for (const QJsonValue& device : reports)
        ASSERT_FALSE(device.toObject().contains(QStringLiteral("error")));
    ASSERT_TRUE(Rebuilt(*wall));
    EXPECT_EQ(wall->CntLabel->text(), all);
    {
        TModelLock lock;
        for (const TAnswerFrame* tile : wall->Tiles()) {
            const QString number = tile->Student()->account;
            EXPECT_EQ(tile->AnswerText->Text(), QStringLiteral("回答 %1").arg(number.mid(1)))
                << number.toStdString();
        }
    }
    const QImage first = wall->Tiles()[0]->grab().toImage();
    EXPECT_FALSE(first.isNull());
    delete wall.data();

    // The pictures' wall: each tile's answer area shows its own student's colour.
    wall = OpenWall(pictures);
    ASSERT_TRUE(Rebuilt(*wall));
    EXPECT_EQ(wall->CntLabel->text(), all);
    // The pictures are decoded off the UI thread, each tile's when it is ready.
    ASSERT_TRUE(ProcessUntil([&] {
        return std::all_of(wall->Tiles().begin(), wall->Tiles().end(),
                           [](const TAnswerFrame* tile) { return !tile->AnswerImg->Bitmap().isNull(); });
    }));
    for (const TAnswerFrame* tile : wall->Tiles()) {
        QString number;
        {
            TModelLock lock;
            number = tile->Student()->account;
        }
        const QImage shot = const_cast<TAnswerFrame*>(tile)->grab().toImage();
        const QRect area = tile->AnswerImg->geometry().translated(tile->ReplyRect->pos());
        const QColor seen = shot.pixelColor(area.center());
        const QColor wanted = ColourOf(number.mid(1).toInt());
        EXPECT_LE(std::abs(seen.red() - wanted.red()) + std::abs(seen.green() - wanted.green()) +
                      std::abs(seen.blue() - wanted.blue()),
                  30)
            << number.toStdString() << " shows " << seen.name().toStdString() << " for "
            << wanted.name().toStdString();
    }
}
