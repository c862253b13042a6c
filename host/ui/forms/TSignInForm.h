// The sign-in board. Until its own dialog lands, the least the main window needs of it.
#pragma once

#include "TRegistryForm.h"

class TSignInForm : public TRegistryForm {
    Q_OBJECT
public:
    explicit TSignInForm(QObject* owner = nullptr);
};
