/*
 * Drives the settings dialog through its real modal loop and checks what it leaves in the global
 * SysConfig. A form takes its starting values from SysConfig when it is built, and an accepted OK
 * puts a settings object there; cancelling, closing or a margin that is no integer leaves a null
 * one null. Modal runs queue their answers on a TModalDriver first, since exec() blocks until the
 * dialog ends. SysConfig outlives a single form, so it is cleared around each test and, where a
 * loop needs it, between rows.
 */
#include "ModalDriver.h"
#include "TSysConfig.h"
#include "TSysConfigForm.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

class SysConfigFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        SetSysConfig(nullptr);
    }
    void TearDown() override { SetSysConfig(nullptr); }

    // Shows the dialog modally, lets `fill` set the controls, then presses OK.
    int RunWith(TSysConfigForm& form, const std::function<void(TSysConfigForm&)>& fill) {
        TModalDriver driver;
        // Runs inside exec() below, with the dialog already up, so the controls are set as an
        // operator would set them and an accepted OK ends the loop. The lambda refers to the
        // caller's form and `fill`, which both outlive the call.
        driver.Expect([&](QWidget*) {
            fill(form);
            form.OkBtn->click();
        });
        return form.exec();
    }
};

} // namespace

TEST_F(SysConfigFormTest, DesignValues) {
    TSysConfigForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("系统配置"));
    EXPECT_EQ(form.size(), QSize(639, 381));
    struct Text {
        QWidget* widget;
        const char16_t* text;
    };
    const Text texts[] = {
        {form.Label7, u"教室IP："},
        {form.Label5, u"图标位置(右边距、下边距)："},
        {form.RoomIpEdit, u"192.168."},
        {form.MarginRightEdit, u"0"},
        {form.MarginBottomEdit, u"0"},
        {form.AllowHideCbox, u"允许隐藏桌面图标"},
        {form.SssBox, u"允许学生截屏"},
        {form.RadioButton1, u"不允许截屏"},
        {form.AllowScreenRbtn, u"允许截屏"},
        {form.SsvBox, u"截屏变更设置"},
        {form.AllowChangeRbtn, u"允许课中变更"},
        {form.RadioButton4, u"不允许课中变更"},
        {form.OkBtn, u"确定"},
        {form.CancelBtn, u"取消"},
    };
    for (const Text& t : texts) {
        QString shown = t.widget->property("text").toString();
        // A group box has no text property, so the lookup above gives an empty string and its
        // title is read instead.
        if (auto* box = qobject_cast<QGroupBox*>(t.widget)) shown = box->title();
        EXPECT_EQ(shown, QString::fromUtf16(t.text)) << t.widget->objectName().toStdString();
    }
    EXPECT_EQ(form.RoomIpEdit->geometry(), QRect(132, 28, 200, 32));
    EXPECT_EQ(form.OkBtn->geometry(), QRect(224, 328, 100, 32));
    EXPECT_TRUE(form.AllowHideCbox->isChecked());
    EXPECT_TRUE(form.RadioButton1->isChecked());
    EXPECT_TRUE(form.RadioButton4->isChecked());
}

TEST_F(SysConfigFormTest, UntouchedOkGivesTheDesignSettings) {
    TSysConfigForm form;
    EXPECT_EQ(RunWith(form, [](TSysConfigForm&) {}), QDialog::Accepted);
    ASSERT_TRUE(SysConfig);
    EXPECT_EQ(SysConfig->roomIp, QStringLiteral("192.168."));
    EXPECT_EQ(SysConfig->marginRight, 0);
    EXPECT_EQ(SysConfig->marginBottom, 0);
    EXPECT_TRUE(SysConfig->allowHide);
    EXPECT_EQ(SysConfig->screenshotStat, 0);
    // Everything the dialog does not ask keeps the plain values.
    EXPECT_TRUE(SysConfig->title.isEmpty());
    EXPECT_TRUE(SysConfig->allowLocal);
    EXPECT_FALSE(SysConfig->allowAnnotation);
    EXPECT_FALSE(SysConfig->barrage);
    EXPECT_EQ(SysConfig->micvol, 0);
}

TEST_F(SysConfigFormTest, AnswersMakeTheSettings) {
    struct Case {
        bool allowScreen, allowChange;
        const char* ip;
        const char *right, *bottom;
        bool hide;
        int stat;
    };
    // The two permissions make one number: 1 for taking shots, 2 for changing that during class,
    // so the rows give 1, 2 and 1 + 2 = 3. The room address isn't held to a format: empty and
    // plain text pass. The last row's margins are the two ends of a 32-bit int.
    const Case cases[] = {
        {true, false, "10.0.0.1", "-20", "15", false, 1},
        {false, true, "", "0", "-1", true, 2},
        {true, true, "教室", "2147483647", "-2147483648", true, 3},
    };
    for (const Case& c : cases) {
        TSysConfigForm form;
        const int result = RunWith(form, [&](TSysConfigForm& f) {
            (c.allowScreen ? f.AllowScreenRbtn : f.RadioButton1)->setChecked(true);
            (c.allowChange ? f.AllowChangeRbtn : f.RadioButton4)->setChecked(true);
            f.RoomIpEdit->setText(QString::fromUtf8(c.ip));
            f.MarginRightEdit->setText(QLatin1String(c.right));
            f.MarginBottomEdit->setText(QLatin1String(c.bottom));
            f.AllowHideCbox->setChecked(c.hide);
        });
        ASSERT_EQ(result, QDialog::Accepted);
        ASSERT_TRUE(SysConfig);
        EXPECT_EQ(SysConfig->screenshotStat, c.stat);
        EXPECT_EQ(SysConfig->roomIp, QString::fromUtf8(c.ip));
        EXPECT_EQ(SysConfig->marginRight, QByteArray(c.right).toInt());
        EXPECT_EQ(SysConfig->marginBottom, QByteArray(c.bottom).toInt());
        EXPECT_EQ(SysConfig->allowHide, c.hide);
    }
}

TEST_F(SysConfigFormTest, MarginFieldsTakeOnlyDigitsAndMinus) {
    TSysConfigForm form;
    // The field starts as 0, which would otherwise join the inserted text.
    form.MarginRightEdit->clear();
    form.MarginRightEdit->insert(QStringLiteral("a"));
    form.MarginRightEdit->insert(QStringLiteral("-1"));
    // An insert with a forbidden character is refused whole: the 2 isn't kept either, and the text
    // stays -1.
    form.MarginRightEdit->insert(QStringLiteral("x2"));
    EXPECT_EQ(form.MarginRightEdit->text(), QStringLiteral("-1"));
}

TEST_F(SysConfigFormTest, MarginThatIsNoIntegerKeepsTheDialogOpen) {
    // The text 1-2 is made only of permitted characters yet is no number, and 2147483648 is one
    // more than an int holds, so the field's character filter can't replace the check on OK.
    for (const char* bad : {"", "-", "1-2", "2147483648"}) {
        // The previous row ended with saved settings; left in place they would fail the null check
        // below.
        SetSysConfig(nullptr);
        TSysConfigForm form;
        TModalDriver driver;
        driver.Expect([&](QWidget*) {
            form.MarginBottomEdit->setText(QLatin1String(bad));
            form.OkBtn->click();
        });
        driver.Expect(TModalDriver::Ok); // the error box
        // The same exec() call is still running: the driver sees the form a second time once the
        // error box is gone, hence three entries in `seen` for two windows.
        driver.Expect([&](QWidget* modal) {
            // Back in the dialog with the operator's input; nothing was made of the failed OK.
            EXPECT_EQ(modal, &form);
            EXPECT_EQ(form.MarginBottomEdit->text(), QLatin1String(bad));
            EXPECT_FALSE(SysConfig);
            form.MarginBottomEdit->setText(QStringLiteral("8"));
            form.OkBtn->click();
        });
        ASSERT_EQ(form.exec(), QDialog::Accepted) << bad;
        EXPECT_EQ(driver.seen,
                  (QStringList{QStringLiteral("SysConfigForm"), QStringLiteral("InvalidIntegerBox"),
                               QStringLiteral("SysConfigForm")}));
        ASSERT_TRUE(SysConfig);
        EXPECT_EQ(SysConfig->marginBottom, 8);
        EXPECT_EQ(driver.unexpected, 0);
    }
}

TEST_F(SysConfigFormTest, CancelAndCloseRefuse) {
    for (const TModalDriver::Answer& refuse :
         {TModalDriver::Click("CancelBtn"), TModalDriver::Answer(TModalDriver::Close)}) {
        TSysConfigForm form;
        TModalDriver driver;
        driver.Expect(refuse);
        EXPECT_EQ(form.exec(), QDialog::Rejected);
        EXPECT_FALSE(SysConfig);
    }
}

TEST_F(SysConfigFormTest, PreloadsAnExistingSettingsObject) {
    auto config = std::make_unique<TSysConfig>();
    config->roomIp = QStringLiteral("172.16.0.9");
    config->marginRight = -20;
    config->marginBottom = 300;
    config->allowHide = false;
    config->screenshotStat = 2;
    // Must come before the form is built, as the constructor is where it reads the settings.
    SetSysConfig(std::move(config));
    TSysConfigForm form;
    EXPECT_EQ(form.RoomIpEdit->text(), QStringLiteral("172.16.0.9"));
    EXPECT_EQ(form.MarginRightEdit->text(), QStringLiteral("-20"));
    EXPECT_EQ(form.MarginBottomEdit->text(), QStringLiteral("300"));
    EXPECT_FALSE(form.AllowHideCbox->isChecked());
    // A stored 2 splits back into its bits: 1 is off, so shots stay forbidden, and 2 is on, so
    // changes are allowed.
    EXPECT_TRUE(form.RadioButton1->isChecked());
    EXPECT_TRUE(form.AllowChangeRbtn->isChecked());
}
