// The folder picker driven offscreen: choosing a folder returns its path unchanged (non-ASCII
// characters included); cancelling leaves the caller's path alone.
#include "SelectFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Acts on the picker once it is open: choose dir, or cancel when dir is empty.
void WhenPickerOpens(const QString& dir, QString* seenTitle) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, dir, seenTitle] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dlg = qobject_cast<QFileDialog*>(w);
            if (!dlg || !dlg->isVisible()) continue;
            *seenTitle = dlg->windowTitle();
            EXPECT_TRUE(dlg->testOption(QFileDialog::ShowDirsOnly));
            EXPECT_EQ(dlg->fileMode(), QFileDialog::Directory);
            if (dir.isEmpty()) {
                dlg->reject();
            } else {
                dlg->setDirectory(dir);
                dlg->selectFile(dir);
                static_cast<QDialog*>(dlg)->accept();
            }
            poll->deleteLater();
            return;
        }
    });
    poll->start(20);
}

} // namespace

TEST(SelectFolder, ChooseAndCancel) {
    int argc = 1;
    char arg0[] = "select_folder_test";
    char* argv[] = {arg0, nullptr};
    QApplication app(argc, argv);
    // Our own dialog, the same on every desktop, so that the test can drive it.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);

    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString folder = tmp.filePath(QStringLiteral("课程 Ünïcødé"));
    ASSERT_TRUE(QDir().mkpath(folder));

    QString title;
    QString path = QStringLiteral("unchanged");
    WhenPickerOpens(folder, &title);
    EXPECT_TRUE(SelectFolder(nullptr, QStringLiteral("请选择课程文件夹"), path));
    EXPECT_EQ(title, QStringLiteral("请选择课程文件夹"));
    EXPECT_EQ(QDir(path).canonicalPath(), QDir(folder).canonicalPath());
    EXPECT_TRUE(path.endsWith(QStringLiteral("课程 Ünïcødé")));

    path = QStringLiteral("unchanged");
    WhenPickerOpens(QString(), &title);
    EXPECT_FALSE(SelectFolder(nullptr, QStringLiteral("请为新建课程创建文件夹"), path));
    EXPECT_EQ(title, QStringLiteral("请为新建课程创建文件夹"));
    EXPECT_EQ(path, QStringLiteral("unchanged"));
}
