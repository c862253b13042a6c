// Prints the wire records the lesson side fills, one per line as "case<TAB>hex", for
// check_records.py to parse with the Python device peer's schema modules.
#include "LessonFixture.h"

#include "TOptionQuestionContent.h"

#include "LessonBiz.pb.h"
#include "RoomBiz.pb.h"

#include <QCoreApplication>

#include <cstdio>
#include <string>

namespace {

class Connected : public TUserConnection {
public:
    bool IsConnected() const override { return true; }
    QString PeerIp() const override { return QStringLiteral("192.168.1.20"); }
};

void Print(const char* name, const google::protobuf::MessageLite& message) {
    // The partial form skips the check for required fields, so a message that lacks one is still
    // printed as it stands.
    const std::string bytes = message.SerializePartialAsString();
    std::printf("%s\t", name);
    // The loop variable is unsigned because a plain char may be signed: byte 0xe7 would then widen
    // to a negative int and print as ffffffe7, breaking the two digits per byte.
    for (unsigned char c : bytes)
        std::printf("%02x", c);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    LessonFixture f;
    TStudent* roster = f.AddStudent(QStringLiteral("01"), QStringLiteral("甲"), 2);
    TStudent* full = f.AddStudent(QStringLiteral("02"), QStringLiteral("乙"), 2);
    full->nickname = QStringLiteral("小乙");
    full->clazzId = 7;
    full->clazzName = QStringLiteral("三班");
    full->connection = std::make_shared<Connected>();

    omx3::StudentPb student;
    roster->FillPb(student);
    Print("student_roster", student);
    // The message is reused, so it is emptied first; otherwise an optional field set for the first
    // student could show up in the second record.
    student.Clear();
    full->FillPb(student);
    Print("student_full", student);

    omx3::GetMaxRes empty;
    empty = *f.lesson->BuildMaxRes(roster, nullptr);
    empty.set_evaluate(roster->evaluateCount);
    Print("getmax_new_lesson", empty);

    // The new-lesson record must be built before this step, because from here on the lesson has
    // teams and an activity.
    f.lesson->BuildTeams(TGroupMode::Random, 2, 5);
    TAct* act = f.PushChoice(4, true, QStringLiteral("0101"), 5, 1);
    // One student answers with the same flags as the question was pushed with, while the getmax
    // record below is built for the other, who has given no answer.
    dynamic_cast<TOptionQuestionContent*>(act->content.get())->PutChoice(roster, QStringLiteral("0101"));
    act->ScoreAnswers();
    act->Finish();
    auto res = f.lesson->BuildMaxRes(full, nullptr);
    res->set_evaluate(3);
    Print("getmax_closed_group_choice", *res);
    Print("getmax_team", *f.lesson->BuildTeamMaxRes(f.lesson->teams->at(2).get(), nullptr));
    return 0;
}
