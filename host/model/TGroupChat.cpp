/*
 * Builds a group chat message from a device's record and fills it back into one; its file lives in
 * the activity's folder, reached through ResourceDir.
 */
#include "TGroupChat.h"

#include "Communal.pb.h"
#include "LessonBiz.pb.h"
#include "ModelLock.h"
#include "TAct.h"
#include "TDataResource.h"
#include "TStudent.h"

TGroupChat::TGroupChat(qint32 num_, TAct* act_, TStudent* sender_, const omx3::DataResourcePb& pb,
                       const QString& fileName)
    : num(num_), act(act_), time(Now()), sender(sender_) {
    TModelLock lock;
    // Copied from the sender now, so the message keeps the group, number and name of the time it
    // was posted.
    groupId = sender->groupId;
    senderNo = sender->account;
    senderName = sender->truename;
    status = omx3::GCS_NORMAL;
    data = TDataResource::CreateFromPb(this, pb, fileName);
}

TGroupChat::~TGroupChat() = default;

void TGroupChat::FillPb(omx3::GroupChatPb& pb, QStringList* files) const {
    TModelLock lock;
    pb.set_num(num);
    pb.set_actnum(act ? act->seq : 0);
    // A status outside the protocol's values goes out as normal.
    pb.set_status(omx3::GroupChatStatus_IsValid(status) ? static_cast<omx3::GroupChatStatus>(status)
                                                        : omx3::GCS_NORMAL);
    omx3::StudentShortPb& creator = *pb.mutable_creator();
    creator.set_studentno(ToUtf8(senderNo));
    creator.set_truename(ToUtf8(senderName));
    data->FillPb(*pb.mutable_data(), files, false);
}

QString TGroupChat::ResourceDir() const {
    TModelLock lock;
    return act ? act->GetWorkDir() : QString();
}
