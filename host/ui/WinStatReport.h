// The window-state report for the teacher's handheld (PUSH_WIN_STAT): whether a slide show
// runs, whether devices may mirror, and the front tool dialog with its state. The dialogs call
// PushTState whenever what the handheld shows has changed.
#pragma once

#include "TPushQueue.h"

#include <vector>

// Brings the window-state records up to date (on the UI thread) and queues the report to the
// teacher's handheld when it is logged in; nothing otherwise. Never waits for the network: a
// handheld that stops reading is dropped by the push engine's write time-out. Any thread; off
// the UI thread the records are sent as the UI last left them.
void PushTState();

// While one exists, the reports queued on the UI thread are collected into reports, so the
// handheld's window operation can have them written before its answer. UI thread.
class TWinStatCollector {
public:
    explicit TWinStatCollector(std::vector<TPushTaskPtr>& reports);
    ~TWinStatCollector();
    TWinStatCollector(const TWinStatCollector&) = delete;
    TWinStatCollector& operator=(const TWinStatCollector&) = delete;

private:
    std::vector<TPushTaskPtr>* FOuter;
};
