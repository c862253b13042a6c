// The push dialog ("下发"). Until the content push dialogs land, the least the main window
// needs of it: the download button's refresh and the hand-over to the answer wall.
#pragma once

#include "TRegistryForm.h"

class TPushForm : public TRegistryForm {
    Q_OBJECT
public:
    explicit TPushForm(QObject* owner = nullptr);
    // Prepared to push the picture file as a single-choice question of optionCount options
    // (above 0; else the content kinds as usual). Hidden: the caller brings it up.
    TPushForm(QObject* owner, const QString& file, int optionCount);

    const QString& FileName() const { return FFileName; }
    int OptionCount() const { return FOptionCount; }

    // Resets the download button once the selected activity's downloads are complete.
    void RefreshDownloadButton();

    // Opens the answer wall for the current lesson's activity of that number, stores it in
    // its slot, shows it and closes this dialog. UI thread.
    void OpenAnswerForm(qint32 actNumber);

private:
    QString FFileName;
    int FOptionCount = 0;
};
