/*
 * Fills the SignInForm slot while the sign-in board exists.
 */
#include "TSignInForm.h"

#include "FormRegistry.h"

TSignInForm::TSignInForm(QObject* owner) : TRegistryForm(SignInForm, QStringLiteral("SignInForm"), owner) {}
