/*
 * Fills the StudentForm slot for as long as it exists.
 */
#include "TStudentForm.h"

#include "FormRegistry.h"

TStudentForm::TStudentForm(QObject* owner)
    : TRegistryForm(StudentForm, QStringLiteral("StudentForm"), owner) {}
