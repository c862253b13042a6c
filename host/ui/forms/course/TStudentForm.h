// The course dialog: a new course (class, course name, teacher) in a folder of its own, or the
// folder of an existing course; "上    课" creates the course's next lesson, hands the course
// to the lesson controller and tells the main window that a lesson began. A course opened
// here and not begun is freed when the dialog goes.
#pragma once

#include "BaseFormGeometry.h"
#include "TBaseForm.h"

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TSubject;

// The dialog's place on the primary monitor: centred in the work area at the monitor's scale.
TFormPlacement PlaceCourseDialog(const TDisplayMonitor& monitor);

// The text without leading and trailing blanks and control characters.
QString TrimmedText(const QString& text);

// True when name can stand as one folder of a path: not empty, not "." or "..", no separator
// and no control character.
bool IsSafeFolderName(const QString& name);

class TStudentForm : public TBaseForm {
    Q_OBJECT
public:
    explicit TStudentForm(QObject* owner = nullptr);
    ~TStudentForm() override;

    void OpenImgClick();
    void ClazzEditChange();
    void CheckIOBtnClick();
    void CloseBtnClick();
    // Asks for a course folder and loads its workbook; true when a course was loaded.
    bool OpenCourse();

    // The folder picker (SelectFolder); a test answers in its place.
    std::function<bool(QWidget* owner, const QString& title, QString& path)> PickFolder;

    QLabel* MainLabel;
    TIconImage* OpenImg;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLineEdit* ClazzEdit;
    QLineEdit* SubjectEdit;
    QLineEdit* TeacherEdit;
    QCheckBox* AllowSwitch;
    QPushButton* CloseBtn;
    QPushButton* CheckIOBtn;

private:
    void ShowError(const QString& text);
    void EnterNewCourseMode();
    // Frees a course opened here and not begun; its roster and teacher go with it.
    void FreeSubject();
    // A new course in the chosen folder; false (told to the teacher) when none was made.
    bool CreateSubject();

    QString FSubjectFile;
    QString FSubjectDir;
    // The course opened or created here, until the lesson begins; then the controller's.
    std::unique_ptr<TSubject> FSubject;
};
