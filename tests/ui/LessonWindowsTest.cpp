// The lesson controller's windows as the host runs them: the lesson's end takes the lesson's
// dialogs down before the course they show, and a final save that failed is shown without
// making the end wait for the teacher.
#include "ControllerFixture.h"
#include "TestSession.h"

#include "FormRegistry.h"
#include "TDmMain.h"
#include "THostCore.h"
#include "TLessonWindows.h"
#include "TSysConfig.h"
#include "forms/questions/TAskForm.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>

#include <gtest/gtest.h>

namespace {

class LessonWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        UsePrivateSession();
        TestApp();
        WriteSysBin(dir.path() + u'/');
        core =
            std::make_unique<THostCore>(THostCoreOptions{.appDir = dir.path() + u'/', .lessonUi = &windows});
        dmMain = core->Controller();
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("course")));
        folder = dir.filePath(QStringLiteral("course"));
        ASSERT_TRUE(dmMain->StartLesson(MakeCourse(folder, 3)));
    }
    void TearDown() override { EndAndFree(core); }

    QTemporaryDir dir;
    QString folder;
    TLessonWindows windows;
    std::unique_ptr<THostCore> core;
    TDmMain* dmMain = nullptr;
    TPostRecorder posts;
};

} // namespace

TEST_F(LessonWindowsTest, EndLessonClosesTheDialogsSavesFreesAndPostsOnce) {
    auto* ask = new TAskForm();
    ask->show();
    dmMain->EndLesson();
    EXPECT_TRUE(AskForm.isNull()) << "the lesson's dialogs go before the course";
    EXPECT_FALSE(dmMain->IsLessonOpen());
    EXPECT_EQ(posts.Count(WM_LESSON_CHANGED), 1);
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/1/Lesson.xlsx")));
}

TEST_F(LessonWindowsTest, AFailedFinalSaveIsShownToTheTeacher) {
    // A folder where the workbook was: the save's rename cannot replace it.
    const QString book = folder + QStringLiteral("/Subject.xlsx");
    ASSERT_TRUE(QFile::remove(book));
    ASSERT_TRUE(QDir().mkdir(book));
    dmMain->EndLesson();
    EXPECT_FALSE(dmMain->IsLessonOpen());
    QMessageBox* shown = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("SaveFailedBox") && w->isVisible())
            shown = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->text().contains(book));
    delete shown;
}
