// One answer to a question: who answered and when, the score and when it was given, the
// reply as a data resource, and the peer-marking bookkeeping. Owned by its question.
#pragma once

#include "TResourceOwner.h"
#include "Typedef.h"

#include <QStringList>

#include <map>
#include <memory>

namespace omx3 {
class AnswerPb;
class DataResourcePb;
} // namespace omx3

class TDataResource;
class TQuestionContent;
class TStudent;

class TAnswer : public TObject, public TResourceOwner {
public:
    // Reply form: a text (empty fileName) or a file already in the activity's folder.
    TAnswer(TQuestionContent* content, TStudent* student, qint32 mimeType, const QString& text,
            const QString& fileName);
    // Message form: as the device described it.
    TAnswer(TQuestionContent* content, TStudent* student, qint64 answerId, const omx3::DataResourcePb& pb);
    ~TAnswer() override;

    void SetReply(TStudent* student, qint32 mimeType, const QString& text, const QString& fileName);
    void AssignPb(TStudent* student, const omx3::DataResourcePb& pb, qint64 answerId);
    bool HasChoice() const;
    void FillPb(omx3::AnswerPb& pb, QStringList* files, bool compact) const;
    // A group's answer presented as one member's.
    void FillPbForMember(omx3::AnswerPb& pb, TStudent* member, QStringList* files, bool compact) const;
    // The folder of the answers to its question.
    QString ResourceDir() const override;

    qint64 answerId = 0;
    TQuestionContent* content = nullptr; // not owned
    TStudent* student = nullptr;         // not owned
    TDateTime answerTime = 0;
    qint32 score = 0;
    TDateTime markTime = 0;
    std::unique_ptr<TDataResource> answerData;
    std::map<TStudent*, qint32> receivedMarks;
    std::map<TStudent*, qint32> givenMarks;
};

// Earlier answer first: -1, 0 or 1.
int CompareAnswersByTime(const TAnswer* a, const TAnswer* b);
