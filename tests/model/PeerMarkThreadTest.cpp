// Peer marking of answers one by one: the rotation for every class size, and the pending marks
// written by a worker while devices' MARKs already arrive on their own threads. Run under
// ThreadSanitizer (scripts/tsan-model) it must stay silent.
#include "ModelFixture.h"

#include "Communal.pb.h"
#include "TAnswer.h"
#include "TMarkFormState.h"
#include "TPeerMarks.h"
#include "TReplyQuestionContent.h"

#include <atomic>
#include <set>
#include <thread>

namespace {

class PeerMarkThreadTest : public ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        students.clear();
        roster = std::make_unique<TStudentMap>();
        for (int i = 0; i < 60; ++i) {
            students.push_back(
                std::make_unique<TStudent>(QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0')),
                                           QStringLiteral("n"), QString(), 0, QString()));
            (*roster)[students.back()->account] = students.back().get();
        }
        saved = std::exchange(Students, std::move(roster));
    }
    void TearDown() override {
        {
            TModelLock lock;
            MarkFormState.Reset();
        }
        Students = std::move(saved);
        ModelFixture::TearDown();
    }
    std::unique_ptr<TStudentMap> roster, saved;
};

} // namespace

// Every class size and every draw: nobody marks his own answer and every answer has exactly
// one marker.
TEST_F(PeerMarkThreadTest, RotationForEveryClassSize) {
    EXPECT_EQ(PeerMarkOffset(1, 7), 0);
    EXPECT_EQ(PeerMarkOffset(2, 12345), 1);
    EXPECT_EQ(PeerMarkOffset(3, 12345), 1);
    for (int n = 2; n <= 60; ++n) {
        std::set<int> offsets;
        for (quint64 draw = 0; draw < quint64(2 * n); ++draw) {
            const int offset = PeerMarkOffset(n, draw);
            offsets.insert(offset);
            std::set<int> marked;
            for (int i = 0; i < n; ++i) {
                const int target = (i + offset) % n;
                ASSERT_NE(target, i) << "n " << n << " draw " << draw;
                marked.insert(target);
            }
            ASSERT_EQ(int(marked.size()), n) << "n " << n << " draw " << draw;
        }
        EXPECT_EQ(int(offsets.size()), std::max(1, n - 2)) << "every offset 1..n-2 comes up, n " << n;
    }
}

// A worker writes the pending marks while every marker's device already sends its mark: a
// mark is refused until its pair is pending both ways, then kept; in the end each answer has
// one marker, never its own student.
TEST_F(PeerMarkThreadTest, PendingMarksRaceTheDevicesMarks) {
    for (int n = 2; n <= 60; ++n) {
        SCOPED_TRACE(n);
        TAct* act = AddAct(omx3::REPLY_QUESTION, 0, QString(), 5);
        auto* question = static_cast<TReplyQuestionContent*>(act->content.get());
        std::vector<TAnswer*> answers;
        {
            TModelLock lock;
            for (int i = 0; i < n; ++i)
                answers.push_back(question->PutReply(S(i), omx3::MT_TEXT, QStringLiteral("a"), QString()));
            MarkFormState.Reset();
            MarkFormState.open = true;
            MarkFormState.started = true;
            MarkFormState.content = question;
        }
        const int offset = PeerMarkOffset(n, quint64(n) * 7919);
        std::atomic<bool> written{false};
        std::atomic<int> torn{0};
        auto devices = [&](int first, int step) {
            std::vector<int> left;
            for (int i = first; i < n; i += step)
                left.push_back(i);
            while (!left.empty()) {
                for (auto it = left.begin(); it != left.end();) {
                    TModelLock lock;
                    TStudent* marker = S(*it);
                    TStudent* target = S((*it + offset) % n);
                    const auto result = MarkFormState.AddMark(marker, target->account, 4);
                    if (result == TMarkFormState::Stored) {
                        // Kept only with both entries there: never half a pair.
                        if (answers[std::size_t((*it + offset) % n)]->receivedMarks.count(marker) != 1 ||
                            !written.load())
                            ++torn;
                        it = left.erase(it);
                    } else {
                        ++it;
                    }
                }
                std::this_thread::yield();
            }
        };
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t)
            threads.emplace_back(devices, t, 3);
        std::thread worker([&] {
            TModelLock lock;
            const std::vector<TPeerMarkPair> pairs = WritePendingPeerMarks(answers, offset);
            written = true;
            EXPECT_EQ(int(pairs.size()), n);
        });
        worker.join();
        for (std::thread& t : threads)
            t.join();
        EXPECT_EQ(torn.load(), 0);
        TModelLock lock;
        for (int i = 0; i < n; ++i) {
            const TAnswer* answer = answers[std::size_t(i)];
            ASSERT_EQ(answer->receivedMarks.size(), 1u);
            ASSERT_EQ(answer->givenMarks.size(), 1u);
            EXPECT_NE(answer->receivedMarks.begin()->first, answer->student) << "no self-mark";
            EXPECT_EQ(answer->receivedMarks.begin()->second, 4);
            EXPECT_EQ(answer->score, 4);
        }
    }
}
