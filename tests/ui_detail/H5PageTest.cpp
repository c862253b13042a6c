// H5 answers are static pages: a device's page runs no script and reaches nothing, neither a
// listener on loopback nor a file on the disk, and its text shows decoded as UTF-8.
#include "DetailFixture.h"

#include "forms/detail/TAnswerBrowser.h"

#include <QTcpServer>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

using H5PageTest = DetailFixture;

// Counts the opens and reads of one file from the moment it is made.
class TFileWatch {
public:
    explicit TFileWatch(const QString& path) : FFd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (FFd >= 0)
            FWatch = inotify_add_watch(FFd, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS);
    }
    ~TFileWatch() {
        if (FFd >= 0) ::close(FFd);
    }
    bool Valid() const { return FFd >= 0 && FWatch >= 0; }
    int Events() {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(FFd, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                ++FEvents;
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
        return FEvents;
    }

private:
    int FFd = -1;
    int FWatch = -1;
    int FEvents = 0;
};

} // namespace

TEST_F(H5PageTest, APageRunsNoScriptAndLoadsNothing) {
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    const QString picture = dir.filePath(QStringLiteral("secret.png"));
    {
        QImage magenta(64, 64, QImage::Format_RGB32);
        magenta.fill(Qt::magenta);
        ASSERT_TRUE(magenta.save(picture));
    }
    TFileWatch watch(picture);
    ASSERT_TRUE(watch.Valid());
    // A charset of its own, which must not re-decode the UTF-8 text.
    const QByteArray page =
        QStringLiteral(R"(<html><head><meta charset="GB2312"><script>document.write("脚本运行了");</script>
        <link rel="stylesheet" href="http://127.0.0.1:%1/style.css"></head><body><p>光合作用需要阳光</p>
        <img src="http://127.0.0.1:%1/remote.png"><img src="file://%2"><img src="%2">
        <a href="http://127.0.0.1:%1/link">链接</a></body></html>)")
            .arg(listener.serverPort())
            .arg(picture)
            .toUtf8();

    TAct* act = AddQuestion(omx3::MT_H5);
    for (const bool file : {true, false}) {
        TAnswer* answer = Page(act, 0, page, file);
        TAnswerDetailForm* form = OpenSingle(act, {answer}, 0);
        auto* browser = form->findChild<TAnswerBrowser*>(QStringLiteral("Browser"));
        ASSERT_NE(browser, nullptr);
        EXPECT_FALSE(form->ZoomInImg->isVisible());
        const QImage shown = form->grab().toImage();
        const QString text = browser->toPlainText();
        EXPECT_TRUE(text.contains(QStringLiteral("光合作用需要阳光"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("脚本"))) << text.toStdString();
        // A click on the link goes nowhere.
        browser->setSource(QUrl(QStringLiteral("http://127.0.0.1:%1/link").arg(listener.serverPort())));
        ProcessUntil([] { return false; }, 300);
        EXPECT_FALSE(listener.hasPendingConnections() || listener.waitForNewConnection(200)) << file;
        EXPECT_EQ(watch.Events(), 0) << "the picture's file was opened";
        for (int y = 0; y < shown.height(); y += 4)
            for (int x = 0; x < shown.width(); x += 4)
                ASSERT_NE(shown.pixel(x, y), QColor(Qt::magenta).rgb()) << x << "," << y;
        delete form;
    }
}

// The side-by-side view shows each page in its own browser.
TEST_F(H5PageTest, EachPageOfTheSideBySideViewShowsItsText) {
    TAct* act = AddQuestion(omx3::MT_H5);
    std::vector<TAnswer*> answers;
    for (int i = 0; i < 3; ++i)
        answers.push_back(Page(act, i, QStringLiteral("<p>第%1页</p>").arg(i).toUtf8(), i % 2 == 0));
    TAnswerDetailForm* form = OpenSideBySide(omx3::MT_H5, answers);
    for (int i = 0; i < 3; ++i) {
        auto* browser = form->findChild<TAnswerBrowser*>(QStringLiteral("Memo%1").arg(i));
        ASSERT_NE(browser, nullptr) << i;
        EXPECT_EQ(browser->toPlainText().trimmed(), QStringLiteral("第%1页").arg(i));
    }
}
