// The grouping dialog in a lesson: the group counts and member ranges each mode offers, typing
// into the count, dealing, the teacher's clicks and painting, the three questions of OK, the
// groups reaching real devices, and the preset mode drawn as unavailable.
#include "ClassroomFixture.h"

#include "ModalDriver.h"
#include "TLesson.h"
#include "TLessonBiz.pb.h"
#include "TStudent.h"
#include "TStudentFrame.h"
#include "TSysConfig.h"
#include "TTeam.h"
#include "forms/grouping/GroupRules.h"
#include "forms/grouping/TGroupForm.h"
#include "forms/signin/TSignInForm.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <algorithm>
#include <map>

namespace {

// Open() starts a lesson with the given number of students and puts up the grouping dialog with a
// seeded generator, so that a deal can be repeated. The tests then work the dialog's controls, or
// its tiles through TileClick and PaintOver, and compare three places: the controls, the students'
// group numbers read with Group() and Members(), and the lesson's own mode, which stays None until
// OK has gone through.
class GroupFormTest : public TClassroomTest {
protected:
    void Open(int students, quint64 seed = 7) {
        BeginAndSettle(students);
        // The sign-in board that came with the lesson is removed, leaving the grouping dialog as
        // the window under test.
        delete SignInForm.data();
        // The dialog is given a reference to this generator, so it is created first and kept by
        // the fixture until after TearDown.
        random = std::make_unique<TRandom>(seed);
        form = new TGroupForm(nullptr, *random);
        form->show();
        ASSERT_TRUE(ProcessUntil([&] { return form->isVisible(); }));
    }
    // Returns 0 for a student in no group. The number belongs to the model, so it is read under
    // the lock.
    int Group(int tile) const {
        TModelLock lock;
        return form->Tiles()[std::size_t(tile)]->Student()->groupId;
    }
    // Students without a group are counted under key 0, so a result of {{0, 40}} means that nobody
    // of 40 is assigned. Groups without members have no entry.
    std::map<int, int> Members() const {
        std::map<int, int> members;
        for (std::size_t i = 0; i < form->Tiles().size(); ++i)
            ++members[Group(int(i))];
        return members;
    }
    static TGroupMode LessonGroupMode() {
        TModelLock lock;
        // Without a current lesson there is no mode to read; the answer then comes from
        // GroupModeOf(-1) and not from a null pointer.
        return CurrentLesson ? CurrentLesson->GroupMode() : GroupModeOf(-1);
    }
    // A move over tile `to` with the left button held, sent where Qt sends it: to the part of
    // tile `from` that was pressed.
    void PaintOver(int from, int to) {
        // Qt keeps sending the moves of a drag to the widget where the button went down, even with
        // the pointer elsewhere. The position is therefore given relative to the pressed part and
        // may lie far outside it, and the dialog has to find the tile from it.
        QWidget* pressed = form->Tiles()[std::size_t(from)]->StudentBkgRect;
        TStudentFrame* target = form->Tiles()[std::size_t(to)];
        const QPoint global = target->mapToGlobal(target->rect().center());
        // A move names no button of its own; the held one appears in the set of buttons that
        // follows.
        QMouseEvent move(QEvent::MouseMove, pressed->mapFromGlobal(global), global, Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(pressed, &move);
    }

    // Owned here, while the dialog is merely watched: form turns null when the dialog is deleted,
    // which tests use to see whether it has closed.
    std::unique_ptr<TRandom> random;
    QPointer<TGroupForm> form;
};

// Goes through the three modes on one dialog, so that each switch has to undo what the mode before
// left behind.
TEST_F(GroupFormTest, CountsRangesAndDealing) {
    Open(40);
    EXPECT_EQ(form->CurrentMode(), TGroupMode::Random);
    EXPECT_EQ(form->GroupNumBox->maximum(), 20);
    EXPECT_EQ(form->GroupNumBox->value(), 6);
    EXPECT_TRUE(form->OkBtn->isEnabled());
    EXPECT_FALSE(form->HiteLabel->isVisible());
    // 40 students in 6 groups give a cap of 7, 40 / 6 rounded up.
    for (const auto& [group, count] : Members())
        EXPECT_TRUE(group >= 1 && group <= 6 && count <= 7) << group << ": " << count;
    EXPECT_EQ(form->Tiles()[0]->BadgeMode(), 2);

    form->TeacherBtn->click();
    EXPECT_EQ(form->GroupNumBox->maximum(), 9);
    EXPECT_TRUE(form->HiteLabel->isVisible());
    EXPECT_FALSE(form->OkBtn->isEnabled());
    // Changing to the teacher's mode takes everybody out of the dealt groups, so OK stays off
    // until the tiles are assigned again.
    EXPECT_EQ(Members(), (std::map<int, int>{{0, 40}}));

    form->FreeBtn->click();
    EXPECT_EQ(form->GroupNumBox->maximum(), 20);
    EXPECT_EQ(form->MaxBox->minimum(), 7);
    EXPECT_EQ(form->MaxBox->maximum(), 10);
    EXPECT_EQ(form->MaxBox->value(), 7);
    // Puts the value at the top of its range for 6 groups, 7 to 10. Eight groups make the range 5
    // to 7, so 10 no longer fits and has to fall to 7.
    form->MaxBox->setValue(10);
    form->GroupNumBox->setValue(8);
    EXPECT_EQ(form->MaxBox->minimum(), 5);
    EXPECT_EQ(form->MaxBox->maximum(), 7);
    EXPECT_EQ(form->MaxBox->value(), 7) << "brought down into the new range";
    EXPECT_TRUE(form->MaxBox->isVisible() && !form->GroupNumBar->isVisible());

    form->RandomBtn->click();
    // A new count deals again, without a further click on the mode.
    form->GroupNumBox->setValue(9);
    for (const auto& [group, count] : Members())
        EXPECT_TRUE(group >= 1 && group <= 9) << group;
}

TEST_F(GroupFormTest, TypingIntoTheCount) {
    Open(30);
    ASSERT_EQ(form->GroupNumBox->maximum(), 15);
    // The line edit inside the spin box is needed to set text and caret directly; the keys
    // themselves go to the spin box.
    QLineEdit* edit = form->GroupNumBox->findChild<QLineEdit*>();
    form->GroupNumBox->setFocus();
    const struct {
        const char* what;
        QString before;
        int caret;
        char key;
        QString text;
    } cases[] = {
        {"2 behind 1", "1", 1, '2', "12"},
        {"9 behind 1", "1", 1, '9', "1"},
        {"0 at the start", "5", 0, '0', "5"},
        {"5 behind 1", "1", 1, '5', "15"},
    };
    for (const auto& c : cases) {
        edit->setText(c.before);
        // Has to follow setText, which moves the caret to the end.
        edit->setCursorPosition(c.caret);
        QTest::keyClick(form->GroupNumBox, c.key);
        EXPECT_EQ(edit->text(), c.text) << c.what;
    }
    // Turns the typed text into the value at once instead of waiting for the edit to finish; the
    // last row left 15 in it.
    form->GroupNumBox->interpretText();
    EXPECT_EQ(form->GroupNumBox->value(), 15);
}

TEST_F(GroupFormTest, TeacherClicksAndPaints) {
    // Twelve students allow up to six groups, and the test uses both four and six.
    Open(12);
    form->TeacherBtn->click();
    form->GroupNumBox->setValue(4);
    ASSERT_EQ(form->GroupNumBox->value(), 4);
    EXPECT_TRUE(form->findChild<QToolButton*>(QStringLiteral("GroupNum4"))->isVisible());
    // The buttons beyond the count exist but are hidden, so they can be found by name even when
    // they are not offered.
    EXPECT_FALSE(form->findChild<QToolButton*>(QStringLiteral("GroupNum5"))->isVisible());

    // Group 1 selected: a click toggles, painting only adds.
    form->TileClick(form->Tiles()[0]);
    EXPECT_EQ(Group(0), 1);
    EXPECT_TRUE(form->Tiles()[0]->Highlighted());
    form->TileClick(form->Tiles()[0]);
    EXPECT_EQ(Group(0), 0);
    EXPECT_TRUE(form->HiteLabel->isVisible());
    form->TileClick(form->Tiles()[0]);
    // The second pass over tile 1 must not take it out again: a drag can cross the same tile many
    // times, so painting does not toggle as a click does.
    PaintOver(0, 1);
    PaintOver(0, 1);
    PaintOver(0, 2);
    EXPECT_EQ(Group(1), 1) << "painting over a member keeps it";
    EXPECT_EQ(Group(2), 1);

    form->GroupNumBox->setValue(6);
    QToolButton* six = form->findChild<QToolButton*>(QStringLiteral("GroupNum6"));
    six->click();
    ASSERT_EQ(form->GroupNumBox->value(), 6) << "half of 12";
    // The drag starts on tile 2, a member of group 1, yet assigns group 6: what counts is the
    // selected group, not that of the pressed tile. Tiles 0 to 2 stay in group 1 and the nine
    // others join 6, which makes all twelve.
    for (int i = 3; i < 12; ++i)
        PaintOver(2, i);
    EXPECT_TRUE(form->OkBtn->isEnabled()) << "everybody in a group";
    EXPECT_FALSE(form->HiteLabel->isVisible());
    form->findChild<QToolButton*>(QStringLiteral("GroupNum1"))->click();
    EXPECT_TRUE(form->Tiles()[0]->Highlighted());
    EXPECT_FALSE(form->Tiles()[5]->Highlighted()) << "the members of the chosen group only";

    // Groups 5 and 6 no longer exist with a count of four, so the nine members of group 6 return
    // to 0 and OK goes off. Group 1 lies within the count and keeps its members.
    form->GroupNumBox->setValue(4);
    EXPECT_EQ(Group(5), 0) << "group 6 emptied";
    EXPECT_EQ(Group(0), 1);
    EXPECT_FALSE(form->OkBtn->isEnabled());
    EXPECT_FALSE(form->HiteLabel->isVisible()) << "the hint stays as it was";
    EXPECT_FALSE(six->isVisible());
}

TEST_F(GroupFormTest, TheThreeQuestionsOfOk) {
    Open(40);
    // Joining on with the teacher's groups: the question first; No leaves everything.
    SysConfig->allowApply = true;
    form->TeacherBtn->click();
    // Puts all 40 into the one selected group; OK asks for no more than that nobody is left
    // without a group.
    for (int i = 0; i < 40; ++i)
        PaintOver(0, i);
    ASSERT_TRUE(form->OkBtn->isEnabled());
    {
        // Each step has a driver of its own, so the recorded texts start empty, and the answers
        // have to be registered before the click that brings up the boxes.
        TModalDriver modal;
        modal.Expect([](QWidget* box) { static_cast<QMessageBox*>(box)->button(QMessageBox::No)->click(); });
        form->OkBtn->click();
        ASSERT_EQ(modal.texts.size(), 1);
        EXPECT_TRUE(modal.texts[0].startsWith(QStringLiteral("在“允许动态创建学生列表”模式下")));
        EXPECT_TRUE(SysConfig->allowApply);
    }
    // Yes turns joining off; cancelling the once-per-lesson question forms nothing.
    {
        TModalDriver modal;
        // The answers are used in the order they were registered: Yes for the joining question,
        // Cancel for the one after it.
        modal.Expect([](QWidget* box) { static_cast<QMessageBox*>(box)->button(QMessageBox::Yes)->click(); });
        modal.Expect(
            [](QWidget* box) { static_cast<QMessageBox*>(box)->button(QMessageBox::Cancel)->click(); });
        form->OkBtn->click();
        EXPECT_EQ(modal.texts.size(), 2);
        EXPECT_EQ(modal.texts.value(1), QStringLiteral("一节课只支持一次分组，请确认分组信息准确。"));
        // Joining stays off although the second question was cancelled; the answers take effect
        // one by one.
        EXPECT_FALSE(SysConfig->allowApply);
        EXPECT_EQ(LessonGroupMode(), TGroupMode::None);
    }
    // Ten groups with an old client signed in: refused without waiting, the dialog stays.
    form->RandomBtn->click();
    form->GroupNumBox->setValue(10);
    {
        TModelLock lock;
        // Writing the time directly makes s1 signed in without a device, and so without a client
        // version that could pass for a new one.
        Students->at(QStringLiteral("s1"))->signinTime = Now();
    }
    form->OkBtn->click();
    // This box does not hold up the click, so no modal driver is involved: it is still open when
    // the click returns and is found by name as a child of the dialog.
    auto* refusal = form->findChild<QMessageBox*>(QStringLiteral("OldClientBox"));
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->text(),
              QStringLiteral("系统发现有不支持大于9组的旧版本客户端接入，请升级客户端后再试。"));
    refusal->close();
    EXPECT_EQ(LessonGroupMode(), TGroupMode::None);
    EXPECT_FALSE(form.isNull());

    // Six groups are within what old clients support, so s1 no longer stands in the way, and with
    // joining off just the once-per-lesson question is left.
    form->GroupNumBox->setValue(6);
    TModalDriver modal;
    modal.Expect(TModalDriver::Ok);
    form->OkBtn->click();
    EXPECT_EQ(LessonGroupMode(), TGroupMode::Random);
    TModelLock lock;
    EXPECT_EQ(CurrentLesson->groupCnt, 6);
    EXPECT_EQ(CurrentLesson->teams->size(), 6u);
}

// The teacher's own clicks, through the windows as the window system delivers them: OK on the
// dialog, then OK on the once-per-lesson question, which forms the groups and closes the dialog.
TEST_F(GroupFormTest, RealClicksOnOkFormTheGroups) {
    Open(12);
    ASSERT_TRUE(form->OkBtn->isEnabled());
    // The click is given to the native window in the window's own coordinates, and Qt has to find
    // the button beneath it. Unlike QPushButton::click(), this fails when something covers the
    // button or the window takes no input.
    const auto click = [](QWidget* button) {
        QWidget* window = button->window();
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          button->mapTo(window, button->rect().center()));
    };
    TModalDriver modal;
    modal.Expect([&](QWidget* box) {
        // The box is known to the driver before the window system has shown it; a click sent
        // before it is exposed could be lost.
        ASSERT_TRUE(ProcessUntil([box] { return box->windowHandle() && box->windowHandle()->isExposed(); }));
        click(static_cast<QMessageBox*>(box)->button(QMessageBox::Ok));
        // A click that did not reach the button leaves the question up: end it, and say so.
        QTimer::singleShot(3000, box, [box] {
            ADD_FAILURE() << "the click on OK was lost";
            static_cast<QMessageBox*>(box)->done(QMessageBox::Cancel);
        });
    });
    click(form->OkBtn);
    // Both halves are needed: before the question appears there is no modal window either, so its
    // absence alone would end the wait too early.
    ASSERT_TRUE(ProcessUntil([&] { return !modal.seen.isEmpty() && !QApplication::activeModalWidget(); }));
    EXPECT_EQ(modal.seen, QStringList{QStringLiteral("OnceBox")});
    EXPECT_EQ(LessonGroupMode(), TGroupMode::Random);
    EXPECT_TRUE(ProcessUntil([&] { return form.isNull(); })) << "the dialog stayed open";
}

TEST_F(GroupFormTest, FewerThanTwoStudentsFormNothing) {
    // Half of one student rounded down is no group at all, and that must hold in whichever mode is
    // chosen.
    Open(1);
    EXPECT_EQ(form->GroupNumBox->maximum(), 0);
    EXPECT_FALSE(form->OkBtn->isEnabled());
    EXPECT_TRUE(form->HiteLabel->isVisible());
    EXPECT_EQ(Group(0), 0) << "nobody dealt into no group";
    for (QToolButton* mode : {form->TeacherBtn, form->FreeBtn, form->RandomBtn}) {
        mode->click();
        EXPECT_FALSE(form->OkBtn->isEnabled()) << mode->objectName().toStdString();
    }
    // Sends the confirmation straight to the dialog, past the disabled button, so the refusal has
    // to come from the handling of the message itself.
    omx3::GroupOptPb confirm;
    confirm.set_groupmode(WireValue(TGroupMode::Random));
    EXPECT_EQ(form->DoWinOpt(1, confirm), 0);
    EXPECT_EQ(LessonGroupMode(), TGroupMode::None) << "no group 0 of the unassigned";
    EXPECT_FALSE(form.isNull());
}

// "预设分组" cannot be chosen on the host, and the teacher sees so: disabled, its text is drawn
// lighter than the same button's text enabled.
TEST_F(GroupFormTest, ThePresetButtonIsDrawnDisabled) {
    Open(6);
    QToolButton* preset = form->PregroupBtn;
    ASSERT_FALSE(preset->isEnabled());
    // The darkest grey of the button's picture: its text's ink.
    const auto ink = [preset] {
        const QImage image = preset->grab().toImage();
        int darkest = 255;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                darkest = std::min(darkest, qGray(image.pixel(x, y)));
        return darkest;
    };
    const int disabled = ink();
    preset->setEnabled(true);
    const int enabled = ink();
    // Puts the button back as the dialog had it.
    preset->setEnabled(false);
    EXPECT_GT(disabled, enabled);
}

// 30 signed-in devices wait for their group; OK sends it to every one of them.
class GroupPushTest : public GroupFormTest {
protected:
    // Runs one mode from the sign-in of 30 devices to the push each of them received. The order
    // matters: the devices are signed in before OK is pressed, and the host's event loop keeps
    // turning until they have finished, because it is the host that has to answer them.
    void Reach(TGroupMode mode, qint32 push) {
        Open(30);
        std::vector<QJsonArray> devices;
        for (int i = 1; i <= 30; ++i) {
            QJsonArray frames = LoginAndSignIn(QStringLiteral("s%1").arg(i));
            // toObject() gives a copy, so the sign-in frame has to be put back into the array
            // after the wait for the push was added to it.
            QJsonObject last = frames.last().toObject();
            last[QStringLiteral("await")] = QJsonArray{QJsonArray{0, push, 1}};
            frames.replace(frames.size() - 1, last);
            devices.push_back(frames);
        }
        TDeviceSwarm swarm(server->TcpPort(), devices);
        // Waits for the host's own record of all 30 sign-ins; a device not yet signed in at the
        // click could miss the push.
        ASSERT_TRUE(ProcessUntil(
            [] {
                TModelLock lock;
                int signedIn = 0;
                for (const auto& entry : *Students)
                    signedIn += entry.second->signinTime > 0 ? 1 : 0;
                return signedIn == 30;
            },
            60000));
        // The dialog opens in random mode, so only the free choice needs a click.
        if (mode == TGroupMode::Free) form->FreeBtn->click();
        TModalDriver modal;
        modal.Expect(TModalDriver::Ok);
        form->OkBtn->click();
        ASSERT_EQ(LessonGroupMode(), mode);
        ASSERT_TRUE(ProcessUntil([&] { return swarm.Done(); }, 90000));
        std::map<QString, int> groups;
        {
            // The numbers are copied so that the lock is not held while the reports are fetched
            // and compared.
            TModelLock lock;
            for (const auto& [account, student] : *Students)
                groups[account] = student->groupId;
        }
        const QJsonArray reports = swarm.Report();
        ASSERT_EQ(reports.size(), 30);
        for (int i = 0; i < 30; ++i) {
            const QString account = QStringLiteral("s%1").arg(i + 1);
            QJsonObject received;
            // With several pushes of the command the last one is compared; with none, received
            // stays empty and the device's whole report is printed.
            for (const QJsonValue& p : reports[i].toObject()[QStringLiteral("pushes")].toArray())
                if (p[QStringLiteral("cmd")].toInt() == push)
                    received = p[QStringLiteral("fields")].toObject();
            ASSERT_FALSE(received.isEmpty()) << account.toStdString() << " "
                                             << QJsonDocument(reports[i].toObject()).toJson().toStdString();
            if (mode == TGroupMode::Random) {
                EXPECT_EQ(received[QStringLiteral("groupId")].toInt(), groups[account])
                    << account.toStdString();
                // A missing groupId would read as 0 and match a student left unassigned, so the
                // equality above is not enough without the range.
                EXPECT_TRUE(groups[account] >= 1 && groups[account] <= 6) << account.toStdString();
            } else {
                // 30 students in 6 groups: at most 5 each unless the teacher raised it.
                EXPECT_EQ(received[QStringLiteral("maxNum")].toInt(), 5) << account.toStdString();
                EXPECT_EQ(received[QStringLiteral("groups")].toArray().size(), 6) << account.toStdString();
            }
        }
    }
};

TEST_F(GroupPushTest, RandomGroupsReachEachDevice) {
    Reach(TGroupMode::Random, omx3::PUSH_GROUP);
}

// Nobody is assigned yet in this mode: the devices get the six groups to choose from and the limit
// of members, not a group number.
TEST_F(GroupPushTest, FreeChoiceReachesAllDevices) {
    Reach(TGroupMode::Free, omx3::PUSH_SELECT_GROUP);
}

} // namespace
