// GET_MAX and GET_ACT, which the device server (students) and the group-screen server (group
// screens) both answer, for a caller the dispatcher found to be a student or a group screen.
// Each takes the model lock, checks the lesson and raises TOmxException on refusal; files are
// the stored files to send behind the body.
#pragma once

#include <QStringList>
#include <QtGlobal>

#include <memory>

class TUserBase;
namespace omx3 {
class GetActRes;
class GetMaxRes;
} // namespace omx3

// The newest activity (a group screen: the newest group activity) with its state and, once it
// ended, the caller's or its group's answer, never the answer's file.
std::unique_ptr<omx3::GetMaxRes> ReadMax(TUserBase* user);
// The activity numbered id for a student; for a group screen the first group activity from id
// on. An id below 1 from a group screen is SYSTEM, as its table of activities refuses it.
std::unique_ptr<omx3::GetActRes> ReadAct(TUserBase* user, qint32 id, QStringList& files);
