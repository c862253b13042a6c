// What the lesson controller asks of the windows above it. The controller links no widget
// library: the host's UI implements this (TLessonWindows) and the start-up hands it over; the
// controller's own tests pass a recorder. Every call comes on the UI thread.
#pragma once

#include <QString>

class TLessonUi {
public:
    virtual ~TLessonUi() = default;

    // The first-run settings dialog, modal. True when the teacher accepted it, SysConfig then
    // holding the answers; false when he refused.
    virtual bool RunSettingsDialog() = 0;
    // "Sys.bin" exists but does not load: the teacher is told why before the dialog is offered
    // again. Returns once he has read it.
    virtual void ShowSettingsNotLoaded(const QString& reason) = 0;

    // The lesson's end, in this order, each before the step that would leave a dialog showing
    // freed data: the marking dialogs end the normal way while the devices are still connected;
    // the requests and the questions go before the applications and the lesson; the lesson's
    // other dialogs go before the course. Each dialog leaves its slot at once.
    virtual void CloseMarkingForms() = 0;
    virtual void CloseRequestForms() = 0;
    virtual void CloseLessonForms() = 0;

    // The final save of the course missed this file. Must not wait for the teacher: the
    // lesson's end goes on.
    virtual void ShowSaveFailure(const QString& file) = 0;
};
