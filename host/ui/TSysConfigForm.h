// The first-run dialog "系统配置": asks for the classroom address, the icon margins, whether
// the desktop icon may be hidden and the students' screen-shot permissions. Its OK makes the
// process-wide SysConfig from the answers.
#pragma once

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TSysConfigForm : public QDialog {
    Q_OBJECT
public:
    // Preloads the controls from SysConfig when one exists.
    explicit TSysConfigForm(QWidget* parent = nullptr);

    QLabel* Label7;
    QLineEdit* RoomIpEdit;
    QLabel* Label5;
    QLineEdit* MarginRightEdit;
    QLineEdit* MarginBottomEdit;
    QCheckBox* AllowHideCbox;
    QGroupBox* SssBox;
    QRadioButton* RadioButton1;
    QRadioButton* AllowScreenRbtn;
    QGroupBox* SsvBox;
    QRadioButton* AllowChangeRbtn;
    QRadioButton* RadioButton4;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;

    // A margin that is no integer is reported and the dialog stays open with the input.
    void OkBtnClick();
};

// The dialog while the lesson controller shows it.
inline QPointer<TSysConfigForm> SysConfigForm;
