// Ombrix's application object: an exception that escapes an event handler is reported and the
// event loop goes on with the next event, instead of ending the host.
#pragma once

#include <QApplication>

class THostApplication : public QApplication {
    Q_OBJECT
public:
    THostApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override;
};
