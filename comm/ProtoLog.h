// Rules for wire messages across the host: peers' bytes go through the checking
// parse (a false result is refused by the caller), what we send goes out through
// the partial serialiser, and the protobuf library never prints on its own.
#pragma once

#include <google/protobuf/message_lite.h>

#include <cstddef>
#include <functional>
#include <string>

namespace omx {

// Where the library's own complaints go (missing required fields, bad input).
// Without a sink they are dropped; fatal ones still reach stderr before the abort.
using ProtoLogSink = std::function<void(int level, const std::string& message)>;

// Installs the handler once per process; later calls only replace the sink.
void InstallProtoLogHandler(ProtoLogSink sink = {});

// Checking parse: false for malformed bytes or a missing required field.
bool ParseChecked(google::protobuf::MessageLite& message, const void* data, std::size_t size);
bool ParseChecked(google::protobuf::MessageLite& message, const std::string& bytes);

// Registers every schema file with the descriptor pool and the message factory, so that
// a prototype can be made for any message by its descriptor, also of files that no code
// references directly (a static link would otherwise drop them). Cheap; call it at start.
void RegisterAllSchemas();

// Serialises without insisting on required fields (the library would refuse them).
std::string SerializePartial(const google::protobuf::MessageLite& message);

} // namespace omx
