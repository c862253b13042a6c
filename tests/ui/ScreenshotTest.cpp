// The teacher's screen shots into "tmp.jpg": the whole monitor and a selected area, read back
// by a second reader (PIL); the push dialog hidden only while the shot is taken; an area
// dialog closed without a selection writes nothing.
#include "MainFormFixture.h"
#include "ModalDriver.h"

#include "FormRegistry.h"
#include "forms/push/TPushForm.h"
#include "forms/push/TScreenShotForm.h"

#include <QFile>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

// "JPEG W H" as PIL reads the file.
QString PilReads(const QString& path) {
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                                 "print(im.format, *im.size)"),
                  path});
    if (!python.waitForFinished(60000)) return QStringLiteral("python did not finish");
    // Errors are appended to the normal output, so a file PIL can't read turns up as its Python
    // traceback in the failed comparison instead of as an empty string.
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed() +
           QString::fromUtf8(python.readAllStandardError()).trimmed();
}

// Records the push dialog's hides and shows.
class TShowLog : public QObject {
public:
    QStringList log;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Hide) log << QStringLiteral("hide");
        if (event->type() == QEvent::Show) log << QStringLiteral("show");
        // False lets the event go on to the dialog, so the log only watches.
        return false;
    }
};

// Delivers one left-button event to the widget at once, without the event queue. `at` is in the
// widget's own coordinates; `buttons` is what is still held afterwards, so a release passes none.
void Send(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(at), target->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

void Drag(QWidget* target, QPoint from, QPoint to) {
    Send(target, QEvent::MouseButtonPress, from, Qt::LeftButton);
    // A stop halfway makes it a real movement: (10,20) to (110,70) passes through (60,45).
    Send(target, QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
    Send(target, QEvent::MouseMove, to, Qt::LeftButton);
    Send(target, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// A press inside the dragged area takes it.
void Click(QWidget* target, QPoint at) {
    Send(target, QEvent::MouseButtonPress, at, Qt::LeftButton);
    Send(target, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

class ScreenshotTest : public TMainFormTest {
protected:
    QString Shot() const { return appDir + QStringLiteral("tmp.jpg"); }
    QSize Monitor() const {
        const QScreen* screen = QGuiApplication::primaryScreen();
        // Screen geometry is in device-independent pixels while the picture is expected in
        // physical ones: 1000 x 500 at a ratio of 2 gives 2000 x 1000.
        return screen->geometry().size() * screen->devicePixelRatio();
    }
};

TEST_F(ScreenshotTest, WholeAndAreaShotsWithThePushDialogAsideOnlyMeanwhile) {
    const struct {
        const char* name;
        bool whole;
        bool pushShown;
        QStringList pushSeen; // the push dialog's hides and shows during the shot
    } cases[] = {
        {"whole, dialog up", true, true, {QStringLiteral("hide"), QStringLiteral("show")}},
        {"whole, dialog hidden", true, false, {}},
        {"area, dialog up", false, true, {QStringLiteral("hide"), QStringLiteral("show")}},
        {"area, dialog hidden", false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(Shot());
        auto* push = new TPushForm();
        // Set before the log is installed, so this first show isn't counted as part of the shot.
        push->setVisible(c.pushShown);
        TShowLog shows;
        push->installEventFilter(&shows);
        TModalDriver modals;
        // Queued ahead because an area shot returns only after its modal dialog has closed. A
        // whole shot opens no dialog, so there the answer stays unused and `seen` empty.
        modals.Expect([&](QWidget* modal) {
            EXPECT_FALSE(push->isVisible());
            // From (10,20) to (110,70) is 100 wide and 50 high, the size expected below; the click
            // lands at its centre.
            Drag(modal, {10, 20}, {110, 70});
            Click(modal, {60, 45});
        });
        const QString path = form->TakeScreenshot(c.whole);
        EXPECT_EQ(path, Shot());
        const QSize size = c.whole ? Monitor() : QSize(100, 50);
        EXPECT_EQ(PilReads(Shot()), QStringLiteral("JPEG %1 %2").arg(size.width()).arg(size.height()));
        EXPECT_EQ(shows.log, c.pushSeen);
        EXPECT_EQ(push->isVisible(), c.pushShown);
        EXPECT_EQ(modals.seen, c.whole ? QStringList{} : QStringList{QStringLiteral("ScreenShotForm")});
        EXPECT_TRUE(ScreenShotForm.isNull());
        delete push;
        // Its WM_FORM_CLOSED is handled before the next case.
        ProcessUntil([] { return false; }, 100);
    }
}

TEST_F(ScreenshotTest, AnAreaDialogClosedWithoutASelectionWritesNothing) {
    // Not a JPEG at all, so a new picture written to the file, even a blank one, would show when
    // the bytes are compared.
    const QByteArray before = "the last picture";
    {
        QFile file(Shot());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    // Two ways to leave without an area: closing straight away, and a press and release on the
    // same point followed by a close. Both must give an empty path and leave the old file alone.
    for (const auto& answer :
         {TModalDriver::Answer(TModalDriver::Close), TModalDriver::Answer([](QWidget* modal) {
              Drag(modal, {10, 10}, {10, 10}); // a click selects nothing
              modal->close();
          })}) {
        TModalDriver modals;
        modals.Expect(answer);
        EXPECT_EQ(form->TakeScreenshot(false), QString());
        QFile file(Shot());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before);
    }
}

} // namespace
