// The answer wall of one activity. Until the answer review fills it in, the least the main
// window needs: it knows its activity by number and lesson generation, and takes refresh
// requests.
#pragma once

#include "TRegistryForm.h"

class TAnswerForm : public TRegistryForm {
    Q_OBJECT
public:
    // The current lesson's activity of that number.
    explicit TAnswerForm(qint32 actNumber, QObject* owner = nullptr);

    // Marks the wall dirty. UI thread.
    void RequestRefresh();

    qint32 ActNumber() const { return FActNumber; }
    bool IsDirty() const { return FDirty; }
    quint64 Generation() const { return FGeneration; }

private:
    qint32 FActNumber = 0;
    quint64 FGeneration = 0; // the model generation the activity belongs to
    bool FDirty = false;
};
