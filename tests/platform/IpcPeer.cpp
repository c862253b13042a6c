// A second process for the IPC tests. Usage:
//   IpcPeer guard NAME                   take the guard, print "ready", wait to be killed
//   IpcPeer register NAME                print the registered id of NAME and exit
//   IpcPeer broadcast NAME W L           broadcast the registered message NAME and exit at once
//   IpcPeer window CLASS CAPTION [NAME]  register a window, print "ready <handle>", serve until
//                                        Quit/Report; with NAME it prints "got NAME <w> <l>" for
//                                        that registered message
#include "IpcPeerMessages.h"
#include "ipc/AddressableWindow.h"
#include "ipc/Guard.h"
#include "ipc/Messaging.h"
#include "ipc/RegisteredMessage.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QThread>

#include <cstdio>
#include <stdexcept>
#include <unistd.h>
#include <vector>

using namespace omx::platform;

namespace {

void Say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

int RunWindow(const QStringList& args) {
    unsigned watched = args.size() > 4 ? RegisterWindowMessage(args[4]) : 0;
    std::vector<WParam> recorded;
    bool visible = false;
    AddressableWindow window(args[2], args[3], [&](unsigned msg, WParam w, LParam l) -> LResult {
        if (watched != 0 && msg == watched) {
            Say(QStringLiteral("got %1 %2 %3").arg(args[4]).arg(w).arg(l));
            return 0;
        }
        switch (msg) {
        case ipcpeer::Echo:
            return LResult(w) + l;
        case ipcpeer::Nested: {
            bool ok = false;
            const LResult r = SendMessage(WindowHandle(l), ipcpeer::Echo, w, 0, &ok);
            return ok ? r + 1 : -1;
        }
        case ipcpeer::Slow:
            QThread::msleep(w);
            return 7;
        case ipcpeer::Record:
            recorded.push_back(w);
            return 0;
        case ipcpeer::Report: {
            QStringList list;
            for (WParam v : recorded)
                list << QString::number(v);
            Say(QStringLiteral("recorded ") + list.join(u','));
            QCoreApplication::quit();
            return 0;
        }
        case ipcpeer::Throw:
            throw std::runtime_error("handler failure on purpose");
        case ipcpeer::Die:
            ::_exit(3);
        case ipcpeer::Spare: {
            // What the rest of a process needs descriptors for: a thread's event loop wakes
            // through one of its own, and files.
            QThread thread;
            thread.start();
            QFile file(QCoreApplication::applicationFilePath());
            const bool opened = file.open(QIODevice::ReadOnly);
            thread.quit();
            const bool ran = thread.wait(5000);
            return ran && opened ? 1 : 0;
        }
        case ipcpeer::Quit:
            QCoreApplication::quit();
            return 1;
        }
        return 0;
    });
    AddressableWindow::Ops ops;
    ops.isVisible = [&] { return visible; };
    ops.setVisible = [&](bool show) { visible = show; };
    ops.physicalRect = [] { return QRect(10, 20, 300, 400); };
    window.SetOps(ops);
    if (window.Handle() == 0) return 2;
    Say(QStringLiteral("ready %1").arg(window.Handle()));
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) return 64;
    const QString& cmd = args[1];
    if (cmd == u"guard") {
        Guard guard;
        if (guard.Take(args[2]) != Guard::Result::Taken) return 1;
        Say(QStringLiteral("ready"));
        for (;;)
            ::pause();
    }
    if (cmd == u"register") {
        Say(QString::number(RegisterWindowMessage(args[2])));
        return 0;
    }
    if (cmd == u"broadcast" && args.size() >= 5) {
        const unsigned id = RegisterWindowMessage(args[2]);
        const int reached = BroadcastMessage(id, args[3].toULongLong(), args[4].toLongLong());
        Say(QStringLiteral("reached %1").arg(reached));
        return 0;
    }
    if (cmd == u"window" && args.size() >= 4) return RunWindow(args);
    return 64;
}
