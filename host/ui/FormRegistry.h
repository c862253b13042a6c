// The lesson's dialogs, each open at most once, in the order in which one of them is kept in
// front. A dialog sets its slot when it is created; the slot clears itself when the dialog is
// destroyed, so the registry never sees a freed dialog.
#pragma once

#include "TPushQueue.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <vector>

class TUserBase;
namespace omx3 {
class StartOptReq;
class StartOptRes;
} // namespace omx3

inline QPointer<QWidget> RouletteForm;     // random pick and quick answer
inline QPointer<QWidget> OptionChartForm;  // chart of a choice question's options
inline QPointer<QWidget> AskForm;          // students' questions
inline QPointer<QWidget> AnswerDetailForm; // one answer in detail
inline QPointer<QWidget> AnswerForm;       // answer wall
inline QPointer<QWidget> SignInForm;       // sign-in board
inline QPointer<QWidget> StudentForm;      // course dialog
inline QPointer<QWidget> MarkForm;         // student marking
inline QPointer<QWidget> EditerForm;       // text editor
inline QPointer<QWidget> PushForm;         // push dialog
inline QPointer<QWidget> GroupForm;        // grouping
inline QPointer<QWidget> ApplyForm;        // students' requests
inline QPointer<QWidget> LessonForm;       // more tools
inline QPointer<QWidget> TeamForm;         // group-screen mode

// Priority order: the first open dialog of this list is the one brought to the front.
inline const std::array<QPointer<QWidget>*, 14> FormRegistry = {
    &RouletteForm, &OptionChartForm, &AskForm,  &AnswerDetailForm, &AnswerForm, &SignInForm, &StudentForm,
    &MarkForm,     &EditerForm,      &PushForm, &GroupForm,        &ApplyForm,  &LessonForm, &TeamForm,
};

// The image viewer: not a registry slot (bring-to-front and minimise leave it alone), but the
// handheld's window-state report names it while it exists. Whoever sets one of the references
// below by hand calls WinStatEnter (below) right after, as KeepInSlot does.
inline QPointer<QWidget> ImgForm;
// Teacher scoring: not a registry slot either, named by the report while it exists.
inline QPointer<QWidget> TeacherMarkForm;

// Shows, restores from minimised, activates and highlights the first open dialog in priority
// order; false when none is open. A dialog that fails to come up loses its slot. UI thread only.
bool BringOpenFormToFront();

// Minimises every open stay-on-top dialog. UI thread only.
void MinimizeOpenForms();

// The handheld's window-state records, kept by its window table (remote/WinTable.cpp).
// RefreshWinStat fills the record (TWinStatState) of every reported window from the dialogs as
// they are now: a dialog is open while its reference is set and it has entered. A dialog calls
// it after a change the handheld reads. UI thread.
void RefreshWinStat();
// A dialog took its reference: it is reported from now until it is destroyed. The dialog
// base's KeepInSlot and CreateInSlot call it; a dialog that sets its reference by hand calls
// it right after. Its record is filled once the dialog is built (a queued refresh). UI thread.
void WinStatEnter(QWidget* form);

// The handheld's window operation (START_OPT), run by the window table (remote/WinOpt.h says
// what it does): what the device server's hook is wired to. UI thread.
void RunWinOpt(const TUserBase* user, const omx3::StartOptReq& request, omx3::StartOptRes& answer,
               std::vector<TPushTaskPtr>& reports);
