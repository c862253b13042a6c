// The push dialog on a lesson opened through the controller with the real device server on
// loopback: activities pushed and ended through the controller, the dialog opened as the
// main window opens it, and the remembered settings of the last push reset for each test.
#pragma once

#include "LessonFixture.h"
#include "ModalDriver.h"
#include "RequestFixture.h"

#include "FormRegistry.h"
#include "ModelLock.h"
#include "TAct.h"
#include "TDataResource.h"
#include "TLesson.h"
#include "TOptionQuestionContent.h"
#include "TReplyQuestionContent.h"
#include "forms/push/TContentFrame.h"
#include "forms/push/TPushForm.h"
#include "forms/push/TWaitTab.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>

#include <gtest/gtest.h>

class TPushTest : public TLessonTest {
protected:
    void SetUp() override {
        TLessonTest::SetUp();
        if (HasFatalFailure()) return;
        BeginAndSettle(3);
        CloseAll();
        ResetSettings();
    }
    void TearDown() override {
        CloseAll();
        TLessonTest::TearDown();
    }

    static void CloseAll() {
        for (QPointer<QWidget>* slot : FormRegistry)
            delete slot->data();
        delete ImgForm.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static void ResetSettings() { PushSettings = {}; }

public:
    // Activities of the lesson, pushed and ended through the controller; the new number.
    qint32 PushChoice(qint32 score = 5, qint32 options = 4, bool multiple = false,
                      const QString& corrects = {}) {
        dmMain->CreateAct({.contentType = omx3::OPTION_QUESTION,
                           .name = QStringLiteral("Quiz"),
                           .mimeType = 1,
                           .text = QStringLiteral("题"),
                           .score = score,
                           .optionCount = options,
                           .multiple = multiple,
                           .correctFlags = corrects});
        return LastNumber();
    }
    qint32 PushReply(qint32 replyType = 1) {
        dmMain->CreateAct({.contentType = omx3::REPLY_QUESTION,
                           .name = QStringLiteral("Open"),
                           .mimeType = 1,
                           .text = QStringLiteral("题"),
                           .score = 10,
                           .replyType = replyType});
        return LastNumber();
    }
    qint32 PushMaterial() {
        dmMain->CreateAct({.contentType = omx3::DATA,
                           .name = QStringLiteral("Doc"),
                           .mimeType = 1,
                           .text = QStringLiteral("资料")});
        return LastNumber();
    }
    void End(qint32 number) {
        dmMain->EndAct(Act(number));
        QCoreApplication::sendPostedEvents();
    }
    void EndRunning() {
        std::vector<qint32> running;
        {
            TModelLock lock;
            for (const auto& act : CurrentLesson->acts)
                if (act->GetStatus() == omx3::AS_ACTIVE) running.push_back(act->seq);
        }
        for (qint32 n : running)
            End(n);
    }

    // The main window hears of the push before anything else happens: a push dialog opened
    // later is not closed by an old WM_ACT_PUSHED.
    static qint32 LastNumber() {
        QCoreApplication::sendPostedEvents();
        TModelLock lock;
        return CurrentLesson->acts.empty() ? 0 : CurrentLesson->acts.back()->seq;
    }
    static int ActCount() {
        TModelLock lock;
        return int(CurrentLesson->acts.size());
    }
    static TAct* Act(qint32 number) {
        TModelLock lock;
        for (const auto& act : CurrentLesson->acts)
            if (act->seq == number) return act.get();
        return nullptr;
    }
    static qint32 Status(qint32 number) {
        TModelLock lock;
        for (const auto& act : CurrentLesson->acts)
            if (act->seq == number) return act->GetStatus();
        return -1;
    }
    static QString WorkDir() {
        TModelLock lock;
        return CurrentLesson->GetWorkDir();
    }

    // The dialog as the main window opens it, once its show step has run.
    static TPushForm* Open(const QString& file = {}, int vote = 0) {
        auto* form = new TPushForm(qApp, file, vote);
        form->show();
        EXPECT_TRUE(ProcessUntil([form] { return Settled(form); }));
        return form;
    }
    static bool Settled(const TPushForm* form) {
        return form->SelectedItem ? form->SelectedItem->isSelected() : form->AnswerLayout->isHidden();
    }
    static TPushForm* Push() { return qobject_cast<TPushForm*>(PushForm.data()); }

    // Selects the row of the activity at that position, as a click on it does.
    static void Select(TPushForm* form, int position) {
        form->ActTree->clearSelection();
        form->RowAt(position)->setSelected(true);
    }
    static QString HeadersShown(const TPushForm* form) {
        QStringList names;
        for (QWidget* page : form->WaitTab->Pages())
            if (form->WaitTab->TabVisible(page)) names << page->objectName();
        return names.join(u',');
    }

    // A device script run to its end while the host's event loop turns; its report.
    QJsonObject RunDevices(const QJsonObject& script) {
        QProcess python;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PYTHONPATH"), QStringLiteral(OMX_PYTHON_PROTO_DIR));
        python.setProcessEnvironment(env);
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(OMX_TEST_PEERS_DIR "/device_peer.py"), QStringLiteral("tcp"),
                      QString::number(server->TcpPort()),
                      QString::fromUtf8(QJsonDocument(script).toJson(QJsonDocument::Compact))});
        const bool ended = ProcessUntil([&] { return python.state() == QProcess::NotRunning; }, 120000);
        const QByteArray out = python.readAllStandardOutput();
        EXPECT_TRUE(ended && python.exitCode() == 0)
            << out.toStdString() << python.readAllStandardError().toStdString();
        return QJsonDocument::fromJson(out).object();
    }

    // A file of that name and content in the test's folder.
    QString WriteFile(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    QString WritePicture(const QString& name, const char* format, QSize size = {640, 480}) {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(QColor(30, 120, 200));
        const QString path = dir.filePath(name);
        EXPECT_TRUE(picture.save(path, format));
        return path;
    }
};
