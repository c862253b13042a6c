/*
 * Shows the lesson's questions as plain text rows, in the order the lesson holds them; the list
 * stays empty until RefreshList runs.
 */
#include "TAskForm.h"

#include "FormRegistry.h"
#include "ModelLock.h"
#include "TLesson.h"

#include <QListWidget>
#include <QVBoxLayout>

TAskForm::TAskForm(QObject* owner) : TRegistryForm(AskForm, QStringLiteral("AskForm"), owner) {
    AskList = new QListWidget(ClientRect);
    AskList->setObjectName(QStringLiteral("AskList"));
    (new QVBoxLayout(ClientRect))->addWidget(AskList);
}

void TAskForm::RefreshList() {
    QStringList texts;
    {
        TModelLock lock;
        if (CurrentLesson)
            for (const auto& ask : CurrentLesson->asks)
                texts << ask->text;
    }
    // The lock is already released here; addItems appends, so the old rows must go first.
    AskList->clear();
    AskList->addItems(texts);
    Q_EMIT Acted(QStringLiteral("RefreshList"));
}
