// The group score chart. Until its own dialog lands, the least the more-tools dialog needs of
// it: a dialog of its own singleton (not one of the registry's), gone with its owner.
#pragma once

#include "TBaseForm.h"

class TGroupScoreForm : public TBaseForm {
    Q_OBJECT
public:
    explicit TGroupScoreForm(QObject* owner = nullptr);
};

// The one group score chart while it exists.
inline QPointer<QWidget> GroupScoreForm;
