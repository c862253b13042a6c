/*
 * Gives contents their default behaviour and adds the kind that carries a single data resource.
 * The defaults write only the identity and answer the other queries with null, 0, false or -1, so
 * a caller can ask any content without knowing its kind; derived kinds override what they support.
 * TDataContent's fills run the base version first and then add the resource. Folders are not
 * stored here but asked of the owner through Holder().
 */
#include "TContent.h"

#include "Communal.pb.h"
#include "LessonBiz.pb.h"
#include "ModelLock.h"
#include "TDataResource.h"

TContent::TContent(TObject* owner_, qint64 id_, const QString& name_, qint32 contentType_)
    : owner(owner_), id(id_), name(name_), contentType(contentType_) {}

TContent::~TContent() = default;

// Null when there is no owner or the owner is not a holder, so callers must check the result.
const TContentHolder* TContent::Holder() const {
    // The owner is held as the root object; asking it by a virtual would burden every model object.
    return dynamic_cast<const TContentHolder*>(owner);
}

// Takes no lock itself; the fills that call it already hold the model lock.
void TContent::FillIdentity(omx3::ContentPb& pb) const {
    pb.set_id(id);
    pb.set_contentname(ToUtf8(name));
    // A type number the message's enum does not define leaves the field unset; the id and name
    // still go out.
    if (omx3::ContentType_IsValid(contentType))
        pb.set_contenttype(static_cast<omx3::ContentType>(contentType));
}

void TContent::FillPbForStudent(omx3::ContentPb& pb, QStringList*, TStudent*) {
    TModelLock lock;
    FillIdentity(pb);
}

void TContent::FillPbForTeam(omx3::ContentPb& pb, QStringList*, TTeam*) {
    TModelLock lock;
    FillIdentity(pb);
}

void TContent::FillAnswerPb(omx3::GetAnswerRes&, QStringList*, TStudent*) {}

void TContent::FillGroupWorks(omx3::ActPb&) const {}

void TContent::FillClosedMaxRes(omx3::GetMaxRes&, QStringList*, TStudent*) const {}

void TContent::FillClosedTeamMaxRes(omx3::GetMaxRes&, QStringList*, const TTeam*) const {}

bool TContent::TakesAnswers() const {
    return false;
}

TAnswer* TContent::GetAnswer(TStudent*) const {
    return nullptr;
}

void TContent::ScoreAnswers(qint32) {}

qint32 TContent::FullScore() const {
    return 0;
}

bool TContent::HasPendingFile() const {
    return false;
}

void TContent::FillScorePb(omx3::ContentScorePb&) {}

TAnswer* TContent::StoreAnswer(TStudent*, const omx3::SubmitAnswerPb&, qint32, TAnswerFiles&) {
    return nullptr;
}

bool TContent::HoldsFileOfAnother(const TStudent*, const QString&) const {
    return false;
}

bool TContent::IsAnswerComplete(TStudent*) const {
    // Nothing is asked, so nothing is missing. Collections count on the same sense of true when
    // they look for an incomplete question.
    return true;
}

qint32 TContent::ItemPosition(const TContent*) const {
    // Not 0, which is the position of a collection's first item.
    return -1;
}

bool TContent::BeyondOldClients() const {
    return false;
}

const TSubItems* TContent::Items() const {
    // Null means the kind has no items at all, while an empty collection gives an empty map.
    return nullptr;
}

const TDataResource* TContent::ReferenceAnswer() const {
    return nullptr;
}

bool TContent::AsksForCorrectAtEnd() const {
    return false;
}

TAnswer* TContent::GetTeamAnswer(qint32) const {
    return nullptr;
}

qint32 TContent::AnswerCount(bool) const {
    return 0;
}

qint32 TContent::ReplyType() const {
    return 0;
}

void TContent::FillPbWithAnswers(omx3::ContentPb& pb, QStringList*, TStudent*) {
    TModelLock lock;
    // Does not go through FillIdentity, so the name is left out of this form of the message.
    pb.set_id(id);
    if (omx3::ContentType_IsValid(contentType))
        pb.set_contenttype(static_cast<omx3::ContentType>(contentType));
}

TDataContent::TDataContent(TObject* owner_, qint64 id_, const QString& name_, qint64 resId,
                           qint32 contentType_, qint32 mimeType, const QString& text, const QString& fileName)
    : TContent(owner_, id_, name_, contentType_) {
    TModelLock lock;
    // Created in the body so that the lock is already held.
    dataResource = std::make_unique<TDataResource>(this, resId, mimeType, text, fileName);
}

TDataContent::~TDataContent() = default;

void TDataContent::FillResource(omx3::ContentPb& pb, QStringList* files) const {
    // Needs dataResource to be set and the model lock held by the caller. The last argument is the
    // compact flag: contents are written in full.
    dataResource->FillPb(*pb.mutable_dataresource(), files, false);
}

void TDataContent::FillPbForStudent(omx3::ContentPb& pb, QStringList* files, TStudent* student) {
    TModelLock lock;
    TContent::FillPbForStudent(pb, files, student);
    FillResource(pb, files);
}

void TDataContent::FillPbForTeam(omx3::ContentPb& pb, QStringList* files, TTeam* team) {
    TModelLock lock;
    TContent::FillPbForTeam(pb, files, team);
    FillResource(pb, files);
}

bool TDataContent::HasPendingFile() const {
    TModelLock lock;
    return dataResource && dataResource->IsPending();
}

QString TDataContent::ResourceDir() const {
    TModelLock lock;
    const TContentHolder* holder = Holder();
    // Same holder as an answer's folder comes from, but ContentDir instead of AnswerDir. Without a
    // holder the result is an empty string.
    return holder ? holder->ContentDir() : QString();
}
