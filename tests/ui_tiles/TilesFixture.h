// A running lesson with a small roster, the application and the fonts of the layouts, and the
// helpers the tile tests share: pixels from grab(), clicks through the window system.
#pragma once

#include "Communal.pb.h"
#include "Fonts.h"
#include "ModelLock.h"
#include "TAct.h"
#include "TLesson.h"
#include "TStudent.h"
#include "TSubject.h"
#include "TestSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// A device connection that is always up: the student counts as online.
class TUpConnection : public TUserConnection {
public:
    bool IsConnected() const override { return true; }
    QString PeerIp() const override { return QStringLiteral("127.0.0.1"); }
};

class TilesFixture : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        static const bool fonts = (RegisterFontSubstitutes(), true);
        (void)fonts;
        ASSERT_TRUE(dir.isValid());
        subject.Folder = dir.path() + QStringLiteral("/course/");
        lesson = std::make_unique<TLesson>(&subject, 3);
        TModelLock lock;
        CurrentLesson = lesson.get();
        for (const char* no : {"101", "102", "103", "104"})
            students.push_back(std::make_unique<TStudent>(QString::fromLatin1(no),
                                                          QStringLiteral("学生") + QString::fromLatin1(no),
                                                          QString(), 0, QString()));
    }
    void TearDown() override {
        TModelLock lock;
        CurrentLesson = nullptr;
        lesson.reset();
    }

    TStudent* S(int i) { return students[std::size_t(i)].get(); }

    // A started activity: a choice question (options, corrects, score) or an open question
    // (replyType, score).
    TAct* AddAct(qint32 contentType, qint32 groupMode = 0, qint32 optionNum = 4,
                 const QString& corrects = QStringLiteral("0100"), qint32 score = 5, qint32 replyType = 2) {
        TModelLock lock;
        auto act = std::make_unique<TAct>(lesson.get(), 0, 0,
                                          TActSpec{.contentType = contentType,
                                                   .groupMode = groupMode,
                                                   .name = QStringLiteral("Question"),
                                                   .mimeType = 1,
                                                   .text = QStringLiteral("stem"),
                                                   .score = score,
                                                   .optionCount = optionNum,
                                                   .multiple = true,
                                                   .correctFlags = corrects,
                                                   .replyType = replyType,
                                                   .contentId = 100 + qint64(lesson->acts.size()),
                                                   .resourceId = 500});
        return lesson->AddAct(std::move(act), groupMode, nullptr, 0, 0);
    }

    void SetOnline(TStudent* student, bool online) {
        TModelLock lock;
        student->connection = online ? std::make_shared<TUpConnection>() : nullptr;
    }

    static void WriteFile(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QTemporaryDir dir;
    TSubject subject;
    std::unique_ptr<TLesson> lesson;
    std::vector<std::unique_ptr<TStudent>> students;
};

// An open question that takes pictures, its answers' folder made: the picture tiles' tests.
class PictureQuestionFixture : public TilesFixture {
protected:
    void SetUp() override {
        TilesFixture::SetUp();
        act = AddAct(omx3::REPLY_QUESTION, 0, 4, QStringLiteral("0"), 5, omx3::MT_IMAGE);
        TModelLock lock;
        folder = act->AnswerDir() + u'/';
        QDir().mkpath(folder);
    }

    TAct* act = nullptr;
    QString folder;
};

// The colour the widget shows at a point of its own (logical) coordinates.
inline QRgb PixelAt(QWidget* widget, QPoint at) {
    const QImage image = widget->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    return image.pixel(int(at.x() * ratio), int(at.y() * ratio));
}

// Colours of antialiased fills differ in the last bits at most.
inline bool Near(QRgb a, QRgb b, int tolerance = 3) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// A click at a point of the widget, delivered by the window system to whatever lies there.
inline void ClickAt(QWidget* widget, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    QWidget* top = widget->window();
    if (!top->isVisible()) {
        top->show();
        (void)QTest::qWaitForWindowExposed(top);
    }
    QTest::mouseClick(top->windowHandle(), button, {}, widget->mapTo(top, at));
}

inline QString Hex(QRgb c) {
    return QString::number(c, 16);
}
