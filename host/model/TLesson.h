// One lesson of a course: its activities, groups and group chats, and its work folder.
// This unit holds what the activity and answer model needs; the lesson side adds the
// questions of the students, GET_MAX, scores, the second sign-in and the workbook.
#pragma once

#include "Typedef.h"

#include <map>
#include <memory>
#include <vector>

class TAct;
class TGroupChat;
class TSubject;
class TTeam;

class TLesson : public TObject {
public:
    TLesson(TSubject* subject, qint32 num);
    ~TLesson() override;

    // The course folder followed by the lesson number; without a course, the private
    // temporary folder followed by the number. The folder exists afterwards.
    QString GetWorkDir() const;

    // The activity pushed last, or null.
    TAct* GetLastAct() const;

    TSubject* subject = nullptr;
    qint32 num = 0;
    TDateTime startTime = 0;
    TDateTime secondSignTime = 0;
    std::vector<std::unique_ptr<TAct>> acts;
    qint32 lastActIdx = -1;
    qint32 groupMode = 0;
    qint32 groupCnt = 0;
    qint32 groupMax = 0;
    std::unique_ptr<std::map<qint32, std::unique_ptr<TTeam>>> teams;
    std::unique_ptr<std::map<qint32, std::unique_ptr<TGroupChat>>> groupChats;
};

// The running lesson, or null; read and written with the model lock held.
extern TLesson* CurrentLesson;
