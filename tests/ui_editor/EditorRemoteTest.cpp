// The text editor and the image viewer as the teacher's handheld sees them: named in the
// window-state report while they exist (the editor first), closed by START_OPT 15 and 14 a
// moment after the answer, and gone from the report their destructor sends.
#include "RemoteFixture.h"

#include "forms/push/TEditerForm.h"
#include "forms/push/TImgForm.h"

#include <QTemporaryDir>

namespace {

class EditorRemoteTest : public TRemoteTest {
protected:
    // The window the handheld was last told is in front.
    static qint32 LastWinType(const QJsonArray& pushes) {
        if (pushes.isEmpty()) return -1;
        return pushes.last()[QStringLiteral("fields")][QStringLiteral("winStat")][QStringLiteral("winType")]
            .toInt();
    }
    qint32 Reported(THandheld& handheld) {
        return LastWinType(handheld.Quiet(0.3)[QStringLiteral("pushes")].toArray());
    }
    static qint32 Asked(THandheld& handheld) {
        return handheld.Ask(GetWinStat())[QStringLiteral("winStat")][QStringLiteral("winType")].toInt();
    }
    static qint32 Code(THandheld& handheld, qint32 win, qint32 fun, qint32 opt) {
        return handheld.Ask(StartOpt(win, fun, opt))[QStringLiteral("code")].toInt();
    }

    QString Picture() {
        QImage image(QSize(160, 90), QImage::Format_RGB32);
        image.fill(Qt::blue);
        const QString path = pictures.filePath(QStringLiteral("p.png"));
        EXPECT_TRUE(image.save(path));
        return path;
    }

    QTemporaryDir pictures;
};

TEST_F(EditorRemoteTest, NamedWhileTheyExistAndClosedFromTheHandheld) {
    THandheld handheld(server->TcpPort());
    ASSERT_TRUE(handheld.LogIn());
    handheld.Quiet(0.2);

    OpenEditerForm(nullptr, QStringLiteral("文本"), true);
    EXPECT_EQ(Reported(handheld), 15) << "its show reports it";
    QPointer<TImgForm> viewer = OpenImgForm(nullptr, Picture());
    EXPECT_EQ(Reported(handheld), 15) << "the editor before the viewer";

    // Only fun 0 with opt 0 closes; anything else leaves them alone.
    EXPECT_EQ(Code(handheld, 15, 1, 0), 0);
    EXPECT_EQ(Code(handheld, 14, 0, 1), 0);
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(EditerForm.isNull());
    EXPECT_FALSE(viewer.isNull());

    const struct {
        qint32 win;
        qint32 front; // reported after the close
    } closes[] = {{15, 14}, {14, 0}};
    for (const auto& c : closes) {
        SCOPED_TRACE(c.win);
        const std::size_t before = done.size();
        EXPECT_EQ(Code(handheld, c.win, 0, 0), 0);
        ASSERT_TRUE(Settle());
        ASSERT_EQ(done.size(), before + 1);
        EXPECT_TRUE(done.back().acted);
        EXPECT_GE(done.back().at - switchStarts.back(), 100) << "a moment after the answer";
        // Without a push dialog the close frees it, and its destructor reports without it.
        ProcessUntil([] { return false; }, 100);
        EXPECT_EQ(Reported(handheld), c.front);
    }
    EXPECT_TRUE(EditerForm.isNull());
    EXPECT_TRUE(viewer.isNull());
    EXPECT_EQ(Code(handheld, 15, 0, 0), -1);
    EXPECT_EQ(Code(handheld, 14, 0, 0), -1);
    ASSERT_TRUE(Settle());
}

TEST_F(EditorRemoteTest, NamedBetweenItsCloseAndItsDeletion) {
    THandheld handheld(server->TcpPort());
    ASSERT_TRUE(handheld.LogIn());
    // A push dialog stand-in: the editor hides when it closes and waits to be freed.
    auto* push = new QWidget;
    PushForm = push;
    push->show();
    TEditerForm* editor = OpenEditerForm(push, QStringLiteral("文本"), true);
    EXPECT_EQ(Code(handheld, 15, 0, 0), 0);
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(editor->isHidden());
    EXPECT_TRUE(push->isVisible());
    EXPECT_EQ(Asked(handheld), 15);
    handheld.Quiet(0.2);

    delete editor;
    EXPECT_EQ(Reported(handheld), 0) << "out of the record before its report";
    EXPECT_EQ(Asked(handheld), 0);
}

} // namespace
