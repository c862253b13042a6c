// What the shell's tests share: a temporary program folder with stand-in hosts under the
// edition names, waits that keep the event loop running, and a watch on a form's closing.
#pragma once

#include "TestSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <functional>

// Runs the event loop until pred holds or timeoutMs passed; pred's last value.
inline bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 15000) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// A program folder: stand-in hosts copied in under the given names, and their log.
class TProgramFolder {
public:
    explicit TProgramFolder(const QStringList& hostNames = {}) {
        for (const QString& name : hostNames)
            Add(QStringLiteral(FAKE_HOST), name);
    }
    QString Path() const { return FDir.path() + u'/'; }
    QString File(const QString& name) const { return FDir.filePath(name); }
    bool Add(const QString& source, const QString& name) { return QFile::copy(source, File(name)); }
    // The lines of the stand-in hosts' log.
    QStringList HostLog() const {
        QFile f(File(QStringLiteral("host.log")));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    int Count(const QString& prefix) const {
        int n = 0;
        for (const QString& l : HostLog())
            n += l.startsWith(prefix) ? 1 : 0;
        return n;
    }

private:
    QTemporaryDir FDir;
};

// Counts the close events a form accepted.
class TCloseWatch : public QObject {
public:
    explicit TCloseWatch(QObject* form) { form->installEventFilter(this); }
    int closes = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Close) ++closes;
        return false;
    }
};
