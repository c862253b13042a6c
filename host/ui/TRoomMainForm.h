// The host's main window. It exists for the whole run; closing it ends the run.
#pragma once

#include <QWidget>

class TRoomMainForm : public QWidget {
    Q_OBJECT
public:
    explicit TRoomMainForm(QWidget* parent = nullptr);
    ~TRoomMainForm() override;

protected:
    void closeEvent(QCloseEvent* event) override;
};

// The main window of the run, set from its creation until its destruction.
inline TRoomMainForm* RoomMainForm = nullptr;
