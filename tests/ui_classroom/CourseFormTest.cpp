// The course dialog in the host: a new course written where the teacher chose and its lesson
// begun (device port open, joining on, the sign-in board up), an opened course, and every
// refusal, each leaving the dialog open with nothing begun.
#include "ClassroomFixture.h"

#include "ModalDriver.h"
#include "TStudent.h"
#include "TSubject.h"
#include "TSysConfig.h"
#include "forms/course/TStudentForm.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpSocket>

namespace {

// Tests run either on the dialog that the main window opened by itself, got with Dialog(), or on
// one made by DialogPicking(), whose folder picker is replaced by a fixed answer. Fill() types the
// three texts and WriteCourse() puts a workbook on disk for the tests that open a course. Results
// are read from the shared state of the host: StudentForm and SignInForm for the open windows,
// SysConfig for joining, and the roster under the model lock.
class CourseFormTest : public TClassroomTest {
protected:
    void SetUp() override {
        TClassroomTest::SetUp();
        root = dir.filePath(QStringLiteral("courses"));
        ASSERT_TRUE(QDir().mkpath(root));
        // The main window opens the dialog shortly after it starts; a test that wants a
        // dialog of its own waits for that one first.
        ASSERT_TRUE(ProcessUntil([] { return !StudentForm.isNull(); }));
    }

    // The dialog the main window opened, no course being current.
    static TStudentForm* Dialog() { return qobject_cast<TStudentForm*>(StudentForm.data()); }
    // A fresh dialog whose folder picker answers folder, or cancels when it is empty.
    static TStudentForm* DialogPicking(const QString& folder) {
        // The main window's dialog has to go first, so that StudentForm can stand for the new one;
        // the tests compare the two to see whether the dialog is still open.
        delete StudentForm.data();
        auto* form = new TStudentForm();
        form->show();
        // The folder is captured by value, because the picker is called long after this function
        // has returned. Answering false means cancelled and leaves path alone.
        form->PickFolder = [folder](QWidget*, const QString&, QString& path) {
            if (folder.isEmpty()) return false;
            path = folder;
            return true;
        };
        return form;
    }
    static void Fill(TStudentForm* form, const QString& clazz, const QString& subject,
                     const QString& teacher) {
        form->ClazzEdit->setText(clazz);
        form->SubjectEdit->setText(subject);
        form->TeacherEdit->setText(teacher);
    }
    // A course workbook in folder with students s1..sN, its course not kept.
    static void WriteCourse(const QString& folder, int students) {
        // An ASSERT in a helper returns from the helper only; the calling test would go on and
        // fail later at the missing workbook.
        ASSERT_TRUE(QDir().mkpath(folder));
        auto course = std::make_unique<TSubject>(folder + QStringLiteral("/Subject.xlsx"),
                                                 QStringLiteral("三年二班"), QStringLiteral("数学"),
                                                 QStringLiteral("李老师"), QString(), QString());
        for (int i = 1; i <= students; ++i)
            course->AddStudent(QStringLiteral("s%1").arg(i), QStringLiteral("学生%1").arg(i));
        // The course must be destroyed while the lock is held, hence the explicit reset. Left to
        // the end of the function, the lock, declared later, would be released first and the
        // course would go without it.
        TModelLock lock;
        AdvanceModelGeneration();
        course.reset();
    }
    // No roster at all counts as empty too, so this holds both before a course is opened and after
    // it was let go.
    static bool RosterEmpty() {
        TModelLock lock;
        return !Students || Students->empty();
    }

    // Stands for the folder the teacher picks; it lies in the test's own directory, and new
    // courses get a folder of their own beneath it.
    QString root;
};

// Follows a new course from the typed texts to the running lesson. The button's click opens the
// picker and comes back after it was answered, so the answer is registered with the modal driver
// before the click.
TEST_F(CourseFormTest, NewCourseBeginsTheLesson) {
    TStudentForm* form = Dialog();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->MainLabel->text(), QStringLiteral("新建课程"));
    // A new course has no students yet, so joining is switched on and cannot be switched off.
    EXPECT_TRUE(form->AllowSwitch->isChecked() && !form->AllowSwitch->isEnabled());
    EXPECT_FALSE(form->CheckIOBtn->isEnabled());
    Fill(form, QStringLiteral(" 三年二班 "), QStringLiteral("语文"), QStringLiteral("王老师"));
    EXPECT_TRUE(form->CheckIOBtn->isEnabled());
    // Set against the expected outcome, so that finding it true later shows that beginning the
    // lesson wrote it.
    SysConfig->allowApply = false;

    // The real picker, answered as the teacher would.
    TModalDriver modal;
    modal.Expect([this](QWidget* picker) {
        auto* files = qobject_cast<QFileDialog*>(picker);
        ASSERT_TRUE(files);
        files->setDirectory(root);
        // The function is virtual, so the call through the base still runs the file dialog's own
        // accept with the directory set above.
        static_cast<QDialog*>(files)->accept(); // public there, protected here
    });
    form->CheckIOBtn->click();
    EXPECT_EQ(modal.captions, QStringList{QStringLiteral("请为新建课程创建文件夹")});

    // The folder's name is subject and class joined, here without the blanks typed around the
    // class.
    const QString file = root + QStringLiteral("/语文三年二班/Subject.xlsx");
    ASSERT_TRUE(QFileInfo::exists(file));
    const QJsonArray rows = SheetRows(file, QStringLiteral("课程"));
    // Makes sure of the three rows before they are indexed; the value stands in the second column,
    // at index 1.
    ASSERT_GE(rows.size(), 3);
    EXPECT_EQ(rows[0].toArray()[1].toString(), QStringLiteral("三年二班"));
    EXPECT_EQ(rows[1].toArray()[1].toString(), QStringLiteral("语文"));
    EXPECT_EQ(rows[2].toArray()[1].toString(), QStringLiteral("王老师"));

    EXPECT_TRUE(LessonOpen());
    EXPECT_TRUE(SysConfig->allowApply);
    QTcpSocket device;
    // A blocking wait is enough here: the system completes a connection to a listening port by
    // itself, without the host's event loop having to accept it.
    device.connectToHost(QStringLiteral("127.0.0.1"), server->TcpPort());
    EXPECT_TRUE(device.waitForConnected(10000)) << "the device port listens";
    ASSERT_TRUE(ProcessUntil([] { return !SignInForm.isNull(); })) << "the board follows the begin";
    EXPECT_TRUE(StudentForm.isNull());
}

// One dialog goes through the rows in turn, so the button also has to come back on: the last row
// enables it after four that kept it off.
TEST_F(CourseFormTest, BlankTextsKeepTheBeginButtonOff) {
    TStudentForm* form = Dialog();
    const struct {
        QString clazz, subject, teacher;
        bool enabled;
    } cases[] = {
        {"三年二班", "语文", "王", true},
        {"   ", "语文", "王", false},
        {"三年二班", "\t\r\n", "王", false},
        {"三年二班", "语文", " \x01 ", false},
        {"", "", "", false},
        {" a ", " b ", " c ", true},
    };
    for (const auto& c : cases) {
        Fill(form, c.clazz, c.subject, c.teacher);
        EXPECT_EQ(form->CheckIOBtn->isEnabled(), c.enabled)
            << c.clazz.toStdString() << "|" << c.subject.toStdString();
    }
}

TEST_F(CourseFormTest, NewCourseRefusals) {
    const QString taken = root + QStringLiteral("/语文三年二班");
    ASSERT_TRUE(QDir().mkpath(taken));
    // The content is no real workbook on purpose. It is compared byte for byte at the end, which
    // would show an overwritten file as well as a deleted one.
    QFile earlier(taken + QStringLiteral("/Subject.xlsx"));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("an earlier course's workbook");
    earlier.close();
    // An ordinary file in the place of a folder: no directory can be created beneath it.
    QFile plainFile(root + QStringLiteral("/plain"));
    ASSERT_TRUE(plainFile.open(QIODevice::WriteOnly));
    plainFile.close();

    // The refused name comes from both texts together: "." and "." are harmless looking alone but
    // join to "..", the parent folder.
    const struct {
        const char* what;
        QString clazz, subject;
        QString folder;
        QString error; // a part of the error box's text
    } cases[] = {
        {"an existing workbook stays", "三年二班", "语文", root, taken + QStringLiteral("/Subject.xlsx")},
        {"a separator", "三年/二班", "语文", root, "不能组成文件夹名称"},
        {"a backslash", "三年二班", "语\\文", root, "不能组成文件夹名称"},
        {"parent folder", ".", ".", root, "不能组成文件夹名称"},
        {"a control character", "三年\x02二班", "语文", root, "不能组成文件夹名称"},
        {"a folder that cannot be made", "三年二班", "语文", root + QStringLiteral("/plain"),
         "无法创建课程文件夹"},
    };
    for (const auto& c : cases) {
        // A new dialog for each row, so that texts and picker of the row before have no influence.
        TStudentForm* form = DialogPicking(c.folder);
        Fill(form, c.clazz, c.subject, QStringLiteral("王老师"));
        TModalDriver modal;
        modal.Expect(TModalDriver::Ok);
        form->CheckIOBtnClick();
        // Stops before texts[0] is read if no box came up; a second box would fail here too.
        ASSERT_EQ(modal.texts.size(), 1) << c.what;
        EXPECT_TRUE(modal.texts[0].contains(c.error)) << c.what << ": " << modal.texts[0].toStdString();
        EXPECT_EQ(modal.unexpected, 0) << c.what;
        EXPECT_EQ(StudentForm.data(), form) << c.what << ": the dialog stays open";
        EXPECT_FALSE(LessonOpen()) << c.what;
        EXPECT_TRUE(RosterEmpty()) << c.what;
    }
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), QByteArray("an earlier course's workbook"));
    // Taken as a path, the name with the slash would have put a folder 二班 inside 语文三年.
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/语文三年/二班"))) << "nothing made elsewhere";
}

// The picker may hand over a folder with a separator at its end, such as a drive's root; the
// course's path must still contain a single one.
TEST_F(CourseFormTest, NewCourseInAFolderEndingInASeparator) {
    TStudentForm* form = DialogPicking(root + u'/');
    Fill(form, QStringLiteral("三年二班"), QStringLiteral("数学"), QStringLiteral("王老师"));
    form->CheckIOBtnClick();
    ASSERT_TRUE(LessonOpen());
    TModelLock lock;
    EXPECT_EQ(CurrentSubject->FileName, root + QStringLiteral("/数学三年二班/Subject.xlsx"));
}

TEST_F(CourseFormTest, OpenedCourses) {
    const QString empty = root + QStringLiteral("/empty");
    const QString filled = root + QStringLiteral("/filled");
    WriteCourse(empty, 0);
    WriteCourse(filled, 3);
    // With students on the roster joining starts off, without them it starts on, since nobody
    // could take part otherwise. The second folder ends in a separator to cover that form of path
    // when opening.
    const struct {
        const char* what;
        QString folder;
        bool allow; // AllowSwitch after opening, and autoJoin after the begin
    } cases[] = {
        {"empty roster", empty, true},
        {"filled roster", filled + u'/', false},
    };
    for (const auto& c : cases) {
        TStudentForm* form = DialogPicking(c.folder);
        form->OpenImgClick();
        EXPECT_EQ(form->MainLabel->text(), QStringLiteral("课程信息")) << c.what;
        // Tag tells what the next click on the image does: at 1 it opens a course, at 0 it goes
        // back to a new one.
        EXPECT_EQ(form->OpenImg->Tag, 0) << c.what;
        EXPECT_EQ(form->ClazzEdit->text(), QStringLiteral("三年二班")) << c.what;
        EXPECT_EQ(form->SubjectEdit->text(), QStringLiteral("数学")) << c.what;
        EXPECT_EQ(form->TeacherEdit->text(), QStringLiteral("李老师")) << c.what;
        EXPECT_EQ(form->AllowSwitch->isChecked(), c.allow) << c.what;
        EXPECT_TRUE(form->AllowSwitch->isEnabled()) << c.what;
        // Edits change nothing of an opened course.
        form->SubjectEdit->setText(QStringLiteral("物理"));
        // The opposite of what is expected, so the begin has to carry the switch over for the
        // check to pass.
        SysConfig->allowApply = !c.allow;
        form->CheckIOBtn->click();
        ASSERT_TRUE(LessonOpen()) << c.what;
        EXPECT_EQ(SysConfig->allowApply, c.allow) << c.what;
        EXPECT_EQ(CurrentSubjectName(), QStringLiteral("数学")) << c.what;
        ASSERT_TRUE(ProcessUntil([] { return !SignInForm.isNull(); })) << c.what;
        // Ends the lesson so that the next row starts without one. Windows closed with deleteLater
        // wait for an event loop, which the test is not in, so their deletion is carried out by
        // hand.
        DmMain->EndLesson();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(CourseFormTest, AFolderWithoutWorkbookAndBackToNew) {
    // The workbook lies one level below root, and picking root itself must not find it.
    WriteCourse(root + QStringLiteral("/c"), 2);
    TStudentForm* form = DialogPicking(root);
    TModalDriver modal;
    modal.Expect(TModalDriver::Ok);
    form->OpenImgClick();
    EXPECT_EQ(modal.texts, QStringList{QStringLiteral("在指定文件夹中没有找到Subject.xlsx，请确认后再试！")});
    EXPECT_EQ(form->OpenImg->Tag, 1);
    EXPECT_EQ(form->MainLabel->text(), QStringLiteral("新建课程"));

    // The same dialog gets another answer, which shows that the failed attempt left it usable.
    form->PickFolder = [this](QWidget*, const QString&, QString& path) {
        path = root + QStringLiteral("/c");
        return true;
    };
    form->OpenImgClick();
    ASSERT_EQ(form->OpenImg->Tag, 0);
    EXPECT_FALSE(RosterEmpty());
    // The second click goes back to a new course and lets the opened one go.
    form->OpenImgClick();
    EXPECT_EQ(form->OpenImg->Tag, 1);
    EXPECT_TRUE(form->ClazzEdit->text().isEmpty() && form->TeacherEdit->text().isEmpty());
    EXPECT_TRUE(form->AllowSwitch->isChecked() && !form->AllowSwitch->isEnabled());
    EXPECT_TRUE(RosterEmpty());
}

// Covers two ways out: cancelling the picker of a new course, and closing the dialog with a course
// opened but not begun.
TEST_F(CourseFormTest, CancelBindsAndPostsNothing) {
    WriteCourse(root + QStringLiteral("/c"), 2);
    {
        TStudentForm* form = DialogPicking(QString());
        Fill(form, QStringLiteral("三年二班"), QStringLiteral("语文"), QStringLiteral("王老师"));
        form->CheckIOBtnClick(); // the picker is cancelled: no message, nothing made
        EXPECT_EQ(StudentForm.data(), form);
        EXPECT_EQ(QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{QStringLiteral("c")});
    }
    TStudentForm* form = DialogPicking(root + QStringLiteral("/c"));
    form->OpenImgClick();
    ASSERT_FALSE(RosterEmpty());
    form->CloseBtn->click();
    ProcessUntil([] { return StudentForm.isNull(); }, 5000);
    ASSERT_TRUE(StudentForm.isNull());
    EXPECT_TRUE(RosterEmpty()) << "the course opened and not begun is freed";
    EXPECT_FALSE(LessonOpen());
    EXPECT_EQ(server->TcpPort(), 0) << "no device port bound";
    // The condition is false throughout, so this runs the event loop for the full 400 ms and gives
    // a board posted by mistake the time to appear.
    ProcessUntil([] { return false; }, 400);
    EXPECT_TRUE(SignInForm.isNull()) << "no lesson begun, no board";
}

} // namespace
