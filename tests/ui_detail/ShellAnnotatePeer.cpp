// The shell's side of the annotation exchange, as a process of its own on the real IPC:
//   ShellAnnotatePeer APPDIR
// registers the shell's main window ("NavMainForm") and prints "ready". On WM_SHELL_NOTIFY it
// keeps a copy of APPDIR/tmp.jpg as it found it (APPDIR/seen.jpg), prints "notify <w> <l>" and
// answers 1. On SavePage it writes APPDIR/annotated.jpg over tmp.jpg through a temporary file,
// posts WM_ANNOTATION_SAVED to the window found by the answer view's class and caption and
// answers 1 when it found one; Quit ends it.
#include "SharedNames.h"
#include "ipc/AddressableWindow.h"
#include "ipc/Messaging.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

#include <cstdio>

using namespace omx::platform;

namespace {

constexpr unsigned SavePage = WM_USER + 50;
constexpr unsigned Quit = WM_USER + 51;

void Say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) return 2;
    const QString dir = QFile::decodeName(argv[1]) + u'/';
    AddressableWindow window(
        ShellMainWindow.Class(), ShellMainWindow.Title(),
        [&](unsigned message, WParam w, LParam l) -> LResult {
            if (message == WM_SHELL_NOTIFY) {
                QFile::remove(dir + QStringLiteral("seen.jpg"));
                QFile::copy(dir + QStringLiteral("tmp.jpg"), dir + QStringLiteral("seen.jpg"));
                Say(QStringLiteral("notify %1 %2").arg(w).arg(l));
                return 1;
            }
            if (message == SavePage) {
                QSaveFile page(dir + QStringLiteral("tmp.jpg"));
                if (!page.open(QIODevice::WriteOnly) ||
                    page.write(ReadAll(dir + QStringLiteral("annotated.jpg"))) < 0 || !page.commit())
                    return 0;
                const WindowHandle view = FindWindow(HostAnswerView.Class(), HostAnswerView.Title());
                return view != 0 && PostMessage(view, WM_ANNOTATION_SAVED, 0, 0) ? 1 : 0;
            }
            if (message == Quit) QCoreApplication::quit();
            return 0;
        });
    if (window.Handle() == 0) return 1;
    Say(QStringLiteral("ready"));
    return app.exec();
}
