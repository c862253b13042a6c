// Slide shows on a real X server, with and without a window manager: windows of a stand-in
// program are found or not by title, mapping, ownership and stacking; the slide keys reach
// the show; and the main window's check tells a handheld peer when a show appears and goes.
#include "HandheldPeer.h"
#include "ListenerPeers.h"
#include "MainFormFixture.h"

#include "Communal.pb.h"
#include "TDmServerTestHooks.h"
#include "TTeacher.h"
#include "X11SlideShow.h"
#include "remote/WinOpt.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

bool RunUntil(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The stand-in program (slide_stand_in.cpp) with its windows.
class TStandIn {
public:
    // readyMs: how long its windows may take to come up; quiet: not coming up is no failure.
    explicit TStandIn(const QStringList& windows, int readyMs = 20000, bool quiet = false) {
        FProcess.start(QStringLiteral(OMX_SLIDE_STAND_IN), windows);
        const QString line = NextLine(readyMs);
        if (quiet && !line.startsWith(QLatin1String("ready "))) return;
        if (!line.startsWith(QLatin1String("ready "))) {
            ADD_FAILURE() << "stand-in not ready: " << line.toStdString()
                          << FProcess.readAllStandardError().toStdString();
            return;
        }
        for (const QString& id : line.mid(6).split(u' '))
            ids.push_back(quintptr(id.toULongLong()));
    }
    ~TStandIn() {
        FProcess.closeWriteChannel();
        if (!FProcess.waitForFinished(10000)) FProcess.kill();
        FProcess.waitForFinished(10000);
    }
    // The next line it prints, empty after about 20 s without one.
    QString NextLine(int ms = 20000) {
        RunUntil([this] { return FProcess.canReadLine() || FProcess.state() == QProcess::NotRunning; }, ms);
        return QString::fromUtf8(FProcess.readLine()).trimmed();
    }
    void Close(int index) {
        FProcess.write(QStringLiteral("close %1\n").arg(index).toUtf8());
        EXPECT_EQ(NextLine(), QStringLiteral("closed %1").arg(index));
    }
    std::vector<quintptr> ids;

private:
    QProcess FProcess;
};

// openbox on the test's display while it lives.
class TWindowManager {
public:
    TWindowManager() {
        // Its messages are not read: a full pipe would stall it.
        FProcess.setStandardOutputFile(QProcess::nullDevice());
        FProcess.setStandardErrorFile(QProcess::nullDevice());
        FProcess.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        EXPECT_TRUE(RunUntil([] { return X11WindowManagerRunning(); })) << "openbox did not come up";
        // It announces itself before it manages windows, and drops what came meanwhile: it is
        // ready once a probe window of its own gets mapped.
        bool managing = false;
        for (int attempt = 0; attempt < 20 && !managing; ++attempt)
            managing = !TStandIn({QStringLiteral("-:probe")}, 1000, true).ids.empty();
        EXPECT_TRUE(managing) << "openbox maps no window";
    }
    ~TWindowManager() {
        FProcess.terminate();
        if (!FProcess.waitForFinished(10000)) FProcess.kill();
        FProcess.waitForFinished(10000);
        RunUntil([] { return !X11WindowManagerRunning(); }, 10000);
    }

private:
    QProcess FProcess;
};

class SlideShowX11 : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        UsePrivateSession();
        TestApp();
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        if (GetParam()) FManager = std::make_unique<TWindowManager>();
    }
    void TearDown() override { FManager.reset(); }

    std::unique_ptr<TWindowManager> FManager;
};

TEST_P(SlideShowX11, TheFrontMostMappedUnownedShowIsFoundByItsTitle) {
    const struct {
        const char* name;
        QStringList windows;
        int found; // index of the window found, -1 for none
        bool wps;
    } cases[] = {
        {"slide show", {QStringLiteral("-:PowerPoint 幻灯片放映 - lesson.pptx")}, 0, false},
        {"the word further on", {QStringLiteral("-:Microsoft PowerPoint - lesson.pptx")}, -1, false},
        {"unmapped", {QStringLiteral("u:PowerPoint 幻灯片放映")}, -1, false},
        {"transient", {QStringLiteral("-:editor"), QStringLiteral("t:PowerPoint 幻灯片放映")}, -1, false},
        {"empty title", {QStringLiteral("-:")}, -1, false},
        {"title in WM_NAME only", {QStringLiteral("l:PowerPoint Slide Show")}, 0, false},
        {"other kind", {QStringLiteral("-:WPS演示 幻灯片放映 - 课件")}, 0, true},
        {"two shows: the front one",
         {QStringLiteral("-:WPS演示 幻灯片放映 - b"), QStringLiteral("-:PowerPoint 幻灯片放映 - a")},
         1,
         false},
        {"two shows the other way",
         {QStringLiteral("-:PowerPoint 幻灯片放映 - a"), QStringLiteral("-:WPS演示 幻灯片放映 - b")},
         1,
         true},
        {"a show behind another window",
         {QStringLiteral("-:PowerPoint 幻灯片放映 - a"), QStringLiteral("-:editor")},
         0,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TStandIn program(c.windows);
        ASSERT_EQ(program.ids.size(), std::size_t(c.windows.size()));
        // The window manager publishes its list in its own time.
        const quintptr expected = c.found < 0 ? 0 : program.ids[std::size_t(c.found)];
        TSlideShowMatch match;
        RunUntil([&] { return (match = X11FindSlideShow()).window == expected; }, 3000);
        EXPECT_EQ(match.window, expected);
        if (c.found >= 0) {
            EXPECT_EQ(match.wps, c.wps);
        }
    }
}

TEST_P(SlideShowX11, AWindowOfThisProgramIsNeverTaken) {
    QWidget own;
    own.setWindowTitle(QStringLiteral("PowerPoint 幻灯片放映"));
    own.resize(200, 100);
    own.show();
    ASSERT_TRUE(RunUntil([&] { return own.isVisible() && own.windowHandle()->isExposed(); }));
    RunUntil([] { return false; }, 300);
    EXPECT_EQ(X11FindSlideShow().window, quintptr(0));
}

TEST_P(SlideShowX11, SlideKeysReachTheShowBehindAnotherWindow) {
    TStandIn program({QStringLiteral("-:PowerPoint 幻灯片放映 - a"), QStringLiteral("-:editor")});
    ASSERT_EQ(program.ids.size(), 2u);
    ASSERT_TRUE(RunUntil([&] { return X11FindSlideShow().window == program.ids[0]; }, 3000));
    const struct {
        bool forward;
        const char* key;
    } cases[] = {{true, "Right"}, {false, "Left"}, {true, "Right"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(X11SendSlideKey(program.ids[0], c.forward));
        EXPECT_EQ(program.NextLine(), QStringLiteral("key 0 press %1").arg(QLatin1String(c.key)));
        EXPECT_EQ(program.NextLine(), QStringLiteral("key 0 release %1").arg(QLatin1String(c.key)));
    }
}

INSTANTIATE_TEST_SUITE_P(Desktop, SlideShowX11, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("WithWindowManager") : std::string("Bare");
                         });

// The main window's check on the real device server, a Python handheld bound as the teacher.
class CheckTimerX11 : public TMainFormTest {
protected:
    void TearDown() override {
        try {
            if (DmMain) DmMain->EndLesson();
        } catch (...) {
        }
        TMainFormTest::TearDown();
    }
};

TEST_F(CheckTimerX11, TheHandheldHearsWhenAShowAppearsAndWhenItGoes) {
    QDir(dir.path()).mkdir(QStringLiteral("course"));
    QString error;
    ASSERT_TRUE(dmMain->StartLesson(MakeCourse(dir.filePath(QStringLiteral("course")), 1), &error))
        << error.toStdString();
    ReplaceCurrentTeacher(
        std::make_unique<TTeacher>(QStringLiteral("t1"), QString(), QStringLiteral("李老师")));
    TListenerPeers handheld(server->TcpPort(), 1, 90);
    const std::vector<quint16> ports = handheld.Ports();
    ASSERT_EQ(ports.size(), 1u);
    ASSERT_TRUE(RunUntil([&] { return TDmServerTestHooks::BindUser(*server, ports[0], CurrentTeacher); }));
    RunUntil([] { return false; }, 2500); // checks with no show: nothing to tell
    EXPECT_FALSE(form->SlideShowFlag());
    {
        TStandIn program({QStringLiteral("-:PowerPoint 幻灯片放映 - a")});
        ASSERT_TRUE(RunUntil([&] { return form->SlideShowFlag(); }));
        RunUntil([] { return false; }, 2500); // the show stays over two more checks
        program.Close(0);
        ASSERT_TRUE(RunUntil([&] { return !form->SlideShowFlag(); }));
        RunUntil([] { return false; }, 1500);
    }
    dmMain->EndLesson();
    const QJsonObject report = handheld.Report();
    const QJsonObject device = report[QStringLiteral("devices")].toArray().at(0).toObject();
    EXPECT_EQ(device[QStringLiteral("winStatPpt")].toArray(), (QJsonArray{1, 0}))
        << QJsonDocument(report).toJson().toStdString();
}

TEST_F(CheckTimerX11, TheHandheldTurnsTheSlides) {
    QDir(dir.path()).mkdir(QStringLiteral("course"));
    QString error;
    ASSERT_TRUE(dmMain->StartLesson(MakeCourse(dir.filePath(QStringLiteral("course")), 1), &error))
        << error.toStdString();
    ReplaceCurrentTeacher(
        std::make_unique<TTeacher>(QStringLiteral("T01"), QString(), QStringLiteral("李老师")));
    THandheld handheld(server->TcpPort());
    ASSERT_TRUE(handheld.LogIn());
    // No show: nothing to turn, and still done.
    EXPECT_EQ(handheld.Ask(StartOpt(0, 0, 1))[QStringLiteral("code")].toInt(), 0);

    TStandIn program({QStringLiteral("-:PowerPoint 幻灯片放映 - a"), QStringLiteral("-:editor")});
    ASSERT_EQ(program.ids.size(), 2u);
    ASSERT_TRUE(RunUntil([&] { return X11FindSlideShow().window == program.ids[0]; }, 3000));
    const struct {
        qint32 opt;
        const char* key;
    } cases[] = {{1, "Right"}, {0, "Left"}, {7, "Right"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(handheld.Ask(StartOpt(0, 0, c.opt))[QStringLiteral("code")].toInt(), 0);
        EXPECT_EQ(program.NextLine(), QStringLiteral("key 0 press %1").arg(QLatin1String(c.key)));
        EXPECT_EQ(program.NextLine(), QStringLiteral("key 0 release %1").arg(QLatin1String(c.key)));
    }
}

} // namespace
