/*
 * Keeps the picture file and option count it was prepared with, and gives way to an answer wall
 * once an activity exists.
 */
#include "TPushForm.h"

#include "FormRegistry.h"
#include "SharedNames.h"
#include "TAnswerForm.h"

TPushForm::TPushForm(QObject* owner)
    : TRegistryForm(PushForm, QStringLiteral("PushForm"), owner, HostPushDialog.Title()) {}

TPushForm::TPushForm(QObject* owner, const QString& file, int optionCount) : TPushForm(owner) {
    FFileName = file;
    FOptionCount = optionCount;
}

void TPushForm::RefreshDownloadButton() {
    Q_EMIT Acted(QStringLiteral("RefreshDownloadButton"));
}

void TPushForm::OpenAnswerForm(qint32 actNumber) {
    // One answer wall at a time: the new activity's replaces an open one.
    if (AnswerForm) AnswerForm->close();
    (new TAnswerForm(actNumber))->show();
    // Emitted before close(), because closing lets WA_DeleteOnClose delete the dialog.
    Q_EMIT Acted(QStringLiteral("OpenAnswerForm"));
    close();
}
