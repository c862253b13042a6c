// One message that a student posted to the group during a group activity: a text or a
// file in the activity's folder. Withdrawing sets its status; the message stays.
#pragma once

#include "TResourceOwner.h"
#include "Typedef.h"

#include <QStringList>

#include <memory>

namespace omx3 {
class DataResourcePb;
class GroupChatPb;
} // namespace omx3

class TAct;
class TDataResource;
class TStudent;

class TGroupChat : public TObject, public TResourceOwner {
public:
    // fileName: the name under which the received file was saved; empty for a text.
    TGroupChat(qint32 num, TAct* act, TStudent* sender, const omx3::DataResourcePb& pb,
               const QString& fileName);
    ~TGroupChat() override;

    void FillPb(omx3::GroupChatPb& pb, QStringList* files) const;
    // The activity's folder; a message holds only the resource its device sent.
    QString ResourceDir() const override;
    bool TakesHostResources() const override { return false; }

    qint32 num = 0;
    qint32 groupId = 0;
    TAct* act = nullptr; // not owned
    TDateTime time = 0;
    TStudent* sender = nullptr; // not owned
    QString senderNo;
    QString senderName;
    qint32 status = 1; // GCS_NORMAL; GCS_QUASH once withdrawn
    std::unique_ptr<TDataResource> data;
};
