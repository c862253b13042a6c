// A model lesson on one offscreen 1920 x 1080 screen at 100 %, with choice questions made to
// measure: options as texts or pictures, students' choices recorded as a device records them.
#pragma once

#include "OffscreenScreen.h"
#include "TilesFixture.h"

#include "Communal.pb.h"
#include "TAnswer.h"
#include "TDataResource.h"
#include "TOptionQuestionContent.h"

#include <QImage>

class ChartFixture : public TilesFixture {
protected:
    void SetUp() override {
        OffscreenApp();
        TilesFixture::SetUp();
    }

    // A running choice question without correct option (unless given).
    TAct* AddChoice(int options, bool mult = false, qint32 score = 5, const QString& corrects = {}) {
        TAct* act = AddAct(omx3::OPTION_QUESTION, 0, options,
                           corrects.isEmpty() ? QString(options, u'0') : corrects, score);
        TModelLock lock;
        Question(act)->isMult = mult;
        return act;
    }
    static TOptionQuestionContent* Question(TAct* act) {
        return static_cast<TOptionQuestionContent*>(act->content.get());
    }
    static QString Corrects(TAct* act) {
        TModelLock lock;
        return Question(act)->corrects;
    }
    // Student i's choice flags, as a device's answer records them.
    void Choose(TAct* act, int student, const QString& flags) {
        TModelLock lock;
        Question(act)->PutChoice(S(student), flags);
    }
    // Option items: texts "选项1".. or pictures of the given size, numbered from 1.
    static void AddTextOptions(TAct* act, int count) {
        TModelLock lock;
        TOptionQuestionContent* q = Question(act);
        q->options = std::make_unique<std::map<qint32, std::unique_ptr<TOptionItem>>>();
        for (int i = 1; i <= count; ++i) {
            auto item = std::make_unique<TOptionItem>();
            item->seq = i;
            item->dataResource = std::make_unique<TDataResource>(q, 0, omx3::MT_TEXT,
                                                                 QStringLiteral("选项%1").arg(i), QString());
            (*q->options)[i] = std::move(item);
        }
    }
    void AddPictureOptions(TAct* act, int count, QSize pixels) {
        TModelLock lock;
        TOptionQuestionContent* q = Question(act);
        q->options = std::make_unique<std::map<qint32, std::unique_ptr<TOptionItem>>>();
        for (int i = 1; i <= count; ++i) {
            auto item = std::make_unique<TOptionItem>();
            item->seq = i;
            item->dataResource = std::make_unique<TDataResource>(q, 0, omx3::MT_IMAGE, QStringLiteral("png"),
                                                                 QStringLiteral("option%1.png").arg(i));
            item->dataResource->transferState = TTransferState::Complete;
            QImage picture(pixels, QImage::Format_RGB32);
            picture.fill(Qt::darkCyan);
            EXPECT_TRUE(picture.save(item->dataResource->GetFilePath()));
            (*q->options)[i] = std::move(item);
        }
    }
};
