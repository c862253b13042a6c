/*
 * Routes protobuf's log messages to one replaceable sink and wraps parsing and serialising for
 * wire messages. HandleLog runs on whichever thread logs, so it shares currentSink with
 * InstallProtoLogHandler under sinkMutex. Parsing reports failure by its result, and a failed
 * parse can also reach the sink as a message.
 */
#include "ProtoLog.h"

#include "Communal.pb.h"
#include "Exception.pb.h"
#include "LessonBiz.pb.h"
#include "P2P.pb.h"
#include "RoomBiz.pb.h"
#include "TLessonBiz.pb.h"
#include "Team.pb.h"
#include "mode/Learn.pb.h"

#include <google/protobuf/stubs/logging.h>

#include <climits>
#include <cstdio>
#include <mutex>

namespace omx {
namespace {

std::mutex sinkMutex;
ProtoLogSink currentSink;

void HandleLog(google::protobuf::LogLevel level, const char* filename, int line, const std::string& message) {
    if (level == google::protobuf::LOGLEVEL_FATAL) {
        std::fprintf(stderr, "protobuf fatal %s:%d: %s\n", filename, line, message.c_str());
        return;
    }
    // The copy lets the sink run with the mutex released; a sink that logs through protobuf again
    // or installs another sink would otherwise deadlock.
    ProtoLogSink sink;
    {
        std::lock_guard lock(sinkMutex);
        sink = currentSink;
    }
    if (sink) sink(static_cast<int>(level), message);
}

} // namespace

void InstallProtoLogHandler(ProtoLogSink sink) {
    {
        std::lock_guard lock(sinkMutex);
        currentSink = std::move(sink);
    }
    // The sink is stored first, so the first message routed here already finds it.
    static std::once_flag once;
    std::call_once(once, [] { google::protobuf::SetLogHandler(&HandleLog); });
}

bool ParseChecked(google::protobuf::MessageLite& message, const void* data, std::size_t size) {
    // ParseFromArray takes an int: 2147483648 bytes would become a negative length in the cast, so
    // such input is refused before it.
    if (size > static_cast<std::size_t>(INT_MAX)) return false;
    return message.ParseFromArray(data, static_cast<int>(size));
}

bool ParseChecked(google::protobuf::MessageLite& message, const std::string& bytes) {
    return ParseChecked(message, bytes.data(), bytes.size());
}

void RegisterAllSchemas() {
    // One message of each file is enough: touching its descriptor registers the file.
    static const google::protobuf::Descriptor* const files[] = {
        omx3::FindLesson::descriptor(),  omx3::STCException::descriptor(), omx3::LessonLoginReq::descriptor(),
        omx3::StartOptReq::descriptor(), omx3::TeamLoginReq::descriptor(), omx3::RoomLoginReq::descriptor(),
        omx3::ActChatPb::descriptor(),   p2p::ChatRes::descriptor(),
    };
    (void)files;
}

std::string SerializePartial(const google::protobuf::MessageLite& message) {
    std::string out;
    message.SerializePartialToString(&out);
    return out;
}

} // namespace omx
