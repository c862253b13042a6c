// Records one submitted answer into a content, which decides by its kind what is kept. A
// reply's file is copied from the request's attachment into the activity's folder under the
// student's number and name.
#include "TDmServer.h"

#include "LessonBiz.pb.h"
#include "ModelLock.h"
#include "ModelPaths.h"
#include "ServerLog.h"
#include "TAct.h"
#include "TAnswer.h"
#include "TAttachmentFile.h"
#include "TContent.h"
#include "TDmRequests.h"
#include "TLesson.h"
#include "TOmxException.h"
#include "TReplyQuestionContent.h"
#include "TStudent.h"

#include <QIODevice>

#include <vector>

namespace {

// A file name part from a device; longer ones are cut so the whole name fits a file system.
constexpr int MaxNamePart = 60;

// The bytes a resource occupies in the attachment.
bool CarriesFile(const omx3::DataResourcePb& resource) {
    return resource.id() <= 0 && resource.storagetype() == omx3::LOCAL_FILE && resource.filelen() > 0;
}

QString NamePart(const QString& text) {
    return SafeFileName(text).left(MaxNamePart);
}

// The files of one student's answer to one activity, read from the request's attachment in the
// order the answer names them.
class TRequestFiles : public TAnswerFiles {
public:
    TRequestFiles(const TAct& act, const TStudent& student, QIODevice* attachment, TStagedFiles* staged)
        : FAct(act), FStudent(student), FAttachment(attachment), FStaged(staged) {}

    QString Store(const omx3::DataResourcePb& resource, qint32 itemNum, qint32 replyType) override {
        if (!FAttachment) return {};
        const QString folder = FAct.GetWorkDir();
        ForceFolder(folder);
        const QString text = QString::fromUtf8(resource.data().data(), qsizetype(resource.data().size()));
        const QString name = FileName(itemNum, ReplyFileExtension(replyType, DeviceSuffix(text)));
        SaveAttachment(*FAttachment, resource.filelen(), PathInFolder(folder, name), FStaged);
        return name;
    }

    void Skip(const omx3::SubmitAnswerPb& answer) override {
        if (!FAttachment) return;
        if (CarriesFile(answer.answer())) {
            const qint64 end = FAttachment->pos() + answer.answer().filelen();
            if (end > FAttachment->size() || !FAttachment->seek(end))
                throw std::runtime_error("attachment ends inside a skipped file");
        }
        for (const omx3::SubmitAnswerPb& sub : answer.subanswers())
            Skip(sub);
    }

private:
    // "107_张三.jpg", or "107_张三_2.jpg" for item 2; a name another student's answer holds (as
    // "1_2"+"3" and "1"+"2_3" would) gets "-2", "-3"... instead of replacing his file.
    QString FileName(qint32 itemNum, const QString& extension) const {
        QString base = NamePart(FStudent.account) + u'_' + NamePart(FStudent.truename);
        if (itemNum >= 1) base += u'_' + QString::number(itemNum);
        QString name = base + extension;
        for (int n = 2; FAct.content && FAct.content->HoldsFileOfAnother(&FStudent, name); ++n)
            name = base + u'-' + QString::number(n) + extension;
        return name;
    }

    const TAct& FAct;
    const TStudent& FStudent;
    QIODevice* const FAttachment;
    TStagedFiles* const FStaged;
};

// The lengths of the files an answer carries, in the order they follow each other in the
// attachment: its own, then its sub answers' (as Skip moves past them).
void AddFileLengths(const omx3::SubmitAnswerPb& answer, std::vector<qint64>& lengths) {
    if (CarriesFile(answer.answer())) lengths.push_back(answer.answer().filelen());
    for (const omx3::SubmitAnswerPb& sub : answer.subanswers())
        AddFileLengths(sub, lengths);
}

} // namespace

void TDmServer::StageAnswerFiles(const omx3::SubmitAnswerPb& answer, QIODevice* attachment,
                                 TStagedFiles& staged) {
    if (!attachment) return;
    std::vector<qint64> lengths;
    AddFileLengths(answer, lengths);
    if (lengths.empty()) return;
    QString folder;
    {
        TModelLock lock;
        if (const TLesson* lesson = OpenLesson())
            if (const TAct* act = FindAct(*lesson, answer.num())) folder = act->GetWorkDir();
    }
    if (folder.isEmpty()) return;
    try {
        ForceFolder(folder);
    } catch (...) {
        return; // SaveAnswer meets it again and reports it
    }
    staged.Stage(*attachment, lengths, folder);
}

TAnswer* TDmServer::SaveAnswer(TStudent* student, TAct* act, QIODevice* attachment,
                               const omx3::SubmitAnswerPb& answer, qint32 itemNum, TContent* content,
                               TStagedFiles* staged) {
    TModelLock lock;
    try {
        if (!content) return nullptr;
        TRequestFiles files(*act, *student, attachment, staged);
        return content->StoreAnswer(student, answer, itemNum, files);
    } catch (const std::exception& e) {
        qCWarning(lcDevices) << "an answer of" << student->account << "to activity" << act->seq
                             << "was not stored:" << e.what();
        throw TOmxException(omx3::SYSTEM, QString());
    } catch (...) {
        throw TOmxException(omx3::SYSTEM, QString());
    }
}
