// The push dialog ("下发"): the teacher prepares the next activity from a screen shot, a chosen
// file or an edited text with the settings of a tab (material, single choice, multiple choice,
// questionnaire, open question) and pushes it through the lesson controller, looks at the
// lesson's activities and ends the running one. The handheld reads and drives it too.
//
// Everything here runs on the UI thread. Activities are read under the model lock; the dialog
// knows an activity by its number and keeps a row per activity of the lesson as it was when
// the dialog opened (a push closes the dialog).
#pragma once

#include "TRegistryForm.h"
#include "WinOptData.h"

#include <QString>

#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;
class TAct;
struct TActSpec;
class TContentFrame;
class TIconImage;
class TImageControl;
class TWaitTab;

namespace omx3 {
class ActOptPb;
class PushContentPb;
class PushWinPb;
} // namespace omx3

// The kind of a new content, by the tab it is pushed from.
enum class TActKind : qint32 {
    Material = 0,
    SingleChoice = 1,
    MultipleChoice = 2,
    Questionnaire = 3,         // one answer
    MultipleQuestionnaire = 4, // several answers allowed
    OpenQuestion = 5,
};

// What the check before a push or an end found; the handheld reads the number.
enum class TRunCheck : qint32 {
    Ok = 0,
    LacksCorrect = -6, // a scored choice question without its correct answer
    OldClients = -8,   // more than six options while an old device is signed in
};

// What the dialog offers next and the settings of the last push of a new content, kept for
// the process: the next dialog starts from them. UI thread.
struct TPushSettings {
    // The file of the new content, or empty when it is an edited text (then PendingText).
    QString PendingContent;
    QString PendingText;
    TActKind LastActKind = TActKind::Material;
    bool LastMultiple = false;
    qint32 LastPriorCount = 0;
    qint32 LastLimitSeconds = 0;
    bool LastGroupMode = false;
    qint32 LastScore = 5;
    qint32 LastSingleOptionCount = 4;
    qint32 LastMultiOptionCount = 5;
    qint32 LastReplyFormat = 2; // a MimeType2 value: 2 picture, 1 text, 6 mixed
};
inline TPushSettings PushSettings;

// Set while the screen is copied (the main window's copy, or the other program hiding the
// dialog by its class and caption): that hide and show are not the dialog's own. UI thread.
inline int ScreenCopiesUnderWay = 0;

class TPushForm : public TRegistryForm {
    Q_OBJECT
public:
    // fileName: a file to offer as the new content, empty for a fresh copy of the screen;
    // voteOptionCount: 0, or the option count of a vote. Builds the rows from the current
    // lesson (none without one); neither stores nor shows the dialog beyond its slot.
    explicit TPushForm(QObject* owner = nullptr, const QString& fileName = {}, int voteOptionCount = 0);
    ~TPushForm() override;

    // Opens the answer view of the lesson's activity of that number and closes the dialog.
    void OpenAnswerForm(qint32 actNumber);
    // The main window's refresh after answers or students changed: nothing in this dialog
    // depends on them.
    void RefreshDownloadButton();

    // The three views.
    void ShowNewContent();
    void WaitTabChange();

    // The run button: the check and the push or the end.
    TRunCheck CheckBeforeRun(const QString& correctFlags, bool interactive);
    void RunAct(const QString& correctFlags);

    // The handheld: its part of the window-state report, its operation at once and later,
    // and the shown choice question behind a LacksCorrect.
    void FillWinStat(omx3::PushWinPb& win) const;
    qint32 DoWinOpt(qint32 fun, const omx3::ActOptPb& opt);
    void DoContentOpt(qint32 code, const omx3::ActOptPb& opt);
    std::optional<TChoiceFacts> ShownChoice() const;

    // Handlers.
    void RunBtnClick();
    void ExitBtnClick();
    void SwitchImgClick();
    void ActTreeChange();
    void AnswerDetailImgClick();
    void SelectFileImgClick();
    void ContentFrameScreenshotImgClick();
    void ContentFrameEditImgClick();
    void ContentFramePreviewImgClick();

    // The number of the activity on a row, or 0.
    static qint32 ActNumberOf(const QTreeWidgetItem* item);
    // The row of the lesson's activity at that position (from 0), or null.
    QTreeWidgetItem* RowAt(int position) const;

    QTreeWidgetItem* SelectedItem = nullptr; // not owned: the tree's
    bool HasNewContent = false;
    qint32 VoteOptionCount = 0;

    TIconImage* SwitchImg;
    QWidget* BtnLayout;
    QPushButton* RunBtn;
    QPushButton* ExitBtn;
    QWidget* DetailLayout;
    QWidget* ContentLayout;
    TContentFrame* ContentFrame;
    TWaitTab* WaitTab;
    QWidget* NoneItem;
    QWidget* OptionSingleItem;
    QWidget* OptionMultiItem;
    QWidget* QsnSingleItem;
    QWidget* ReplyItem;
    TIconImage* Screenshot2Img;
    TIconImage* SelectFileImg;
    TIconImage* Edit2Img;
    QWidget* ScoreLayout;
    QSpinBox* ScoreBox;
    QWidget* OptionNumLayout;
    QSpinBox* OptionNumBox;
    QWidget* LimitLayout;
    QCheckBox* LimitTimeCBox;
    QSpinBox* LimitTimeSBox;
    QWidget* PriorLayout;
    QCheckBox* PriorLimitCBox;
    QSpinBox* PriorNumBar;
    QWidget* GroupLayout;
    QCheckBox* GroupSwitch;
    QCheckBox* QsnMultiCbox;
    QRadioButton* ReplyTypeRbtn1;
    QRadioButton* ReplyTypeRbtn2;
    QRadioButton* ReplyTypeRbtn3;
    QWidget* AnswerLayout;
    QLabel* AnswerCntLabel;
    TIconImage* AnswerDetailImg;
    QWidget* ListLayout;
    QTreeWidget* ActTree;

protected:
    void FormShow() override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildDesign();
    void BuildTabs();
    void BuildSourceIcons();
    void BuildSettingRows();
    void BuildReplyFormats();
    void WireIcons();
    void BuildActTree(const QString& fileName, int voteOptionCount);
    void ShowSelectedAct(qint32 actNumber, bool reportMissingFile);
    struct TShownAct;
    static TShownAct ReadShownAct(TAct* act);
    // The tab of the shown activity and its settings as pushed.
    void ShowActSettings(const TShownAct& shown);
    // The new-content page's tabs and settings: a vote's, or the last push's.
    void ShowLastSettings(bool vote);
    // A fresh copy of the screen as the new content; a failed copy is shown.
    void RetakeScreenCopy();
    void SetSettingsEditable(bool idle);
    // Row visibility and places for the active tab, and the option count preset.
    void LayRows();
    void PresetOptionCount();
    // The show step, 100 ms after one of the dialog's own shows.
    static void AfterShow();
    // The activity the dialog shows, looked up again in the lesson; null for the new content.
    // Valid on the UI thread until the lesson ends.
    TAct* ShownAct() const;
    TActKind KindOfTab() const;
    QWidget* TabOfKind(TActKind kind) const;
    void SetFile(const QString& path);
    // Refused operations: the message and the run button back.
    void RunFailed(const QString& message);
    // The new content's part of the push: its file taken into the lesson folder, its title,
    // media kind and text. Nothing without a lesson, or when the file cannot be taken (the
    // teacher is told).
    std::optional<TActSpec> NewContentSpec();
    // The active tab's kind and settings into the push, remembered for the next dialog; a
    // material takes none. False when the tab pushes nothing.
    bool TakeTabSettings(TActSpec& spec, const QString& correctFlags);

    // The lesson's activities by position, with their rows; the tree owns the rows.
    struct TRow {
        qint32 actNumber;
        QTreeWidgetItem* item;
    };
    std::vector<TRow> FRows;
    bool FSpontaneousShow = false;
};
