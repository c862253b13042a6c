// Bytes from a device are anyone's: the frame reader and the dispatcher answer every frame,
// refuse what breaks the limits, and never crash, whatever arrives.
#include "TDmServerTestHooks.h"
#include "TFrame.h"
#include "TStudent.h"

#include "Communal.pb.h"
#include "LessonBiz.pb.h"
#include "ProtoLog.h"

#include <QtGlobal>

#include <sys/eventfd.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The input as a device's byte stream; what the host answers is only counted.
class BufferStream : public omx::platform::TByteStream {
public:
    BufferStream(const uint8_t* data, size_t size) : FData(data), FLeft(size) {}
    bool ReadExact(void* data, std::size_t size) override {
        if (size > FLeft) return false;
        std::memcpy(data, FData, size);
        FData += size;
        FLeft -= size;
        return true;
    }
    bool WriteAll(const void*, std::size_t size) override {
        written += size;
        return true;
    }
    std::size_t written = 0;

private:
    const uint8_t* FData;
    std::size_t FLeft;
};

struct Host {
    Host() {
        // Refusals are logged by design; millions of them would only slow the run.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        omx::InstallProtoLogHandler();
        setenv("OMX_PORT_9529", "0", 1);
        server = std::make_unique<TDmServer>();
        int pair[2];
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
        auto socket = std::make_shared<omx::platform::TTcpConnection>(
            omx::platform::Fd(pair[0]), ::eventfd(0, EFD_CLOEXEC), QStringLiteral("127.0.0.1"), 1);
        context = std::make_shared<TDeviceConnection>(socket);
        // One login that binds, one handler that answers with a body, the rest as they are.
        TDmServerTestHooks::SetHandler(*server, omx3::LESSON_LOGIN,
                                       [this](TUserBase*& user, google::protobuf::Message*, QIODevice*,
                                              std::unique_ptr<google::protobuf::Message>& response,
                                              QStringList&) {
                                           user = &student;
                                           response = std::make_unique<omx3::LessonLoginRes>();
                                       });
        TDmServerTestHooks::SetHandler(
            *server, omx3::GET_ACT,
            [](TUserBase*&, google::protobuf::Message* request, QIODevice* attachment,
               std::unique_ptr<google::protobuf::Message>& response, QStringList&) {
                auto res = std::make_unique<omx3::GetMaxRes>();
                res->set_max(static_cast<omx3::GetActReq*>(request)->id());
                res->set_evaluate(attachment ? int(attachment->size()) : -1);
                response = std::move(res);
            });
    }
    std::unique_ptr<TDmServer> server;
    std::shared_ptr<TDeviceConnection> context;
    TStudent student{QStringLiteral("s"), QStringLiteral("n"), QString(), 0, QString()};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Host host;
    BufferStream stream(data, size);
    for (int frames = 0; frames < 64; ++frames) {
        TRequest request;
        const TReadResult result = ReadRequest(stream, request);
        if (result != TReadResult::Frame) break;
        const TOutFrame answer = TDmServerTestHooks::Answer(*host.server, host.context, request);
        WriteFrame(stream, answer);
    }
    return 0;
}
