// The content preview frame: files by extension, contents by transfer state, the deferred
// display step, thumbnails, and where the preview button leads.
#include "Communal.pb.h"
#include "FormRegistry.h"
#include "ModalDriver.h"
#include "TContent.h"
#include "TDataResource.h"
#include "TilesFixture.h"
#include "Utils.h"
#include "forms/push/TContentFrame.h"
#include "forms/push/TEditerForm.h"
#include "forms/push/TImgForm.h"

#include <QPlainTextEdit>
#include <QTextDocument>

namespace {

const QString kMissing = QStringLiteral("文件不存在，或正在下载...");
const QString kDataError = QStringLiteral("数据错误：文件不存在");

// Each test starts with a visible push dialog registered in the global PushForm, and an
// empty-handed EditerForm and ImgForm that the preview button fills. The fixture's push owns the
// dialog; PushForm only points to it.
class ContentFrameTest : public TilesFixture {
protected:
    void SetUp() override {
        TilesFixture::SetUp();
        push = std::make_unique<QWidget>();
        push->setObjectName(QStringLiteral("PushForm"));
        PushForm = push.get();
        push->show();
        files = dir.path() + QStringLiteral("/files/");
        QDir().mkpath(files);
    }
    void TearDown() override {
        // A test that stops at a failed ASSERT can leave an editor or viewer open. They are
        // deleted before the push dialog goes, and deleting null is harmless when none was opened.
        delete EditerForm.data();
        delete ImgForm.data();
        push.reset();
        TilesFixture::TearDown();
    }

    // The null format lets Qt choose by the file's suffix, while BMP is named outright. A failed
    // save is reported with EXPECT, because ASSERT cannot be used in a function that returns a
    // value.
    QString Picture(const QString& name, QSize size = QSize(160, 90)) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::blue);
        const QString path = files + name;
        EXPECT_TRUE(image.save(path, name.endsWith(u".bmp") ? "BMP" : nullptr));
        return path;
    }

    // A material as the lesson controller makes it: a text (empty fileName) or a lesson file.
    TDataContent* Material(qint32 mimeType, const QString& text, const QString& fileName) {
        TModelLock lock;
        // The content id is 900 plus the number of acts already in the lesson, so it differs for
        // each material as the lesson grows. The resource id is 901 for all of them.
        auto act = std::make_unique<TAct>(lesson.get(), 0, 0,
                                          TActSpec{.contentType = omx3::DATA,
                                                   .name = QStringLiteral("资料"),
                                                   .mimeType = mimeType,
                                                   .text = text,
                                                   .file = fileName,
                                                   .contentId = 900 + qint64(lesson->acts.size()),
                                                   .resourceId = 901});
        // The act is moved into the lesson, so callers must not delete the content they get back.
        // The cast holds because the act was made with contentType DATA.
        TAct* added = lesson->AddAct(std::move(act), 0, nullptr, 0, 0);
        return static_cast<TDataContent*>(added->content.get());
    }

    // Waits up to 5 seconds while running the event loop, without which the frame's delayed
    // display step could not fire.
    static bool WaitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 5000); }

    std::unique_ptr<QWidget> push;
    QString files;
};

} // namespace

TEST_F(ContentFrameTest, FileByExtensionAndWhereThePreviewLeads) {
    // The length is given because the zero byte would otherwise end the array. The 17 bytes are 9
    // for the first line, 1 newline, 3 for the second, the zero byte and three letters after it,
    // which must not show up in the text. The upper-case suffix checks that case is ignored.
    WriteFile(files + QStringLiteral("notes.TXT"), QByteArray("第一行\n二\0after", 17));
    WriteFile(files + QStringLiteral("report.docx"), QByteArray(2048, 'x'));
    WriteFile(files + QStringLiteral("paper.pdf"), QByteArray(10, 'x'));
    WriteFile(files + QStringLiteral("archive.zip"), QByteArray(10, 'x'));
    enum Opens { Nothing, Editor, Viewer };
    // What is shown and what the button opens are decided separately: a .bmp leaves the image
    // hidden but still opens the viewer. The .docx and .pdf files hold nothing but the letter x,
    // so their 384 x 216 picture cannot come from the file.
    const struct {
        QString path;
        bool memo;
        QSize preview; // empty: the image stays hidden
        Opens opens;
    } cases[] = {
        {files + QStringLiteral("notes.TXT"), true, QSize(), Editor},
        {Picture(QStringLiteral("photo.png")), false, QSize(160, 90), Viewer},
        {Picture(QStringLiteral("photo.jpeg")), false, QSize(160, 90), Viewer},
        {files + QStringLiteral("report.docx"), false, QSize(384, 216), Nothing},
        {files + QStringLiteral("paper.pdf"), false, QSize(384, 216), Nothing},
        {Picture(QStringLiteral("scan.bmp")), false, QSize(), Viewer},
        {files + QStringLiteral("archive.zip"), false, QSize(), Nothing},
    };
    for (const auto& c : cases) {
        const std::string name = QFileInfo(c.path).fileName().toStdString();
        TContentFrame frame;
        // A text left from before must not survive the switch to a file that is not a text.
        frame.SetText(QStringLiteral("earlier"));
        frame.SetFile(c.path);
        EXPECT_EQ(frame.FilePath, c.path) << name;
        EXPECT_EQ(!frame.TextMemo->isHidden(), c.memo) << name;
        EXPECT_EQ(frame.Text, c.memo ? QStringLiteral("第一行\n二") : QString())
            << name << ": up to the zero byte";
        EXPECT_EQ(!frame.DataPreview->isHidden(), c.preview.isValid()) << name;
        if (c.preview.isValid()) {
            EXPECT_EQ(frame.DataPreview->Bitmap().size(), c.preview) << name;
        }
        EXPECT_TRUE(frame.HitLabel->isHidden());

        frame.PreviewImgClick(frame.PreviewImg);
        EXPECT_EQ(!EditerForm.isNull(), c.opens == Editor) << name;
        EXPECT_EQ(!ImgForm.isNull(), c.opens == Viewer) << name;
        EXPECT_EQ(push->isHidden(), c.opens != Nothing) << name << ": the push dialog steps aside";
        if (auto* editor = static_cast<TEditerForm*>(EditerForm.data())) {
            EXPECT_TRUE(editor->ContentMemo->isReadOnly());
            EXPECT_EQ(editor->Text, QStringLiteral("第一行\n二"));
            EXPECT_TRUE(editor->isVisible());
            // Closing while the push dialog exists hides the editor and shows the dialog.
            editor->close();
            EXPECT_FALSE(push->isHidden());
            // Closing only hid the editor, so the pointer still holds the same object. It is
            // deleted by hand so that the next case starts with none.
            EXPECT_EQ(EditerForm.data(), editor);
            delete editor;
            EXPECT_TRUE(EditerForm.isNull());
        }
        if (QWidget* viewer = ImgForm.data()) {
            EXPECT_TRUE(viewer->isVisible());
            delete viewer;
            EXPECT_TRUE(ImgForm.isNull());
        }
        // Opening the viewer hid the push dialog, and the viewer was deleted, not closed. The next
        // case compares the dialog's visibility and needs it shown at the start.
        push->show();
    }
}

// The memo, and the editor the preview opens, show a bounded head of any text the push dialog
// may take (up to 10 MiB), in lines short enough to lay out at once; both hold the whole text.
// An editable editor is given the whole of a text it can lay out, and shows any other as the
// preview does.
TEST_F(ContentFrameTest, TheMemoShowsABoundedHeadOfALongText) {
    const qsizetype head = PreviewChars, line = PreviewLine;
    const QString smile = QStringLiteral("\U0001F600");
    const QString longLine(line, u'x');
    // A break never splits a surrogate pair. With one x less than the limit and then a two-unit
    // character, the break waits until the character is complete, so that line is one unit longer
    // than the limit. The last column is about editing: a text whose lines are merely broken for
    // display can still be edited, one that is cut cannot.
    const struct {
        const char* what;
        QByteArray file;
        QString shown; // empty: checked by its bounds only
        bool editable; // given whole to an editable editor
    } cases[] = {
        {"short lines, whole", "一\n二\n三", QStringLiteral("一\n二\n三"), true},
        {"a line of the longest length stays whole", longLine.toUtf8() + "\nnext",
         longLine + QStringLiteral("\nnext"), true},
        {"a longer line is broken", (longLine + QStringLiteral("yz")).toUtf8(),
         longLine + QStringLiteral("\nyz"), true},
        {"never inside a character of two code units", (QString(line - 1, u'x') + smile + smile).toUtf8(),
         QString(line - 1, u'x') + smile + u'\n' + smile, true},
        {"one line of 10 MiB", QByteArray(10'485'760, 'a'), {}, false},
        {"10 MiB of short lines", QByteArray("abc\n").repeated(10'485'760 / 4), {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = files + QStringLiteral("long.txt");
        WriteFile(path, c.file);
        TContentFrame frame;
        frame.SetFile(path);
        // Text holds the whole file, even when the memo shows only its head. Code that needs the
        // content must read Text and not the memo.
        EXPECT_EQ(frame.Text, QString::fromUtf8(c.file));
        const QString shown = frame.TextMemo->toPlainText();
        if (!c.shown.isEmpty()) {
            EXPECT_EQ(shown, c.shown);
        } else {
            EXPECT_TRUE(shown.endsWith(QStringLiteral("\n\u2026"))) << "a cut text says so";
            // Removes the newline and the ellipsis that mark a cut, two code units, leaving only
            // what came from the file.
            QString kept = shown.chopped(2);
            for (const QString& block : kept.split(u'\n'))
                EXPECT_LE(block.size(), line);
            // The memo may have added breaks of its own, so newlines are taken out on both sides
            // before the shown part is compared with the start of the text.
            kept.remove(u'\n');
            EXPECT_TRUE(QString(frame.Text).remove(u'\n').startsWith(kept));
            // The lower bound allows for the newlines just removed: in the text made of "abc"
            // lines they are one character in four, so a full head keeps only three quarters of
            // its length.
            EXPECT_GE(kept.size(), head * 3 / 4);
            EXPECT_LE(kept.size(), head);
        }

        frame.PreviewImgClick(frame.PreviewImg);
        auto* editor = static_cast<TEditerForm*>(EditerForm.data());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->ContentMemo->toPlainText(), shown);
        // Saving must not copy the memo back into Text here, or a cut preview with its ellipsis
        // would replace the real content.
        editor->SaveBtnClick();
        EXPECT_EQ(editor->Text, frame.Text) << "read-only, the editor hands back the whole text";
        delete editor;

        TEditerForm editable;
        // Asking for an editable editor is not enough: for the two 10 MiB texts it still turns
        // read-only, since edits to a partial view could not be put back into the whole.
        editable.SetText(frame.Text, true);
        EXPECT_EQ(editable.ContentMemo->isReadOnly(), !c.editable);
        EXPECT_EQ(editable.ContentMemo->toPlainText(), c.editable ? frame.Text : shown);
        editable.SaveBtnClick();
        EXPECT_EQ(editable.Text, frame.Text) << "a text shown in part is handed back whole";
        push->show();
    }
    // A text set by the editor is shown the same way.
    TContentFrame frame;
    // Three times the limit gives exactly three lines, with no empty one after the last break.
    frame.SetText(QString(3 * line, u'q'));
    EXPECT_EQ(frame.TextMemo->document()->blockCount(), 3);
}

// SetFile throws only after it has taken the new path and cleared the text. A caller that catches
// the error is left with the new path and no text from the file before.
TEST_F(ContentFrameTest, UnreadableFilesRaiseWithTheFrameSwitched) {
    const QStringList paths = {files + QStringLiteral("gone.txt"), files + QStringLiteral("gone.png")};
    for (const QString& path : paths) {
        TContentFrame frame;
        frame.SetText(QStringLiteral("earlier"));
        EXPECT_THROW(frame.SetFile(path), std::runtime_error) << path.toStdString();
        EXPECT_EQ(frame.FilePath, path);
        EXPECT_TRUE(frame.Text.isEmpty());
    }
}

TEST_F(ContentFrameTest, ContentStillMissingShowsItsStateAtOnce) {
    const QString photo = Picture(QStringLiteral("later.png"));
    // The file does lie in the lesson's folder, so the messages below come from the transfer state
    // and not from a look at the disk.
    QFile::copy(photo, lesson->GetWorkDir() + QStringLiteral("/later.png"));
    TDataContent* content = Material(omx3::MT_IMAGE, QString(), QStringLiteral("later.png"));
    // The data error needs both state 3 and the report flag. State 3 without the flag, or another
    // state with it, gives the milder message that the file is missing or still downloading.
    const struct {
        qint32 transfer;
        bool report;
        QString shown;
    } cases[] = {{3, false, kMissing}, {3, true, kDataError}, {0, true, kMissing}, {1, false, kMissing}};
    for (const auto& c : cases) {
        {
            TModelLock lock;
            content->dataResource->transferState = TTransferState(c.transfer);
        }
        TContentFrame frame;
        frame.SetContent(content, c.report);
        EXPECT_TRUE(frame.TextMemo->isHidden());
        EXPECT_FALSE(frame.HitLabel->isHidden());
        EXPECT_EQ(frame.HitLabel->Text(), c.shown) << c.transfer << c.report;
        EXPECT_EQ(Bounds(frame.HitLabel).topLeft(), QPointF(160, 140));
        EXPECT_GT(Bounds(frame.HitLabel).width(), 100) << "sized to its text";
        // Longer than the 200 ms of the display step, so a step scheduled by mistake would have
        // run and changed the label or the path.
        QTest::qWait(350); // no display step was scheduled
        EXPECT_EQ(frame.HitLabel->Text(), c.shown);
        EXPECT_TRUE(frame.FilePath.isEmpty());
    }
}

// SetContent returns before anything is shown; the display follows in a delayed step. The four
// blocks let that step run, close the push dialog under it, replace it by SetFile, and free the
// frame before it fires.
TEST_F(ContentFrameTest, DisplayStepWaitsIsDroppedOrSuperseded) {
    TDataContent* text = Material(omx3::MT_TEXT, QStringLiteral("课堂内容"), QString());
    {
        TContentFrame frame;
        frame.SetContent(text, false);
        EXPECT_TRUE(frame.Text.isEmpty()) << "nothing new at once";
        EXPECT_TRUE(WaitFor([&] { return frame.Text == QStringLiteral("课堂内容"); }));
        EXPECT_EQ(frame.TextMemo->toPlainText(), QStringLiteral("课堂内容"));
        // What the user types does not change the text the frame holds.
        frame.TextMemo->setPlainText(QStringLiteral("typed"));
        EXPECT_EQ(frame.GetText(), QStringLiteral("课堂内容"));
    }
    {
        TContentFrame frame;
        frame.SetContent(text, false);
        push.reset(); // the push dialog closes within the 200 ms
        // The frame is still alive here, so the empty text shows that the step itself gives up
        // once the push dialog is gone.
        QTest::qWait(400);
        EXPECT_TRUE(frame.Text.isEmpty());
        push = std::make_unique<QWidget>();
        PushForm = push.get();
    }
    {
        TContentFrame frame;
        const QString photo = Picture(QStringLiteral("kept.png"));
        frame.SetContent(text, false);
        // The later call wins. If the waiting step were not cancelled, it would put the lesson
        // text over the picture after 200 ms; the content pointer is dropped as well.
        frame.SetFile(photo);
        QTest::qWait(400);
        EXPECT_EQ(frame.FilePath, photo);
        EXPECT_TRUE(frame.Text.isEmpty());
        EXPECT_FALSE(frame.DataPreview->isHidden());
        TModelLock lock;
        EXPECT_EQ(frame.Content(), nullptr);
    }
    {
        // A frame freed while its step waits takes the step with it.
        auto frame = std::make_unique<TContentFrame>();
        frame->SetContent(text, false);
        frame.reset();
        // There is nothing to compare: the wait gives a step left behind the time to run into the
        // freed frame, which would show as a crash.
        QTest::qWait(350);
    }
}

// A file named like the picture with "_small.jpg" at its end is used as its thumbnail. Without one
// the frame makes a copy and writes it to tmp_small.jpg in the program folder. That copy is always
// the full 384 x 216, although an 800 x 600 picture scaled to fit would cover only 288 x 216.
TEST_F(ContentFrameTest, PictureShowsItsThumbnailFileOrAFittedCopy) {
    const QString work = lesson->GetWorkDir() + u'/';
    ASSERT_TRUE(QFile::copy(Picture(QStringLiteral("a.png"), QSize(800, 600)),
                            work + QStringLiteral("withthumb.png")));
    ASSERT_TRUE(
        QFile::copy(Picture(QStringLiteral("b.png"), QSize(800, 600)), work + QStringLiteral("bare.png")));
    QImage thumb(120, 68, QImage::Format_RGB32);
    thumb.fill(Qt::yellow);
    ASSERT_TRUE(thumb.save(work + QStringLiteral("withthumb_small.jpg")));
    const QString tmpSmall = GetAppDir() + QStringLiteral("tmp_small.jpg");
    // A file left from an earlier run would upset the first case. The order of the cases matters
    // too: the one that writes the file has to come second.
    QFile::remove(tmpSmall);
    const struct {
        const char* file;
        QSize shown;
        bool rewritesTmpSmall;
    } cases[] = {{"withthumb.png", QSize(120, 68), false}, {"bare.png", QSize(384, 216), true}};
    for (const auto& c : cases) {
        TDataContent* content = Material(omx3::MT_IMAGE, QString(), QString::fromLatin1(c.file));
        TContentFrame frame;
        frame.SetContent(content, false);
        // The path stays empty until the display step has run, so it serves as the sign that the
        // step is done.
        ASSERT_TRUE(WaitFor([&] { return !frame.FilePath.isEmpty(); })) << c.file;
        EXPECT_EQ(frame.FilePath, work + QString::fromLatin1(c.file));
        EXPECT_FALSE(frame.DataPreview->isHidden());
        EXPECT_EQ(frame.DataPreview->Bitmap().size(), c.shown) << c.file;
        EXPECT_EQ(QFileInfo::exists(tmpSmall), c.rewritesTmpSmall) << c.file;
        frame.PreviewImgClick(frame.PreviewImg);
        EXPECT_FALSE(ImgForm.isNull()) << "a picture content previews in the viewer";
        delete ImgForm.data();
        push->show();
    }
}

TEST_F(ContentFrameTest, CompleteContentWithItsFileGoneShowsTheErrorBox) {
    const QString work = lesson->GetWorkDir() + u'/';
    ASSERT_TRUE(QFile::copy(Picture(QStringLiteral("c.png")), work + QStringLiteral("vanished.png")));
    TDataContent* content = Material(omx3::MT_IMAGE, QString(), QStringLiteral("vanished.png"));
    // The file is removed only after the material was made from it, so the content counts as
    // complete and the loss is noticed only when the display step loads it.
    QFile::remove(work + QStringLiteral("vanished.png"));
    TModalDriver driver;
    // The answer is set up before SetContent because the message box appears inside the delayed
    // step and blocks there until it is closed.
    driver.Expect(TModalDriver::Ok);
    TContentFrame frame;
    frame.SetContent(content, true);
    ASSERT_TRUE(WaitFor([&] { return !frame.FilePath.isEmpty(); }));
    ASSERT_EQ(driver.texts.size(), 1);
    EXPECT_EQ(driver.texts[0],
              QStringLiteral(
                  "载入文件失败，可能是因为服务器数据错误或临时的网络故障！\n建议暂时不要使用该互动数据。"));
    EXPECT_EQ(driver.unexpected, 0);
    EXPECT_TRUE(frame.DataPreview->isHidden());
    // As with a plain file, the path is switched although loading failed.
    EXPECT_EQ(frame.FilePath, work + QStringLiteral("vanished.png"));
}

TEST_F(ContentFrameTest, ButtonsShowTheToggleIconsAtTheBottomRight) {
    QWidget dialog; // the hosting layout
    // The frame is a heap object owned by the dialog, so it is never deleted here; the reference
    // only shortens the code below.
    auto& frame = *new TContentFrame(&dialog);
    dialog.show();
    const struct {
        TImageControl* button;
        QRect place;
        int tag;
    } cases[] = {{frame.ScreenshotImg, QRect(396, 256, 48, 48), 2},
                 {frame.EditImg, QRect(444, 256, 48, 48), 3},
                 {frame.PreviewImg, QRect(492, 256, 48, 48), 4}};
    // The places in the table are those before growing. The rightmost button ends at 492 + 48 =
    // 540 and 256 + 48 = 304, so growing to 640 x 404 must move all three by (100, 100) with their
    // size unchanged.
    frame.resize(640, 404); // a hosting layout that grows the frame
    for (const auto& c : cases) {
        EXPECT_EQ(c.button->geometry(), c.place.translated(100, 100))
            << c.tag << ": anchored right and bottom";
        // A missing property would read as 0, which matches none of the expected tags.
        EXPECT_EQ(c.button->property("Tag").toInt(), c.tag);
        EXPECT_FALSE(c.button->Bitmap().isNull());
    }
    // The memo and the picture grow to the whole frame, unlike the buttons, which only move.
    EXPECT_EQ(frame.TextMemo->geometry(), QRect(0, 0, 640, 404));
    EXPECT_EQ(frame.DataPreview->geometry(), QRect(0, 0, 640, 404));
}
