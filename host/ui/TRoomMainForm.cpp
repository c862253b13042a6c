#include "TRoomMainForm.h"

#include <QCloseEvent>
#include <QCoreApplication>

TRoomMainForm::TRoomMainForm(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("RoomMainForm"));
    // The shell finds the host's window by this caption.
    setWindowTitle(QStringLiteral("RoomMainForm"));
}

TRoomMainForm::~TRoomMainForm() = default;

void TRoomMainForm::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (event->isAccepted()) QCoreApplication::quit();
}
