// Records one submitted answer into a content: choice flags, a reply by text or by file, an
// answer named by its id, and each item of a collection in turn. A reply's file is copied from
// the request's attachment into the activity's folder under the student's number and name.
#include "TDmServer.h"

#include "LessonBiz.pb.h"
#include "ModelLock.h"
#include "ModelPaths.h"
#include "ServerLog.h"
#include "TAct.h"
#include "TAnswer.h"
#include "TAttachmentFile.h"
#include "TCollectionContent.h"
#include "TDataResource.h"
#include "TOmxException.h"
#include "TOptionQuestionContent.h"
#include "TReplyQuestionContent.h"
#include "TStudent.h"

#include <QIODevice>

namespace {

// Choice flags are compared by position: a short text chose none of the options after it.
constexpr int ChoiceFlagCount = 12;
// A file name part from a device; longer ones are cut so the whole name fits a file system.
constexpr int MaxNamePart = 60;

// The bytes a resource occupies in the attachment.
bool CarriesFile(const omx3::DataResourcePb& resource) {
    return resource.id() <= 0 && resource.storagetype() == omx3::LOCAL_FILE && resource.filelen() > 0;
}

// Moves the attachment past the files of an answer that is not recorded, so the files after
// it are read from their own bytes.
void SkipFiles(QIODevice* attachment, const omx3::SubmitAnswerPb& answer) {
    if (!attachment) return;
    if (CarriesFile(answer.answer())) {
        const qint64 end = attachment->pos() + answer.answer().filelen();
        if (end > attachment->size() || !attachment->seek(end))
            throw std::runtime_error("attachment ends inside a skipped file");
    }
    for (const omx3::SubmitAnswerPb& sub : answer.subanswers())
        SkipFiles(attachment, sub);
}

QString NamePart(const QString& text) {
    return SafeFileName(text).left(MaxNamePart);
}

// The answers of every question of the activity: where another student's file name is found.
bool RecordedByAnother(const TContent* content, const TStudent* student, const QString& name) {
    if (const auto* question = dynamic_cast<const TQuestionContent*>(content)) {
        if (question->studentAnswers)
            for (const auto& [account, answer] : *question->studentAnswers)
                if (answer->student != student && answer->answerData &&
                    answer->answerData->fileName.compare(name, Qt::CaseInsensitive) == 0)
                    return true;
        return false;
    }
    if (const auto* collection = dynamic_cast<const TCollectionContent*>(content);
        collection && collection->subItems)
        for (const auto& [num, item] : *collection->subItems)
            if (RecordedByAnother(item->content.get(), student, name)) return true;
    return false;
}

// "107_张三.jpg", or "107_张三_2.jpg" for item 2; a name another student's answer holds (as
// "1_2"+"3" and "1"+"2_3" would) gets "-2", "-3"... instead of replacing his file.
QString AnswerFileName(const TAct& act, const TStudent& student, qint32 itemNum, const QString& extension) {
    QString base = NamePart(student.account) + u'_' + NamePart(student.truename);
    if (itemNum >= 1) base += u'_' + QString::number(itemNum);
    QString name = base + extension;
    for (int n = 2; RecordedByAnother(act.content.get(), &student, name); ++n)
        name = base + u'-' + QString::number(n) + extension;
    return name;
}

TAnswer* SaveReply(TStudent* student, TAct* act, QIODevice* attachment, const omx3::SubmitAnswerPb& answer,
                   qint32 itemNum, TReplyQuestionContent* reply) {
    const omx3::DataResourcePb& r = answer.answer();
    if (r.id() > 0) {
        reply->PutAnswerPb(student, r, answer.answerid());
        return nullptr;
    }
    const QString text = QString::fromUtf8(r.data().data(), qsizetype(r.data().size()));
    switch (r.storagetype()) {
    case omx3::LOCAL_FILE: {
        if (!attachment) return nullptr;
        const QString folder = act->GetWorkDir();
        ForceFolder(folder);
        const QString name =
            AnswerFileName(*act, *student, itemNum, ReplyFileExtension(reply->replyType, DeviceSuffix(text)));
        SaveAttachment(*attachment, r.filelen(), PathInFolder(folder, name));
        return reply->PutReply(student, r.mimetype(), QString(), name);
    }
    case omx3::SHORT_TEXT:
        if (text.isEmpty() || text == u"0") return nullptr;
        return reply->PutReply(student, r.mimetype(), text, QString());
    default:
        return nullptr;
    }
}

TAnswer* Save(TStudent* student, TAct* act, QIODevice* attachment, const omx3::SubmitAnswerPb& answer,
              qint32 itemNum, TContent* content) {
    if (!content) return nullptr;
    if (auto* option = dynamic_cast<TOptionQuestionContent*>(content)) {
        const omx3::DataResourcePb& r = answer.answer();
        if (r.id() > 0) {
            option->PutAnswerPb(student, r, answer.answerid());
            return nullptr;
        }
        QString flags = QString::fromUtf8(r.data().data(), qsizetype(r.data().size()));
        if (flags.size() < ChoiceFlagCount) flags = flags.leftJustified(ChoiceFlagCount, u'0');
        return option->PutChoice(student, flags);
    }
    if (auto* reply = dynamic_cast<TReplyQuestionContent*>(content))
        return SaveReply(student, act, attachment, answer, itemNum, reply);
    if (auto* collection = dynamic_cast<TCollectionContent*>(content)) {
        for (const omx3::SubmitAnswerPb& sub : answer.subanswers()) {
            TSubItem* item = nullptr;
            if (collection->subItems)
                if (const auto found = collection->subItems->find(sub.num());
                    found != collection->subItems->end())
                    item = found->second.get();
            if (item)
                Save(student, act, attachment, sub, sub.num(), item->content.get());
            else
                SkipFiles(attachment, sub);
        }
    }
    return nullptr;
}

} // namespace

TAnswer* TDmServer::SaveAnswer(TStudent* student, TAct* act, QIODevice* attachment,
                               const omx3::SubmitAnswerPb& answer, qint32 itemNum, TContent* content) {
    TModelLock lock;
    try {
        return Save(student, act, attachment, answer, itemNum, content);
    } catch (const std::exception& e) {
        qCWarning(lcDevices) << "an answer of" << student->account << "to activity" << act->seq
                             << "was not stored:" << e.what();
        throw TOmxException(omx3::SYSTEM, QString());
    } catch (...) {
        throw TOmxException(omx3::SYSTEM, QString());
    }
}
