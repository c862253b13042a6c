// The push dialog's design, what it opens on, its rows, its tabs and its activity view.
#include "PushFixture.h"

#include "TIconImage.h"

namespace {

// Runs the push dialog on a live lesson and reads its controls back. A test first pushes and ends
// activities through the controller, or changes them directly under the model lock, then calls
// Open(), which returns once the dialog's show step has run. What the dialog opens on depends on
// the activities at that moment and on PushSettings, which the fixture resets before each test.
// Tests that go through several dialogs therefore delete one before preparing the next.
class PushFormTest : public TPushTest {};

TEST_F(PushFormTest, TheDesignPlacesNamesAndRangesItsControls) {
    TPushForm* form = Open();
    struct TPlace {
        const char* name;
        QRect place;
        QString text;
    };
    // geometry() is relative to a control's own parent, so similar origins in this table do not
    // mean that controls overlap. An empty text means the text is not compared.
    const TPlace places[] = {
        {"RunBtn", {274, 7, 110, 32}, QStringLiteral("下    发")},
        {"ExitBtn", {390, 7, 110, 32}, QStringLiteral("关    闭")},
        {"ContentLayout", {10, 10, 490, 276}, {}},
        {"WaitTab", {10, 296, 490, 177}, {}},
        {"AnswerLayout", {10, 473, 490, 34}, {}},
        {"Screenshot2Img", {76, 34, 50, 50}, {}},
        {"SelectFileImg", {220, 34, 50, 50}, {}},
        {"Edit2Img", {364, 34, 50, 50}, {}},
        {"ScoreLayout", {10, 12, 160, 32}, {}},
        {"OptionNumLayout", {10, 56, 160, 32}, {}},
        {"LimitLayout", {184, 12, 200, 32}, {}},
        {"PriorLayout", {10, 104, 353, 32}, {}},
        {"GroupLayout", {184, 56, 161, 32}, {}},
        {"SwitchImg", {340, 0, 130, 42}, {}},
        {"AnswerDetailImg", {422, 0, 68, 34}, {}},
        {"ReplyTypeRbtn2", {256, 56, 66, 24}, QStringLiteral("图片")},
        {"ReplyTypeRbtn1", {324, 56, 66, 24}, QStringLiteral("文字")},
    };
    for (const TPlace& p : places) {
        QWidget* control = form->findChild<QWidget*>(QLatin1String(p.name));
        // Controls are found by object name. The assertion ends the test at a missing one, before
        // the null pointer is used below.
        ASSERT_NE(control, nullptr) << p.name;
        EXPECT_EQ(control->geometry(), p.place) << p.name;
        if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            if (!p.text.isEmpty()) {
                EXPECT_EQ(button->text(), p.text) << p.name;
            }
        }
    }
    EXPECT_EQ(form->windowTitle(), QStringLiteral("下发"));
    EXPECT_EQ(form->size(), QSize(520, 624));

    struct TRange {
        QSpinBox* box;
        int low, high, step, value;
    };
    // A spin box clamps to its range, so the limits also matter to stepping: the time limit goes
    // from 990 to 999, not to 1000. The option counts used by the other tests must lie within 2 to
    // 12, or the box would show another number.
    for (const TRange& r :
         {TRange{form->ScoreBox, 0, 99, 1, 5}, TRange{form->OptionNumBox, 2, 12, 1, 4},
          TRange{form->LimitTimeSBox, 10, 999, 10, 30}, TRange{form->PriorNumBar, 1, 99, 1, 1}}) {
        EXPECT_EQ(r.box->minimum(), r.low) << r.box->objectName().toStdString();
        EXPECT_EQ(r.box->maximum(), r.high) << r.box->objectName().toStdString();
        EXPECT_EQ(r.box->singleStep(), r.step) << r.box->objectName().toStdString();
    }
    // isHidden() reads the control's own flag. isVisible() would also be false for a control that
    // is merely on a tab page not being shown, so the tests here ask for the flag.
    EXPECT_TRUE(form->ReplyTypeRbtn3->isHidden());

    // Two-state icons by their Tag, each showing its first picture.
    const std::pair<TIconImage*, int> icons[] = {{form->Screenshot2Img, 2},
                                                 {form->Edit2Img, 3},
                                                 {form->SelectFileImg, 4},
                                                 {form->AnswerDetailImg, 5},
                                                 {form->SwitchImg, 6}};
    for (const auto& [image, tag] : icons) {
        EXPECT_EQ(image->Tag, tag) << image->objectName().toStdString();
        EXPECT_FALSE(image->pixmap().isNull()) << image->objectName().toStdString();
    }
    const std::pair<TImageControl*, int> toggles[] = {{form->ContentFrame->ScreenshotImg, 2},
                                                      {form->ContentFrame->EditImg, 3},
                                                      {form->ContentFrame->PreviewImg, 4}};
    // These images carry the tag as a Qt property. A missing property reads as 0, which matches
    // none of the expected tags.
    for (const auto& [image, tag] : toggles) {
        EXPECT_EQ(image->property("Tag").toInt(), tag);
        EXPECT_FALSE(image->Bitmap().isNull());
    }
    // In the order of Pages(), which is also the order in which HeadersShown() lists the object
    // names in the tests below.
    const QStringList tabs = {QStringLiteral("资　料"), QStringLiteral("单选题"), QStringLiteral("多选题"),
                              QStringLiteral("问　卷"), QStringLiteral("主观题")};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(form->WaitTab->Header(form->WaitTab->Pages()[std::size_t(i)])->text(), tabs[i]);
}

// What the dialog opens on, as the lesson's activities pile up.
TEST_F(PushFormTest, ItOpensOnTheLastRunningActivityElseOnTheNewContent) {
    const QString offered = WritePicture(QStringLiteral("offered.jpg"), "JPG");
    struct TCase {
        const char* name;
        std::function<void(TPushTest&)> more;
        int shownPosition; // -1: the new content
        bool runVisible;
    };
    // The cases build on each other and cannot be reordered. The second leaves a choice question
    // at position 0 and a material at 1, so the question pushed by the third is at 2 and the open
    // question of the fourth at 3.
    const TCase cases[] = {
        {"no activity", [](TPushTest&) {}, -1, true},
        {"all ended",
         [](TPushTest& t) {
             // The choice question has to be ended, but the material is not: a pushed material
             // does not keep the dialog from opening on the new content.
             t.End(t.PushChoice());
             t.PushMaterial();
         },
         -1, true},
        {"one running", [](TPushTest& t) { t.PushChoice(); }, 2, true},
        // The later one is shown, and only the first running one can be ended.
        {"two running", [](TPushTest& t) { t.PushReply(); }, 3, false},
        {"both running, closed by a vote",
         [](TPushTest&) {
             // End() is not called for either activity. The flag alone must make the dialog pass
             // over them and open on the new content.
             TModelLock lock;
             for (const auto& act : CurrentLesson->acts)
                 act->voteClosed = true;
         },
         -1, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.more(*this);
        // An earlier case leaves the offered path here. Without clearing it, a new-content case
        // could pass on the old value, and a case with a running activity would fail its check for
        // an empty one.
        PushSettings.PendingContent.clear();
        TPushForm* form = Open(offered);
        if (c.shownPosition < 0) {
            EXPECT_TRUE(form->HasNewContent);
            EXPECT_EQ(form->SelectedItem, nullptr);
            EXPECT_EQ(PushSettings.PendingContent, offered);
            EXPECT_EQ(HeadersShown(form),
                      QStringLiteral("NoneItem,OptionSingleItem,OptionMultiItem,QsnSingleItem,ReplyItem"));
        } else {
            EXPECT_FALSE(form->HasNewContent);
            EXPECT_EQ(form->SelectedItem, form->RowAt(c.shownPosition));
            EXPECT_TRUE(PushSettings.PendingContent.isEmpty())
                << "the creator's file is not taken for an activity";
        }
        EXPECT_EQ(!form->RunBtn->isHidden(), c.runVisible);
        // The next case pushes again, and the message of a push closes an open push dialog, so
        // this one goes first.
        delete form;
    }
}

TEST_F(PushFormTest, AVoteOpensOnItsPictureAsAQuestionnaireAndTakesNoScreenCopy) {
    const QString picture = WritePicture(QStringLiteral("vote.jpg"), "JPG");
    const qint32 n = PushChoice();
    {
        // Act() takes the model lock again on the same thread, so this nesting relies on the lock
        // being re-entrant. With the flag set, the question just pushed does not claim the dialog.
        TModelLock lock;
        Act(n)->voteClosed = true;
    }
    TPushForm* form = Open(picture, 5);
    EXPECT_EQ(PushSettings.PendingContent, picture);
    // The absence of this file is how the test sees that no screen copy was made while opening.
    EXPECT_FALSE(QFileInfo::exists(appDir + QStringLiteral("tmp.jpg")));
    EXPECT_EQ(HeadersShown(form), QStringLiteral("QsnSingleItem"));
    EXPECT_EQ(form->WaitTab->ActiveTab(), form->QsnSingleItem);
    EXPECT_EQ(form->OptionNumBox->value(), 5);
    EXPECT_TRUE(form->OptionNumBox->isEnabled());
    EXPECT_EQ(form->ScoreBox->value(), 0);
    EXPECT_FALSE(form->LimitTimeCBox->isChecked());
    EXPECT_TRUE(form->Screenshot2Img->isHidden());
    // The count serves one page. It has already gone into OptionNumBox as 5 and is back to 0,
    // which is why the next ShowNewContent() offers all five tabs again.
    EXPECT_EQ(form->VoteOptionCount, 0);
    // The next new-content page is the ordinary one.
    form->ShowNewContent();
    EXPECT_EQ(HeadersShown(form),
              QStringLiteral("NoneItem,OptionSingleItem,OptionMultiItem,QsnSingleItem,ReplyItem"));
    EXPECT_FALSE(form->Screenshot2Img->isHidden());
}

TEST_F(PushFormTest, RowsShowTheNumberOnTwoDigitsAndTheNameInUnicode) {
    PushChoice();
    PushChoice();
    {
        // Changed before Open(), so that the rows are built from these values. 7 is padded to
        // "07", while 125 keeps its three digits. The emoji takes two UTF-16 units in a QString,
        // so a name handled unit by unit would show up here.
        TModelLock lock;
        CurrentLesson->acts[0]->seq = 7;
        CurrentLesson->acts[1]->seq = 125;
        CurrentLesson->acts[1]->content->name = QStringLiteral("测验😀");
    }
    TPushForm* form = Open();
    ASSERT_EQ(form->ActTree->topLevelItemCount(), 2);
    EXPECT_EQ(form->ActTree->topLevelItem(0)->text(0), QStringLiteral("07.Quiz"));
    EXPECT_EQ(form->ActTree->topLevelItem(1)->text(0), QStringLiteral("125.测验😀"));
    // The activities point at their rows only while the dialog lives.
    EXPECT_EQ(Act(7)->itemFrame, form->RowAt(0));
    delete form;
    EXPECT_EQ(Act(7)->itemFrame, nullptr);
    EXPECT_EQ(Act(125)->itemFrame, nullptr);
}

// Which rows a tab holds, by the activity shown.
TEST_F(PushFormTest, TheActiveTabTakesItsSettingRows) {
    const qint32 material = PushMaterial();
    // Pushed after the material, because the cases address the material as position 0 and this
    // question as 1. It is ended so that the dialog opens on the new content.
    End(PushChoice());
    TPushForm* form = Open();
    (void)material;
    struct TCase {
        QWidget* tab;
        int shownPosition; // -1: the new content; 0 the material, 1 the choice question
        QString rows;      // visible rows
        QWidget* parent;
        int groupX;
    };
    const TCase cases[] = {
        {form->OptionSingleItem, -1, QStringLiteral("Score,OptionNum,Limit,Prior,Group"),
         form->OptionSingleItem, 184},
        {form->OptionMultiItem, -1, QStringLiteral("Score,OptionNum,Limit,Prior,Group"),
         form->OptionMultiItem, 184},
        {form->QsnSingleItem, -1, QStringLiteral("OptionNum,QsnMulti,Limit,Group"), form->QsnSingleItem, 184},
        {form->ReplyItem, -1, QStringLiteral("Score,Limit,Group"), form->ReplyItem, 10},
        {form->NoneItem, -1, QString(), nullptr, -1},
        // A material shown on a question tab: neither limit nor quick answer.
        {form->OptionSingleItem, 0, QStringLiteral("Score,OptionNum"), form->OptionSingleItem, 184},
        {form->OptionSingleItem, 1, QStringLiteral("Score,OptionNum,Limit,Prior,Group"),
         form->OptionSingleItem, 184},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.tab->objectName().toStdString() + " " + std::to_string(c.shownPosition));
        // Set directly instead of through the tree's selection, so that the activity view does not
        // run and pick a tab itself. The rows then depend on the tab change alone.
        form->SelectedItem = c.shownPosition < 0 ? nullptr : form->RowAt(c.shownPosition);
        // Leaving the tab first makes the next call a real change even when a case repeats the tab
        // of the one before, as the last case does.
        form->WaitTab->SetActiveTab(nullptr);
        form->WaitTab->SetActiveTab(c.tab);
        QStringList rows;
        // The order of this list fixes the order of names in the compared string; it says nothing
        // about where the rows stand on the tab.
        const std::pair<QWidget*, const char*> all[] = {
            {form->ScoreLayout, "Score"},     {form->OptionNumLayout, "OptionNum"},
            {form->QsnMultiCbox, "QsnMulti"}, {form->LimitLayout, "Limit"},
            {form->PriorLayout, "Prior"},     {form->GroupLayout, "Group"}};
        for (const auto& [row, name] : all)
            if (!row->isHidden()) rows << QLatin1String(name);
        if (c.parent) {
            EXPECT_EQ(rows.join(u','), c.rows);
            for (QWidget* row : {form->OptionNumLayout, form->GroupLayout})
                if (!row->isHidden()) {
                    // The setting rows are single widgets shared by the tabs, so the active tab
                    // has to become their parent. A row left on another page would count as not
                    // hidden and still not be seen.
                    EXPECT_EQ(row->parentWidget(), c.parent);
                }
            // Where the option count is shown it covers x 10 to 170, and the group row stands
            // beside it at 184. The reply tab has no option count, so the group row moves to 10.
            EXPECT_EQ(form->GroupLayout->x(), c.groupX);
        } else {
            // The material tab has no parent to compare, and of the rows just the limit is
            // required to be hidden here.
            EXPECT_FALSE(rows.contains(QStringLiteral("Limit")));
        }
    }
    delete form;
}

// The activity view by the kind of the activity.
TEST_F(PushFormTest, AnActivityIsShownOnItsOwnTabWithItsAnswersAndItsRunButton) {
    const qint32 single = PushChoice(5, 4, false);
    End(single);
    const qint32 multi = PushChoice(3, 6, true);
    End(multi);
    // A questionnaire is pushed as a choice question with score 0. The score is what sends it to
    // QsnSingleItem instead of OptionSingleItem, where the first question with its 5 points goes.
    const qint32 survey = PushChoice(0, 3, false);
    End(survey);
    const qint32 reply = PushReply(1);
    End(reply);
    const qint32 material = PushMaterial();
    PushChoice(5, 5, false); // running
    TPushForm* form = Open();
    // A score or option count of -1 is not compared, for kinds of activity that do not have that
    // setting.
    struct TCase {
        int position;
        QWidget* tab;
        bool answerLine;
        QString runText; // empty: hidden
        int score, options;
    };
    const TCase cases[] = {
        {0, form->OptionSingleItem, true, {}, 5, 4},
        {1, form->OptionMultiItem, true, {}, 3, 6},
        {2, form->QsnSingleItem, true, {}, 0, 3},
        {3, form->ReplyItem, true, {}, 10, -1},
        {4, form->NoneItem, false, {}, -1, -1},
        {5, form->OptionSingleItem, true, QStringLiteral("结    束"), 5, 5},
    };
    (void)material;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.position);
        // The dialog opened on the running activity at position 5. Starting from 0 moves it away,
        // so the last case is a real change of selection too.
        Select(form, c.position);
        EXPECT_EQ(form->SelectedItem, form->RowAt(c.position));
        EXPECT_EQ(form->WaitTab->ActiveTab(), c.tab);
        EXPECT_EQ(HeadersShown(form), c.tab->objectName());
        EXPECT_EQ(!form->AnswerLayout->isHidden(), c.answerLine);
        if (c.answerLine) {
            EXPECT_EQ(form->AnswerCntLabel->text(), QStringLiteral("共有 0 人/组提交答案"));
        }
        EXPECT_EQ(!form->RunBtn->isHidden(), !c.runText.isEmpty());
        if (!c.runText.isEmpty()) {
            EXPECT_EQ(form->RunBtn->text(), c.runText);
        }
        if (c.score >= 0) {
            EXPECT_EQ(form->ScoreBox->value(), c.score);
        }
        if (c.options >= 0) {
            EXPECT_EQ(form->OptionNumBox->value(), c.options);
        }
        EXPECT_FALSE(form->ScoreBox->isEnabled()) << "a pushed activity's settings are shown, not edited";
        EXPECT_TRUE(form->Screenshot2Img->isHidden());
    }
    // The open question's format: only "文字".
    Select(form, 3);
    EXPECT_TRUE(form->ReplyTypeRbtn1->isChecked());
    EXPECT_FALSE(form->ReplyTypeRbtn2->isChecked());
    delete form;
}

TEST_F(PushFormTest, TheListSwitchHidesItselfForTheDialogsLife) {
    PushMaterial();
    PushMaterial();
    TPushForm* form = Open();
    // Nothing is running, so the dialog opened on the new content with its details showing. The
    // switch puts the list in their place.
    form->SwitchImgClick();
    EXPECT_FALSE(form->ListLayout->isHidden());
    EXPECT_TRUE(form->DetailLayout->isHidden());
    EXPECT_TRUE(form->RunBtn->isHidden());
    EXPECT_TRUE(form->SwitchImg->isHidden());
    // Choosing a row is the way back to the details, and it must not bring the switch back.
    Select(form, 1);
    EXPECT_TRUE(form->ListLayout->isHidden());
    EXPECT_FALSE(form->DetailLayout->isHidden());
    EXPECT_TRUE(form->SwitchImg->isHidden());
    delete form;
}

// The show step runs on the dialog's own shows only: a screen copy hides and shows it and
// leaves the view alone.
TEST_F(PushFormTest, TheScreenCopyDoesNotRunTheShowStep) {
    TPushForm* form = Open();
    // The test tells whether the show step ran by the active tab, which works just for the new
    // content: there the step returns to the material tab.
    ASSERT_EQ(form->SelectedItem, nullptr);
    form->WaitTab->SetActiveTab(form->ReplyItem); // the show step would bring the material tab back
    (void)RoomMainForm->TakeScreenshot(true);     // hides and shows the dialog
    EXPECT_TRUE(form->isVisible());
    QElapsedTimer wait;
    wait.start();
    // The show step runs from the event loop, some time after the show. Checking the tab at once
    // would pass even with a step still waiting, so the loop turns for 400 ms first.
    ProcessUntil([&] { return wait.elapsed() > 400; });
    EXPECT_EQ(form->WaitTab->ActiveTab(), form->ReplyItem);
    // The dialog's own show runs it.
    form->hide();
    form->show();
    // This also proves the check above: the same tab does change when the show step runs.
    EXPECT_TRUE(ProcessUntil([&] { return form->WaitTab->ActiveTab() == form->NoneItem; }));
    delete form;
}

} // namespace
