// The course dialog: a new course or an open one. Until its own dialog lands, the least the main window needs
// of it.
#pragma once

#include "TRegistryForm.h"

class TStudentForm : public TRegistryForm {
    Q_OBJECT
public:
    explicit TStudentForm(QObject* owner = nullptr);
};
