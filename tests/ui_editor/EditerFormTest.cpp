// The text editor: what a file reads as, what a save hands back, hidden or freed as it closes,
// its slot and the handheld's record, one WM_FORM_CLOSED, and the push dialog going first.
#include "EditorFixture.h"

#include "forms/push/TContentFrame.h"

#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// The refusal test compares this with the whole list of box texts, so one differing character or a
// second box fails it.
const QString kEmpty = QStringLiteral("编辑内容不能为空，请确认后再试");
// What the memo of a new editor holds before a text is put in. A load that fails must leave it
// standing, which shows that the memo was not touched.
const QString kDesignLine = QStringLiteral("测试文本");

class EditerFormTest : public TEditorTest {};

TEST_F(EditerFormTest, FileReadsAsUtf8UpToItsFirstZeroByte) {
    // Arrays with a zero byte in them need their length spelled out: without the 5, QByteArray
    // would stop at the zero itself and the case would check nothing. In the GBK row no byte is
    // followed by a valid continuation byte, so the four bytes give four U+FFFD.
    const struct {
        const char* what;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"Chinese and beyond the basic plane", QByteArray("第一行\n第二行 😀"),
         QStringLiteral("第一行\n第二行 😀")},
        {"byte-order mark stays", QByteArray("\xEF\xBB\xBFhello"), QStringLiteral("\uFEFFhello")},
        {"cut at the zero byte", QByteArray("ab\0cd", 5), QStringLiteral("ab")},
        {"zero byte first", QByteArray("\0abc", 4), QString()},
        {"GBK read by the UTF-8 rules", QByteArray("\xD6\xD0\xCE\xC4"), QString(4, QChar(0xFFFD))},
        {"line ends as written", QByteArray("a\r\nb\r\n"), QStringLiteral("a\r\nb\r\n")},
        {"empty file", QByteArray(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = WriteFile(QStringLiteral("file.txt"), c.bytes);
        TEditerForm editor;
        // An earlier text and a set Saved make the load prove that it replaces both. On a new
        // editor the cases that read as empty could pass without any load.
        editor.SetText(QStringLiteral("earlier"), true);
        editor.Saved = true;
        // The same editor loads the file twice, so the second load must replace the first text
        // rather than add to it, and the read-only state has to switch both ways.
        for (const bool editable : {false, true}) {
            editor.LoadFile(path, editable);
            EXPECT_EQ(editor.Text, c.text);
            EXPECT_FALSE(editor.Saved);
            EXPECT_EQ(editor.ContentMemo->isReadOnly(), !editable);
        }
        // Text keeps the line ends of the file, while QPlainTextEdit hands back bare line feeds:
        // "a\r\nb\r\n" in Text is "a\nb\n" in the memo. The copy is needed because replace()
        // changes the string it is called on.
        EXPECT_EQ(editor.ContentMemo->toPlainText(),
                  QString(c.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    }
}

TEST_F(EditerFormTest, FileThatCannotBeReadRaisesAndLeavesTheMemo) {
    QDir(dir.path()).mkdir(QStringLiteral("folder.txt"));
    const QString locked = WriteFile(QStringLiteral("locked.txt"), "secret");
    QFile::setPermissions(locked, QFileDevice::WriteOwner);
    // Permission bits do not stop root, so the test tries the open itself. Where it succeeds, the
    // locked file is left out below, as LoadFile would have no reason to throw.
    const bool root = QFile(locked).open(QIODevice::ReadOnly); // root reads it all the same
    for (const QString& name :
         {QStringLiteral("missing.txt"), QStringLiteral("folder.txt"), QStringLiteral("locked.txt")}) {
        if (root && name == u"locked.txt") continue;
        SCOPED_TRACE(name.toStdString());
        TEditerForm editor;
        // Set directly and not through SetText, so the memo still holds its design line when the
        // load fails.
        editor.Text = QStringLiteral("earlier");
        editor.Saved = true;
        EXPECT_THROW(editor.LoadFile(dir.filePath(name), false), std::runtime_error);
        // A failed load still drops the earlier text and the flag, so a caller that catches the
        // error does not find the old result.
        EXPECT_TRUE(editor.Text.isEmpty());
        EXPECT_FALSE(editor.Saved);
        EXPECT_EQ(editor.ContentMemo->toPlainText(), kDesignLine);
    }
}

TEST_F(EditerFormTest, SaveHandsBackTheMemoTextAndRefusesAnEmptyOne) {
    enum Action { Save, Cancel, TitleClose };
    // The first row tells the original text from the memo's: toPlainText() would turn the \r\n and
    // U+2028 into \n and U+00A0 into a plain blank, so an unchanged result cannot have come from
    // the memo.
    const struct {
        const char* what;
        QString text;
        bool editable;
        QString typed; // keys typed at the end of the memo first
        Action action;
        bool saved;
        QString result; // Text afterwards
    } cases[] = {
        {"read-only text comes back unchanged",
         QStringLiteral("甲\r\n乙\u2028丙\u00A0丁"),
         false,
         {},
         Save,
         true,
         QStringLiteral("甲\r\n乙\u2028丙\u00A0丁")},
        {"blanks and line breaks are a text",
         QStringLiteral(" \n\n "),
         true,
         {},
         Save,
         true,
         QStringLiteral(" \n\n ")},
        {"typed lines", QStringLiteral("题目"), true, QStringLiteral("AB\rC"), Save, true,
         QStringLiteral("题目AB\nC")},
        {"cancel keeps the last text", QStringLiteral("旧"), true, QStringLiteral("new"), Cancel, false,
         QStringLiteral("旧")},
        {"the title bar's close is a cancel", QStringLiteral("旧"), true, QStringLiteral("new"), TitleClose,
         false, QStringLiteral("旧")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TEditerForm* editor = OpenEditerForm(push.get(), c.text, c.editable);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
        if (!c.typed.isEmpty()) {
            // The cursor of a newly filled memo stands at the start; without this move the keys
            // would land before the text and give "AB\nC题目".
            editor->ContentMemo->moveCursor(QTextCursor::End);
            for (const QChar ch : c.typed) {
                // A \r in the table stands for the Return key, which the memo hands back as \n:
                // "AB\rC" typed after "题目" gives "题目AB\nC".
                if (ch == u'\r')
                    QTest::keyClick(editor->ContentMemo, Qt::Key_Return);
                else
                    QTest::keyClicks(editor->ContentMemo, QString(ch));
            }
        }
        switch (c.action) {
        case Save:
            editor->SaveBtn->click();
            break;
        case Cancel:
            editor->CloseBtn->click();
            break;
        case TitleClose:
            QTest::mouseClick(editor->CloseImg, Qt::LeftButton);
            break;
        }
        // Closed while the push dialog exists: hidden with its result, the push dialog back.
        EXPECT_EQ(EditerForm.data(), editor);
        EXPECT_TRUE(editor->isHidden());
        EXPECT_TRUE(push->isVisible());
        EXPECT_EQ(editor->Saved, c.saved);
        EXPECT_EQ(editor->Text, c.result);
        // With a push dialog present the close merely hides the editor, so the test frees it here,
        // and the slot must empty itself before the next case opens another.
        delete editor;
        EXPECT_TRUE(EditerForm.isNull());
    }
    EXPECT_EQ(modal.unexpected, 0);
}

TEST_F(EditerFormTest, EmptyTextIsRefusedAndTheEditorStaysOpen) {
    // The answer is lined up before the click, because a modal box holds up click() until it is
    // answered.
    modal.Expect(TModalDriver::Ok);
    TEditerForm* editor = OpenEditerForm(push.get(), QStringLiteral("x"), true);
    editor->ContentMemo->selectAll();
    QTest::keyClick(editor->ContentMemo, Qt::Key_Delete);
    editor->SaveBtn->click();
    EXPECT_EQ(modal.texts, QStringList{kEmpty});
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(push->isHidden());
    EXPECT_FALSE(editor->Saved);
    // The refused save leaves the text from the opening, though the memo is empty by now.
    EXPECT_EQ(editor->Text, QStringLiteral("x"));
    EXPECT_EQ(modal.unexpected, 0);
}

TEST_F(EditerFormTest, OpenerOrderSlotAndRecord) {
    EXPECT_FALSE(WinStatState.IsOpen(EditerWin));
    TEditerForm* editor = OpenEditerForm(push.get(), QStringLiteral("文本"), true);
    EXPECT_EQ(EditerForm.data(), editor);
    EXPECT_TRUE(WinStatState.IsOpen(EditerWin)) << "recorded as it enters its slot";
    EXPECT_TRUE(push->isHidden());
    EXPECT_TRUE(editor->isVisible());
    EXPECT_FALSE(editor->ContentMemo->isReadOnly());
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("编辑"));
    EXPECT_FALSE(editor->MinImg->isVisible());
    EXPECT_FALSE(editor->MaxImg->isVisible());
    // 80 % by 90 % of the work area (the whole offscreen screen), centred.
    EXPECT_EQ(editor->geometry(), QRect(192, 54, 1536, 972));

    // Hidden, waiting for the push dialog: still named, one post when it goes at last.
    editor->close();
    // The record follows the editor's life and not its visibility: it stays through the close and
    // goes with the delete, which also brings the one WM_FORM_CLOSED.
    EXPECT_TRUE(WinStatState.IsOpen(EditerWin));
    EXPECT_EQ(FormClosed(), 0);
    delete editor;
    EXPECT_TRUE(EditerForm.isNull());
    EXPECT_FALSE(WinStatState.IsOpen(EditerWin));
    EXPECT_EQ(FormClosed(), 1);
}

TEST_F(EditerFormTest, WithoutPushDialogTheEditorFreesItselfAndItsTextIsLost) {
    NoPushDialog();
    // A QPointer, since the editor frees itself after the save and a plain pointer would dangle.
    QPointer<TEditerForm> editor = OpenEditerForm(nullptr, QStringLiteral("文本"), true);
    editor->SaveBtn->click();
    // This call must come before the null checks: FormClosed() delivers the pending deferred
    // deletes before it counts.
    EXPECT_EQ(FormClosed(), 1);
    EXPECT_TRUE(editor.isNull());
    EXPECT_TRUE(EditerForm.isNull());
    EXPECT_FALSE(WinStatState.IsOpen(EditerWin));
}

TEST_F(EditerFormTest, UnreadableFileLeavesNoEditorBehind) {
    const QString gone = dir.filePath(QStringLiteral("gone.txt"));
    EXPECT_THROW(OpenEditerFile(push.get(), gone, false), std::runtime_error);
    EXPECT_TRUE(EditerForm.isNull());
    EXPECT_FALSE(WinStatState.IsOpen(EditerWin));
    EXPECT_TRUE(push->isVisible());
    // One post although the opener threw: an editor had been made and was destroyed again on the
    // way out.
    EXPECT_EQ(FormClosed(), 1);

    // Through the preview of a text file that is gone.
    auto* frame = new TContentFrame(push.get());
    frame->FilePath = gone;
    modal.Expect(TModalDriver::Ok);
    // Unlike the opener above, the preview lets no exception out; it shows the error in a box, for
    // which the Ok was lined up.
    frame->PreviewImgClick(frame->PreviewImg);
    EXPECT_EQ(modal.seen.size(), 1) << "the error is shown";
    EXPECT_TRUE(EditerForm.isNull());
    EXPECT_TRUE(push->isVisible());
    // The count runs on from the first half: one post from the direct opening, one from the
    // preview.
    EXPECT_EQ(FormClosed(), 2);
    EXPECT_EQ(modal.unexpected, 0);
}

TEST_F(EditerFormTest, PushDialogGoneFirst) {
    // The push dialog owns the editor it opens, and its content frame the previews.
    enum Owner { Dialog, Frame };
    const struct {
        const char* what;
        Owner owner;
        bool closedFirst; // hidden and waiting for the push dialog's step
    } cases[] = {
        {"editing, shown", Dialog, false},
        {"editing, closed", Dialog, true},
        {"preview, shown", Frame, false},
        {"preview, closed", Frame, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The assignment destroys the dialog of SetUp or of the previous case, which also clears
        // PushForm, so the slot has to be set again.
        push = std::make_unique<QWidget>();
        PushForm = push.get();
        push->show();
        auto* frame = new TContentFrame(push.get());
        frame->SetText(QStringLiteral("文本"));
        const int before = FormClosed();
        // The preview's editor is picked up from the slot after the click, hence the comma
        // expression. The frame has a text and no FilePath here, so a text editor opens.
        QPointer<TEditerForm> editor = c.owner == Dialog ? OpenEditerForm(push.get(), frame->GetText(), true)
                                                         : (frame->PreviewImgClick(nullptr),
                                                            static_cast<TEditerForm*>(EditerForm.data()));
        ASSERT_FALSE(editor.isNull());
        if (c.closedFirst) editor->CloseBtnClick();
        push.reset();
        // Checked straight after the reset, with no events run in between: the editor must go
        // together with its owner, not by a later deferred delete.
        EXPECT_TRUE(editor.isNull());
        EXPECT_TRUE(EditerForm.isNull());
        EXPECT_FALSE(WinStatState.IsOpen(EditerWin));
        // One post whether or not the editor was closed before; a close followed by the owner's
        // end must not count twice.
        EXPECT_EQ(FormClosed() - before, 1);
    }
}

} // namespace
