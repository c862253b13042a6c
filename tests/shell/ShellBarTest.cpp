// The button bar on real offscreen widgets: its pictures and scale, the layout of its
// buttons, hover, flashing, keeping on the monitor, the drag threshold and the live-class
// registry values. Runs at 100 % and again at 150 %.
#include "Global.h"
#include "Pictures.h"
#include "ShellFixture.h"
#include "TAboutForm.h"
#include "TBtnForm.h"
#include "TZkDisplay.h"
#include "Utils.h"

#include "ipc/Messaging.h"

#include <QDesktopServices>
#include <QEnterEvent>
#include <QFile>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Catches the addresses the desktop would open.
class TUrlCatcher : public QObject {
    Q_OBJECT

public:
    QList<QUrl> urls;
public Q_SLOTS:
    // QDesktopServices finds this handler by its name, "open", through the meta-object. It
    // therefore has to stay a slot that takes one QUrl, and the class needs Q_OBJECT and the moc
    // include at the end.
    void open(const QUrl& url) { urls << url; }
};

namespace {

// An offscreen screen of a common monitor's size (QT_SCALE_FACTOR scales it).
const TDisplayMonitor& Primary() {
    UsePrivateSession();
    // Qt reads QT_QPA_PLATFORM when the application object is built, so the screen has to be
    // described before TestApp(). Once an application exists the variable would have no effect,
    // and the block is skipped.
    if (!QCoreApplication::instance()) {
        // Static, so that the folder with the screen description stays until the process ends and
        // not just until this call returns.
        static QTemporaryDir dir;
        const QString config = dir.filePath(QStringLiteral("screens.json"));
        QFile file(config);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(R"({"windowFrameMargins": false, "screens": [{"name": "bar", "x": 0, "y": 0,
                "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
            file.close();
        }
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    }
    TestApp();
    InitDisplayMonitors();
    return *GetPrimaryMonitor();
}

// The visible buttons from the top, by object name.
QStringList VisibleFromTop(const TBtnForm& bar) {
    QStringList names;
    // Buttons() is ordered from the bottom up: 0 is the Logo and 8 is ImgPush at the top.
    // isHidden() looks at the button's own hidden flag, so this also works for a bar that was
    // never shown, where isVisible() would be false for every button.
    for (int i = 8; i >= 0; --i) {
        if (!bar.Buttons()[i]->isHidden()) names << bar.Buttons()[i]->objectName();
    }
    return names;
}

// Alpha of the leftmost pixel in the top or bottom row. A rounded corner leaves that pixel fully
// transparent, so 0 means round and anything else means square.
int CornerAlpha(const QImage& picture, bool top) {
    return qAlpha(picture.pixel(0, top ? 0 : picture.height() - 1));
}

// The pairs 124/125, 199/200 and 299/300 pin the exact scale at which the next picture set takes
// over. The radius follows the set and not the exact scale: 8 units times 1.5 gives 12 for "_15",
// at 125 % as well as at 199 %.
TEST(ShellBar, ScaleChoosesSetAndRadius) {
    const struct {
        int scale;
        const char* suffix;
        int radius;
    } cases[] = {{100, "_10", 8},  {124, "_10", 8},  {125, "_15", 12}, {199, "_15", 12},
                 {200, "_20", 16}, {299, "_20", 16}, {300, "_30", 24}, {400, "_30", 24}};
    for (const auto& c : cases) {
        const TBarScale s = BarScaleFor(c.scale);
        EXPECT_EQ(s.Suffix, QString::fromLatin1(c.suffix)) << c.scale;
        EXPECT_EQ(s.Radius, c.radius) << c.scale;
    }
}

TEST(ShellBar, BuildsOnTheWorkAreaCornerWithItsPictures) {
    const TDisplayMonitor& m = Primary();
    TBtnForm bar(nullptr);
    const int s = m.Scale;
    EXPECT_EQ(bar.windowTitle(), QStringLiteral("Tolvane"));
    EXPECT_EQ(omx::platform::FindWindow(QStringLiteral("FMTBtnForm"), QStringLiteral("Tolvane")),
              bar.WindowHandle());
    EXPECT_TRUE(bar.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(bar.windowFlags() & Qt::WindowStaysOnTopHint);
    // size() is in logical units while PhysicalPos() is in physical pixels, which is why the next
    // check scales the size. At 150 % the bar covers 96 x 834 pixels.
    EXPECT_EQ(bar.size(), QSize(64, 556));
    EXPECT_EQ(bar.PhysicalPos(),
              QPoint(m.WorkRect.Width() - 64 * s / 100, m.WorkRect.Height() - 556 * s / 100));
    EXPECT_EQ(bar.HideTimer()->interval(), 100);
    // Far above the ten polls without a lesson that end one, so a new bar does not start as if a
    // lesson had only just been lost.
    EXPECT_EQ(bar.NoLessonPolls(), 100);
    // Pictures of the monitor's set: 48 x 60 at set 10, one and a half times that at 15.
    const int set = PictureScaleSet(s);
    // The index is the same number a button carries as its Tag: 0 and 1 are the open and folded
    // Logo, 5 and 6 Lesson without and with a lesson, 7 More and 8 Ask.
    for (int i = 0; i < 11; ++i) {
        for (TBarPictureState state : {BpsNormal, BpsOver, BpsLock})
            EXPECT_EQ(bar.ButtonPicture(i, state).size(), QSize(48 * set / 10, 60 * set / 10)) << i << state;
    }
    // A flash picture takes the place of the normal one on the same button, so the two must agree
    // in size.
    EXPECT_EQ(bar.AskFlashPicture().size(), bar.ButtonPicture(8, BpsNormal).size());
    EXPECT_EQ(bar.MoreFlashPicture().size(), bar.ButtonPicture(7, BpsNormal).size());
    EXPECT_EQ(bar.CornerRadius(), BarScaleFor(s).Radius);
}

TEST(ShellBar, LayoutTable) {
    Primary();
    TBtnForm bar(nullptr);
    bar.show();
    // bkgY follows from the number of visible buttons: the strip ends at 548 and each button takes
    // 60. Three buttons give 548 - 180 = 368, nine give 8, and the folded bar with its Logo alone
    // gives 488.
    const struct {
        bool lesson, collapsed, team, live;
        const char* visible;
        int bkgY;
    } cases[] = {
        {false, false, false, false, "ImgLesson ImgPen ImgLogo", 368},
        {true, false, true, true, "ImgPush ImgPick ImgAsk ImgMore ImgLesson ImgPen ImgTeam ImgLive ImgLogo",
         8},
        {true, false, false, false, "ImgPush ImgPick ImgAsk ImgMore ImgLesson ImgPen ImgLogo", 128},
        {false, false, true, true, "ImgLesson ImgPen ImgTeam ImgLive ImgLogo", 248},
        {false, false, false, true, "ImgLesson ImgPen ImgLive ImgLogo", 308},
        {true, true, true, true, "ImgLogo", 488},
        {false, true, false, false, "ImgLogo", 488},
    };
    for (const auto& c : cases) {
        // The Live button hangs on this global and not on a member of the bar. It is set first,
        // and the explicit LayoutButtons() below comes last, so that the layout sees both it and
        // TeamAvailable, which is assigned directly.
        LiveClassVersion = c.live ? QStringLiteral("5.1.0.3") : QString();
        bar.SetLessonActive(c.lesson);
        bar.SetCollapsed(c.collapsed);
        bar.TeamAvailable = c.team;
        bar.LayoutButtons();
        const QString label = QString::fromLatin1(c.visible);
        const QStringList visible = VisibleFromTop(bar);
        EXPECT_EQ(visible.join(u' '), label);
        // The strip grows upwards from a fixed bottom edge. It keeps 8 units free on either side
        // of its 48 within the 64 wide bar, and 8 below it within the height of 556.
        EXPECT_EQ(bar.BkgRect()->geometry(), QRect(8, c.bkgY, 48, 548 - c.bkgY)) << qPrintable(label);
        // Stacked from the top of BkgRect's own space, 60 apart, the Logo last.
        int y = 0;
        for (const QString& name : visible) {
            EXPECT_EQ(bar.BkgRect()->findChild<TBarImage*>(name)->y(), y) << qPrintable(name);
            y += 60;
        }
        // Corners: the strip's first button rounded on top, the expanded Logo at the bottom,
        // every other one (and the folded Logo) square. Seen on the widget itself.
        for (const QString& name : visible) {
            TBarImage* b = bar.BkgRect()->findChild<TBarImage*>(name);
            QImage seen(b->size(), QImage::Format_ARGB32_Premultiplied);
            seen.fill(Qt::transparent);
            // DrawWindowBackground is left out so that only what the button paints itself lands on
            // the transparent image. A background painted behind it could fill the cut corners and
            // make them look square.
            b->render(&seen, QPoint(), QRegion(), QWidget::DrawChildren);
            // In the folded bar the Logo is also the first visible button, but it must stay
            // square, so it is excluded by name.
            const bool first = name == visible.first() && name != u"ImgLogo";
            const bool logoOpen = name == u"ImgLogo" && !c.collapsed;
            EXPECT_EQ(CornerAlpha(seen, true) == 0, first) << qPrintable(label + u' ' + name);
            EXPECT_EQ(CornerAlpha(seen, false) == 0, logoOpen) << qPrintable(label + u' ' + name);
        }
        // OMX_BAR_SHOTS=<folder> keeps a picture of each state for a look by eye.
        if (qEnvironmentVariableIsSet("OMX_BAR_SHOTS")) {
            // The digits are lesson, collapsed, team and live in that order. The second case at
            // 100 % is saved as bar-100-1011.png.
            const QString name = QStringLiteral("bar-%1-%2%3%4%5.png")
                                     .arg(GetPrimaryMonitor()->Scale)
                                     .arg(int(c.lesson))
                                     .arg(int(c.collapsed))
                                     .arg(int(c.team))
                                     .arg(int(c.live));
            bar.grab().save(qEnvironmentVariable("OMX_BAR_SHOTS") + u'/' + name);
        }
        EXPECT_EQ(bar.ImgLesson()->Tag, c.lesson ? 6 : 5);
        EXPECT_EQ(bar.ImgLogo()->Tag, c.collapsed ? 1 : 0);
    }
    // The version is global and outlives this bar, so it is cleared for the tests that run after
    // this one in the same process.
    LiveClassVersion.clear();
}

TEST(ShellBar, HoverShowsOverWithTheSameCorners) {
    Primary();
    TBtnForm bar(nullptr);
    bar.show();
    // These three are visible without a lesson and cover each kind of corner: Lesson is rounded on
    // top, Pen is square, and the open Logo is rounded at the bottom.
    for (TBarImage* b : {bar.ImgLesson(), bar.ImgPen(), bar.ImgLogo()}) {
        const QImage normal = b->Picture();
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(b, &enter);
        const QImage over = b->Picture();
        const QPoint mid(3, over.height() / 2); // the tile, beside the glyph
        // One pixel is compared and not the whole picture, because the corners of the first and
        // last button are cut. Half way down, the pixel is clear of them.
        EXPECT_EQ(over.pixel(mid), bar.ButtonPicture(b->Tag, BpsOver).pixel(mid))
            << qPrintable(b->objectName());
        EXPECT_NE(over.pixel(mid), normal.pixel(mid));
        EXPECT_EQ(CornerAlpha(over, true), CornerAlpha(normal, true));
        EXPECT_EQ(CornerAlpha(over, false), CornerAlpha(normal, false));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(b, &leave);
        EXPECT_EQ(b->Picture(), normal);
    }
}

TEST(ShellBar, FlashesEachHalfSecondDuringALesson) {
    Primary();
    qint64 now = 0;
    // The bar takes its time from this function, so the test sets the flash phase by changing now
    // and never has to wait.
    TBtnForm bar(nullptr, [&now] { return now; });
    bar.HideTimer()->stop();
    const QImage askNormal = bar.ButtonPicture(8, BpsNormal);
    const QImage moreNormal = bar.ButtonPicture(7, BpsNormal);
    bar.FlashAsk = true;
    // No lesson: nothing flashes.
    now = 700;
    // 700 ms lies in a flash half, so the normal picture here is due to the missing lesson and not
    // to the phase.
    bar.FlashButtons();
    EXPECT_NE(bar.ImgAsk()->Picture(), bar.AskFlashPicture());
    bar.SetLessonActive(true);
    // The flash picture shows while ms / 500, rounded down, is odd: 499 gives 0 and 500 gives 1,
    // 1000 gives 2, 1600 gives 3 and 2200 gives 4. More stays normal throughout because its flag
    // is not set.
    const struct {
        qint64 ms;
        bool ask;
    } ticks[] = {{100, false},  {499, false}, {500, true},  {999, true},
                 {1000, false}, {1600, true}, {2200, false}};
    for (const auto& t : ticks) {
        now = t.ms;
        bar.FlashButtons();
        EXPECT_EQ(bar.ImgAsk()->Picture(), t.ask ? bar.AskFlashPicture() : askNormal) << t.ms;
        EXPECT_EQ(bar.ImgMore()->Picture(), moreNormal) << t.ms;
    }
    // Cleared in the flash half: the normal picture comes back on the next tick.
    now = 2700;
    // 2700 / 500 is 5, so this call puts up the flash picture on Ask. The second call comes at the
    // same moment with the flags swapped, so the flag alone, without a change of phase, must bring
    // the normal picture back.
    bar.FlashButtons();
    bar.FlashAsk = false;
    bar.FlashMore = true;
    bar.FlashButtons();
    EXPECT_EQ(bar.ImgAsk()->Picture(), askNormal);
    EXPECT_EQ(bar.ImgMore()->Picture(), bar.MoreFlashPicture());
}

TEST(ShellBar, KeptOnThePrimaryMonitorsRightAndBottom) {
    const TDisplayMonitor& m = Primary();
    TBtnForm bar(nullptr);
    bar.HideTimer()->stop();
    const double f = m.Scale / 100.0;
    // The limits come from the whole monitor and not from its work area, so the bar may be moved
    // over a task bar. For 1920 x 1080 at 100 % they are 1920 - 64 = 1856 and 1080 - 556 = 524.
    const int maxLeft = int(m.MonitorRect.Right - f * 64);
    const int maxTop = int(m.MonitorRect.Bottom - f * 556);
    const struct {
        QPoint at, kept;
    } cases[] = {
        {{maxLeft + 40, 10}, {maxLeft, 10}},
        {{10, maxTop + 50}, {10, maxTop}},
        {{m.MonitorRect.Right + 300, m.MonitorRect.Bottom + 300}, {maxLeft, maxTop}},
        {{-30, -20}, {-30, -20}}, // past the left or top edge it stays
        {{maxLeft, maxTop}, {maxLeft, maxTop}},
    };
    for (const auto& c : cases) {
        bar.SetPhysicalPos(c.at);
        bar.KeepOnMonitor();
        // One pixel of tolerance, because a widget sits on whole logical units and at 150 % not
        // every physical pixel can be reached.
        EXPECT_NEAR(bar.PhysicalPos().x(), c.kept.x(), 1) << c.at.x() << ',' << c.at.y();
        EXPECT_NEAR(bar.PhysicalPos().y(), c.kept.y(), 1) << c.at.x() << ',' << c.at.y();
    }
}

TEST(ShellBar, LogoFoldsAndDragsPastFiveUnits) {
    Primary();
    TBtnForm bar(nullptr);
    bar.HideTimer()->stop();
    bar.ImgLogoClick();
    EXPECT_TRUE(bar.Collapsed);
    EXPECT_EQ(VisibleFromTop(bar), QStringList{QStringLiteral("ImgLogo")});
    EXPECT_EQ(bar.ImgLogo()->Picture(), bar.ButtonPicture(1, BpsNormal));
    bar.ImgLogoClick();
    EXPECT_FALSE(bar.Collapsed);

    // The cases below hold only if the press is kept in whole units, as (20, 30), while the move
    // keeps its fraction. From 20.7 the move to 15.0 would already be 5.7 away and start a drag,
    // and the one to 25.5 would be 4.8 away and start none.
    bar.ImgLogoMouseDown(Qt::LeftButton, QPointF(20.7, 30.2));
    // moves is a running total over all cases, so a repeated number means that this move started
    // nothing.
    const struct {
        QPointF to;
        Qt::MouseButtons buttons;
        int moves;
    } cases[] = {
        {{25.0, 35.0}, Qt::LeftButton, 0},  // exactly 5 both ways
        {{15.0, 25.0}, Qt::LeftButton, 0},  // 5 the other way
        {{25.5, 30.0}, Qt::LeftButton, 1},  // more than 5 in x
        {{20.0, 35.5}, Qt::LeftButton, 2},  // more than 5 in y
        {{40.0, 60.0}, Qt::NoButton, 2},    // no button held
        {{40.0, 60.0}, Qt::RightButton, 2}, // not the left one
    };
    for (const auto& c : cases) {
        bar.ImgLogoMouseMove(c.buttons, c.to);
        EXPECT_EQ(bar.SystemMovesStarted(), c.moves) << c.to.x() << ',' << c.to.y();
    }
}

TEST(ShellBar, LiveClassFromTheRegistryFile) {
    Primary();
    QTemporaryDir dir;
    // Sends the system-wide settings file to the temporary folder. This has to come before the
    // first bar, since a bar reads the live-class values while it is built; for the same reason
    // each step below builds a new one.
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, dir.path());
    {
        TBtnForm bar(nullptr);
        EXPECT_TRUE(LiveClassVersion.isEmpty());
        EXPECT_TRUE(bar.ImgLive()->isHidden());
    }
    {
        // The block ends the life of this object, and its destructor writes the value to the file
        // before the next bar reads it.
        QSettings reg(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("Tolvane"),
                      QStringLiteral("registry"));
        reg.setValue(QStringLiteral("Software/Tarvix/Brumolive/StartShellPath"),
                     QStringLiteral("/opt/live/start"));
    }
    {
        // A path without a version gives no Live button.
        TBtnForm bar(nullptr);
        EXPECT_EQ(LiveClassPath, QStringLiteral("/opt/live/start"));
        EXPECT_TRUE(bar.ImgLive()->isHidden());
    }
    {
        QSettings reg(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("Tolvane"),
                      QStringLiteral("registry"));
        reg.setValue(QStringLiteral("Software/Tarvix/Brumolive/CurrentVersion"), QStringLiteral("5.1.0.3"));
    }
    {
        TBtnForm bar(nullptr);
        EXPECT_EQ(LiveClassVersion, QStringLiteral("5.1.0.3"));
        EXPECT_FALSE(bar.ImgLive()->isHidden());
    }
    LiveClassVersion.clear();
    LiveClassPath.clear();
    // Qt offers no call that restores the default path, so later bars are pointed at a folder that
    // does not exist and find no live-class values.
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, dir.path() + QStringLiteral("/none"));
}

TEST(ShellAbout, CentredOnTheWorkArea) {
    TDisplayMonitor m;
    m.Scale = 150;
    m.WorkRect = {0, 0, 1920, 1040};
    // The box is 496 x 376 units, which is 744 x 564 pixels at 150 %: (1920 - 744) / 2 = 588 and
    // (1040 - 564) / 2 = 238. At 100 % it is (1920 - 496) / 2 = 712 and (1040 - 376) / 2 = 332.
    EXPECT_EQ(AboutFormPlace(m), QPoint(588, 238));
    m.Scale = 100;
    EXPECT_EQ(AboutFormPlace(m), QPoint(712, 332));
}

TEST(ShellAbout, VersionLines) {
    Primary();
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    // The test program stands in for the shell. The expected text takes its version through
    // GetFileVersionStr, so the test does not depend on a particular number.
    const QString shell = QCoreApplication::applicationFilePath();
    QString own;
    GetFileVersionStr(shell, own);
    const QString first = QStringLiteral("TolvaneShell: ") + own;
    EXPECT_EQ(AboutVersionLines(folder, shell, {}), QStringList{first});
    // Programs without version information give lines that end after their label.
    QFile host(folder + QStringLiteral("Ombrix"));
    ASSERT_TRUE(host.open(QIODevice::WriteOnly));
    host.write("#!/bin/sh\n");
    host.close();
    EXPECT_EQ(AboutVersionLines(folder, shell, {}), (QStringList{first, QStringLiteral("TolvaneClass: ")}));
    // The Brumolive line comes from the version passed in and not from a file in the folder.
    EXPECT_EQ(AboutVersionLines(folder, shell, QStringLiteral("5.1.0.3")),
              (QStringList{first, QStringLiteral("TolvaneClass: "), QStringLiteral("Brumolive: 5.1.0.3")}));
    // A copy of the test program under this name carries the same version information, so its line
    // must end in the same text as the first.
    ASSERT_TRUE(QFile::copy(shell, folder + QStringLiteral("Quillarc")));
    EXPECT_EQ(AboutVersionLines(folder, shell, QStringLiteral("5.1.0.3")),
              (QStringList{first, QStringLiteral("TolvaneClass: "), QStringLiteral("Brumolive: 5.1.0.3"),
                           QStringLiteral("Quillarc: ") + own}));
    // Whether the file is there decides about its line: with the host gone the TolvaneClass line
    // disappears completely and does not stay as an empty label.
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("Ombrix")));
    EXPECT_EQ(AboutVersionLines(folder, shell, {}), (QStringList{first, QStringLiteral("Quillarc: ") + own}));
}

TEST(ShellAbout, BoxShowsClosePictureOnHoverOpensTheAddressAndClosesAfterFiveSeconds) {
    const TDisplayMonitor& m = Primary();
    QTemporaryDir dir;
    // The box deletes itself when it closes. The QPointer turns null at that moment, which is what
    // the last check waits for, and nothing here deletes the box.
    QPointer<TAboutForm> box = new TAboutForm(nullptr, dir.path() + u'/');
    box->show();
    EXPECT_EQ(box->size(), QSize(496, 376));
    const qreal r = box->devicePixelRatioF();
    // x() and y() are logical while AboutFormPlace gives physical pixels, so they are multiplied
    // by the device pixel ratio. The rounding between the two may cost one pixel.
    EXPECT_NEAR(box->x() * r, AboutFormPlace(m).x(), 1);
    EXPECT_NEAR(box->y() * r, AboutFormPlace(m).y(), 1);
    // The folder is empty and no live class is known, so only the shell's own line is left.
    EXPECT_EQ(box->SubVerMemo()->toPlainText().split(u'\n').size(), 1);
    EXPECT_TRUE(box->SubVerMemo()->isReadOnly());
    EXPECT_EQ(box->BkgRect()->geometry(), QRect(8, 8, 480, 360));

    // The close picture shows exactly while the pointer is over its area.
    const struct {
        QPoint at;
        bool shown;
    } moves[] = {
        {{100, 100}, false}, {{450, 10}, true}, {{479, 29}, true}, {{435, 10}, false}, {{450, 31}, false}};
    for (const auto& mv : moves) {
        // The points are in BkgRect's own space, 480 units wide, so x 479 is its last column. The
        // event goes straight to the widget, so no real pointer has to move.
        QMouseEvent move(QEvent::MouseMove, QPointF(mv.at), box->BkgRect()->mapToGlobal(QPointF(mv.at)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(box->BkgRect(), &move);
        EXPECT_EQ(box->CloseImage()->isVisible(), mv.shown) << mv.at.x() << ',' << mv.at.y();
    }

    TUrlCatcher catcher;
    // While this is set, https addresses go to the catcher and no browser opens. The handler is
    // taken away again before the catcher, a local object, goes out of scope.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), box->Label1()->mapToGlobal(QPointF(5, 5)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(box->Label1(), &release);
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    EXPECT_EQ(catcher.urls, QList<QUrl>{QUrl(QString::fromLatin1(AboutWebAddress))});

    EXPECT_EQ(box->Timer1()->interval(), 5000);
    EXPECT_TRUE(box->Timer1()->isActive());
    // Gone by itself, freed, after its five seconds.
    EXPECT_TRUE(WaitUntil([&] { return box.isNull(); }, 15000));
}

} // namespace

#include "ShellBarTest.moc"
