/*
 * Shows the applicants in a list that starts empty and is rebuilt whole by each RefreshList call.
 */
#include "TApplyForm.h"

#include "FormRegistry.h"
#include "ModelLock.h"
#include "TStudent.h"

#include <QListWidget>
#include <QVBoxLayout>

TApplyForm::TApplyForm(QObject* owner) : TRegistryForm(ApplyForm, QStringLiteral("ApplyForm"), owner) {
    ApplyList = new QListWidget(ClientRect);
    ApplyList->setObjectName(QStringLiteral("ApplyList"));
    (new QVBoxLayout(ClientRect))->addWidget(ApplyList);
}

void TApplyForm::RefreshList() {
    // Rows are built as strings under the model lock, so the widget is filled after its release. A
    // null student leaves the number and a space.
    QStringList rows;
    {
        TModelLock lock;
        if (Applicants)
            for (const auto& [number, student] : *Applicants)
                rows << number + u' ' + (student ? student->truename : QString());
    }
    ApplyList->clear();
    ApplyList->addItems(rows);
    Q_EMIT Acted(QStringLiteral("RefreshList"));
}
