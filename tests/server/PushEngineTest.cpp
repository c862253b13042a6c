// The push engine under contention: a device busy with a large answer, a device that stopped
// reading, devices that read; the broadcast order; files behind the body; the counter across
// a reconnect.
#include "PushFixture.h"

#include "Communal.pb.h"
#include "LessonBiz.pb.h"

#include <QFile>
#include <QTemporaryDir>

#include <thread>

namespace {

// A PushAct whose name makes it about bodyBytes long; its number says which broadcast it was.
std::unique_ptr<omx3::PushAct> Numbered(qint32 n, std::size_t bodyBytes) {
    // The encoded message is a little longer than bodyBytes, as the number and the field headers
    // come on top of the name.
    auto message = std::make_unique<omx3::PushAct>();
    message->mutable_act()->set_seq(n);
    message->mutable_act()->set_chaptername(std::string(bodyBytes, 'p'));
    return message;
}

qint32 NumberOf(const ReadPush& push) {
    // A partial parse does not insist on required fields, which matters because Numbered fills in
    // just two. A body that does not parse gives -1, which matches no broadcast number, as those
    // start at 0.
    omx3::PushAct message;
    return message.ParsePartialFromString(push.body) ? message.act().seq() : -1;
}

} // namespace

// Three students read, one is stuck behind its own large answer and one never reads. The steps
// depend on their order: the answer must be blocked before the broadcasts start, and the live
// devices are read to the end before the busy one reads anything.
TEST_F(PushTest, BusyAndStalledDevicesHoldNobodyUpAndMissNothing) {
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big.bin"));
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.write(QByteArray(16 << 20, 'b')) == (16 << 20));
    }
    // The busy device downloads a 16 MiB answer.
    TDmServerTestHooks::SetHandler(*server, omx3::GET_MAX,
                                   [big](TUserBase*&, google::protobuf::Message*, QIODevice*,
                                         std::unique_ptr<google::protobuf::Message>& response,
                                         QStringList& files) {
                                       // The response message stays empty; the size of the answer
                                       // comes from the file listed behind it.
                                       response = std::make_unique<omx3::GetMaxRes>();
                                       files << big;
                                   });
    std::vector<TStudent*> live = {AddStudent(QStringLiteral("a")), AddStudent(QStringLiteral("b")),
                                   AddStudent(QStringLiteral("c"))};
    TStudent* busy = AddStudent(QStringLiteral("d"));
    TStudent* stalled = AddStudent(QStringLiteral("e"));
    std::vector<std::unique_ptr<PushDevice>> liveDevices;
    for (TStudent* s : live)
        liveDevices.push_back(Connect(s));
    auto busyDevice = Connect(busy);
    auto stalledDevice = Connect(stalled);

    busyDevice->Send(omx3::GET_MAX, 1);
    // The answer is being written (and blocks, unread) once its user's write lock is taken.
    for (int i = 0; i < 3000; ++i) {
        // A successful try_lock means that no answer is being written yet, so the lock is given
        // back at once for the writer to take. The wait is bounded at 3000 rounds of 2 ms, about 6
        // seconds.
        if (!busy->writeLock.try_lock()) break;
        busy->writeLock.unlock();
        usleep(2000);
    }
    ASSERT_FALSE(busy->writeLock.try_lock()) << "the answer never started";

    // More than the stalled device's socket buffers take.
    constexpr int Broadcasts = 40;
    // 40 broadcasts of 256 KiB come to 10 MiB for each online student.
    constexpr std::size_t BodyBytes = 256 * 1024;
    for (int n = 0; n < Broadcasts; ++n)
        server->EmitToAll(omx3::PUSH_ACT, Numbered(n, BodyBytes));

    for (auto& device : liveDevices)
        for (int n = 0; n < Broadcasts; ++n) {
            const auto push = device->Push();
            ASSERT_TRUE(push) << "broadcast " << n;
            EXPECT_EQ(push->cmd, omx3::PUSH_ACT);
            // The counter is the student's own push number and n is the number inside the body.
            // Both matching shows that nothing was lost, repeated or reordered on the way.
            EXPECT_EQ(push->counter, n);
            EXPECT_EQ(NumberOf(*push), n);
        }
    // The readers had everything while the stalled device's write still waited.
    EXPECT_TRUE(stalled->IsOnline()) << "the stalled device was dropped before the others were served";

    // The busy device reads its answer, then every broadcast in order.
    const auto answer = busyDevice->Response();
    ASSERT_TRUE(answer);
    // Element 4 of the answer is the length of its files, here the 16 MiB of big.bin.
    EXPECT_EQ((*answer)[4], 16 << 20);
    for (int n = 0; n < Broadcasts; ++n) {
        const auto push = busyDevice->Push();
        ASSERT_TRUE(push) << "broadcast " << n;
        // Counting still starts at 0 after the answer, so an answer takes no push number.
        EXPECT_EQ(push->counter, n);
        EXPECT_EQ(NumberOf(*push), n);
    }

    // The stalled device is dropped once its write moved nothing for the time-out.
    for (int i = 0; i < 6000 && stalled->IsOnline(); ++i)
        usleep(10000);
    // The loop above waits up to 6000 times 10 ms, one minute, for the drop. The checks that
    // follow make sure that the time-out took the stalled student alone.
    EXPECT_FALSE(stalled->IsOnline());
    for (TStudent* s : live)
        EXPECT_TRUE(s->IsOnline());
    EXPECT_TRUE(busy->IsOnline());
}

TEST_F(PushTest, BroadcastOrderIsTheRosterRotatedToARandomStart) {
    std::vector<std::unique_ptr<PushDevice>> devices;
    std::vector<QString> roster;
    for (const char* account : {"10", "2", "33", "4", "5"}) {
        devices.push_back(Connect(AddStudent(QString::fromLatin1(account))));
        roster.push_back(QString::fromLatin1(account));
    }
    // Accounts compare as text, not as numbers, so the order is 10, 2, 33, 4, 5.
    std::sort(roster.begin(), roster.end()); // the roster's key order: "10" before "2"
    AddStudent(QStringLiteral("6"));         // offline: not in any order

    // Without the last argument the broadcast starts at the head of the roster; the rounds below
    // pass true to ask for a random start.
    server->EmitToAll(omx3::PUSH_QUICK_CLOSE, nullptr);
    EXPECT_EQ(TDmServerTestHooks::LastBroadcastOrder(*server), roster);

    std::set<QString> starts;
    for (int round = 0; round < 40; ++round) {
        auto message = std::make_unique<omx3::PushQuick>();
        message->set_cnt(1);
        server->EmitToAll(omx3::PUSH_QUICK, std::move(message), nullptr, true);
        const auto order = TDmServerTestHooks::LastBroadcastOrder(*server);
        // Also guards the call to front() below, which needs a non-empty order.
        ASSERT_EQ(order.size(), roster.size());
        const auto start = std::find(roster.begin(), roster.end(), order.front());
        ASSERT_NE(start, roster.end());
        // If the order begins with 33, the expected list is 33, 4, 5 followed by 10, 2.
        std::vector<QString> rotated(start, roster.end());
        rotated.insert(rotated.end(), roster.begin(), start);
        EXPECT_EQ(order, rotated) << "not a rotation in round " << round;
        starts.insert(order.front());
    }
    // With five equally likely starts, 40 rounds that all begin with the same student are
    // practically impossible, so this does not fail by chance.
    EXPECT_GT(starts.size(), 1u) << "the start never moved";
    for (auto& device : devices)
        for (int n = 0; n < 41; ++n) {
            // 41 pushes for each device: the plain broadcast and then the 40 rounds. The start
            // moves, but each student's own counter runs on without a gap.
            const auto push = device->Push();
            ASSERT_TRUE(push);
            EXPECT_EQ(push->counter, n);
        }
}

TEST_F(PushTest, FilesFollowTheBodyAndBadFileListsSendNothing) {
    QTemporaryDir dir;
    // The file is closed when the lambda returns, so its bytes are on disk before a push looks at
    // its size.
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    const QString ten = write("ten", QByteArray(10, 'x'));
    const QString twenty = write("twenty", QByteArray(20, 'y'));
    // 2 GiB without the disk space: a sparse file.
    QFile huge(dir.filePath(QStringLiteral("huge")));
    // The size is 2147483648 bytes, one more than a signed 32-bit length can hold.
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly) && huge.resize(qint64(1) << 31));
    huge.close();

    TStudent* s = AddStudent(QStringLiteral("s"));
    auto device = Connect(s);

    // One missing file refuses the whole list, even though the other file exists. The oversized
    // file in the next call is refused in the same way.
    server->EmitToAll(omx3::PUSH_ACT, nullptr,
                      std::make_unique<QStringList>(QStringList{ten, dir.filePath("gone")}));
    server->EmitAsync(s, omx3::PUSH_ACT, nullptr,
                      std::make_unique<QStringList>(QStringList{huge.fileName()}));
    server->EmitToAll(omx3::PUSH_ACT, nullptr, std::make_unique<QStringList>(QStringList{ten, twenty}));
    // Emit waits for its push, so it runs on a thread of its own, as a handler would call it. The
    // join means that it has returned before the device starts reading.
    std::thread([&] { server->Emit(s, omx3::PUSH_QUICK_CLOSE, nullptr); }).join();

    auto push = device->Push();
    ASSERT_TRUE(push);
    EXPECT_EQ(push->counter, 0) << "a refused push took a number";
    EXPECT_EQ(push->cmd, omx3::PUSH_ACT);
    push = device->Push();
    ASSERT_TRUE(push);
    EXPECT_EQ(push->cmd, omx3::PUSH_QUICK_CLOSE);
    EXPECT_EQ(push->counter, 1);
    // Catches a refused push that arrives late, after the two good ones.
    EXPECT_TRUE(device->Quiet(300));
}

TEST_F(PushTest, FilesLengthCoversEveryFileInListOrder) {
    QTemporaryDir dir;
    QFile a(dir.filePath(QStringLiteral("a"))), b(dir.filePath(QStringLiteral("b")));
    ASSERT_TRUE(a.open(QIODevice::WriteOnly) && b.open(QIODevice::WriteOnly));
    a.write(QByteArray(10, 'a'));
    b.write(QByteArray(20, 'b'));
    // Closing flushes the buffered writes; until then the files could look shorter than 10 and 20
    // bytes to the server.
    a.close();
    b.close();
    TStudent* s = AddStudent(QStringLiteral("s"));
    RawDevice probe(server->TcpPort()); // a second connection, never bound: gets nothing
    auto device = Connect(s);
    auto message = std::make_unique<omx3::PushQuick>();
    message->set_cnt(4);
    // Serialized first, because the message is moved into the push on the next line.
    const std::string body = message->SerializeAsString();
    server->EmitToAll(omx3::PUSH_QUICK, std::move(message),
                      std::make_unique<QStringList>(QStringList{a.fileName(), b.fileName()}));
    auto push = device->Push();
    ASSERT_TRUE(push);
    EXPECT_EQ(push->body, body);
    // The two files arrive as 30 bytes with nothing between them. Different letters show a swapped
    // order, which the total length alone would not.
    EXPECT_EQ(push->files, std::string(10, 'a') + std::string(20, 'b'));
    EXPECT_TRUE(probe.connected);
}

// The push counter belongs to the student and not to the connection: the first device reads number
// 0, and the device that replaces it reads number 1.
TEST_F(PushTest, CounterGoesOnAfterAReconnect) {
    TStudent* s = AddStudent(QStringLiteral("s"));
    auto first = Connect(s);
    server->PushQuickClose();
    auto push = first->Push();
    ASSERT_TRUE(push);
    EXPECT_EQ(push->counter, 0);
    first.reset();
    // The host notices the closed socket on its own time, so the test waits until the student is
    // offline before it connects the second device.
    for (int i = 0; i < 3000 && s->IsOnline(); ++i)
        usleep(2000);
    auto second = Connect(s);
    server->PushQuickClose();
    push = second->Push();
    ASSERT_TRUE(push);
    EXPECT_EQ(push->counter, 1);
}
