// The answer detail view over a model lesson on one offscreen 1920 x 1080 screen at 100 %:
// open questions with text, picture or H5 answers from up to seventeen students.
#pragma once

#include "ControllerFixture.h"
#include "OffscreenScreen.h"
#include "TilesFixture.h"

#include "Communal.pb.h"
#include "FormRegistry.h"
#include "TAnswer.h"
#include "TDataResource.h"
#include "TReplyQuestionContent.h"
#include "forms/detail/TAnswerDetailForm.h"

#include <QImage>
#include <QPointer>

class DetailFixture : public TilesFixture {
protected:
    void SetUp() override {
        OffscreenApp();
        TilesFixture::SetUp();
        TModelLock lock;
        for (int i = 5; i <= 17; ++i)
            students.push_back(std::make_unique<TStudent>(
                QString::number(100 + i), QStringLiteral("学生%1").arg(100 + i), QString(), 0, QString()));
    }
    void TearDown() override {
        for (QPointer<QWidget>* slot : FormRegistry)
            delete slot->data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TilesFixture::TearDown();
    }

    // A running open question expecting replies of that kind.
    TAct* AddQuestion(qint32 replyType) {
        return AddAct(omx3::REPLY_QUESTION, 0, 0, QString(), 5, replyType);
    }
    static TReplyQuestionContent* Question(TAct* act) {
        return static_cast<TReplyQuestionContent*>(act->content.get());
    }

    // Student i's text answer "答案i".
    TAnswer* Text(TAct* act, int i) {
        return Question(act)->PutReply(S(i), omx3::MT_TEXT, QStringLiteral("答案%1").arg(i), QString());
    }
    // Student i's picture answer: a one-colour JPEG of that size in the answers' folder.
    TAnswer* Picture(TAct* act, int i, QSize size = {400, 300}, QColor colour = Qt::darkCyan) {
        TAnswer* answer = Question(act)->PutReply(S(i), omx3::MT_IMAGE, QStringLiteral("jpg"),
                                                  QStringLiteral("p%1.jpg").arg(i));
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(colour);
        TModelLock lock;
        answer->answerData->transferState = TTransferState::Complete;
        EXPECT_TRUE(picture.save(answer->answerData->GetFilePath(), "JPG"));
        return answer;
    }
    // Student i's H5 answer, stored as a file of those bytes or as a short text.
    TAnswer* Page(TAct* act, int i, const QByteArray& html, bool file) {
        if (!file) return Question(act)->PutReply(S(i), omx3::MT_H5, QString::fromUtf8(html), QString());
        TAnswer* answer = Question(act)->PutReply(S(i), omx3::MT_H5, QStringLiteral("html"),
                                                  QStringLiteral("h%1.html").arg(i));
        TModelLock lock;
        answer->answerData->transferState = TTransferState::Complete;
        WriteFile(answer->answerData->GetFilePath(), html);
        return answer;
    }

    static std::vector<TModelRef<TAnswer>> Refs(const std::vector<TAnswer*>& answers) {
        TModelLock lock;
        std::vector<TModelRef<TAnswer>> refs;
        for (TAnswer* a : answers)
            refs.emplace_back(a);
        return refs;
    }

    // The single-answer view, shown.
    TAnswerDetailForm* OpenSingle(TAct* act, const std::vector<TAnswer*>& answers, int index) {
        TModelRef<TAct> actRef;
        TModelRef<TContent> content;
        {
            TModelLock lock;
            actRef = TModelRef<TAct>(act);
            content = TModelRef<TContent>(act->content.get());
        }
        TAnswerDetailForm* form = OpenAnswerDetailForm(actRef, content, Refs(answers), index);
        (void)QTest::qWaitForWindowExposed(form);
        return form;
    }
    // The side-by-side view at the client size of the worked example, shown.
    TAnswerDetailForm* OpenSideBySide(qint32 replyType, const std::vector<TAnswer*>& answers) {
        TAnswerDetailForm* form = OpenAnswerDetailForm(replyType, Refs(answers));
        (void)QTest::qWaitForWindowExposed(form);
        form->resize(1000, 700);
        QCoreApplication::processEvents();
        return form;
    }
};
