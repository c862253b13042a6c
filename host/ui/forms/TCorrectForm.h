// The correct-answer dialog ("设置正确答案") of a choice question: one check box per option; OK
// stores the ticked options as the question's correct options. While CancelBtn is disabled
// the dialog closes only through OK (every other way, Escape and the title bar's close
// included, is refused). Until the answer review builds its full form, this is the least the
// main window needs of it.
#pragma once

#include "TBaseForm.h"

#include <vector>

class QCheckBox;
class QPushButton;

class TCorrectForm : public TBaseForm {
    Q_OBJECT
public:
    // The current lesson's activity of that number; the lesson is the one of the model
    // generation at construction, so OK after the lesson ended stores nothing.
    TCorrectForm(QObject* owner, qint32 actNumber);

    // The ticked options as correct flags ("0101": B and D), one per option.
    QString TickedFlags() const;

    std::vector<QCheckBox*> OptionChecks;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;

    void done(int result) override;

private:
    void OkBtnClick();

    qint32 FActNumber = 0;
    quint64 FGeneration = 0;
    bool FClosedByOk = false;
};

// The dialog while it exists; not one of the registry's.
inline QPointer<QWidget> CorrectForm;
