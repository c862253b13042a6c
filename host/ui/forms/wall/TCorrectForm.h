// The correct-answer dialog ("设置正确答案") of a choice question whose correct option was not
// set when it was pushed: one check box per option, six to a row; OK stores the ticked
// options as the question's correct flags. A plain modal dialog with the window manager's
// frame, outside the registry. While CancelBtn is disabled it closes only through OK: the
// close box, a close event and Escape are all refused. A lesson's end closes it whatever
// CancelBtn says, and the dialog then stores nothing.
#pragma once

#include "ModelLock.h"

#include <QDialog>
#include <QPointer>

#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class TAct;
class TOptionQuestionContent;
struct TDisplayMonitor;

class TCorrectForm : public QDialog {
    Q_OBJECT
public:
    // The dialog's results: OK stored the correct flags; anything else stored nothing.
    static constexpr int OkResult = 1;
    static constexpr int CancelResult = 2;

    // act: a current activity (valid on the UI thread, where activities are freed) whose
    // content is a choice question; another content gives a dialog without boxes that any
    // close ends. owner: a dialog it stays over, or the application; the dialog goes with it.
    TCorrectForm(QObject* owner, TAct* act);
    ~TCorrectForm() override;

    // One box per option, option A first.
    const std::vector<QCheckBox*>& OptionBoxes() const { return FOptionBoxes; }

    // The lesson ends: the dialog closes now, past the close query, with CancelResult.
    void CloseForLessonEnd();

    void done(int result) override;
    void reject() override;

    QPushButton* OkBtn;
    QPushButton* CancelBtn;
    QLabel* Label1;

private:
    void OptionACboxChange(QCheckBox* sender);
    void OkBtnClick();
    bool FormCloseQuery(int result) const;
    void FormClose();

    TModelRef<TAct> FAct;
    TModelRef<TOptionQuestionContent> FOptionQuestion;
    bool FMult = false;
    std::vector<QCheckBox*> FOptionBoxes;
    bool FOkPressed = false; // the result 1 comes from OkBtnClick only
    bool FLessonEnded = false;
};

// The dialog's height for its option count: rows of six boxes 24 apart (156 for 4 options,
// 188 for 12).
int CorrectFormHeight(int optionCount);
// The dialog's top-left corner in physical pixels: its size (logical units) at the monitor's
// scale, centred in the monitor's work area.
QPoint CorrectFormPlace(const TDisplayMonitor& monitor, QSize size);

// The dialog while it exists; not one of the registry's.
inline QPointer<QWidget> CorrectForm;
