// The text editor and the image viewer offscreen on a 1920 x 1080 screen: a stand-in push
// dialog in its slot (or none), the main window's messages recorded, and the handheld's
// window-state records read back.
#pragma once

#include "Fonts.h"
#include "FormRegistry.h"
#include "HostMessages.h"
#include "ModalDriver.h"
#include "OffscreenScreen.h"
#include "TWinStatState.h"
#include "forms/push/TEditerForm.h"
#include "forms/push/TImgForm.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// The messages posted to the main window, in order.
class TMessageRecorder : public QObject {
public:
    std::vector<unsigned> messages;
    bool event(QEvent* e) override {
        if (e->type() != THostMessageEvent::EventType()) return QObject::event(e);
        messages.push_back(static_cast<THostMessageEvent*>(e)->message);
        return true;
    }
};

class TEditorTest : public ::testing::Test {
protected:
    static constexpr int ScreenW = 1920;
    static constexpr int ScreenH = 1080;
    static constexpr qint32 EditerWin = 15;
    static constexpr qint32 ImgWin = 14;

    void SetUp() override {
        static const bool fonts = (RegisterFontSubstitutes(), true);
        (void)fonts;
        ASSERT_TRUE(dir.isValid());
        WinStatState.Reset();
        SetMainWindowTarget(&recorder);
        push = std::make_unique<QWidget>();
        push->setObjectName(QStringLiteral("PushForm"));
        PushForm = push.get();
        push->show();
    }
    void TearDown() override {
        delete EditerForm.data();
        delete ImgForm.data();
        push.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::sendPostedEvents(&recorder);
        SetMainWindowTarget(nullptr);
        WinStatState.Reset();
    }

    // The next tests run without a push dialog.
    void NoPushDialog() {
        push.reset();
        EXPECT_TRUE(PushForm.isNull());
    }

    // WM_FORM_CLOSED posted so far, once the posts and the frees on the way are through.
    int FormClosed() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::sendPostedEvents(&recorder);
        return int(std::count(recorder.messages.begin(), recorder.messages.end(), unsigned(WM_FORM_CLOSED)));
    }

    QString WriteFile(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // The application on the test's screen before anything else makes one.
    const bool FApp = (OffscreenApp(ScreenW, ScreenH), true);
    QTemporaryDir dir;
    TMessageRecorder recorder;
    TModalDriver modal;
    std::unique_ptr<QWidget> push;
};
