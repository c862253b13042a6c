#include "TStudentForm.h"

#include "FormRegistry.h"

TStudentForm::TStudentForm(QWidget* owner)
    : TRegistryForm(StudentForm, QStringLiteral("StudentForm"), owner) {}
