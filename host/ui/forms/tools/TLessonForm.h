// The more-tools dialog ("更多"): student grouping (the group scores once the lesson is
// grouped), the second sign-in and the sign-in board; and the three classroom switches: screen
// broadcast, mirroring from the students' phones, screen-shot notes. Created only while a
// lesson is open; one of the registry's dialogs. The handheld presses its tools remotely and
// reads its state from LessonFormState, never from the widgets.
#pragma once

#include "TBaseForm.h"

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
namespace omx3 {
class ClassOverWinPb;
}

class TLessonForm : public TBaseForm {
    Q_OBJECT
public:
    explicit TLessonForm(QObject* owner = nullptr);
    ~TLessonForm() override;

    // The tools; the handheld calls them on the UI thread too.
    void GroupImgClick();
    void SecondImgClick();
    void SigninImgClick();
    void ExitBtnClick();
    void BroadcastSwitchSwitch();
    void AirplaySwitchSwitch();
    void ScreenshotSwitchSwitch();

    // The handheld's window-state report for this dialog. Any thread: it reads the locked
    // state the dialog keeps, not the dialog.
    static void FillWinStat(omx3::ClassOverWinPb& win);

    QLabel* Label1;
    TIconImage* GroupImg;
    TIconImage* SecondImg;
    TIconImage* SigninImg;
    QLabel* GroupLabel;
    QLabel* Label3;
    QLabel* Label4;
    QFrame* Line1;
    QLabel* Label5;
    QCheckBox* BroadcastSwitch;
    QCheckBox* AirplaySwitch;
    QCheckBox* ScreenshotSwitch;
    QWidget* BtnLayout;
    QPushButton* ExitBtn;

protected:
    void FormShow() override;

private:
    void SetSecondSignStarted(bool started);
};
