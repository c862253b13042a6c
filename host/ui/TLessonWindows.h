// The lesson controller's windows: the first-run settings dialog, the lesson's dialogs closed
// at its end, and the messages it shows the teacher. Holds nothing of its own; UI thread.
#pragma once

#include "TLessonUi.h"

class TLessonWindows final : public TLessonUi {
public:
    bool RunSettingsDialog() override;
    void ShowSettingsNotLoaded(const QString& reason) override;
    void CloseMarkingForms() override;
    void CloseRequestForms() override;
    void CloseLessonForms() override;
    void ShowSaveFailure(const QString& file) override;
    // The start-up's own dialogs up (the notice of a broken settings file, the settings
    // dialog) end as their "确定" and "取消" do. For a close before the run's loop begins.
    static void EndStartDialogs();
};
