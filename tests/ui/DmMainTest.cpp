/*
 * Checks how the lesson controller starts, depending on what stands at Sys.bin in a temporary
 * folder: a good file, none, a broken one, or a path that cannot be written. The TDmMain
 * constructor runs its modal dialogs itself, so a test queues the answers on a TModalDriver first
 * and then constructs the controller. A start that succeeds leaves its settings in the global
 * SysConfig. A refused or failed one leaves by throwing TStartupAbort, whose exitCode tells a
 * plain refusal (0) from a failure.
 */
#include "ModalDriver.h"
#include "TDmMain.h"
#include "TLessonWindows.h"
#include "TStartupAbort.h"
#include "TSysConfig.h"
#include "TSysConfigForm.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

class DmMainTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        // SysConfig is global, so settings left by an earlier test would satisfy the checks for a
        // loaded configuration.
        SetSysConfig(nullptr);
    }
    void TearDown() override { SetSysConfig(nullptr); }

    // Keeps the closing slash, since the controller is given its folder in that form.
    QString AppDir() const { return dir.path() + u'/'; }
    QString SysBin() const { return dir.filePath(QStringLiteral("Sys.bin")); }
    // A failed ASSERT here leaves only this helper and the test goes on. The file is flushed and
    // closed when the helper returns, before a controller reads it.
    void WriteSysBin(const QByteArray& bytes) {
        QFile file(SysBin());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir dir;
    TLessonWindows windows;
};

const QByteArray kValid =
    R"(<?xml version="1.0"?><omx3 title="" roomIp="10.0.0.4" allowLocal="true" marginRight="5" marginBottom="6" allowHide="false"/>)";

} // namespace

TEST_F(DmMainTest, LoadsAnExistingFileWithoutAsking) {
    WriteSysBin(kValid);
    TModalDriver driver;
    TDmMain dmMain(AppDir(), &windows, nullptr);
    EXPECT_TRUE(driver.seen.isEmpty());
    ASSERT_TRUE(SysConfig);
    EXPECT_EQ(SysConfig->roomIp, QStringLiteral("10.0.0.4"));
    EXPECT_EQ(SysConfig->marginRight, 5);
}

TEST_F(DmMainTest, FirstRunOkWritesTheFileAndStartsLikeALaterRun) {
    TModalDriver driver;
    // Runs while the constructor below is still waiting for the dialog. The margin is negative to
    // show that the sign survives the trip through the file.
    driver.Expect([](QWidget* modal) {
        EXPECT_EQ(modal, SysConfigForm.data());
        auto* form = static_cast<TSysConfigForm*>(modal);
        form->MarginRightEdit->setText(QStringLiteral("-20"));
        form->OkBtn->click();
    });
    TDmMain dmMain(AppDir(), &windows, nullptr);
    EXPECT_TRUE(SysConfigForm.isNull());
    EXPECT_EQ(driver.seen, QStringList{QStringLiteral("SysConfigForm")});

    // Read back from disk, not taken from SysConfig, because this is what a later start will find.
    auto written = TSysConfig::LoadFromFile(SysBin());
    ASSERT_TRUE(written);
    EXPECT_EQ(written->marginRight, -20);
    EXPECT_EQ(written->micvol, 0); // the first run stores the plain values
    ASSERT_TRUE(SysConfig);
    // The run goes on with what a restart would load: questions fly, annotation allowed.
    EXPECT_TRUE(SysConfig->barrage);
    EXPECT_TRUE(SysConfig->allowAnnotation);
    EXPECT_FALSE(SysConfig->airplay);
    EXPECT_FALSE(SysConfig->allowApply);
    EXPECT_EQ(SysConfig->marginRight, -20);
}

TEST_F(DmMainTest, FirstRunRefusedEndsStartupAndWritesNothing) {
    TModalDriver driver;
    driver.Expect(TModalDriver::Click("CancelBtn"));
    // FAIL() returns from the test and does not throw, so the catch sees only what the constructor
    // threw.
    try {
        TDmMain dmMain(AppDir(), &windows, nullptr);
        FAIL() << "start-up went on after the refusal";
    } catch (const TStartupAbort& e) {
        // With no file to begin with, cancelling is the user's choice and no error: code 0 and no
        // reason to show.
        EXPECT_EQ(e.exitCode, 0);
        EXPECT_TRUE(e.reason.isEmpty());
    }
    EXPECT_FALSE(QFile::exists(SysBin()));
    EXPECT_TRUE(SysConfigForm.isNull());
}

TEST_F(DmMainTest, BrokenFileIsReportedAndTheDialogOfferedAgain) {
    // The first 40 bytes end inside the attribute name roomIp, after "room", so the XML is cut off
    // in the middle of a tag.
    WriteSysBin(kValid.left(40));
    TModalDriver driver;
    // Answers are used in the order queued: the message box comes first, then the settings dialog.
    driver.Expect(TModalDriver::Ok);
    driver.Expect(TModalDriver::Click("OkBtn"));
    TDmMain dmMain(AppDir(), &windows, nullptr);
    ASSERT_EQ(driver.seen, (QStringList{QStringLiteral("SysBinBrokenBox"), QStringLiteral("SysConfigForm")}));
    EXPECT_TRUE(driver.texts.value(0).contains(QStringLiteral("Sys.bin")));
    ASSERT_TRUE(TSysConfig::LoadFromFile(SysBin())); // replaced by a good file
}

TEST_F(DmMainTest, BrokenFileAndRefusalIsAFailedStart) {
    WriteSysBin("<omx3 title=\"\"/>"); // well-formed, but roomIp is missing
    TModalDriver driver;
    driver.Expect(TModalDriver::Ok);
    driver.Expect(TModalDriver::Click("CancelBtn"));
    try {
        TDmMain dmMain(AppDir(), &windows, nullptr);
        FAIL() << "start-up went on after the refusal";
    } catch (const TStartupAbort& e) {
        // The same CancelBtn gives 0 on a first run; here an unusable file was already present, so
        // the start counts as failed.
        EXPECT_NE(e.exitCode, 0);
    }
    EXPECT_TRUE(driver.texts.value(0).contains(QStringLiteral("roomIp")));
}

// Whatever stands in the file's place, the start reaches the broken-file message at once
// (a FIFO used to hang it for good, a repeated entity to cost it half a minute and gigabytes).
TEST_F(DmMainTest, HostileFilesInPlaceOfTheSettingsEndWithTheBrokenFileMessage) {
    // The settings without their closing "/>", after a declaration of one 4000-character entity.
    const QByteArray valid = "<?xml version=\"1.0\"?><!DOCTYPE omx3 [<!ENTITY e \"" + QByteArray(4000, 'x') +
                             "\">]>" + kValid.mid(kValid.indexOf("<omx3")).chopped(2);
    // make puts the obstacle at the Sys.bin path, and reason is a piece of text the message must
    // contain.
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* reason;
    };
    // The two entity cases meet different limits. 294000 references of 3 bytes make 882000 bytes,
    // refused for size alone; 2000 make only 6000 bytes, which pass the size bound but would
    // expand to 8 million characters, so the document type declaration itself is refused.
    const Case cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(SysBin()).constData(), 0600), 0); }, "pipe"},
        {"a folder", [&] { ASSERT_TRUE(QDir().mkdir(SysBin())); }, "folder"},
        {"/dev/zero linked in",
         [&] { ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(SysBin()).constData()), 0); }, "device"},
        {"2 MiB of blanks after the settings", [&] { WriteSysBin(kValid + QByteArray(2 << 20, ' ')); },
         "larger than"},
        {"an entity repeated to 884 KB",
         [&] { WriteSysBin(valid + " extra=\"" + QByteArray("&e;").repeated(294000) + "\"/>"); },
         "larger than"},
        {"an entity repeated within the bound",
         [&] { WriteSysBin(valid + " extra=\"" + QByteArray("&e;").repeated(2000) + "\"/>"); },
         "文档类型声明"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes a file, a FIFO or the link itself, not the device it points to. A folder is left
        // standing, which the next line removes with its contents.
        QFile::remove(SysBin());
        QDir(SysBin()).removeRecursively();
        c.make();
        TModalDriver driver;
        driver.Expect(TModalDriver::Ok);
        driver.Expect(TModalDriver::Click("CancelBtn"));
        try {
            TDmMain dmMain(AppDir(), &windows, nullptr);
            ADD_FAILURE() << "start-up went on after the refusal";
        } catch (const TStartupAbort& e) {
            EXPECT_NE(e.exitCode, 0);
        }
        ASSERT_EQ(driver.seen,
                  (QStringList{QStringLiteral("SysBinBrokenBox"), QStringLiteral("SysConfigForm")}));
        EXPECT_TRUE(driver.texts.value(0).contains(QString::fromUtf8(c.reason)))
            << driver.texts.value(0).toStdString();
    }
}

TEST_F(DmMainTest, UnwritableProgramFolderEndsStartupWithTheReason) {
    TModalDriver driver;
    driver.Expect(TModalDriver::Click("OkBtn"));
    // A plain file used as the folder makes every path below it fail to open, even for root, whom
    // permission bits would not stop.
    const QString notAFolder = dir.filePath(QStringLiteral("file"));
    QFile(notAFolder).open(QIODevice::WriteOnly);
    try {
        TDmMain dmMain(notAFolder + u'/', &windows, nullptr);
        FAIL() << "start-up went on without its settings file";
    } catch (const TStartupAbort& e) {
        EXPECT_NE(e.exitCode, 0);
        EXPECT_TRUE(e.reason.contains(QStringLiteral("Sys.bin"))) << e.reason.toStdString();
    }
}
