// The reference run of the start-up benchmark: a plain Qt program that shows one frameless,
// maximised window captioned "Reference" and waits to be stopped.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window.setWindowTitle(QStringLiteral("Reference"));
    window.showMaximized();
    return app.exec();
}
