// The students' hand-raises and questions of the lesson ("提问"), in order of arrival, each
// unread until the teacher clicks it or marks them all; the shell's Questions button stops
// flashing once all are read. Its switch lets the questions fly across the screen ("弹幕").
// The handheld switches the flying texts and marks all read, and reads the switch back.
#pragma once

#include "ListPanel.h"
#include "TBaseForm.h"

#include <QPixmap>

#include <array>
#include <vector>

class QCheckBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
namespace omx3 {
class QuestionWinPb;
}

class TAskForm : public TBaseForm {
    Q_OBJECT
public:
    // The item roles: the ask's number, whether it is a question, whether it is read, and the
    // index of its picture in IconImgs.
    static constexpr int NumberRole = Qt::UserRole;
    static constexpr int QuestionRole = Qt::UserRole + 1;
    static constexpr int ReadRole = Qt::UserRole + 2;
    static constexpr int IconRole = Qt::UserRole + 3;
    // IconImgs: read hand-raise, read question, new hand-raise, new question.
    static constexpr int HandIcon = 0, QuestionIcon = 1, NewHandIcon = 2, NewQuestionIcon = 3;

    // A question carries a text or a file that is neither empty nor "0"; else a hand-raise.
    static bool IsQuestion(const QString& text, const QString& file);

    explicit TAskForm(QObject* owner = nullptr);
    ~TAskForm() override;

    // Refills the list from the current lesson's asks (empty without a lesson).
    void RefreshList();

    // Marks the clicked entry read; once none is unread, the shell stops flashing.
    void AskLvItemClick(QListWidgetItem* item);
    // Marks every entry read and tells the shell.
    void ClearBtnClick();
    // The flying texts follow the switch.
    void BarrageSwitchSwitch();
    void CloseBtnClick();

    // The handheld's part of the window state: the flying-text switch.
    void FillWinStat(omx3::QuestionWinPb& win) const;
    // The handheld's operations: 1 the switch (on with opt 1, else off), 2 mark all read;
    // false for any other fun.
    bool DoWinOpt(int fun, int opt);

    QListWidget* AskLv;
    QWidget* BtnLayout;
    QCheckBox* BarrageSwitch;
    QLabel* Label1;
    QPushButton* ClearBtn;
    QPushButton* CloseBtn;
    std::array<QPixmap, 4> IconImgs;

protected:
    void FormShow() override;

private:
    TListPanel FPanel;
    // Marks the listed asks of these items read, in the lesson and on the list.
    void MarkRead(const std::vector<QListWidgetItem*>& items);
    void ShowPicture(QListWidgetItem* item);
};
