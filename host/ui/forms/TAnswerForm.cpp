/*
 * Ties the wall to the model generation current at construction; a refresh request just sets a
 * flag and emits Acted.
 */
#include "TAnswerForm.h"

#include "FormRegistry.h"
#include "ModelLock.h"

TAnswerForm::TAnswerForm(qint32 actNumber, QObject* owner)
    : TRegistryForm(AnswerForm, QStringLiteral("AnswerForm"), owner), FActNumber(actNumber),
      FGeneration(ModelGeneration()) {}

void TAnswerForm::RequestRefresh() {
    FDirty = true;
    Q_EMIT Acted(QStringLiteral("RequestRefresh"));
}
