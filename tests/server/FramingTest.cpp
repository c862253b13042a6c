// Requests from the Python device peer over a real socket: one table of frames with what the
// device must read back, byte for byte.
#include "DeviceServerFixture.h"

#include "Communal.pb.h"
#include "Exception.pb.h"
#include "LessonBiz.pb.h"
#include "ModelPaths.h"
#include "TAttachmentFile.h"
#include "TOmxException.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <mutex>

namespace {

// What the handler of a case saw.
struct Seen {
    // Handlers write from the server's side while the test reads from its own, so both hold this
    // lock.
    std::mutex lock;
    // Adds up over the whole connection, a sign-in frame included: the case of an attachment one
    // over its limit expects 1, the login, and not 0. attachmentSize and userWasNull are those of
    // the latest call, while spooled stays set once a call has set it.
    int calls = 0;
    // -1 stands for no attachment at all, which a size of 0 could not be told from.
    qint64 attachmentSize = -1;
    bool spooled = false;
    QString spoolPath;
    bool userWasNull = true;
};

// The cases fill this in by position, so a member that is added or moved shifts the meaning of the
// whole table.
struct FramingCase {
    // Becomes part of the test's name, so it has to be unique and made of letters, digits and
    // underscores.
    const char* name;
    // Sets the handlers of the case on a server that is not listening yet.
    std::function<void(TDmServer&, Seen&, const QString& folder)> setup;
    // Sent in this order over one connection. The last frame is the one the expectations are
    // about; an earlier one merely signs the device in.
    QJsonArray frames;
    // The answer's command, status, ExceptionType (0: not an error reply), body length (-1:
    // any) and files as hex.
    int cmd;
    // 0 for a normal answer, EXCEPTION for an error reply.
    int status;
    int errorType;
    int bodyLength;
    // Two hex digits for a byte, all files run together without a separator; an empty string means
    // that no file bytes may come.
    const char* files;
    // Whether the host hangs up after its answer. It does so where it refuses the lengths in a
    // header, as the rest of that frame stays unread; after a failure in a body or a handler the
    // connection goes on.
    bool closed;
    // May be null. Runs after the server has stopped, with the lock of Seen already held, so it
    // must not take that lock again.
    std::function<void(Seen&)> check;
};

constexpr qint32 HeartBeat = omx3::HEART_BEAT;

// extra carries further keys for the peer, such as attachLength, or a bodyLength that differs from
// the real body. The three keys here are written last and win over the same keys in extra.
QJsonObject Frame(qint32 cmd, qint32 seq, const QJsonValue& body = QString(), QJsonObject extra = {}) {
    extra[QStringLiteral("cmd")] = cmd;
    extra[QStringLiteral("seq")] = seq;
    extra[QStringLiteral("body")] = body;
    return extra;
}

// Describes a protobuf message by type name and fields and leaves the encoding to the peer. With
// padTo the body is brought to a given length, which is how a case reaches MaxBodyLength exactly;
// 0 leaves the key out.
QJsonObject Message(const char* type, QJsonObject fields = {}, int padTo = 0) {
    QJsonObject body{{QStringLiteral("type"), QString::fromLatin1(type)}, {QStringLiteral("fields"), fields}};
    if (padTo) body[QStringLiteral("padTo")] = padTo;
    return body;
}

// The user a login of the recording handlers binds; it outlives every server of the run.
TStudent* SignedIn() {
    static TStudent student(QStringLiteral("s1"), QStringLiteral("n"), QString(), 0, QString());
    return &student;
}

// GET_MAX, GET_ACT and LESSON_LOGIN answered by a handler that records what it got and leaves
// the answer empty; the login binds SignedIn(), so attachments may follow it.
void Recording(TDmServer& server, Seen& seen, const QString&) {
    // The casts give the list a single element type, as the commands are enumerators and the
    // handler table is keyed by number.
    for (qint32 cmd : {qint32(omx3::GET_MAX), qint32(omx3::GET_ACT), qint32(omx3::LESSON_LOGIN)})
        TDmServerTestHooks::SetHandler(
            server, cmd,
            [&seen, cmd](TUserBase*& user, google::protobuf::Message*, QIODevice* attachment,
                         std::unique_ptr<google::protobuf::Message>&, QStringList&) {
                std::lock_guard lock(seen.lock);
                ++seen.calls;
                // Read before the login below binds a user, so it tells what the connection was
                // when the frame came in.
                seen.userWasNull = user == nullptr;
                seen.attachmentSize = attachment ? attachment->size() : -1;
                // A null attachment simply gives null here, so frames without one need no check of
                // their own. An attachment held in memory is another kind of QIODevice and gives
                // null as well.
                if (auto* file = dynamic_cast<TSpoolFile*>(attachment)) {
                    seen.spooled = true;
                    // The path is copied because the file object will be gone when the case looks
                    // at it.
                    seen.spoolPath = file->Path();
                }
                // user is a reference to the connection's own pointer, so this signs the
                // connection in and the frames after it may carry an attachment.
                if (cmd == omx3::LESSON_LOGIN) user = SignedIn();
            });
}

void Files(TDmServer& server, Seen&, const QString& folder) {
    // The files are closed, and so flushed, when these objects go at the end of the function; that
    // is before the server starts to listen and can be asked for them.
    QFile three(folder + QStringLiteral("/three")), five(folder + QStringLiteral("/five"));
    three.open(QIODevice::WriteOnly);
    three.write("abc");
    five.open(QIODevice::WriteOnly);
    five.write("12345");
    // The order of the list is the order on the wire: "abc" and then "12345" give 616263
    // 3132333435, eight bytes.
    TDmServerTestHooks::SetHandler(server, omx3::GET_MAX,
                                   [folder](TUserBase*&, google::protobuf::Message*, QIODevice*,
                                            std::unique_ptr<google::protobuf::Message>&, QStringList& files) {
                                       files << folder + QStringLiteral("/three")
                                             << folder + QStringLiteral("/five");
                                   });
    // Offers a body, a file that exists and one that doesn't. The device must get an error reply
    // with no file bytes, so the missing file has to be noticed before any part of the answer is
    // sent.
    TDmServerTestHooks::SetHandler(
        server, omx3::GET_ACT,
        [folder](TUserBase*&, google::protobuf::Message*, QIODevice*,
                 std::unique_ptr<google::protobuf::Message>& response, QStringList& files) {
            // The type doesn't matter for GET_ACT here, since this body must never reach the
            // device.
            auto res = std::make_unique<omx3::GetMaxRes>();
            res->set_max(7);
            response = std::move(res);
            files << folder + QStringLiteral("/three") << folder + QStringLiteral("/missing");
        });
}

// Files that add up to 2^31 bytes: a sparse one just below and one byte more.
void TooLarge(TDmServer& server, Seen&, const QString& folder) {
    QFile large(folder + QStringLiteral("/large")), one(folder + QStringLiteral("/one"));
    large.open(QIODevice::WriteOnly);
    // Sets the length without writing two gibibytes. One file of this size is still allowed; with
    // the single byte of the other the sum is MaxFilesLength + 1 = 2^31, one more than a signed
    // 32-bit length can hold.
    large.resize(MaxFilesLength);
    one.open(QIODevice::WriteOnly);
    one.write("1");
    TDmServerTestHooks::SetHandler(server, omx3::GET_MAX,
                                   [folder](TUserBase*&, google::protobuf::Message*, QIODevice*,
                                            std::unique_ptr<google::protobuf::Message>&, QStringList& files) {
                                       // Neither file is over the limit alone, so a check of each
                                       // file by itself would let them through; the sum has to be
                                       // checked, in a type wider than 32 bits.
                                       files << folder + QStringLiteral("/large")
                                             << folder + QStringLiteral("/one");
                                   });
}

void Throwing(TDmServer& server, Seen&, const QString&) {
    // Makes a handler that throws a copy of the value given. error keeps its own type, so the
    // three uses below throw a TOmxException, a std::runtime_error and a plain int.
    const auto raise = [](auto error) {
        return [error](TUserBase*&, google::protobuf::Message*, QIODevice*,
                       std::unique_ptr<google::protobuf::Message>&, QStringList&) { throw error; };
    };
    // The exception's code, ACT_CLOSED, must come out as the type of the error reply.
    TDmServerTestHooks::SetHandler(server, omx3::GET_MAX,
                                   raise(TOmxException(omx3::ACT_CLOSED, QStringLiteral("ACT已经关闭"))));
    // A standard exception has no code for the device, so SYSTEM is expected in its place.
    TDmServerTestHooks::SetHandler(server, omx3::GET_ACT, raise(std::runtime_error("broken")));
    // An int is no std::exception, so a handler for that family doesn't catch it; left uncaught it
    // would end the whole process.
    TDmServerTestHooks::SetHandler(server, omx3::GET_STAT, raise(42));
}

const QJsonObject GetMax = Message("GetMaxReq");
// id is a required field of GetActReq. A later case sends the same message without it and expects
// the body to be refused before the handler is called.
const QJsonObject GetAct = Message("GetActReq", {{QStringLiteral("id"), 1}});
// The login that Recording binds: the frames behind it are a signed-in device's.
const QJsonObject SignIn =
    Frame(omx3::LESSON_LOGIN, 10, Message("LessonLoginReq", {{QStringLiteral("id"), QStringLiteral("s1")}}));

std::vector<FramingCase> Cases() {
    // A heart beat right behind a refused header: answered, it would show the host read on.
    const QString heartBeat = QStringLiteral("000186a0"
                                             "00000063"
                                             "00000000"
                                             "00000000");
    // Replies carry the request's command plus one, except for the heart beat, which comes back
    // under its own. Limits are tested in pairs: the largest length that passes and the same plus
    // one. Sequence numbers differ from case to case, so a reply can be traced to its row.
    return {
        {"HeartBeatIsTheHeaderAlone", nullptr, {Frame(HeartBeat, 7)}, HeartBeat, 0, 0, 0, "", false, nullptr},
        {"LoginAnsweredUnder101003",
         nullptr,
         {Frame(omx3::LOGIN, 8, Message("LessonLoginReq", {{QStringLiteral("id"), QStringLiteral("s1")}}))},
         omx3::LOGIN + 1,
         0,
         0,
         0,
         "",
         false,
         nullptr},
        {"TeamLoginIsUnknownHere",
         nullptr,
         {Frame(omx3::TEAM_LOGIN, 9)},
         omx3::TEAM_LOGIN + 1,
         omx3::EXCEPTION,
         omx3::UNKNOW,
         -1,
         "",
         false,
         nullptr},
        {"BodyAtItsLimitWithAttachmentAtItsLimit",
         Recording,
         {SignIn, Frame(omx3::LESSON_LOGIN, 11,
                        Message("LessonLoginReq", {{QStringLiteral("id"), QString()}}, MaxBodyLength),
                        {{QStringLiteral("attachLength"), MaxAttachmentLength}})},
         omx3::LESSON_LOGIN + 1,
         0,
         0,
         0,
         "",
         false,
         [](Seen& s) {
             // The login is sent twice here, first without an attachment. The size is that of the
             // second call, since the first left -1.
             EXPECT_EQ(s.attachmentSize, MaxAttachmentLength);
             EXPECT_TRUE(s.spooled);
         }},
        {"BodyOneOverItsLimit",
         Recording,
         {Frame(omx3::GET_MAX, 12, QString(),
                {{QStringLiteral("bodyLength"), MaxBodyLength + 1}, {QStringLiteral("trailer"), heartBeat}})},
         omx3::GET_MAX + 1,
         omx3::EXCEPTION,
         omx3::SYSTEM,
         -1,
         "",
         true,
         [](Seen& s) { EXPECT_EQ(s.calls, 0); }},
        // Before a login a body is as short as a login request ever is: the header is all
        // the host reads of a longer one.
        {"BodyBeforeALoginOneOverItsLimit",
         Recording,
         {Frame(omx3::GET_MAX, 29, QString(),
                {{QStringLiteral("bodyLength"), MaxLoginBodyLength + 1},
                 {QStringLiteral("trailer"), heartBeat}})},
         omx3::GET_MAX + 1,
         omx3::EXCEPTION,
         omx3::SYSTEM,
         -1,
         "",
         true,
         [](Seen& s) { EXPECT_EQ(s.calls, 0); }},
        {"AttachmentOneOverItsLimit",
         Recording,
         {SignIn, Frame(omx3::GET_MAX, 13, GetMax,
                        {{QStringLiteral("attachLength"), MaxAttachmentLength + 1},
                         {QStringLiteral("attach"), 0},
                         {QStringLiteral("trailer"), heartBeat}})},
         omx3::GET_MAX + 1,
         omx3::EXCEPTION,
         omx3::SYSTEM,
         -1,
         "",
         true,
         [](Seen& s) { EXPECT_EQ(s.calls, 1); }},
        // Before a login no command takes an attachment: the header is all the host reads.
        {"AttachmentBeforeALoginIsRefused",
         Recording,
         {Frame(omx3::GET_MAX, 27, GetMax,
                {{QStringLiteral("attachLength"), SpoolAttachmentLength - 1},
                 {QStringLiteral("attach"), 0},
                 {QStringLiteral("trailer"), heartBeat}})},
         omx3::GET_MAX + 1,
         omx3::EXCEPTION,
         omx3::SYSTEM,
         -1,
         "",
         true,
         [](Seen& s) { EXPECT_EQ(s.calls, 0); }},
        {"ALoginWithAnAttachmentIsRefused",
         Recording,
         {Frame(omx3::LESSON_LOGIN, 28,
                Message("LessonLoginReq", {{QStringLiteral("id"), QStringLiteral("s1")}}),
                {{QStringLiteral("attachLength"), 1},
                 {QStringLiteral("attach"), 0},
                 {QStringLiteral("trailer"), heartBeat}})},
         omx3::LESSON_LOGIN + 1,
         omx3::EXCEPTION,
         omx3::SYSTEM,
         -1,
         "",
         true,
         [](Seen& s) { EXPECT_EQ(s.calls, 0); }},
        {"NegativeBodyLength",
         Recording,
         {Frame(omx3::GET_MAX, 14, QString(),
                {{QStringLiteral("bodyLength"), -1}, {QStringLiteral("trailer"), heartBeat}})},
         omx3::GET_MAX + 1,
         omx3::EXCEPTION,
         omx3::SYSTEM,
         -1,
         "",
         true,
         [](Seen& s) { EXPECT_EQ(s.calls, 0); }},
        {"NegativeAttachmentLengthIsNone",
         Recording,
         {Frame(omx3::GET_MAX, 15, GetMax, {{QStringLiteral("attachLength"), -5}})},
         omx3::GET_MAX + 1,
         0,
         0,
         0,
         "",
         false,
         [](Seen& s) { EXPECT_EQ(s.attachmentSize, -1); }},
        {"AttachmentJustBelowTheSpoolStaysInMemory",
         Recording,
         {SignIn,
          Frame(omx3::GET_MAX, 16, GetMax, {{QStringLiteral("attachLength"), SpoolAttachmentLength - 1}})},
         omx3::GET_MAX + 1,
         0,
         0,
         0,
         "",
         false,
         [](Seen& s) {
             // One byte under the threshold: the handler gets the full attachment, but no file is
             // made for it.
             EXPECT_EQ(s.attachmentSize, SpoolAttachmentLength - 1);
             EXPECT_FALSE(s.spooled);
         }},
        {"AttachmentAtTheSpoolGoesToAFileThatIsRemoved",
         Recording,
         {SignIn,
          Frame(omx3::GET_MAX, 17, GetMax, {{QStringLiteral("attachLength"), SpoolAttachmentLength}})},
         omx3::GET_MAX + 1,
         0,
         0,
         0,
         "",
         false,
         [](Seen& s) {
             EXPECT_EQ(s.attachmentSize, SpoolAttachmentLength);
             // Ends the check here if there was no file, as the path would be empty and the lines
             // below would say nothing.
             ASSERT_TRUE(s.spooled);
             EXPECT_TRUE(s.spoolPath.startsWith(PrivateTempPath())) << s.spoolPath.toStdString();
             // Looked at after the server has stopped, when nothing may hold the file any more.
             EXPECT_FALSE(QFile::exists(s.spoolPath));
         }},
        {"MalformedBodyReachesNoHandler",
         Recording,
         {Frame(omx3::GET_MAX, 18, QStringLiteral("ffff"))},
         omx3::GET_MAX + 1,
         omx3::EXCEPTION,
         omx3::SYSTEM,
         -1,
         "",
         false,
         [](Seen& s) { EXPECT_EQ(s.calls, 0); }},
        {"BodyWithoutItsRequiredFieldIsMalformed",
         Recording,
         {Frame(omx3::GET_ACT, 19, Message("GetActReq"))},
         omx3::GET_ACT + 1,
         omx3::EXCEPTION,
         omx3::SYSTEM,
         -1,
         "",
         false,
         [](Seen& s) { EXPECT_EQ(s.calls, 0); }},
        {"FilesOfThreeAndFiveBytes",
         Files,
         {Frame(omx3::GET_MAX, 20, GetMax)},
         omx3::GET_MAX + 1,
         0,
         0,
         0,
         "616263"
         "3132333435",
         false,
         nullptr},
        {"AMissingFileGivesSystemWithoutFiles",
         Files,
         {Frame(omx3::GET_ACT, 21, GetAct)},
         omx3::GET_ACT + 1,
         omx3::EXCEPTION,
         omx3::SYSTEM,
         -1,
         "",
         false,
         nullptr},
        {"FilesOfTwoGibibytesGiveSystem",
         TooLarge,
         {Frame(omx3::GET_MAX, 26, GetMax)},
         omx3::GET_MAX + 1,
         omx3::EXCEPTION,
         omx3::SYSTEM,
         -1,
         "",
         false,
         nullptr},
        {"HandlerCodeGoesToTheDevice",
         Throwing,
         {Frame(omx3::GET_MAX, 22, GetMax)},
         omx3::GET_MAX + 1,
         omx3::EXCEPTION,
         omx3::ACT_CLOSED,
         -1,
         "",
         false,
         nullptr},
        {"OtherFailureIsSystem",
         Throwing,
         {Frame(omx3::GET_ACT, 23, GetAct)},
         omx3::GET_ACT + 1,
         omx3::EXCEPTION,
         omx3::SYSTEM,
         -1,
         "",
         false,
         nullptr},
        {"FailureOutsideTheStandardFamilyIsSystem",
         Throwing,
         {Frame(omx3::GET_STAT, 24, Message("GetStatReq"))},
         omx3::GET_STAT + 1,
         omx3::EXCEPTION,
         omx3::SYSTEM,
         -1,
         "",
         false,
         nullptr},
        {"ConnectionWithoutUser",
         Recording,
         {Frame(omx3::GET_MAX, 25, GetMax)},
         omx3::GET_MAX + 1,
         0,
         0,
         0,
         "",
         false,
         [](Seen& s) { EXPECT_TRUE(s.userWasNull); }},
    };
}

// Joins the server fixture with the table, so each case gets a fixture, and with it a server, of
// its own.
class Framing : public DeviceServerTest, public ::testing::WithParamInterface<FramingCase> {};

} // namespace

TEST_P(Framing, AnswersAsTheDeviceExpects) {
    const FramingCase& c = GetParam();
    // Lives to the end of the test, because the handlers hand out paths in it while the server
    // answers.
    QTemporaryDir folder;
    // The recording handlers keep a reference to this, so it must outlive their last call.
    Seen seen;
    MakeServer();
    // Without a setup the server's own handlers answer. The setup runs before StartListening, so
    // no connection can meet a handler that is being replaced.
    if (c.setup) c.setup(*server, seen, folder.path());
    StartListening();

    // An open connection is seen by a short silence; a close comes at once, but a loaded
    // machine gets time.
    const QJsonObject report =
        RunPeer("tcp", server->TcpPort(),
                {{QStringLiteral("frames"), c.frames}, {QStringLiteral("closeWait"), c.closed ? 60.0 : 1.0}});
    const QJsonArray responses = report[QStringLiteral("responses")].toArray();
    // One reply for each frame, or the peer's whole report is printed. last() below needs at least
    // one.
    ASSERT_EQ(responses.size(), c.frames.size()) << QJsonDocument(report).toJson().toStdString();
    // The case's frame is the last; a login may come before it.
    const QJsonObject r = responses.last().toObject();
    // The frame as it was described to the peer, from which the expected sequence number and
    // command are taken.
    const QJsonObject sent = c.frames.last().toObject();
    EXPECT_EQ(r[QStringLiteral("cmd")].toInt(), c.cmd);
    // The sequence number comes back unchanged, also in error replies; the device matches replies
    // to requests by it.
    EXPECT_EQ(r[QStringLiteral("seq")].toInt(), sent[QStringLiteral("seq")].toInt());
    EXPECT_EQ(r[QStringLiteral("status")].toInt(), c.status);
    if (c.errorType) {
        const QJsonObject e = r[QStringLiteral("exception")].toObject();
        // The error names the request's own command, while the reply's header has that command
        // plus one: GET_MAX in here, GET_MAX + 1 above.
        EXPECT_EQ(e[QStringLiteral("cmd")].toInt(), sent[QStringLiteral("cmd")].toInt());
        EXPECT_EQ(e[QStringLiteral("type")].toInt(), c.errorType);
        // Holds for a TOmxException with a message too: its text doesn't appear among the
        // parameters.
        EXPECT_TRUE(e[QStringLiteral("params")].toArray().isEmpty());
    }
    // Error replies have -1 in the table: their body is judged by its decoded fields and not by
    // its length.
    if (c.bodyLength >= 0) {
        EXPECT_EQ(r[QStringLiteral("bodyLength")].toInt(), c.bodyLength);
    }
    EXPECT_EQ(r[QStringLiteral("files")].toString().toStdString(), c.files);
    // Two hex digits make a byte, so the 16 digits of the case with two files stand for a length
    // of 8.
    EXPECT_EQ(r[QStringLiteral("filesLength")].toInt(), int(std::strlen(c.files) / 2));
    EXPECT_EQ(report[QStringLiteral("closed")].toBool(), c.closed);
    // Nothing may follow the expected replies. An answer to the heart beat sent behind a refused
    // header would show up here.
    EXPECT_EQ(report[QStringLiteral("extra")].toInt(), 0);
    // Stops before the check, so that no handler is still running and the connection has let go of
    // its attachment.
    server->StopServer();
    if (c.check) {
        // Held for the whole check, which reads the fields without locking.
        std::lock_guard lock(seen.lock);
        c.check(seen);
    }
}

// Each case becomes a test named after its row, such as
// Frames/Framing.AnswersAsTheDeviceExpects/NegativeBodyLength, and can be run alone by that name.
INSTANTIATE_TEST_SUITE_P(Frames, Framing, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceServerTest, FilesAndBodyTogether) {
    // The response body goes first, then the files: the GET_ACT case above refused its files,
    // so a body with files is checked on its own here.
    QTemporaryDir folder;
    QFile three(folder.path() + QStringLiteral("/three"));
    three.open(QIODevice::WriteOnly);
    three.write("abc");
    // Closed here, as the object lives on through the whole test; unwritten bytes would otherwise
    // be missing from the file the server reads.
    three.close();
    MakeServer();
    // Captured by value, so the handler doesn't depend on the QFile.
    const QString path = three.fileName();
    TDmServerTestHooks::SetHandler(*server, omx3::GET_MAX,
                                   [path](TUserBase*&, google::protobuf::Message*, QIODevice*,
                                          std::unique_ptr<google::protobuf::Message>& response,
                                          QStringList& files) {
                                       auto res = std::make_unique<omx3::GetMaxRes>();
                                       res->set_max(7);
                                       response = std::move(res);
                                       files << path;
                                   });
    StartListening();
    // No closeWait is given, since this test is about the content of the answer and not about the
    // connection.
    const QJsonObject report = RunPeer(
        "tcp", server->TcpPort(), {{QStringLiteral("frames"), QJsonArray{Frame(omx3::GET_MAX, 1, GetMax)}}});
    const QJsonObject r = report[QStringLiteral("responses")].toArray()[0].toObject();
    omx3::GetMaxRes expected;
    expected.set_max(7);
    // The body is compared with what protobuf itself writes for max = 7, so the test holds no
    // encoding of its own. The partial form skips the check for required fields.
    EXPECT_EQ(r[QStringLiteral("body")].toString().toStdString(),
              QByteArray::fromStdString(expected.SerializePartialAsString()).toHex().toStdString());
    // The three bytes of "abc", and nothing of the body mixed in.
    EXPECT_EQ(r[QStringLiteral("files")].toString(), QStringLiteral("616263"));
}
