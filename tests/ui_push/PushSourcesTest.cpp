// Where the new content comes from: a chosen file (its size, its case, the tabs it allows),
// the last push's settings on the new-content page, an edited text and the preview.
#include "PushFixture.h"

#include "forms/push/TEditerForm.h"
#include "forms/push/TImgForm.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>

namespace {

class PushSourcesTest : public TPushTest {
protected:
    // Chooses path in the open-file dialog as the teacher does: its folder, the name typed,
    // then "Open" once the dialog has listed the folder and lets the file be opened (it does
    // not for a file its filter hides). The boxes after it get then, in order.
    static void Choose(TPushForm* form, const QString& path, TModalDriver& modal,
                       const std::vector<TModalDriver::Answer>& then = {}) {
        modal.Expect([path](QWidget* dialog) {
            auto* files = qobject_cast<QFileDialog*>(dialog);
            auto* name = files ? files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
            auto* buttons =
                files ? files->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")) : nullptr;
            QPushButton* open = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
            if (!name || !open) {
                ADD_FAILURE() << "not Qt's own file dialog";
                dialog->close();
                return;
            }
            files->setDirectory(QFileInfo(path).absolutePath());
            name->setText(QFileInfo(path).fileName());
            if (!ProcessUntil([open] { return open->isEnabled(); }, 10000)) {
                ADD_FAILURE() << "Open stays disabled for " << path.toStdString();
                files->reject();
                return;
            }
            open->click();
        });
        for (const TModalDriver::Answer& answer : then)
            modal.Expect(answer);
        form->SelectFileImgClick();
    }
};

TEST_F(PushSourcesTest, AFileUpToTenMebibytesIsTakenWithItsCaseKept) {
    const QString exact = WriteFile(QStringLiteral("Exact.TXT"), QByteArray(10'485'760, 'a'));
    const QString over = WriteFile(QStringLiteral("over.txt"), QByteArray(10'485'761, 'a'));
    TPushForm* form = Open();
    const QString shot = PushSettings.PendingContent;

    TModalDriver modal;
    Choose(form, over, modal, {TModalDriver::Ok});
    EXPECT_EQ(modal.texts, QStringList{QStringLiteral("您选择的文件太大，系统不支持大于10M的文件下发！")});
    EXPECT_EQ(PushSettings.PendingContent, shot);

    Choose(form, exact, modal);
    EXPECT_EQ(PushSettings.PendingContent, exact) << "the path keeps its case";
    EXPECT_EQ(form->ContentFrame->FilePath, exact);
    EXPECT_EQ(modal.unexpected, 0);
    delete form;
}

// The question tabs follow the chosen file's extension; a hidden active tab gives way to the
// material tab.
TEST_F(PushSourcesTest, TheQuestionTabsFollowTheExtension) {
    struct TCase {
        const char* file;
        bool questions;
    };
    const TCase cases[] = {{"a.txt", true},   {"b.JPG", true},  {"c.jpeg", true}, {"d.png", true},
                           {"e.docx", false}, {"f.PDF", false}, {"g.xls", false}};
    TPushForm* form = Open();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.file);
        const QString name = QString::fromLatin1(c.file);
        const QString path =
            name.endsWith(u"txt") || name.endsWith(u"docx") || name.endsWith(u"PDF") || name.endsWith(u"xls")
                ? WriteFile(name, "x")
                : WritePicture(name, name.endsWith(u"png") ? "PNG" : "JPG");
        form->WaitTab->SetActiveTab(form->OptionSingleItem);
        TModalDriver modal;
        Choose(form, path, modal);
        EXPECT_EQ(form->WaitTab->TabVisible(form->OptionSingleItem), c.questions);
        EXPECT_EQ(form->WaitTab->TabVisible(form->ReplyItem), c.questions);
        EXPECT_TRUE(form->WaitTab->TabVisible(form->NoneItem));
        EXPECT_EQ(form->WaitTab->ActiveTab(), c.questions ? form->OptionSingleItem : form->NoneItem);
    }
    // A new-content page shows every tab again.
    form->ShowNewContent();
    EXPECT_EQ(HeadersShown(form),
              QStringLiteral("NoneItem,OptionSingleItem,OptionMultiItem,QsnSingleItem,ReplyItem"));
    delete form;
}

// The new-content page after each kind of push.
TEST_F(PushSourcesTest, TheNewContentPageStartsFromTheLastPush) {
    struct TCase {
        int kind;
        const char* tab;
        bool several;
        int options;
    };
    for (const TCase& c : {TCase{3, "QsnSingleItem", false, 6}, TCase{4, "QsnSingleItem", true, 7},
                           TCase{2, "OptionMultiItem", false, 7}, TCase{5, "ReplyItem", false, 7}}) {
        SCOPED_TRACE(c.kind);
        PushSettings.LastActKind = TActKind(c.kind);
        PushSettings.LastSingleOptionCount = 6;
        PushSettings.LastMultiOptionCount = 7;
        PushSettings.LastLimitSeconds = 90;
        PushSettings.LastPriorCount = 2;
        PushSettings.LastReplyFormat = 1;
        TPushForm* form = Open();
        EXPECT_EQ(form->WaitTab->ActiveTab()->objectName(), QLatin1String(c.tab));
        EXPECT_EQ(form->QsnMultiCbox->isChecked(), c.several);
        EXPECT_EQ(form->OptionNumBox->value(), c.options);
        EXPECT_TRUE(form->LimitTimeCBox->isChecked());
        EXPECT_EQ(form->LimitTimeSBox->value(), 90);
        EXPECT_TRUE(form->PriorLimitCBox->isChecked());
        EXPECT_EQ(form->PriorNumBar->value(), 2);
        EXPECT_TRUE(form->ReplyTypeRbtn1->isChecked());
        EXPECT_FALSE(form->ReplyTypeRbtn2->isChecked());
        delete form;
    }
}

// The editor opens on the frame's text; only a saved text becomes the new content, and it
// stays the new content when the page is shown again.
TEST_F(PushSourcesTest, AnEditedTextIsTakenOnlyWhenSaved) {
    const QString txt = WriteFile(QStringLiteral("start.txt"), "开始");
    TPushForm* form = Open(txt);
    for (bool save : {false, true}) {
        SCOPED_TRACE(save);
        form->ContentFrameEditImgClick();
        auto* editor = qobject_cast<TEditerForm*>(EditerForm.data());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->ContentMemo->toPlainText(), QStringLiteral("开始"));
        EXPECT_FALSE(form->isVisible());
        if (save) {
            editor->ContentMemo->setPlainText(QStringLiteral("新的文字"));
            editor->ContentMemo->document()->setModified(true); // as typed
            editor->SaveBtnClick();
        } else {
            editor->ContentMemo->setPlainText(QStringLiteral("丢掉的文字"));
            editor->CloseBtnClick();
        }
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(ProcessUntil([] { return EditerForm.isNull(); })) << "freed by the show step";
        EXPECT_EQ(PushSettings.PendingContent, save ? QString() : txt);
        EXPECT_EQ(form->ContentFrame->GetText(), save ? QStringLiteral("新的文字") : QStringLiteral("开始"));
    }
    form->ShowNewContent();
    EXPECT_EQ(form->ContentFrame->GetText(), QStringLiteral("新的文字"));
    delete form;
}

// The edit image opens the editor on the whole text where the memo can lay it out; any other
// text the dialog accepts is refused with a box, and the dialog keeps the file whole as its new
// content. An untouched save hands back exactly the text it was given.
TEST_F(PushSourcesTest, AnyAcceptedTextOpensForEditingOrIsRefusedAndKeptWhole) {
    const QString refusal =
        QStringLiteral("文本太长，无法在这里编辑（最多%1个字符、%2段，一段最多%3个字符）。"
                       "下发时仍发送完整的文本。")
            .arg(EditChars)
            .arg(EditParagraphs)
            .arg(EditLine);
    const QByteArray paragraph(EditLine, 'a');
    const QByteArray mostChars = QByteArray(QByteArray(63, 'a') + '\n').repeated(EditChars / 64);
    const QByteArray mostParagraphs = QByteArray("abc\n").repeated(EditParagraphs - 1) + "abc";
    const struct {
        const char* what;
        QByteArray file;
        bool opens;
    } cases[] = {
        {"short lines", "一\n二\n三", true},
        {"a paragraph of the longest length", paragraph, true},
        {"a paragraph one longer", paragraph + 'a', false},
        {"a line separator does not end a paragraph",
         paragraph.left(EditLine / 2) + "\u2028" + paragraph.left(EditLine / 2), false},
        {"paragraphs of the longest length between CR LF",
         paragraph + "\r\n" + paragraph + "\r\n" + paragraph, true},
        {"the most characters", mostChars, true},
        {"one character more", mostChars + 'x', false},
        {"the most paragraphs", mostParagraphs, true},
        {"one paragraph more", mostParagraphs + "\nx", false},
        {"the most paragraphs, ended by CR LF", QByteArray(mostParagraphs).replace("\n", "\r\n"), true},
        {"10 MiB in one line", QByteArray(10'485'760, 'a'), false},
        {"10 MiB of short lines", QByteArray("abc\n").repeated(10'485'760 / 4), false},
    };
    TPushForm* form = Open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = WriteFile(QStringLiteral("text.txt"), c.file);
        const QString text = QString::fromUtf8(c.file);
        PushSettings.PendingContent = path;
        form->ShowNewContent();
        ASSERT_EQ(form->ContentFrame->GetText(), text);

        TModalDriver modal;
        if (!c.opens) modal.Expect(TModalDriver::Ok);
        form->ContentFrameEditImgClick();
        EXPECT_EQ(modal.texts, c.opens ? QStringList() : QStringList{refusal});
        EXPECT_EQ(modal.unexpected, 0);
        if (auto* editor = qobject_cast<TEditerForm*>(EditerForm.data())) {
            EXPECT_TRUE(c.opens);
            EXPECT_FALSE(editor->ContentMemo->isReadOnly());
            EXPECT_TRUE(editor->ContentMemo->toPlainText() ==
                        QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
            editor->SaveBtnClick();
            EXPECT_TRUE(ProcessUntil([] { return EditerForm.isNull(); })) << "freed by the show step";
            EXPECT_TRUE(PushSettings.PendingContent.isEmpty()) << "the saved text is the new content";
        } else {
            EXPECT_FALSE(c.opens);
            EXPECT_EQ(PushSettings.PendingContent, path) << "the file stays the new content";
        }
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(form->ContentFrame->GetText() == text) << "whole and unchanged";
    }
    delete form;
}

TEST_F(PushSourcesTest, APreviewTheEditorCannotReadLeavesNoEditorBehind) {
    const QString txt = WriteFile(QStringLiteral("gone.txt"), QByteArray()); // no text held: the file is read
    TPushForm* form = Open(txt);
    QFile::remove(txt);
    TModalDriver modal;
    modal.Expect(TModalDriver::Ok);
    form->ContentFramePreviewImgClick();
    EXPECT_EQ(modal.texts.size(), 1);
    EXPECT_TRUE(EditerForm.isNull());
    EXPECT_TRUE(form->isVisible());
    delete form;
}

// The viewer hides the dialog; closing it brings the dialog back, whose show step frees it.
TEST_F(PushSourcesTest, ThePreviewOfAPictureComesBackToTheDialog) {
    const QString jpg = WritePicture(QStringLiteral("view.jpg"), "JPG");
    TPushForm* form = Open(jpg);
    form->ContentFramePreviewImgClick();
    ASSERT_FALSE(ImgForm.isNull());
    EXPECT_FALSE(form->isVisible());
    ImgForm->close();
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(ProcessUntil([] { return ImgForm.isNull(); }));
    // A document has no preview: the dialog stays.
    const QString pdf = WriteFile(QStringLiteral("doc.pdf"), "%PDF");
    PushSettings.PendingContent = pdf;
    form->ShowNewContent();
    form->ContentFramePreviewImgClick();
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(ImgForm.isNull() && EditerForm.isNull());
    delete form;
}

// The push dialog goes while the editor is hidden under it: the editor goes with it, and
// each posts its close once.
TEST_F(PushSourcesTest, TheDialogGoingFirstTakesItsEditorAlong) {
    TPostRecorder posts;
    TPushForm* form = Open();
    form->ContentFrameEditImgClick();
    ASSERT_FALSE(EditerForm.isNull());
    const int before = posts.Count(WM_FORM_CLOSED);
    delete form;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(EditerForm.isNull());
    EXPECT_TRUE(PushForm.isNull());
    EXPECT_EQ(posts.Count(WM_FORM_CLOSED) - before, 2);
}

} // namespace
