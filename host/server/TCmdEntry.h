// What the command table holds per command: the request type, who may send it and its handler,
// and the typed registration every server fills its table with.
#pragma once

#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <utility>

class QIODevice;
class TUserBase;
namespace google::protobuf {
class Descriptor;
class Message;
} // namespace google::protobuf

// Who may send a command. The dispatcher refuses anyone else with NEED_LOGIN before the
// handler runs; every role but Anyone also needs an open lesson.
enum class TCaller {
    Anyone,
    Student,
    Teacher,
    // A student or a group screen: the requests both kinds of device send alike.
    Device,
};

// What a handler gets beside the request and gives back.
//   attachment  the request's attachment at its start, or null; the frame reader owns it
//   response    starts empty; the handler may set the response message
//   files       starts empty; files sent whole behind the body, in list order
struct TReply {
    QIODevice* attachment = nullptr;
    std::unique_ptr<google::protobuf::Message>& response;
    QStringList& files;
};

// A request handler as the table stores it, run on the connection's thread with the model lock
// released.
//   user        in: the user bound to the connection, or null; out: the user to bind
//   request     the parsed request of the registered type; the dispatcher owns it
// The rest is TReply's. A handler refuses a request by throwing TOmxException with an
// ExceptionType code.
using TRecvCallbackNotify =
    std::function<void(TUserBase*& user, google::protobuf::Message* request, QIODevice* attachment,
                       std::unique_ptr<google::protobuf::Message>& response, QStringList& files)>;

struct TCmdEntry {
    const google::protobuf::Descriptor* descriptor = nullptr;
    TRecvCallbackNotify handler;
    // A login binds the user it returns even when the connection had that user already.
    bool login = false;
    // Checked by the dispatcher with the user bound before the request.
    TCaller who = TCaller::Anyone;
};

using TCmdTable = std::map<qint32, TCmdEntry>;

// Enters command into table with the request type Req and handler, called as
// handler(TUserBase*& user, const Req& request, TReply& reply). The first registration of a
// command stays in force.
template <class Req, class Handler>
void RegisterCmd(TCmdTable& table, qint32 command, TCaller who, Handler handler, bool login = false) {
    table.try_emplace(
        command, TCmdEntry{Req::descriptor(),
                           [handler = std::move(handler)](
                               TUserBase*& user, google::protobuf::Message* request, QIODevice* attachment,
                               std::unique_ptr<google::protobuf::Message>& response, QStringList& files) {
                               TReply reply{attachment, response, files};
                               // The dispatcher parsed the body with Req's descriptor.
                               handler(user, static_cast<const Req&>(*request), reply);
                           },
                           login, who});
}
