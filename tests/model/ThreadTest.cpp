// Connection threads and the UI thread working on one lesson at once, as the servers and
// dialogs do. Run under ThreadSanitizer (scripts/tsan-model) it must stay silent.
#include "ModelFixture.h"

#include "Communal.pb.h"
#include "LessonBiz.pb.h"
#include "ProtoLog.h"
#include "TAnswer.h"
#include "TGroupChat.h"
#include "TOptionQuestionContent.h"
#include "TReplyQuestionContent.h"
#include "TTeacher.h"

#include "XlBook.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

using ThreadTest = ModelFixture;

TEST_F(ThreadTest, ConnectionsAndUiShareOneLesson) {
    // Everything the threads share is built before they start, without the lock. The vector of
    // students must not grow later, because the threads index into it freely.
    for (int i = 0; i < 40; ++i)
        students.push_back(std::make_unique<TStudent>(QStringLiteral("s%1").arg(i), QStringLiteral("n"),
                                                      QString(), 0, QString()));
    for (std::size_t i = 0; i < students.size(); ++i)
        students[i]->groupId = static_cast<qint32>(i % 3);
    MakeGroups({0, 1, 2});
    // These pointers stay good while the UI thread sorts lesson->acts: the sort moves the owning
    // pointers, not the acts.
    TAct* choice = AddAct(omx3::OPTION_QUESTION, 0, QStringLiteral("0101"), 5, 3, 60);
    TAct* group = AddAct(omx3::OPTION_QUESTION, 1, QStringLiteral("1"), 2);
    TAct* reply = AddAct(omx3::REPLY_QUESTION, 0);
    lesson->groupChats = std::make_unique<std::map<qint32, std::unique_ptr<TGroupChat>>>();

    constexpr int Rounds = 200;
    std::atomic<int> chatNum{0};
    auto device = [&](std::size_t first) {
        for (int r = 0; r < Rounds; ++r) {
            // Starts 0, 1 and 2 with a step of 3 together run through 0 to 599, so every student
            // of a class up to 600 answers at least once, which the final counts rely on.
            TStudent* s = students[(first + static_cast<std::size_t>(r) * 3) % students.size()].get();
            std::string bytes;
            {
                // A submit handler: record, rescore, fill the response; then send without the lock.
                TModelLock lock;
                auto* q = static_cast<TOptionQuestionContent*>(choice->content.get());
                q->PutChoice(s, r % 2 ? QStringLiteral("0101") : QStringLiteral("0100"));
                choice->ScoreAnswers();
                omx3::ContentScorePb score;
                q->FillScorePb(score);
                bytes = omx::SerializePartial(score);
            }
            // PutChoice is called here without the lock and above with it, so it has to guard
            // itself, and the lock must be one the same thread can take twice.
            static_cast<TOptionQuestionContent*>(group->content.get())->PutChoice(s, QStringLiteral("1"));
            static_cast<TReplyQuestionContent*>(reply->content.get())
                ->PutReply(s, omx3::MT_TEXT, QStringLiteral("r%1").arg(r), QString());
            omx3::ActPb pb;
            QStringList files;
            reply->FillPb(pb, &files, s);
            omx3::GetAnswerRes res;
            choice->FillAnswerPb(res, &files, s);
            // 10 chats per device, 30 in all. Number and insertion share one lock, so that
            // teamScreen does not walk the map during an insertion.
            if (r % 20 == 0) {
                omx3::DataResourcePb text;
                text.set_id(1);
                text.set_storagetype(omx3::SHORT_TEXT);
                text.set_mimetype(omx3::MT_TEXT);
                text.set_data("hi");
                TModelLock lock;
                const int num = ++chatNum;
                (*lesson->groupChats)[num] = std::make_unique<TGroupChat>(num, group, s, text, QString());
            }
        }
    };
    auto teamScreen = [&] {
        for (int r = 0; r < Rounds; ++r) {
            // Held across both loops, because an insertion or a new answer during the walk would
            // race with it.
            TModelLock lock;
            for (const auto& [id, team] : *lesson->teams) {
                omx3::ActPb pb;
                group->FillTeamPb(pb, nullptr, team.get());
            }
            for (const auto& [num, chat] : *lesson->groupChats) {
                omx3::GroupChatPb pb;
                chat->FillPb(pb, nullptr);
            }
        }
    };
    auto ui = [&] {
        for (int r = 0; r < Rounds; ++r) {
            {
                TModelLock lock;
                auto* q = static_cast<TOptionQuestionContent*>(choice->content.get());
                // Switches the correct answer between rounds, so devices rescore against a value
                // that changes between their turns; under the lock they see one or the other.
                q->corrects = r % 2 ? QStringLiteral("0101") : QStringLiteral("0100");
                std::sort(lesson->acts.begin(), lesson->acts.end(),
                          [](const auto& a, const auto& b) { return CompareActs(a.get(), b.get()) < 0; });
                omx3::ContentPb all;
                reply->content->FillPbWithAnswers(all, nullptr, nullptr);
            }
            // Looked up before the lock is taken, and null while the student has not answered. The
            // pointer may be used afterwards because a repeated reply updates the same TAnswer
            // instead of replacing it.
            if (TAnswer* a =
                    reply->GetAnswer(students[static_cast<std::size_t>(r) % students.size()].get())) {
                TModelLock lock; // the teacher's score entry
                a->score = r;
                a->markTime = Now();
            }
            (void)choice->GetRemainSeconds();
            // The act closes half-way, while devices may still be submitting; scoring and closing
            // form one step for the others.
            if (r == Rounds / 2) {
                TModelLock lock;
                choice->ScoreAnswers();
                choice->Finish();
            }
        }
    };

    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 3; ++t)
        threads.emplace_back(device, t);
    threads.emplace_back(teamScreen);
    threads.emplace_back(ui);
    for (auto& t : threads)
        t.join();

    TModelLock lock;
    auto* q = static_cast<TOptionQuestionContent*>(choice->content.get());
    // Repeated submissions add no entries: one answer per student, and one group entry for each of
    // 0, 1 and 2.
    EXPECT_EQ(q->studentAnswers->size(), students.size());
    EXPECT_EQ(static_cast<TReplyQuestionContent*>(reply->content.get())->studentAnswers->size(),
              students.size());
    EXPECT_EQ(static_cast<TOptionQuestionContent*>(group->content.get())->teamAnswers->size(), 3u);
    EXPECT_EQ(lesson->groupChats->size(), static_cast<std::size_t>(chatNum.load()));
}

TEST_F(ThreadTest, RefsGoStaleWhenTheLessonEnds) {
    TAct* act = AddAct(omx3::REPLY_QUESTION);
    TModelRef<TAct> ref;
    {
        // The scope ends before the second thread is joined; holding the lock through join would
        // block that thread and so both.
        TModelLock lock;
        ref = TModelRef<TAct>(act);
        EXPECT_EQ(ref.Get(), act);
    }
    std::thread end([&] {
        TModelLock lock;
        CurrentLesson = nullptr;
        lesson.reset();
    });
    end.join();
    TModelLock lock;
    // The ref learns of the deletion by itself; the plain pointer act must not be used any more.
    EXPECT_EQ(ref.Get(), nullptr);
}

// Sign-ins from outside the roster and statistics saves on connection threads, saves on the
// UI thread and discovery reading the course: one writer of the workbook at a time, every
// late sign-up on its own row.
TEST(CourseThreads, SavesAndLateSignUpsShareOneWorkbook) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Subject.xlsx"));
    {
        TModelLock lock;
        CurrentSubject = std::make_unique<TSubject>(path, QStringLiteral("三年二班"), QStringLiteral("数学"),
                                                    QStringLiteral("李老师"), QString(), QString());
        TLesson* lesson = CurrentSubject->CreateLesson();
        lesson->groupMode = 1;
        lesson->groupCnt = 3;
    }
    constexpr int Devices = 3;
    constexpr int SignUps = 6;
    std::atomic<bool> saved{true};
    std::atomic<bool> done{false};
    auto device = [&](int d) {
        for (int i = 0; i < SignUps; ++i) {
            TModelLock lock; // the sign-in handler's look-up, sign-up and refresh go together
            TStudent* s =
                CurrentSubject->AddStudent(QStringLiteral("d%1-%2").arg(d).arg(i), QStringLiteral("新"));
            s->SignIn();
            s->lastActSeq = 0;
            // The save stands left of && so that it still runs after an earlier one has failed.
            saved = CurrentSubject->SaveStatistics(false) && saved;
        }
    };
    auto ui = [&] {
        for (int i = 0; i < SignUps; ++i) {
            saved = CurrentSubject->SaveStatistics(i % 2 == 0) && saved;
            // Taken after the save, which must do its own locking; the loop needs it because
            // AddStudent changes Students meanwhile.
            TModelLock lock;
            for (const auto& [number, s] : *Students)
                s->lessonScore += 1;
        }
    };
    auto discovery = [&] {
        while (!done) {
            EXPECT_EQ(CurrentSubjectName(), QStringLiteral("数学"));
            {
                TModelLock lock;
                EXPECT_FALSE(CurrentTeacher->name.isEmpty());
            }
            std::this_thread::yield();
        }
    };
    // Kept out of the vector, since it ends when done is set; joining it with the others would
    // wait for ever.
    std::thread announcer(discovery);
    std::vector<std::thread> threads;
    for (int d = 0; d < Devices; ++d)
        threads.emplace_back(device, d);
    threads.emplace_back(ui);
    for (auto& t : threads)
        t.join();
    done = true;
    announcer.join();
    EXPECT_TRUE(saved.load());

    XlBook book;
    // Each sign-up is followed by a save under the same lock, so the file holds all 3 * 6 = 18
    // students once the devices are joined.
    ASSERT_TRUE(book.load(path));
    const XlSheet& sheet = *book.getSheet(0);
    // A multiset, so that a number written twice counts twice; the set below folds duplicates and
    // the sizes then differ.
    std::multiset<QString> rows;
    for (int row = 7; row < sheet.lastRow(); ++row)
        if (!sheet.readStr(row, 0).isEmpty()) rows.insert(sheet.readStr(row, 0));
    EXPECT_EQ(rows.size(), static_cast<std::size_t>(Devices * SignUps));
    EXPECT_EQ(std::set<QString>(rows.begin(), rows.end()).size(), rows.size()) << "a row was written twice";
    TModelLock lock;
    EXPECT_EQ(Students->size(), static_cast<std::size_t>(Devices * SignUps));
    for (const auto& [number, s] : *Students)
        EXPECT_TRUE(s->preGroup >= 1 && s->preGroup <= 3) << number.toStdString();
    // Frees the course while the lock is held and before dir removes its folder.
    CurrentSubject.reset();
}
