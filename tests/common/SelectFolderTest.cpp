// The folder picker driven offscreen: it opens in the teacher's home folder; choosing a folder
// returns its path unchanged (non-ASCII characters included); cancelling leaves the caller's
// path alone. With Qt's Chinese texts loaded, the picker and a message box speak Chinese.
#include "SelectFolder.h"
#include "QtTexts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// What the open picker shows.
struct TSeen {
    QString title;
    QString startFolder;
    QStringList texts; // its labels' and buttons' texts
};

// Acts on the picker once it is open: choose dir, or cancel when dir is empty.
void WhenPickerOpens(const QString& dir, TSeen* seen) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, dir, seen] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dlg = qobject_cast<QFileDialog*>(w);
            if (!dlg || !dlg->isVisible()) continue;
            seen->title = dlg->windowTitle();
            seen->startFolder = dlg->directory().absolutePath();
            seen->texts.clear();
            for (const QLabel* label : dlg->findChildren<QLabel*>())
                if (label->isVisibleTo(dlg)) seen->texts << label->text();
            for (const QAbstractButton* button : dlg->findChildren<QDialogButtonBox*>().value(0)->buttons())
                seen->texts << button->text();
            EXPECT_TRUE(dlg->testOption(QFileDialog::ShowDirsOnly));
            EXPECT_EQ(dlg->fileMode(), QFileDialog::Directory);
            if (dir.isEmpty()) {
                dlg->reject();
            } else {
                // Typed into the name box, as the teacher would: selectFile() leaves the box
                // alone while it has the focus, which it has once the picker is active.
                if (auto* name = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
                    name->setText(dir);
                    static_cast<QDialog*>(dlg)->accept();
                } else {
                    ADD_FAILURE() << "the picker has no name box";
                    dlg->reject();
                }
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

    // The teacher's home folder, wherever the program runs from.
    const QString home = tmp.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(home));
    qputenv("HOME", QFile::encodeName(home));

    TSeen seen;
    QString path = QStringLiteral("unchanged");
    WhenPickerOpens(folder, &seen);
    EXPECT_TRUE(SelectFolder(nullptr, QStringLiteral("请选择课程文件夹"), path));
    EXPECT_EQ(seen.title, QStringLiteral("请选择课程文件夹"));
    EXPECT_EQ(QDir(seen.startFolder).canonicalPath(), QDir(home).canonicalPath());
    EXPECT_EQ(QDir(path).canonicalPath(), QDir(folder).canonicalPath());
    EXPECT_TRUE(path.endsWith(QStringLiteral("课程 Ünïcødé")));

    path = QStringLiteral("unchanged");
    WhenPickerOpens(QString(), &seen);
    EXPECT_FALSE(SelectFolder(nullptr, QStringLiteral("请为新建课程创建文件夹"), path));
    EXPECT_EQ(seen.title, QStringLiteral("请为新建课程创建文件夹"));
    EXPECT_EQ(path, QStringLiteral("unchanged"));

    // Qt's own texts: English until the Chinese ones are loaded, then none of them.
    EXPECT_TRUE(seen.texts.contains(QStringLiteral("Cancel"))) << seen.texts.join(u'|').toStdString();
    ASSERT_TRUE(LoadQtChineseTexts()) << "qt6-translations-l10n is installed by scripts/setup";
    WhenPickerOpens(QString(), &seen);
    EXPECT_FALSE(SelectFolder(nullptr, QStringLiteral("请选择课程文件夹"), path));
    const QStringList english = {QStringLiteral("Look in:"), QStringLiteral("Directory:"),
                                 QStringLiteral("&Choose"), QStringLiteral("Cancel")};
    for (const QString& text : english)
        EXPECT_FALSE(seen.texts.contains(text))
            << text.toStdString() << " in " << seen.texts.join(u'|').toStdString();
    EXPECT_TRUE(seen.texts.contains(QStringLiteral("取消"))) << seen.texts.join(u'|').toStdString();
    QMessageBox box(QMessageBox::Question, QString(), QStringLiteral("开始分组？"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
}
