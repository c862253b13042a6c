// The area capture as the teacher uses it, on an X server without a compositing manager: the
// desktop is a test picture, the shell's button bar a stand-in program over it. Drags and
// presses come through the test extension; "tmp.jpg" is read back by PIL and compared with
// the picture where the area lies. Runs unscaled and with QT_SCALE_FACTOR=1.5: the pointer's
// physical place is what counts.
#include "ModelLock.h"
#include "SharedNames.h"
#include "TRoomMainForm.h"
#include "TSubject.h"
#include "TestSession.h"
#include "X11Desk.h"
#include "X11ScreenCopy.h"
#include "X11WindowShape.h"
#include "XTestClick.h"
#include "forms/push/TScreenShotForm.h"
#include "ipc/Messaging.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

const QSize ScreenSize(1280, 1024);
// Where the bar stand-in stands: inside every area the cases choose.
const QRect BarPlace(150, 150, 200, 80);
const QRgb Magenta = 0xFFFF00FF;

void Settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool RunUntil(const std::function<bool()>& done, int limitMs = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Blocks of 16 pixels in pseudo-random greys over a slow colour slope: an area taken one
// pixel off its place differs clearly from the picture, even after JPEG.
QImage TestPicture() {
    QImage picture(ScreenSize, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            quint32 h = quint32(x / 16) * 73856093u ^ quint32(y / 16) * 19349663u;
            h = (h ^ (h >> 13)) * 0x5bd1e995u;
            const int grey = 40 + int((h >> 8) % 176);
            line[x] = qRgb(qBound(0, grey + x / 32 - 20, 255), grey, qBound(0, grey + y / 32 - 16, 255));
        }
    }
    return picture;
}

QRgb Dimmed(QRgb c) {
    const int keep = 255 - int(qAlpha(TScreenShotForm::DimColour));
    return qRgb(qRed(c) * keep / 255, qGreen(c) * keep / 255, qBlue(c) * keep / 255);
}

bool Near(QRgb a, QRgb b) {
    return qAbs(qRed(a) - qRed(b)) <= 3 && qAbs(qGreen(a) - qGreen(b)) <= 3 && qAbs(qBlue(a) - qBlue(b)) <= 3;
}

QRgb ScreenPixel(QPoint at) {
    const QImage one = X11CopyScreen(QRect(at, QSize(1, 1)));
    return one.isNull() ? 0 : one.pixel(0, 0) | 0xFF000000;
}

struct TCase {
    const char* name;
    // Drags (from, to), in physical pixels of the screen, each with the left button held.
    std::vector<std::pair<QPoint, QPoint>> drags;
    QPoint press; // the press that takes the area
    QRect area;   // what it takes
};

class CaptureX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        UsePrivateSession();
        TestApp();
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_FALSE(X11CompositorRunning()) << "this test is about the desktop without a compositor";
        Picture = new QImage(TestPicture());
        Files = new QTemporaryDir();
        ASSERT_TRUE(Picture->save(Files->filePath(QStringLiteral("picture.png"))));
        ASSERT_TRUE(SetRootPicture(*Picture));

        // The bar is placed in physical pixels, whatever the test's own scale.
        Bar = new QProcess();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_SCALE_FACTOR"));
        Bar->setProcessEnvironment(env);
        Bar->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Bar->start(QStringLiteral(OMX_BAR_STAND_IN),
                   {QString::number(BarPlace.x()), QString::number(BarPlace.y()),
                    QString::number(BarPlace.width()), QString::number(BarPlace.height())});
        ASSERT_TRUE(Bar->waitForStarted(10000));
        ASSERT_TRUE(RunUntil([] { return Bar->canReadLine(); })) << "the bar stand-in did not come up";
        ASSERT_EQ(Bar->readLine().trimmed(), QByteArray("shown"));
        ASSERT_TRUE(RunUntil([] { return ScreenPixel(BarPlace.center()) == Magenta; }))
            << "the bar stand-in is not on the screen";
    }
    static void TearDownTestSuite() {
        if (Bar) {
            Bar->closeWriteChannel(); // its cue to end
            if (!Bar->waitForFinished(10000)) Bar->kill();
            delete Bar;
            Bar = nullptr;
        }
        delete Files;
        Files = nullptr;
        delete Picture;
        Picture = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(Bar && Bar->state() == QProcess::Running);
        {
            // A course is open: no course dialog comes up over the desktop meanwhile.
            TModelLock lock;
            CurrentSubject = std::make_unique<TSubject>();
        }
        room = std::make_unique<TRoomMainForm>(Files->path() + u'/');
        QFile::remove(Shot());
        Bar->readAll();
    }
    void TearDown() override {
        room.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TModelLock lock;
        CurrentSubject.reset();
    }

    static QString Shot() { return Files->filePath(QStringLiteral("tmp.jpg")); }

    // What the bar stand-in said since the last call.
    static QByteArrayList BarSaid() {
        Settle(50);
        QByteArrayList lines = Bar->readAll().split('\n');
        lines.removeAll(QByteArray());
        return lines;
    }

    // Runs the area capture; `script` acts once the dimmed screen is up and returns when the
    // form should be closing.
    QString Capture(const std::function<void()>& script) {
        // Polled, never waited on: the snapshot's own wait runs an event loop, and the form
        // must come up before anything acts on it.
        QTimer poll;
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!ScreenShotForm ||
                !Near(ScreenPixel(BarPlace.center()), Dimmed(Picture->pixel(BarPlace.center()))))
                return;
            poll.stop();
            Shown = true;
            // The bar is back as soon as the snapshot is taken, under the form.
            using namespace omx::platform;
            EXPECT_TRUE(IsWindowVisible(FindWindow(ShellButtonBar.Class(), ShellButtonBar.Title())));
            script();
            if (!RunUntil([] { return ScreenShotForm.isNull() || !ScreenShotForm->isVisible(); })) {
                ADD_FAILURE() << "the form did not close";
                ScreenShotForm->close();
            }
        });
        poll.start();
        // Never hang on a form that does not come up.
        QTimer giveUp;
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, [&] {
            if (Shown || !ScreenShotForm) return;
            ADD_FAILURE() << "the dimmed screen did not come up";
            poll.stop();
            ScreenShotForm->close();
        });
        giveUp.start(30000);
        Shown = false;
        return room->TakeScreenshot(false);
    }

    // PIL's view of the saved area next to the test picture at `at`.
    static QJsonObject Compare(QPoint at) {
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(OMX_COMPARE_AREA), Shot(),
                                                          Files->filePath(QStringLiteral("picture.png")),
                                                          QString::number(at.x()), QString::number(at.y())});
        if (!python.waitForFinished(60000)) return {};
        const QByteArray out = python.readAllStandardOutput();
        if (python.exitCode() != 0) ADD_FAILURE() << python.readAllStandardError().toStdString();
        return QJsonDocument::fromJson(out).object();
    }

    static QImage* Picture;
    static QTemporaryDir* Files;
    static QProcess* Bar;
    std::unique_ptr<TRoomMainForm> room;
    bool Shown = false;
};

QImage* CaptureX11::Picture = nullptr;
QTemporaryDir* CaptureX11::Files = nullptr;
QProcess* CaptureX11::Bar = nullptr;

TEST_F(CaptureX11, APressInsideTheDraggedAreaSavesThatPartOfTheFrozenDesktop) {
    const TCase cases[] = {
        {"drag down and right", {{{100, 100}, {400, 300}}}, {250, 200}, QRect(100, 100, 300, 200)},
        {"drag up and left", {{{400, 300}, {100, 100}}}, {250, 200}, QRect(100, 100, 300, 200)},
        // The right edge is outside the area: the press there starts the next drag.
        {"press on the right edge",
         {{{100, 100}, {400, 300}}, {{400, 150}, {500, 250}}},
         {450, 200},
         QRect(400, 150, 100, 100)},
        {"press on the bottom edge",
         {{{100, 100}, {400, 300}}, {{200, 300}, {120, 240}}},
         {130, 250},
         QRect(120, 240, 80, 60)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(Shot());
        const QString path = Capture([&] {
            for (const auto& [from, to] : c.drags) {
                ASSERT_TRUE(XTestDrag(from.x(), from.y(), to.x(), to.y(), [] { Settle(30); }));
            }
            // The area shows the frozen desktop at full brightness; the rest stays dimmed.
            const QPoint inside = c.area.center(), outside = c.area.topLeft() - QPoint(5, 5);
            EXPECT_TRUE(RunUntil([&] { return Near(ScreenPixel(inside), Picture->pixel(inside)); }, 5000));
            EXPECT_TRUE(Near(ScreenPixel(outside), Dimmed(Picture->pixel(outside))));
            ASSERT_TRUE(XTestClick(c.press.x(), c.press.y()));
        });
        EXPECT_EQ(path, Shot());
        const QJsonObject read = Compare(c.area.topLeft());
        EXPECT_EQ(read[QStringLiteral("format")].toString(), QStringLiteral("JPEG"));
        EXPECT_EQ(read[QStringLiteral("size")].toVariant().toList(),
                  QVariantList({c.area.width(), c.area.height()}));
        const double exact = read[QStringLiteral("exact")].toDouble(999);
        const double shifted = read[QStringLiteral("shifted")].toDouble();
        const std::string seen = QJsonDocument(read).toJson(QJsonDocument::Compact).toStdString();
        EXPECT_LT(exact, 8) << "not the desktop's picture (the bar, the dimming, another place): " << seen;
        EXPECT_LT(exact * 2, shifted) << "the area is taken one pixel off its place: " << seen;
        EXPECT_EQ(BarSaid(), QByteArrayList({"hidden", "shown"}))
            << "the bar is hidden for the snapshot only";
        EXPECT_TRUE(RunUntil([] { return ScreenPixel(BarPlace.center()) == Magenta; }, 5000));
    }
}

TEST_F(CaptureX11, EscapeClosesWithoutWritingAnything) {
    const QString path = Capture([] {
        ASSERT_TRUE(XTestDrag(100, 100, 400, 300, [] { Settle(30); }));
        ASSERT_TRUE(XTestEscape());
    });
    EXPECT_EQ(path, QString());
    EXPECT_FALSE(QFile::exists(Shot()));
    EXPECT_EQ(BarSaid(), QByteArrayList({"hidden", "shown"}));
}

} // namespace
