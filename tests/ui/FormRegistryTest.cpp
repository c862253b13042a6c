/*
 * Checks how open lesson dialogs are raised and minimised through FormRegistry, an ordered list of
 * pointers to global QPointer slots. The tests put plain widgets into the slots:
 * BringOpenFormToFront picks the first filled slot in list order, and MinimizeOpenForms works on
 * the stay-on-top dialogs. The slots do not own their dialogs, so destroying a dialog empties its
 * slot and the next one gets its turn.
 */
#include "FormRegistry.h"
#include "ModalDriver.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A lesson dialog as the registry sees it: stay-on-top, registered in its slot.
std::unique_ptr<QWidget> OpenDialog(QPointer<QWidget>& slot, const char* name) {
    // The stay-on-top flag matters: without it MinimizeOpenForms would pass the dialog over. The
    // caller must keep the returned pointer, as the slot alone does not keep the dialog alive.
    auto dialog = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
    dialog->setObjectName(QLatin1String(name));
    slot = dialog.get();
    return dialog;
}

class FormRegistryTest : public ::testing::Test {
protected:
    void SetUp() override { TestApp(); }
    void TearDown() override {
        for (QPointer<QWidget>* slot : FormRegistry)
            *slot = nullptr;
    }
};

} // namespace

TEST_F(FormRegistryTest, PriorityOrderOfTheSlots) {
    // The order is behaviour, not layout: an earlier slot wins when several dialogs are open.
    const QPointer<QWidget>* expected[] = {
        &RouletteForm, &OptionChartForm, &AskForm,  &AnswerDetailForm, &AnswerForm, &SignInForm, &StudentForm,
        &MarkForm,     &EditerForm,      &PushForm, &GroupForm,        &ApplyForm,  &LessonForm, &TeamForm};
    ASSERT_EQ(FormRegistry.size(), std::size(expected));
    for (std::size_t i = 0; i < FormRegistry.size(); ++i)
        EXPECT_EQ(FormRegistry[i], expected[i]) << "slot " << i;
}

TEST_F(FormRegistryTest, NothingOpen) {
    EXPECT_FALSE(BringOpenFormToFront());
    MinimizeOpenForms();
    for (QPointer<QWidget>* slot : FormRegistry)
        EXPECT_TRUE(slot->isNull());
}

TEST_F(FormRegistryTest, FirstOpenDialogInPriorityOrderComesUp) {
    // Opened in the reverse order of their priority: the random pick still wins.
    auto push = OpenDialog(PushForm, "PushForm");
    push->show();
    auto roulette = OpenDialog(RouletteForm, "RouletteForm");
    // A filled slot counts as open even when its dialog is hidden.
    roulette->hide();
    ASSERT_TRUE(BringOpenFormToFront());
    EXPECT_TRUE(roulette->isVisible()); // a hidden one is shown
    EXPECT_FALSE(roulette->isMinimized());
}

TEST_F(FormRegistryTest, MinimisedIsRestoredToNormalAndOnlyTheFirst) {
    auto ask = OpenDialog(AskForm, "AskForm");
    auto team = OpenDialog(TeamForm, "TeamForm");
    // Maximised first, so that a return to the normal state can be told from a return to the
    // earlier one.
    ask->showMaximized();
    team->show();
    MinimizeOpenForms();
    EXPECT_TRUE(ask->isMinimized());
    EXPECT_TRUE(team->isMinimized());

    ASSERT_TRUE(BringOpenFormToFront());
    EXPECT_EQ(ask->windowState(), Qt::WindowNoState); // normal, not maximised again
    EXPECT_TRUE(team->isMinimized());                 // the others stay down
}

TEST_F(FormRegistryTest, VisibleDialogKeepsItsState) {
    auto chart = OpenDialog(OptionChartForm, "OptionChartForm");
    // Never minimised, so raising it has nothing to restore and must leave it maximised.
    chart->showMaximized();
    ASSERT_TRUE(BringOpenFormToFront());
    EXPECT_TRUE(chart->isMaximized());
}

TEST_F(FormRegistryTest, MinimizeLeavesDialogsThatAreNotStayOnTop) {
    auto plain = std::make_unique<QWidget>();
    MarkForm = plain.get();
    plain->show();
    MinimizeOpenForms();
    EXPECT_FALSE(plain->isMinimized());
}

TEST_F(FormRegistryTest, DestroyedDialogClearsItsSlotAndTheNextComesUp) {
    auto roulette = OpenDialog(RouletteForm, "RouletteForm");
    auto editor = OpenDialog(EditerForm, "EditerForm");
    // Minimised so that its restoring proves it was the one chosen after the emptied slot.
    editor->showMinimized();
    roulette->show();

    roulette.reset(); // the dialog frees itself on close
    EXPECT_TRUE(RouletteForm.isNull());
    ASSERT_TRUE(BringOpenFormToFront());
    EXPECT_FALSE(editor->isMinimized());

    // A dialog freed later from the event loop, as a closing dialog is.
    editor.release()->deleteLater();
    // deleteLater only posts an event; this delivers it without a running event loop. The release
    // before it gave up ownership, so the dialog is not freed twice.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(EditerForm.isNull());
    EXPECT_FALSE(BringOpenFormToFront());
}
