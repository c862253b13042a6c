// The run button: what a push builds from the tab, its settings and the source, the files it
// leaves in the lesson folder, the settings it remembers, and the check's refusals.
#include "PushFixture.h"

#include "TDataResource.h"
#include "TStudent.h"
#include "forms/wall/TCorrectForm.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>

namespace {

// Newest flattens the last pushed activity into plain values, so that tests can compare them
// without holding the model lock, and PilSize measures a written picture without relying on Qt's
// own image code.
class PushRunTest : public TPushTest {
protected:
    // The lesson's newest activity, as pushed.
    struct TPushed {
        qint32 contentType = 0;
        QString name;
        // Stays -1 when the content has no resource, so that no type at all cannot pass for a real
        // one.
        qint32 mimeType = -1;
        QString text;
        QString fileName;
        // The score starts at -1 because 0 is a valid value, the one a questionnaire has. Material
        // keeps the -1.
        qint32 optionNum = 0, score = -1, replyType = 0;
        bool isMult = false;
        QString corrects;
        qint32 limitTime = 0, limitPrior = 0;
    };
    // Needs at least one activity in the lesson, with content derived from TDataContent; callers
    // first check that the push added one. Everything is copied by value, so the result stays
    // valid after the lock is released.
    static TPushed Newest() {
        TModelLock lock;
        TPushed p;
        const TAct* act = CurrentLesson->acts.back().get();
        p.limitTime = act->limitTime;
        p.limitPrior = act->limitPrior;
        const auto* content = dynamic_cast<const TDataContent*>(act->content.get());
        p.contentType = content->contentType;
        p.name = content->name;
        if (const TDataResource* r = content->dataResource.get()) {
            p.mimeType = r->mimeType;
            p.fileName = r->fileName;
            p.text = r->data;
        }
        // The casts pick the fields by the real type of the content: an option question fills
        // these, an open question the ones below, and plain material leaves both groups at their
        // defaults.
        if (const auto* q = dynamic_cast<const TOptionQuestionContent*>(content)) {
            p.optionNum = q->optionNum;
            p.score = q->score;
            p.isMult = q->isMult;
            p.corrects = q->corrects;
        }
        if (const auto* r = dynamic_cast<const TReplyQuestionContent*>(content)) {
            p.score = r->score;
            p.replyType = r->replyType;
        }
        return p;
    }

    // The size of a picture as a second reader (PIL) sees it.
    static QSize PilSize(const QString& path) {
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sys; from PIL import Image; "
                                     "print(*Image.open(sys.argv[1]).size)"),
                      path});
        // Python failing to start or taking more than a minute gives an invalid size, which fails
        // the caller's comparison instead of blocking the run.
        if (!python.waitForFinished(60000)) return {};
        const QList<QByteArray> parts = python.readAllStandardOutput().trimmed().split(' ');
        // PIL's width and height are printed as two words, so "384 216" becomes QSize(384, 216).
        // Output with any other number of words gives the invalid size.
        return parts.size() == 2 ? QSize(parts[0].toInt(), parts[1].toInt()) : QSize();
    }
};

// A push of each source on each kind of tab.
TEST_F(PushRunTest, APushBuildsTheActivityFromTheTabAndTheSource) {
    const QString bmp = WritePicture(QStringLiteral("Board.bmp"), "BMP");
    const QString jpg = WritePicture(QStringLiteral("Photo.JPG"), "JPG");
    const QString txt = WriteFile(QStringLiteral("notes.txt"), "第一段\n");
    // The bytes are no real document, so the document type expected below can come only from the
    // name, whose upper-case suffix must be recognised as well.
    const QString docx = WriteFile(QStringLiteral("Lesson1.DOCX"), QByteArray(3000, 'd'));
    const QString pdf = WriteFile(QStringLiteral("paper.pdf"), "%PDF-1.4\n");
    QDir(dir.path()).mkdir(QStringLiteral("shot"));
    const QString shot = WritePicture(QStringLiteral("shot/tmp.jpg"), "JPG"); // as the screen copy names it
    struct TCase {
        const char* name;
        QString source; // "text": an edited text
        int kind;       // the tab: 0 material .. 5 open question (3/4 questionnaire)
        std::function<void(TPushForm*)> settings;
        qint32 contentType;
        QString title;
        qint32 mimeType;
        QString ext; // of the copied file; empty: none
        bool thumbnail;
        std::function<void(const TPushed&)> more;
    };
    const TCase cases[] = {
        {"screen copy, material",
         {},
         0,
         {},
         omx3::DATA,
         QStringLiteral("课堂互动"),
         omx3::MT_IMAGE,
         QStringLiteral(".jpg"),
         true,
         {}},
        {"upper-case JPG, single choice", jpg, 1,
         [](TPushForm* f) {
             f->OptionNumBox->setValue(6);
             f->ScoreBox->setValue(8);
             f->LimitTimeCBox->setChecked(true);
             f->LimitTimeSBox->setValue(60);
             f->PriorLimitCBox->setChecked(true);
             f->PriorNumBar->setValue(3);
         },
         omx3::OPTION_QUESTION, QStringLiteral("Photo"), omx3::MT_IMAGE, QStringLiteral(".jpg"), true,
         [](const TPushed& p) {
             EXPECT_EQ(p.optionNum, 6);
             // Twelve flags are stored although the question has six options: the string is not
             // cut to the option count.
             EXPECT_EQ(p.corrects, QStringLiteral("000000000000")) << "the push button's flags, as given";
             EXPECT_EQ(p.score, 8);
             EXPECT_FALSE(p.isMult);
             EXPECT_EQ(p.limitTime, 60);
             EXPECT_EQ(p.limitPrior, 3);
             // The option count is remembered separately for single and multiple choice; the
             // bitmap case below checks the other setting.
             EXPECT_EQ(PushSettings.LastSingleOptionCount, 6);
             EXPECT_EQ(PushSettings.LastLimitSeconds, 60);
             EXPECT_EQ(PushSettings.LastPriorCount, 3);
             EXPECT_EQ(PushSettings.LastScore, 8);
         }},
        {"bitmap, multiple choice", bmp, 2, [](TPushForm* f) { f->OptionNumBox->setValue(7); },
         omx3::OPTION_QUESTION, QStringLiteral("Board"), omx3::MT_0, QStringLiteral(".bmp"), true,
         [](const TPushed& p) {
             EXPECT_TRUE(p.isMult);
             EXPECT_EQ(p.optionNum, 7);
             EXPECT_EQ(PushSettings.LastMultiOptionCount, 7);
             EXPECT_TRUE(PushSettings.LastMultiple);
         }},
        {"text file, questionnaire with several answers", txt, 4,
         [](TPushForm* f) { f->OptionNumBox->setValue(7); }, omx3::OPTION_QUESTION, QStringLiteral("notes"),
         omx3::MT_TEXT, QStringLiteral(".txt"), false,
         [](const TPushed& p) {
             // The score was never set in this case: choosing the questionnaire tab is what makes
             // it 0.
             EXPECT_EQ(p.score, 0);
             EXPECT_TRUE(p.isMult);
             EXPECT_EQ(p.optionNum, 7);
             EXPECT_EQ(qint32(PushSettings.LastActKind), 4);
         }},
        {"Lesson1.DOCX, material",
         docx,
         0,
         {},
         omx3::DATA,
         QStringLiteral("Lesson1"),
         omx3::MT_DOC,
         QStringLiteral(".docx"),
         false,
         {}},
        {"pdf, material",
         pdf,
         0,
         {},
         omx3::DATA,
         QStringLiteral("paper"),
         omx3::MT_DOC,
         QStringLiteral(".pdf"),
         false,
         {}},
        {"edited text, open question as text",
         QStringLiteral("text"),
         5,
         [](TPushForm* f) {
             f->ReplyTypeRbtn1->setChecked(true);
             f->ScoreBox->setValue(12);
         },
         omx3::REPLY_QUESTION,
         QStringLiteral("课堂互动"),
         omx3::MT_H5,
         {},
         false,
         [](const TPushed& p) {
             // The answer format reuses the resource type values, so the first radio button gives
             // MT_TEXT here, while the edited text itself is pushed as MT_H5.
             EXPECT_EQ(p.replyType, omx3::MT_TEXT);
             EXPECT_EQ(p.score, 12);
             EXPECT_EQ(p.text, QStringLiteral("老师的文字"));
             EXPECT_EQ(PushSettings.LastReplyFormat, omx3::MT_TEXT);
             EXPECT_EQ(qint32(PushSettings.LastActKind), 5);
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each push remembers its settings, and without a reset the dialog of the next case would
        // start from them.
        ResetSettings();
        const bool edited = c.source == u"text";
        TPushForm* form = Open(edited ? QString() : c.source);
        if (edited) {
            // The text replaces the source after the dialog is open: the pending file is cleared,
            // the text set, and ShowNewContent makes the dialog take up the change.
            PushSettings.PendingContent.clear();
            PushSettings.PendingText = QStringLiteral("老师的文字");
            form->ShowNewContent();
        }
        // Indexed by kind. Kinds 3 and 4 share the questionnaire tab, and the box for several
        // answers below tells them apart, so both the tab and the box must be set.
        QWidget* tabs[] = {form->NoneItem,      form->OptionSingleItem, form->OptionMultiItem,
                           form->QsnSingleItem, form->QsnSingleItem,    form->ReplyItem};
        form->WaitTab->SetActiveTab(tabs[c.kind]);
        form->QsnMultiCbox->setChecked(c.kind == 4);
        if (c.settings) c.settings(form);
        const int before = ActCount();
        // Taken before the click, so that the comparison below uses the file the dialog was
        // showing, whatever the push does to the pending settings.
        const QString source = PushSettings.PendingContent;
        form->RunBtn->click();
        // No events are processed in between: the push has to be complete when the click returns.
        // It is fatal because Newest would otherwise describe an earlier activity.
        ASSERT_EQ(ActCount(), before + 1);
        const TPushed p = Newest();
        EXPECT_EQ(p.contentType, c.contentType);
        EXPECT_EQ(p.name, c.title);
        EXPECT_EQ(p.mimeType, c.mimeType);
        EXPECT_EQ(qint32(PushSettings.LastActKind), c.kind);
        if (c.ext.isEmpty()) {
            // Edited text lives in the resource itself, so no file may be named for it.
            EXPECT_TRUE(p.fileName.isEmpty());
        } else {
            // The copy is named by a GUID without braces, followed by the suffix in lower case:
            // Photo.JPG becomes a GUID with .jpg. The title still comes from the original name.
            static const QRegularExpression guid(QStringLiteral(
                "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
            const QFileInfo copied(WorkDir() + u'/' + p.fileName);
            EXPECT_TRUE(guid.match(copied.completeBaseName()).hasMatch()) << p.fileName.toStdString();
            EXPECT_EQ(u'.' + copied.suffix(), c.ext);
            QFile a(source), b(copied.filePath());
            ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
            EXPECT_EQ(a.readAll(), b.readAll()) << "copied byte for byte";
            // The thumbnail lies beside the copy under the same base name with _small.jpg added.
            // It is a JPEG even when the source is a bitmap, and text and documents get none.
            const QString thumb =
                copied.path() + u'/' + copied.completeBaseName() + QStringLiteral("_small.jpg");
            EXPECT_EQ(QFileInfo::exists(thumb), c.thumbnail);
            if (c.thumbnail) {
                EXPECT_EQ(PilSize(thumb), QSize(384, 216));
            }
        }
        // Runs before the next reset, because these functions also read the settings the push has
        // just remembered.
        if (c.more) c.more(p);
        // A material closes the dialog; a question opens its answers in its place.
        EXPECT_TRUE(ProcessUntil([] { return PushForm.isNull(); }));
        CloseAll();
        // A question is still running at this point, and the next dialog would open on it instead
        // of on its new source.
        EndRunning();
    }
}

TEST_F(PushRunTest, ACopyOrPictureThatFailsPushesNothingAndGivesTheButtonBack) {
    const QString good = WritePicture(QStringLiteral("good.jpg"), "JPG");
    const QString broken = WriteFile(QStringLiteral("broken.png"), "not a picture");
    const QString missing = dir.filePath(QStringLiteral("gone.txt"));
    // Two different failures: the first file exists and can be copied but not read as a picture,
    // while the second does not exist at all.
    for (const QString& source : {broken, missing}) {
        SCOPED_TRACE(source.toStdString());
        TPushForm* form = Open(good);
        // The source is swapped behind the dialog's back, without ShowNewContent. The dialog
        // opened on a good picture, so the failure arises in the push and not while loading.
        PushSettings.PendingContent = source;
        TModalDriver modal;
        // The failure is reported in exactly one message box, which the driver answers with OK;
        // the count of texts below confirms it.
        modal.Expect(TModalDriver::Ok);
        const int before = ActCount();
        form->RunBtn->click();
        EXPECT_EQ(ActCount(), before);
        EXPECT_EQ(modal.texts.size(), 1);
        EXPECT_TRUE(form->RunBtn->isEnabled());
        QDir work(WorkDir());
        // The filter names the suffixes of the two bad sources, so a copy that was made before the
        // failure would show up here.
        EXPECT_TRUE(work.entryList({QStringLiteral("*.png"), QStringLiteral("*.txt")}, QDir::Files).isEmpty())
            << "no copy left behind";
        // A failed push leaves the dialog open, so it is removed by hand before the next source.
        delete form;
    }
}

TEST_F(PushRunTest, EndingAScoredChoiceAsksForItsCorrectAnswer) {
    struct TCase {
        const char* name;
        TModalDriver::Answer answer;
        qint32 code;
        qint32 status;
    };
    const TCase cases[] = {
        {"cancel", TModalDriver::Click("CancelBtn"), -6, omx3::AS_ACTIVE},
        {"second option and OK",
         [](QWidget* modal) {
             // The expected modal window is the correct-answer dialog, which the cast relies on.
             // Box 1 is the second option, as boxes count from 0.
             auto* form = static_cast<TCorrectForm*>(modal);
             form->OptionBoxes()[1]->setChecked(true);
             form->OkBtn->click();
         },
         0, omx3::AS_CLOSED},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const qint32 n = PushChoice(5, 4);
        TPushForm* form = Open();
        // The dialog must have opened on the running question, since the check then concerns
        // ending it and not a new push.
        ASSERT_EQ(TPushForm::ActNumberOf(form->SelectedItem), n);
        TModalDriver modal;
        modal.Expect(c.answer);
        // With NoCorrectFlags and a scored choice the check has to ask the teacher. Cancelling
        // gives -6 and leaves the question running; a marked option gives 0.
        EXPECT_EQ(qint32(form->CheckBeforeRun(NoCorrectFlags, true)), c.code);
        // RunAct is called only after a check that returned 0.
        if (c.code == 0) form->RunAct(NoCorrectFlags);
        EXPECT_EQ(Status(n), c.status);
        EXPECT_EQ(form->RunBtn->isEnabled(), c.code != 0);
        delete form;
        // The cancelled case leaves its question running; it is ended here so that it does not
        // stay open beside the next one.
        if (Status(n) == omx3::AS_ACTIVE) End(n);
    }
    // A questionnaire and an open question end at once.
    for (bool open : {false, true}) {
        const qint32 n = open ? PushReply() : PushChoice(0, 4);
        TPushForm* form = Open();
        // The driver expects nothing, and the empty seen list below proves that no dialog came up.
        // The choice has score 0, so there is no correct answer to ask for.
        TModalDriver modal;
        form->RunBtn->click();
        EXPECT_EQ(modal.seen.size(), 0);
        EXPECT_EQ(Status(n), omx3::AS_CLOSED);
        delete form;
    }
}

// The dialog goes while the correct-answer dialog waits: the check refuses and touches
// nothing of the dialog.
TEST_F(PushRunTest, ADialogClosedUnderTheCorrectAnswerDialogRefusesQuietly) {
    const qint32 n = PushChoice(5, 4);
    // The guarded pointer becomes null when the dialog is destroyed, which the test needs, as it
    // does not delete the dialog itself.
    QPointer<TPushForm> form = Open();
    TModalDriver modal;
    // The close happens inside the modal loop, while the click on the run button is still on the
    // stack. When the check regains control the dialog may be gone, so it must test for that
    // before using any member.
    modal.Expect([&form](QWidget*) { form->close(); });
    form->RunBtn->click();
    EXPECT_TRUE(ProcessUntil([&] { return form.isNull(); }));
    EXPECT_EQ(Status(n), omx3::AS_ACTIVE);
}

// More than six options while a device without a version is signed in.
TEST_F(PushRunTest, MoreThanSixOptionsAreRefusedWithAnOldDeviceSignedIn) {
    // The sign-in carries no Ver, unlike the device in PushRemoteTest, and this is what makes it
    // count as an old one.
    const QJsonObject report =
        RunDevices({{QStringLiteral("frames"), QJsonArray{SignInReq(QStringLiteral("s1"))}}});
    ASSERT_EQ(AnswerAt(report, 0).error, 0);
    struct TCase {
        int kind;
        int options;
        qint32 code;
    };
    // Seven options are refused with -8 for a single choice and for a questionnaire with several
    // answers, and six still pass. Material and open questions pass with the box at 12, because
    // the option count has no part in them.
    for (const TCase& c :
         {TCase{1, 7, -8}, TCase{4, 7, -8}, TCase{1, 6, 0}, TCase{0, 12, 0}, TCase{5, 12, 0}}) {
        SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.options));
        TPushForm* form = Open();
        QWidget* tabs[] = {form->NoneItem,      form->OptionSingleItem, form->OptionMultiItem,
                           form->QsnSingleItem, form->QsnSingleItem,    form->ReplyItem};
        form->WaitTab->SetActiveTab(tabs[c.kind]);
        form->QsnMultiCbox->setChecked(c.kind == 4);
        form->OptionNumBox->setValue(c.options);
        TModalDriver modal;
        // A modal answer is prepared only for the refused cases; the others must show nothing.
        if (c.code) modal.Expect(TModalDriver::Ok);
        EXPECT_EQ(qint32(form->CheckBeforeRun(NoCorrectFlags, true)), c.code);
        // Both calls give the same code, but a refusal yields one message in total: the second
        // argument decides whether the check speaks to the teacher or just returns its result.
        EXPECT_EQ(qint32(form->CheckBeforeRun(NoCorrectFlags, false)), c.code);
        EXPECT_EQ(modal.texts.size(), c.code ? 1 : 0);
        if (c.code) {
            EXPECT_EQ(modal.texts.first(),
                      QStringLiteral("系统发现有不支持超过6个选项的客户端接入，请升级客户端后再试。"));
        }
        // The check alone pushes nothing, so the dialog is still there and is deleted before the
        // next case.
        delete form;
    }
}

} // namespace
