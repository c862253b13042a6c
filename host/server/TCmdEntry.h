// What the command table holds per command: the request type and its handler.
#pragma once

#include <QStringList>

#include <functional>
#include <memory>

class QIODevice;
class TUserBase;
namespace google::protobuf {
class Descriptor;
class Message;
} // namespace google::protobuf

// A request handler, run on the connection's thread with the model lock released.
//   user        in: the user bound to the connection, or null; out: the user to bind
//   request     the parsed request of the registered type; the dispatcher owns it
//   attachment  the request's attachment at its start, or null; the frame reader owns it
//   response    starts empty; the handler may set the response message
//   files       starts empty; files sent whole behind the body, in list order
// A handler refuses a request by throwing TOmxException with an ExceptionType code.
using TRecvCallbackNotify =
    std::function<void(TUserBase*& user, google::protobuf::Message* request, QIODevice* attachment,
                       std::unique_ptr<google::protobuf::Message>& response, QStringList& files)>;

struct TCmdEntry {
    const google::protobuf::Descriptor* descriptor = nullptr;
    TRecvCallbackNotify handler;
    // A login binds the user it returns even when the connection had that user already.
    bool login = false;
};
