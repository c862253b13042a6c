// The end-of-class question: its picture by the monitor's scale, its design on the dialog base,
// and its answers: confirm 6, cancel 7, the title bar's close neither.
#include "ModalDriver.h"
#include "OffscreenScreen.h"
#include "TZkDisplay.h"
#include "Utils.h"
#include "forms/over/TOverForm.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

class OverForm : public ::testing::Test {
protected:
    // Widgets and the monitor lookup need the application, so it is asked for before each test.
    void SetUp() override { OffscreenApp(); }
};

// The picture set steps down to the nearest one at or below the scale, except that 125 % already
// takes "15": 175 % still uses "15", and anything under 125 % uses "10".
TEST_F(OverForm, PictureFollowsTheMonitorsScale) {
    const int scale = GetPrimaryMonitor()->Scale;
    // The screen the run asked for: "WxH@ratio".
    const QStringList asked = qEnvironmentVariable("OMX_TEST_SCREEN").split(u'@');
    // An unset variable or one without "@" does not split in two, and then 100 % is expected.
    EXPECT_EQ(scale, asked.size() == 2 ? qRound(asked.at(1).toDouble() * 100) : 100);
    const char* set = scale >= 300 ? "30" : scale >= 200 ? "20" : scale >= 125 ? "15" : "10";
    QImage expected(QStringLiteral(":/pictures/OVER_%1.png").arg(QLatin1String(set)));
    ASSERT_FALSE(expected.isNull());
    TOverForm form;
    const QPixmap shown = form.OverImg->pixmap();
    // QImage's comparison also fails on differing formats, so both sides are converted to the same
    // one first.
    const auto premultiplied = QImage::Format_ARGB32_Premultiplied;
    QImage got = shown.toImage().convertToFormat(premultiplied);
    got.setDevicePixelRatio(1);
    EXPECT_EQ(got.size(), expected.size()) << "scale " << scale;
    EXPECT_TRUE(got == expected.convertToFormat(premultiplied)) << "scale " << scale;
    // Drawn at the design's logical size whatever the set.
    EXPECT_NEAR(shown.deviceIndependentSize().width(), 278, 1);
    EXPECT_NEAR(shown.deviceIndependentSize().height(), 330, 1);
}

TEST_F(OverForm, DesignOnTheDialogBase) {
    TOverForm form;
    // A child counts as visible only once its window is shown, so the title bar checks below
    // depend on this call.
    form.show();
    EXPECT_EQ(form.objectName(), QStringLiteral("OverForm"));
    EXPECT_EQ(form.TitleLabel->text(), QStringLiteral("下课"));
    EXPECT_EQ(form.size(), QSize(520, 624));
    EXPECT_EQ(form.ClientRect->size(), QSize(510, 572));
    EXPECT_TRUE(form.CloseImg->isVisible());
    EXPECT_FALSE(form.MinImg->isVisible());
    EXPECT_FALSE(form.MaxImg->isVisible());
    EXPECT_EQ(form.CloseImg->x(), 468);
    // Border style single: no edge resizing anywhere.
    const QPoint corner = LogicalToPhysical(form.geometry().topLeft(), *GetPrimaryMonitor());
    EXPECT_EQ(form.HitTest(corner + QPoint(1, 1)), HT_PASS);
    // The names mislead: SaveBtn is the cancel button and CloseBtn the confirming one.
    EXPECT_EQ(form.SaveBtn->text(), QStringLiteral("取    消"));
    EXPECT_EQ(form.CloseBtn->text(), QStringLiteral("确    定"));
    EXPECT_EQ(form.SaveBtn->property("styleLookup").toString(), QStringLiteral("buttonstyle2"));
    // In a Qt dialog Enter presses a default or auto-default button, so neither may be one, or a
    // stray key could answer the question.
    EXPECT_FALSE(form.SaveBtn->isDefault() || form.SaveBtn->autoDefault());
    EXPECT_FALSE(form.CloseBtn->isDefault() || form.CloseBtn->autoDefault());
    EXPECT_EQ(form.Label1->text(), QStringLiteral("课堂互动数据将自动保存到课程文件夹中"));
    EXPECT_EQ(form.Label1->pos(), QPoint(100, 440));
    EXPECT_EQ(form.Label2->text(), QStringLiteral("确认下课？"));
    EXPECT_EQ(form.Label2->parentWidget(), &form);
}

TEST_F(OverForm, AnswersAndTheDialogIsFreedAfterwards) {
    const struct {
        const char* what;
        TModalDriver::Answer answer;
        int result;
    } cases[] = {
        {"confirm", TModalDriver::Click("CloseBtn"), TOverForm::Yes},
        {"cancel", TModalDriver::Click("SaveBtn"), TOverForm::No},
        {"title bar close",
         [](QWidget* modal) {
             // The cast is unchecked and relies on the modal widget being the form opened in the
             // loop below.
             auto* form = static_cast<TOverForm*>(modal);
             Q_EMIT form->CloseImg->Click(form->CloseImg);
         },
         0},
    };
    for (const auto& c : cases) {
        TModalDriver driver;
        // The answer is queued before exec(), which blocks until the dialog closes.
        driver.Expect(c.answer);
        QPointer<TOverForm> form = new TOverForm();
        EXPECT_EQ(form->exec(), c.result) << c.what;
        EXPECT_EQ(driver.seen, QStringList{QStringLiteral("OverForm")});
        // No event loop runs after exec() returns, so a pending deleteLater() has to be delivered
        // by hand before the pointer is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(form.isNull()) << c.what << ": closing frees it";
        // Does nothing once the form is gone, since the QPointer is then null; otherwise it keeps
        // a failed case from leaking.
        delete form.data();
    }
}

} // namespace
