// Devices connecting, logging in, asking and leaving on many threads while the UI thread stops
// and restarts the server. Run under ThreadSanitizer (scripts/tsan-model) it must stay silent.
#include "DeviceServerFixture.h"

#include "Communal.pb.h"
#include "LessonBiz.pb.h"

#include <atomic>
#include <thread>
#include <vector>

TEST_F(DeviceServerTest, ConnectionsRequestsAndStopsTogether) {
    std::vector<std::unique_ptr<TStudent>> students;
    for (int i = 0; i < 8; ++i)
        students.push_back(std::make_unique<TStudent>(QStringLiteral("s%1").arg(i), QStringLiteral("n"),
                                                      QString(), 0, QString()));
    MakeServer();
    // Both handlers are set once, before the first listen, and serve all three rounds on the same
    // server object.
    TDmServerTestHooks::SetHandler(
        *server, omx3::LESSON_LOGIN,
        [&](TUserBase*& user, google::protobuf::Message* request, QIODevice*,
            std::unique_ptr<google::protobuf::Message>& response, QStringList&) {
            const auto& login = static_cast<omx3::LessonLoginReq&>(*request);
            TModelLock lock;
            // The ids are d + n, so they reach 7 + 29 = 36, which wraps to student 4. Devices also
            // overlap: device 0 in its second pass and device 1 in its first both log in as
            // student 1, so one student can be claimed from several connections at once.
            user = students[std::size_t(std::stoi(login.id())) % students.size()].get();
            response = std::make_unique<omx3::LessonLoginRes>();
        });
    TDmServerTestHooks::SetHandler(*server, omx3::GET_MAX,
                                   [](TUserBase*& user, google::protobuf::Message*, QIODevice*,
                                      std::unique_ptr<google::protobuf::Message>& response, QStringList&) {
                                       auto res = std::make_unique<omx3::GetMaxRes>();
                                       TModelLock lock;
                                       res->set_max(user ? 1 : 0);
                                       response = std::move(res);
                                   });
    std::atomic<int> answered{0};
    for (int round = 0; round < 3; ++round) {
        StartListening();
        const quint16 port = server->TcpPort();
        std::atomic<bool> stop{false};
        std::vector<std::thread> devices;
        for (int d = 0; d < 8; ++d)
            devices.emplace_back([&, d] {
                // The flag is looked at only between connections. Within one, a failed send or a
                // missing response ends the thread quietly, because a close by the host is
                // expected here and is no test failure.
                for (int n = 0; !stop && n < 30; ++n) {
                    RawDevice device(port);
                    if (!device.connected) return;
                    omx3::LessonLoginReq login;
                    login.set_id(std::to_string(d + n));
                    if (!device.TrySend(omx3::LESSON_LOGIN, 1, login.SerializeAsString())) return;
                    if (!device.Response()) return;
                    // Heartbeats go out for r = 0, 2 and 4, GET_MAX for 1 and 3. Only these
                    // answers are counted, not the login's.
                    for (int r = 0; r < 5; ++r) {
                        if (!device.TrySend(r % 2 ? omx3::GET_MAX : omx3::HEART_BEAT, r)) return;
                        if (!device.Response()) return;
                        ++answered;
                    }
                }
            });
        // Stop while devices are still talking; their connections close under them.
        for (int i = 0; i < 3000 && answered < 40 * (round + 1); ++i)
            usleep(1000);
        // The count runs on over the rounds, so the wait above aims at 40, 80 and then 120
        // answers, or gives up after about three seconds. The server stops before the flag is set;
        // the other way round the devices could leave by themselves and the stop would meet no
        // traffic.
        server->StopServer();
        stop = true;
        // The threads use this round's port and flag by reference, so they must end before the
        // round's scope does.
        for (auto& t : devices)
            t.join();
        posts.Drain();
    }
    EXPECT_GT(answered, 0);
    for (const auto& s : students)
        EXPECT_FALSE(s->IsOnline());
}
