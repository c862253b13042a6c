// The end-of-class question ("下课"): a picture, a note that the lesson's data is saved, and
// "确认下课？" with a confirm (6) and a cancel (7) button. Shown modally by the main window
// while a course is open; only 6 ends the class. It calls nothing of the lesson itself.
#pragma once

#include "TBaseForm.h"

class QLabel;
class QPushButton;

class TOverForm : public TBaseForm {
    Q_OBJECT
public:
    static constexpr int Yes = 6;
    static constexpr int No = 7;

    explicit TOverForm(QObject* owner = nullptr);

    QLabel* OverImg;
    QWidget* Layout2;
    QPushButton* SaveBtn;  // "取    消": 7
    QPushButton* CloseBtn; // "确    定": 6
    QLabel* Label1;
    QLabel* Label2;
};

// The dialog while it is shown; not one of the registry's.
inline QPointer<QWidget> OverForm;
