// Users bound to connections: who stays online when a connection closes, and what is posted.
#include "DeviceServerFixture.h"

#include "Communal.pb.h"
#include "LessonBiz.pb.h"
#include "TFrameEngine.h"

namespace {

// Runs a real server on loopback and checks which connection a student is bound to as devices sign
// in, send requests and close. The login handler only points the connection's user at one of the
// two fixture students; the binding that follows is the server's, and the tests read it back
// through the student's connection, address, online state and posts. The server notices a closed
// socket on its own thread, so a test that closes a device calls WaitConnections before it looks
// at the outcome.
class Connections : public DeviceServerTest {
protected:
    // The handlers go in before listening starts, so no request can arrive while they are missing.
    // PushesAndResponsesShareTheWriter keeps the same order by stopping the server before it swaps
    // one.
    Connections() {
        MakeServer();
        // LESSON_LOGIN logs the student in ("s2": the other student); GET_MAX changes nobody.
        TDmServerTestHooks::SetHandler(
            *server, omx3::LESSON_LOGIN,
            [this](TUserBase*& user, google::protobuf::Message* request, QIODevice*,
                   std::unique_ptr<google::protobuf::Message>&, QStringList&) {
                // Any id but "s2" gives the first student. Assigning through the reference to the
                // pointer is what signs the connection in.
                const bool second = static_cast<omx3::LessonLoginReq*>(request)->id() == "s2";
                user = second ? static_cast<TUserBase*>(&other) : &student;
            });
        TDmServerTestHooks::SetHandler(*server, omx3::GET_MAX,
                                       [](TUserBase*&, google::protobuf::Message*, QIODevice*,
                                          std::unique_ptr<google::protobuf::Message>&, QStringList&) {});
        StartListening();
    }
    // The server goes before the student it may still have bound, as the course frees its users
    // only after the command server has stopped.
    ~Connections() override { server.reset(); }

    // Returns only once the login is answered, so callers can look at the binding straight away. A
    // failed ASSERT here ends this helper alone; the calling test runs on.
    void Login(RawDevice& device, qint32 sequence, const char* account = "s1") {
        omx3::LessonLoginReq login;
        login.set_id(account);
        device.Send(omx3::LESSON_LOGIN, sequence, login.SerializeAsString());
        const auto answer = device.Response();
        ASSERT_TRUE(answer);
        EXPECT_EQ((*answer)[2], 0);
    }

    // The shared pointer is copied under the model lock. The copy keeps the connection object
    // alive, so a later comparison cannot be fooled by a new connection placed at a freed address.
    std::shared_ptr<TUserConnection> ConnectionOf(TUserBase& user) {
        TModelLock lock;
        return user.connection;
    }

    // Members of this class are destroyed before the base fixture's destructor runs, so the server
    // reset there would come too late for them.
    TStudent student{QStringLiteral("s1"), QStringLiteral("一"), QString(), 0, QString()};
    TStudent other{QStringLiteral("s2"), QStringLiteral("二"), QString(), 0, QString()};
};

} // namespace

TEST_F(Connections, OlderConnectionClosingLeavesTheStudentOnline) {
    auto older = std::make_unique<RawDevice>(server->TcpPort());
    Login(*older, 1);
    const auto first = ConnectionOf(student);
    ASSERT_TRUE(first);
    RawDevice newer(server->TcpPort());
    Login(newer, 2);
    const auto second = ConnectionOf(student);
    ASSERT_NE(second, first);

    // A request on the older connection does not take the student back.
    older->Send(omx3::GET_MAX, 3);
    // The answer shows that the request has been handled, so the comparison below cannot run ahead
    // of it.
    ASSERT_TRUE(older->Response());
    EXPECT_EQ(ConnectionOf(student), second);

    older.reset();
    // One connection is left, the newer. Without this wait the checks below could pass merely
    // because the server had not yet seen the close.
    WaitConnections(1);
    EXPECT_EQ(posts.Drain(), 0);
    EXPECT_EQ(ConnectionOf(student), second);
    EXPECT_TRUE(student.IsOnline());
    {
        TModelLock lock;
        EXPECT_EQ(student.peerIp, QStringLiteral("127.0.0.1"));
    }
}

// An account signed in on several open connections stays online while one is open, and it is
// reached on the newest of them: closing that one hands it back to the one signed in before.
TEST_F(Connections, TheNewestOpenConnectionIsTheStudents) {
    enum TOp { Login1, Login2, Close };
    struct TStep {
        TOp op;
        int device;
        int owner; // the device the student is reached on after the step; -1: offline
    };
    struct TCase {
        const char* name;
        std::vector<TStep> steps;
    };
    // Owners follow the order of the latest sign-ins. In "the oldest signed in again is the
    // newest", logins on 0, 1, 0 leave device 1 behind device 0, so closing 0 hands the student to
    // 1. In the last case device 1 stays open but now carries the other account, so the first
    // student falls back to device 0.
    const TCase cases[] = {
        {"a second device signs in and closes", {{Login1, 0, 0}, {Login1, 1, 1}, {Close, 1, 0}}},
        {"the older closes first", {{Login1, 0, 0}, {Login1, 1, 1}, {Close, 0, 1}, {Close, 1, -1}}},
        {"the newest closes, then the older",
         {{Login1, 0, 0}, {Login1, 1, 1}, {Close, 1, 0}, {Close, 0, -1}}},
        {"three, the newest closing first",
         {{Login1, 0, 0}, {Login1, 1, 1}, {Login1, 2, 2}, {Close, 2, 1}, {Close, 1, 0}, {Close, 0, -1}}},
        {"the middle one closing changes nothing",
         {{Login1, 0, 0}, {Login1, 1, 1}, {Login1, 2, 2}, {Close, 1, 2}, {Close, 2, 0}}},
        {"the oldest signed in again is the newest",
         {{Login1, 0, 0}, {Login1, 1, 1}, {Login1, 0, 0}, {Close, 0, 1}}},
        {"the newest signed in as another account", {{Login1, 0, 0}, {Login1, 1, 1}, {Login2, 1, 0}}},
    };
    constexpr int Devices = 3;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each device from a loopback address of its own: the student's address follows him.
        std::unique_ptr<RawDevice> devices[Devices];
        // Mirrors the number of connections the server should hold; signing in again on an open
        // device does not change it.
        std::size_t open = 0;
        qint32 sequence = 0;
        // The counter expected in the next push. It belongs to the student and not to a
        // connection, so it runs on when the owner changes.
        int counter = 0;
        for (const TStep& step : c.steps) {
            SCOPED_TRACE(::testing::Message() << "step " << int(step.op) << " on device " << step.device);
            std::unique_ptr<RawDevice>& device = devices[step.device];
            if (step.op == Close) {
                device.reset();
                WaitConnections(--open);
            } else {
                if (!device) {
                    device =
                        std::make_unique<RawDevice>(server->TcpPort(), 0x7f000002u + quint32(step.device));
                    ++open;
                }
                Login(*device, ++sequence, step.op == Login2 ? "s2" : "s1");
            }
            EXPECT_EQ(student.IsOnline(), step.owner >= 0);
            // With the student offline there is no address to compare and no push to read, and the
            // counter stays where it is.
            if (step.owner < 0) continue;
            {
                TModelLock lock;
                EXPECT_EQ(student.peerIp.toStdString(), "127.0.0." + std::to_string(2 + step.owner));
            }
            // A push to him goes out on that device.
            auto quick = std::make_unique<omx3::PushQuick>();
            quick->set_cnt(1);
            const TPushTaskPtr task = server->EmitAsync(&student, omx3::PUSH_QUICK, std::move(quick));
            ASSERT_TRUE(task);
            const auto push = devices[step.owner]->Push();
            ASSERT_TRUE(push);
            EXPECT_EQ((*push)[0], omx3::PUSH_QUICK);
            EXPECT_EQ((*push)[1], counter++);
            // Reading the frame on the device does not show that the task itself has finished, so
            // its result is read only after the wait.
            task->Wait();
            EXPECT_TRUE(task->Written());
        }
        // A case may end with devices still open; resetting one that is already closed does
        // nothing.
        for (auto& device : devices)
            device.reset();
        WaitConnections(0);
        EXPECT_FALSE(student.IsOnline());
        EXPECT_FALSE(other.IsOnline());
        // The student outlives each case while the expected counter restarts at 0, so his own must
        // go back too, under the lock that guards it.
        std::lock_guard lock(student.writeLock);
        student.pushCount = 0;
    }
}

TEST_F(Connections, LastConnectionClosingTakesTheStudentOffline) {
    {
        RawDevice device(server->TcpPort());
        Login(device, 1);
        EXPECT_TRUE(student.IsOnline());
    }
    WaitConnections(0);
    EXPECT_EQ(posts.Drain(), 1);
    EXPECT_FALSE(student.IsOnline());

    // A connection that never had a user posts nothing when it goes.
    {
        RawDevice device(server->TcpPort());
        device.Send(omx3::HEART_BEAT, 1);
        // The answer proves that the server took the connection up; otherwise the wait for zero
        // could succeed before it was ever counted.
        ASSERT_TRUE(device.Response());
    }
    WaitConnections(0);
    // Drain gives a running total, so 1 again means that nothing was added.
    EXPECT_EQ(posts.Drain(), 1);
}

// Both sockets stay open throughout. A new login moves the student back, where a plain request on
// the older connection does not.
TEST_F(Connections, LoginOnTheOlderConnectionTakesTheStudentBack) {
    RawDevice older(server->TcpPort());
    Login(older, 1);
    const auto first = ConnectionOf(student);
    RawDevice newer(server->TcpPort());
    Login(newer, 2);
    Login(older, 3);
    EXPECT_EQ(ConnectionOf(student), first);
}

TEST_F(Connections, OneAccountKeepsItsNewestConnections) {
    // A device that signs in again and again, as a reconnecting one (or someone using its
    // roster number) would: each login is taken, and the account's oldest connections go.
    const std::size_t logins = MaxConnectionsPerAccount + 2;
    std::vector<std::unique_ptr<RawDevice>> devices;
    for (std::size_t i = 0; i < logins; ++i) {
        devices.push_back(std::make_unique<RawDevice>(server->TcpPort()));
        Login(*devices.back(), qint32(i + 1));
    }
    for (std::size_t i = 0; i < logins; ++i) {
        // With two logins over the limit, i = 0 and 1 fall short of the count and are dropped; i =
        // 2 is the first one kept.
        const bool kept = i + MaxConnectionsPerAccount >= logins;
        if (!kept) {
            // Login has already read its answer from this socket, so the next thing to read is the
            // end of the stream.
            EXPECT_TRUE(devices[i]->ClosedByHost()) << i;
            continue;
        }
        devices[i]->Send(omx3::GET_MAX, 100 + qint32(i));
        EXPECT_TRUE(devices[i]->Response()) << i;
    }
    WaitConnections(MaxConnectionsPerAccount);
    EXPECT_EQ(ConnectionOf(student).get() != nullptr, true);
    EXPECT_TRUE(student.IsOnline());
}

TEST_F(Connections, StoppingTheServerTakesEveryoneOffline) {
    RawDevice device(server->TcpPort());
    Login(device, 1);
    server->StopServer();
    // The device object is still alive here, so the close can only come from the server's side.
    EXPECT_TRUE(device.ClosedByHost());
    EXPECT_FALSE(student.IsOnline());
    EXPECT_EQ(posts.Drain(), 1);
}

TEST_F(Connections, TestHookBindsALiveConnection) {
    RawDevice device(server->TcpPort());
    device.Send(omx3::HEART_BEAT, 1);
    // A connect can complete before the server has set the connection up, so the heart beat's
    // answer is awaited before binding by port.
    ASSERT_TRUE(device.Response());
    // The hook finds a connection by the device's local port; a port without a connection must
    // give false and bind nobody.
    EXPECT_FALSE(TDmServerTestHooks::BindUser(*server, quint16(device.LocalPort() + 1), &student));
    ASSERT_TRUE(TDmServerTestHooks::BindUser(*server, device.LocalPort(), &student));
    EXPECT_TRUE(student.IsOnline());
}

TEST_F(Connections, PushesAndResponsesShareTheWriter) {
    // Until the push engine lands, a handler writes two push frames to its own student the
    // way the engine will: under the write lock, the counter stamped and advanced.
    server->StopServer();
    TDmServerTestHooks::SetHandler(*server, omx3::GET_MAX,
                                   [](TUserBase*& user, google::protobuf::Message*, QIODevice*,
                                      std::unique_ptr<google::protobuf::Message>&, QStringList&) {
                                       // The pointer is taken under the model lock, which is
                                       // released before the write lock is acquired, so the two
                                       // are never held together here. The copy keeps the
                                       // connection alive during the writes.
                                       std::shared_ptr<TDeviceConnection> connection;
                                       {
                                           TModelLock lock;
                                           connection =
                                               std::static_pointer_cast<TDeviceConnection>(user->connection);
                                       }
                                       // Held across both frames, so the counters go out in the
                                       // order they are taken: 0, then 1.
                                       std::lock_guard lock(user->writeLock);
                                       for (int i = 0; i < 2; ++i) {
                                           TOutFrame push;
                                           push.head = {omx3::PUSH_QUICK, user->pushCount++};
                                           omx3::PushQuick quick;
                                           quick.set_cnt(i + 1);
                                           push.body = quick.SerializeAsString();
                                           connection->Write(push);
                                       }
                                   });
    StartListening();
    const QJsonObject login{
        {QStringLiteral("cmd"), omx3::LESSON_LOGIN},
        {QStringLiteral("seq"), 1},
        {QStringLiteral("body"),
         QJsonObject{{QStringLiteral("type"), QStringLiteral("LessonLoginReq")},
                     {QStringLiteral("fields"), QJsonObject{{QStringLiteral("id"), QStringLiteral("s1")}}}}}};
    const QJsonObject ask{{QStringLiteral("cmd"), omx3::GET_MAX},
                          {QStringLiteral("seq"), 2},
                          {QStringLiteral("body"), QString()},
                          {QStringLiteral("pushes"), 2}};
    // The port is read after the restart, since listening on port 0 may have given a different
    // one.
    const QJsonObject report =
        RunPeer("tcp", server->TcpPort(), {{QStringLiteral("frames"), QJsonArray{login, ask}}});
    const QJsonArray pushes = report[QStringLiteral("pushes")].toArray();
    ASSERT_EQ(pushes.size(), 2);
    for (int i = 0; i < 2; ++i) {
        omx3::PushQuick quick;
        quick.set_cnt(i + 1);
        EXPECT_EQ(pushes[i].toObject()[QStringLiteral("cmd")].toInt(), omx3::PUSH_QUICK);
        // The peer reports bodies as hex, so the expected message is serialized again and
        // converted the same way.
        EXPECT_EQ(pushes[i].toObject()[QStringLiteral("body")].toString().toStdString(),
                  QByteArray::fromStdString(quick.SerializeAsString()).toHex().toStdString());
    }
    // Index 0 is the login's response. The pushes are listed apart, so they do not shift this
    // index.
    const QJsonObject response = report[QStringLiteral("responses")].toArray()[1].toObject();
    EXPECT_EQ(response[QStringLiteral("cmd")].toInt(), omx3::GET_MAX + 1);
    EXPECT_EQ(response[QStringLiteral("seq")].toInt(), 2);
    EXPECT_EQ(student.pushCount, 2);
}
