// The students' questions of the lesson. Until the classroom tools fill it in, the least the
// main window needs: the list of questions, refilled from the lesson on request.
#pragma once

#include "TRegistryForm.h"

class QListWidget;

class TAskForm : public TRegistryForm {
    Q_OBJECT
public:
    explicit TAskForm(QObject* owner = nullptr);

    // Refills the list from the current lesson's questions (empty without a lesson). UI thread.
    void RefreshList();

    QListWidget* AskList;
};
