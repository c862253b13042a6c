// This process's files in the session's runtime folder, and the other processes' lists.
//
// Layout: procs/<serial>.lock (held by the live process with an open-file-description
// lock, so liveness survives pid reuse and kill -9), procs/<serial>.sock (its endpoint) and
// procs/<serial>.windows (its windows as JSON, replaced by rename). Serials come from one
// locked counter file, so no serial, and no window handle, is given out twice in a session.
#pragma once

#include "WindowRecord.h"

#include "posix/Fd.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <mutex>
#include <vector>

namespace omx::platform::detail {

class SessionFiles {
public:
    // What a process needs to be reachable: its serial, the held lock file and the
    // listening socket of its endpoint.
    struct Endpoint {
        quint32 serial = 0;
        Fd lock;
        Fd listener;
    };

    // The session's folder of process files, made private on first use; empty on failure.
    QString Folder(QString* error);
    QString ProcPath(quint32 serial, const char* suffix) const;

    // Claims a new serial, holds its lock file and listens on its socket. The files are
    // removed at a normal exit. The caller calls it once per process, after Folder().
    bool ClaimEndpoint(Endpoint* out, QString* error);

    // Replaces the process's windows file with the list `snapshot` gives. Rewrites are
    // ordered: the list is taken and written under one lock, so the last write is the latest.
    void WriteWindows(quint32 serial, const std::function<std::vector<WindowRecord>()>& snapshot);

    // Windows of the other live processes (or of `onlySerial` alone), oldest process first.
    // Files of processes that died are removed on the way.
    std::vector<WindowRecord> ReadOtherWindows(quint32 ownSerial, quint32 onlySerial = 0);

private:
    quint32 NextSerial(QString* error);

    // Guards FProcsDir while it is set; it is set once and read freely after.
    std::mutex FFolderMutex;
    QString FProcsDir;
    // Orders rewrites of the windows file; held while writing the file, nothing else.
    std::mutex FWriteMutex;
};

} // namespace omx::platform::detail
