// The group score chart ("分组得分"): one bar per group of the lesson, the sum of the scores
// its answers got in the lesson's ended group activities, taken once when the dialog is built.
// Opened by the more-tools dialog once the lesson is grouped, owned by it, created into
// GroupScoreForm (CreateInSlot). UI thread only.
#pragma once

#include "TBaseForm.h"

class QPushButton;
class TScoreChart;

class TGroupScoreForm : public TBaseForm {
    Q_OBJECT
public:
    explicit TGroupScoreForm(QObject* owner = nullptr);

    void CloseBtnClick();

    TScoreChart* MarkChart;
    QWidget* Layout2;
    QPushButton* CloseBtn;

protected:
    void FormShow() override;

private:
    // Resets every group's score total and sums its answers' scores into it; one bar each.
    void FillChart();
};

// The one group score chart while it exists; not one of the registry's.
inline QPointer<QWidget> GroupScoreForm;
