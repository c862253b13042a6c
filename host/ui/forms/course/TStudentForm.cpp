/*
 * Takes the names for a new course, or loads a course from its folder, and starts a lesson with
 * it. OpenImg's Tag holds the mode: at 1 a click opens a course, at 0 a course is loaded and a
 * click returns to an empty new one. FSubject holds the loaded course; for a new one it stays null
 * until the start button has CreateSubject make it. Starting moves it on to DmMain, while leaving
 * without a lesson frees it in the destructor.
 */
#include "TStudentForm.h"

#include "Fonts.h"
#include "FormRegistry.h"
#include "HostMessages.h"
#include "ModelLock.h"
#include "Named.h"
#include "SelectFolder.h"
#include "TDmMain.h"
#include "TModelException.h"
#include "TStudent.h"
#include "TSubject.h"
#include "TSysConfig.h"
#include "TTeacher.h"
#include "TZkDisplay.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace {

constexpr int FormWidth = 510;
constexpr int FormHeight = 460;
const QString SubjectFileName = QStringLiteral("Subject.xlsx");

TBaseDesign Design() {
    return FixedDesign(QStringLiteral("StudentForm"), QStringLiteral("Tolvane"), {FormWidth, FormHeight});
}

QLabel* Label(QWidget* parent, const char* name, const QString& text, QRect place, int size) {
    auto* label = Named(new QLabel(text, parent), name, place);
    label->setFont(PixelFont(size));
    label->setFocusPolicy(Qt::NoFocus);
    return label;
}

QLineEdit* Edit(QWidget* parent, const char* name, int y) {
    auto* edit = Named(new QLineEdit(parent), name, QRect(148, y, 294, 34));
    SetStyleLookup(edit, "editstyle2");
    return edit;
}

// A path that already ends in a slash, such as a drive root, does not get a second one.
QString WithSlash(const QString& path) {
    return path.endsWith(u'/') ? path : path + u'/';
}

} // namespace

// Centres the dialog in the work area. The position is in physical pixels, the size stays in
// design units. For a work area of 1920x1040 at 0,0 and scale 150 the dialog covers 765x690, so it
// goes to 577,175.
TFormPlacement PlaceCourseDialog(const TDisplayMonitor& monitor) {
    const int s = monitor.Scale;
    const TRect& work = monitor.WorkRect;
    return {{work.Left + (work.Width() - FormWidth * s / 100) / 2,
             work.Top + (work.Height() - FormHeight * s / 100) / 2},
            {FormWidth, FormHeight}};
}

// Cuts every character up to and including the space, so tabs and line breaks too, from both ends.
// Unlike QString::trimmed() it keeps the full-width space U+3000. Text of blanks alone gives an
// empty string, as first runs up to last.
QString TrimmedText(const QString& text) {
    qsizetype first = 0, last = text.size();
    while (first < last && text.at(first).unicode() <= u' ')
        ++first;
    while (last > first && text.at(last - 1).unicode() <= u' ')
        --last;
    return text.mid(first, last - first);
}

// The dot names count only as the whole name, so "a..b" passes.
bool IsSafeFolderName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    for (const QChar c : name)
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control) return false;
    return true;
}

TStudentForm::TStudentForm(QObject* owner) : TBaseForm(Design(), owner), PickFolder(SelectFolder) {
    // Its own slot without the closing notice: the dialog that begins a lesson reports nothing.
    StudentForm = this;
    const TFormPlacement place = PlaceCourseDialog(*GetPrimaryMonitor());
    // Only the position needs converting; the size is already logical.
    setGeometry(QRect(PhysicalToLogical(place.Pos, *GetPrimaryMonitor()), place.Size));

    MainLabel = Label(ClientRect, "MainLabel", QStringLiteral("新建课程"), QRect(56, 40, 389, 30), 24);
    MainLabel->setAlignment(Qt::AlignCenter);
    OpenImg = Named(new TIconImage(ClientRect, 1), "OpenImg", QRect(380, 10, 110, 36));
    OpenImg->setCursor(Qt::PointingHandCursor);
    Label1 = Label(ClientRect, "Label1", QStringLiteral("课程班级"), QRect(58, 114, 80, 20), 18);
    Label2 = Label(ClientRect, "Label2", QStringLiteral("课程名称"), QRect(58, 176, 80, 20), 18);
    Label3 = Label(ClientRect, "Label3", QStringLiteral("教师姓名"), QRect(58, 238, 80, 20), 18);
    ClazzEdit = Edit(ClientRect, "ClazzEdit", 110);
    SubjectEdit = Edit(ClientRect, "SubjectEdit", 172);
    TeacherEdit = Edit(ClientRect, "TeacherEdit", 234);
    AllowSwitch = Named(new QCheckBox(QStringLiteral("学生签到时自动加入课程"), ClientRect), "AllowSwitch",
                        QRect(58, 288, 211, 19));
    AllowSwitch->setFont(PixelFont(16));
    // Fixed to on for a new course, since CreateSubject refuses to make one without it. OpenCourse
    // unlocks it.
    AllowSwitch->setChecked(true);
    AllowSwitch->setEnabled(false);
    // Enter in an edit must not begin the lesson: neither button is the default.
    CloseBtn = DialogButton(ClientRect, "CloseBtn", QStringLiteral("取    消"), QRect(132, 348, 110, 30),
                            TButtonStyle::Second);
    CheckIOBtn = DialogButton(ClientRect, "CheckIOBtn", QStringLiteral("上    课"), QRect(258, 348, 110, 30),
                              TButtonStyle::Main);
    for (QPushButton* button : {CloseBtn, CheckIOBtn})
        button->setFont(PixelFont(16));
    // The edits start empty; ClazzEditChange enables the button once all three hold text.
    CheckIOBtn->setEnabled(false);
    ClazzEdit->setFocus();

    UseTwoStateIcon(OpenImg);
    connect(OpenImg, &TIconImage::Click, this, &TStudentForm::OpenImgClick);
    for (QLineEdit* edit : {ClazzEdit, SubjectEdit, TeacherEdit})
        connect(edit, &QLineEdit::textChanged, this, &TStudentForm::ClazzEditChange);
    connect(CloseBtn, &QPushButton::clicked, this, &TStudentForm::CloseBtnClick);
    connect(CheckIOBtn, &QPushButton::clicked, this, &TStudentForm::CheckIOBtnClick);
}

// After a started lesson FSubject has been moved from, so this frees just a course that was opened
// or created but not used.
TStudentForm::~TStudentForm() {
    FreeSubject();
    if (StudentForm.data() == this) StudentForm = nullptr;
}

// The generation advances and the roster goes under one lock, so no other holder of the lock sees
// one change without the other. With nothing loaded the generation stays as it is.
void TStudentForm::FreeSubject() {
    if (!FSubject) return;
    TModelLock lock;
    // Tiles and requests that still name the roster's students see it go.
    AdvanceModelGeneration();
    FSubject.reset();
}

void TStudentForm::ShowError(const QString& text) {
    QMessageBox box(QMessageBox::Critical, windowTitle(), text, QMessageBox::Ok, this);
    Named(&box, "CourseErrorBox");
    // Blocks until the user dismisses the box, while events still run.
    box.exec();
}

void TStudentForm::OpenImgClick() {
    if (OpenImg->Tag == 1) {
        OpenCourse();
        return;
    }
    EnterNewCourseMode();
}

void TStudentForm::EnterNewCourseMode() {
    MainLabel->setText(QStringLiteral("新建课程"));
    FreeSubject();
    // Clearing the edits fires ClazzEditChange, which disables the start button again.
    ClazzEdit->clear();
    SubjectEdit->clear();
    TeacherEdit->clear();
    AllowSwitch->setChecked(true);
    AllowSwitch->setEnabled(false);
    ClazzEdit->setFocus();
    OpenImg->Tag = 1;
    ShowIcon(OpenImg);
}

// Returns false on a cancelled choice, a folder without the workbook or a failed load. The edits
// and the Tag change only after success, so the dialog then still shows a new course.
bool TStudentForm::OpenCourse() {
    QString chosen;
    if (!PickFolder(this, QStringLiteral("请选择课程文件夹"), chosen)) return false;
    FSubjectDir = WithSlash(chosen);
    FSubjectFile = FSubjectDir + SubjectFileName;
    if (!QFileInfo(FSubjectFile).isFile()) {
        ShowError(QStringLiteral("在指定文件夹中没有找到Subject.xlsx，请确认后再试！"));
        FSubject.reset();
        return false;
    }
    QString clazz, subject, teacher;
    bool emptyRoster = true;
    try {
        // A throw comes before the assignment, so FSubject keeps the value it had.
        FSubject = TSubject::LoadFromFile(FSubjectFile);
    } catch (const TModelException& e) {
        ShowError(e.Message());
        return false;
    }
    {
        // The values are copied under the lock and the widgets filled after it, so the model is
        // not held while text changes run their handlers.
        TModelLock lock;
        clazz = FSubject->Clazz;
        subject = FSubject->SubjectName;
        if (CurrentTeacher) teacher = CurrentTeacher->name;
        emptyRoster = !Students || Students->empty();
    }
    ClazzEdit->setText(clazz);
    SubjectEdit->setText(subject);
    TeacherEdit->setText(teacher);
    // A course that already has students starts with joining at sign-in switched off, an empty one
    // with it on. The user may change either.
    AllowSwitch->setChecked(emptyRoster);
    AllowSwitch->setEnabled(true);
    MainLabel->setText(QStringLiteral("课程信息"));
    OpenImg->Tag = 0;
    ShowIcon(OpenImg);
    return true;
}

void TStudentForm::ClazzEditChange() {
    // Tests the trimmed texts, as CreateSubject does, so blanks alone do not enable the button.
    CheckIOBtn->setEnabled(!TrimmedText(ClazzEdit->text()).isEmpty() &&
                           !TrimmedText(SubjectEdit->text()).isEmpty() &&
                           !TrimmedText(TeacherEdit->text()).isEmpty());
}

// Makes the folder and the workbook for a new course. The input is checked before the folder
// picker opens, so bad names cost the user no choice of folder. False leaves the dialog open for
// another try.
bool TStudentForm::CreateSubject() {
    if (!AllowSwitch->isChecked()) {
        ShowError(QStringLiteral("新建课程必须允许“动态创建学生列表”"));
        return false;
    }
    const QString clazz = TrimmedText(ClazzEdit->text());
    const QString subject = TrimmedText(SubjectEdit->text());
    const QString teacher = TrimmedText(TeacherEdit->text());
    if (clazz.isEmpty() || subject.isEmpty() || teacher.isEmpty()) {
        ShowError(QStringLiteral("新建课程必须允许填写“班级”“课程”和“教师”信息"));
        return false;
    }
    // The names become one folder: a separator or a dot name would put the course elsewhere.
    const QString folderName = subject + clazz;
    if (!IsSafeFolderName(folderName)) {
        ShowError(QStringLiteral("课程名称和班级不能组成文件夹名称：“%1”。请不要使用“/”“\\”和控制字符。")
                      .arg(folderName));
        return false;
    }
    QString chosen;
    if (!PickFolder(this, QStringLiteral("请为新建课程创建文件夹"), chosen)) return false;
    // Subject 数学 and class 三班 under D:/课程 give D:/课程/数学三班/.
    const QString folder = WithSlash(chosen) + folderName + u'/';
    // mkpath also succeeds when the folder exists, so an earlier course is caught by the TSubject
    // constructor below, not here.
    if (!QDir().mkpath(folder)) {
        ShowError(QStringLiteral("无法创建课程文件夹：%1").arg(QDir::toNativeSeparators(folder)));
        return false;
    }
    try {
        // Refuses an existing workbook: an earlier course of the same names keeps its file.
        FSubject = std::make_unique<TSubject>(folder + SubjectFileName, clazz, subject, teacher, QString(),
                                              QString());
    } catch (const TModelException& e) {
        ShowError(e.Message());
        return false;
    }
    FSubjectFile = folder + SubjectFileName;
    return true;
}

// Begins the lesson with the opened course or a newly created one. A cancelled or failed creation
// returns early and keeps the dialog open; past that point it closes whether or not the service
// started.
void TStudentForm::CheckIOBtnClick() {
    if (!DmMain) return;
    if (!FSubject && !CreateSubject()) return;
    // Set before StartLesson, so the choice is in place when the lesson begins.
    if (SysConfig) SysConfig->allowApply = AllowSwitch->isChecked();
    {
        TModelLock lock;
        // The lesson is added under the lock, which is released again before StartLesson runs.
        FSubject->CreateLesson();
    }
    QString error;
    // Current from here on, started or not: the lesson can be ended either way.
    const bool started = DmMain->StartLesson(std::move(FSubject), &error);
    // Posted before the error box, whose event loop lets the main window handle the change while
    // the box is still open.
    PostToMainWindow(WM_LESSON_CHANGED);
    if (!started) ShowError(QStringLiteral("设备服务未能启动：%1").arg(error));
    close();
}

void TStudentForm::CloseBtnClick() {
    close();
}
