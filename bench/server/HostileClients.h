// The hostile clients of bench_hostile (HostileBench.cpp says what each kind does).
#pragma once

#include <string>

// Runs the clients of kind ("bodysenders", "statflood", "random", "crowd", "cycle", "looper",
// "nat", "newdevice", "newtcp", "newudp", or a mass of connections: "silent", "bodies",
// "attachments", "disk") against port: prints "ready N" once they hold their connections and
// goes on until "quit" on stdin; the new-device kinds print what they measured.
int RunHostile(int port, const std::string& kind, int count, int account);
