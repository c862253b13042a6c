// The host under test for the shell stand-in: Ombrix's own start-up and main window, plus a
// test hand that takes orders on stdin and reports on stdout, one line each:
//   begin          opens a course of two students (folder "course" of the program folder) and
//                  its lesson as the course dialog would; answers "port P" (the device port)
//   click NAME     presses the button NAME of the modal dialog on screen
// It prints "modal NAME" whenever a modal dialog comes up. Argument: the program folder; without
// one its own folder, as when the shell starts it as "Ombrix".
#include "ControllerFixture.h"
#include "HostMessages.h"
#include "HostStartup.h"
#include "TDmMain.h"
#include "TDmServer.h"
#include "THostApplication.h"
#include "TestSession.h"

#include <QAbstractButton>
#include <QDir>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

void Say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

void Order(const QString& appDir, const QString& line) {
    if (line == u"begin") {
        QDir(appDir).mkdir(QStringLiteral("course"));
        QString error;
        if (!DmMain || !DmMain->StartLesson(MakeCourse(appDir + QStringLiteral("course"), 2), &error)) {
            Say(QStringLiteral("error ") + error);
            return;
        }
        PostToMainWindow(WM_LESSON_CHANGED);
        Say(QStringLiteral("port %1").arg(DmServer->TcpPort()));
    } else if (line.startsWith(u"click ")) {
        QWidget* modal = QApplication::activeModalWidget();
        auto* button = modal ? modal->findChild<QAbstractButton*>(line.mid(6)) : nullptr;
        if (button)
            button->click();
        else
            Say(QStringLiteral("error no button ") + line.mid(6));
    }
}

} // namespace

int main(int argc, char** argv) {
    THostApplication app(argc, argv);
    if (argc > 2) return 2;
    THostOptions options;
    options.appDir =
        argc == 2 ? QString::fromLocal8Bit(argv[1]) : QCoreApplication::applicationDirPath() + u'/';
    options.platform = RealHostPlatform();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        pending.append(buffer, n);
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0;) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            Order(options.appDir, line);
        }
    });
    QPointer<QWidget> lastModal;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal != lastModal) Say(QStringLiteral("modal ") + modal->objectName());
        lastModal = modal;
    });
    watch.start(20);
    return RunHost(app, options);
}
