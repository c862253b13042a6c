// A stand-in for the shell's floating button bar: a plain magenta window addressable as the
// bar is, at the place its arguments give (physical pixels). It prints "ready" once shown,
// then "hidden" and "shown" as other programs hide and show it, and ends when its input
// closes.
#include "SharedNames.h"
#include "ipc/AddressableWidget.h"

#include <QApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

namespace {

class TBar : public QWidget {
public:
    TBar() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, QColor(255, 0, 255));
        setPalette(palette);
    }

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::Show) Say("shown");
        if (event->type() == QEvent::Hide) Say("hidden");
        return QWidget::event(event);
    }

private:
    static void Say(const char* line) {
        std::printf("%s\n", line);
        std::fflush(stdout);
    }
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) return 2;
    TBar bar;
    bar.setGeometry(args[1].toInt(), args[2].toInt(), args[3].toInt(), args[4].toInt());
    omx::platform::MakeAddressable(&bar, ShellButtonBar.Class(), ShellButtonBar.Title(),
                                   [](unsigned, omx::platform::WParam, omx::platform::LParam) { return 0; });
    bar.show();
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) app.quit();
    });
    return app.exec();
}
