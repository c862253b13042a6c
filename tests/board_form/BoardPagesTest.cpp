// Pages and files on the real form: new pages, the page buttons, pictures opened through the
// board's folder, fitting, export, and the host's picture handed back, read by PIL.
#include "BoardFormFixture.h"
#include "ModalDriver.h"

#include <QFileDialog>
#include <QProcess>

#include <stdexcept>

namespace {

// No form is made in SetUp, because the settings test must have SysConfig in place before the
// constructor reads it. Each test calls Make itself.
class BoardPages : public BoardFormBase {
protected:
    // Written beside the board's folder and not into it, so BoardFiles counts just the copies the
    // board made. The suffix of the name picks the format, and a second picture of the same name
    // replaces the first.
    QString Picture(const QString& name, int w, int h, QRgb colour = 0xFF3060A0) {
        const QString path = FTemp.filePath(name);
        EXPECT_TRUE(SolidPicture(w, h, colour).save(path));
        return path;
    }
    // The ink bounds are 100 wide and 50 high; the export test relies on these numbers.
    void Ink() { Drag({{300, 300}, {400, 350}}); }
    QStringList BoardFiles() { return QDir(BoardTempDir).entryList(QDir::Files); }
    // Runs PIL on a picture: "width height r g b" of the pixel at (x, y).
    QString ReadWithPil(const QString& path, int x, int y) {
        QProcess python;
        python.start(
            QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral(
                 "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]).convert('RGB')\n"
                 "print(im.size[0], im.size[1], *im.getpixel((int(sys.argv[2]), int(sys.argv[3]))))"),
             path, QString::number(x), QString::number(y)});
        // A script that fails prints nothing to standard output, so the result is empty and the
        // caller's comparison fails.
        EXPECT_TRUE(python.waitForFinished(60000));
        return QString::fromUtf8(python.readAllStandardOutput()).trimmed();
    }
    // The text of what f threw, or an empty string when it returned normally. Since exceptions
    // stop here, a caller can put back what it changed after the call.
    static QString Raised(const std::function<void()>& f) {
        try {
            f();
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    }
};

// Both cases store the same penColor, 3, yet the pen comes out as 4 on background 0 and 0 on
// background 2, so its colour goes with the background.
TEST_F(BoardPages, FirstPageFollowsTheSettings) {
    struct Case {
        int bkg;
        int pageKind;
        int penColor;
    } cases[] = {{0, 0, 4}, {2, 2, 0}};
    for (const Case& c : cases) {
        Reset();
        QFile file(FTemp.filePath(QStringLiteral("Tolvane.bin")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("<Config bkg=\"%1\" penColor=\"3\" penModel=\"1\"/>").arg(c.bkg).toUtf8());
        file.close();
        // The file is closed first so that its content is on disk when it is read, and the
        // settings are replaced before Make, whose form builds page one from them.
        SysConfig = std::make_unique<TSysConfig>(file.fileName());
        Make(100, false);
        EXPECT_FALSE(FForm->isVisible()) << "hidden unless autoEnter";
        ASSERT_EQ(PageList.size(), 1u);
        EXPECT_EQ(Page(0).BackgroundKind, c.pageKind);
        EXPECT_EQ(Page(0).GridType, 0);
        EXPECT_EQ(FForm->PenColor(), c.penColor);
        EXPECT_EQ(FForm->PenModel(), 1) << "hard pen";
        EXPECT_EQ(FForm->PenWidth(), 0);
        EXPECT_EQ(FForm->windowTitle(), QStringLiteral("黑板"));
    }
}

TEST_F(BoardPages, NewPagesAndThePageButtons) {
    Make();
    Click("CreateImg");
    EXPECT_EQ(PageList.size(), 1u) << "the last page is empty";
    Ink();
    FForm->TypeNoneImgClick(Child("TypeXianImg"));
    FForm->SizeXiaoImgClick(Child("SizeDaImg"));
    FForm->BoardGreenImgClick(Child("BoardBlackImg"));
    Click("CreateImg");
    EXPECT_EQ(LabelText(), QStringLiteral("2/2"));
    EXPECT_EQ(Page().GridType, 2) << "the grid of the page shown before";
    EXPECT_EQ(Page().GridSize, 2);
    EXPECT_EQ(Page().BackgroundKind, 1) << "the last background choice";
    Ink();
    Click("CreateImg");
    EXPECT_EQ(LabelText(), QStringLiteral("3/3"));

    // Page 1 of 3 with an empty last page: Create goes to 3/3.
    FForm->GotoPage(0);
    Click("CreateImg");
    EXPECT_EQ(LabelText(), QStringLiteral("3/3"));
    EXPECT_EQ(PageList.size(), 3u);

    // Prior on the first page and Next on the last change nothing but hide the panels.
    Click("NextImg");
    EXPECT_EQ(LabelText(), QStringLiteral("3/3"));
    FForm->GotoPage(0);
    // Opens a panel so that its hiding can be seen when Prior has no page to go to.
    FForm->PenImgClick();
    ASSERT_TRUE(Child<QWidget>("PenRect")->isVisible());
    FForm->PriorImgClick();
    EXPECT_EQ(FForm->PageIndex(), 0);
    EXPECT_FALSE(Child<QWidget>("PenRect")->isVisible());
    Click("NextImg");
    EXPECT_EQ(LabelText(), QStringLiteral("2/3"));

    // Indexes start at 0, so 3 is one past the last of three pages. The call throws before it
    // moves, and the second page stays shown.
    EXPECT_EQ(Raised([&] { FForm->GotoPage(3); }), QStringLiteral("指定的批注或黑板不存在"));
    EXPECT_EQ(FForm->PageIndex(), 1);
}

TEST_F(BoardPages, OpenImageFitsAndCopiesIntoTheBoardFolder) {
    Make();
    // The zoom is the smaller of 1920 / width and 1080 / height. For 2160 x 2160 that is 0.5, so
    // the picture is 1080 wide on the board and leaves 420 free on each side; 420 / 0.5 gives the
    // pan of -840 that centres it.
    struct Case {
        QSize size;
        double zoom;
        int panX, panY;
    } cases[] = {{{960, 540}, 2.0, 0, 0}, {{2160, 2160}, 0.5, -840, 0}, {{1920, 1080}, 1.0, 0, 0}};
    for (const Case& c : cases) {
        const QString path = Picture(QStringLiteral("p.jpg"), c.size.width(), c.size.height());
        FForm->OpenImage(path, true);
        EXPECT_EQ(FForm->Zoom(), c.zoom) << c.size.width();
        EXPECT_EQ(FForm->PanX(), c.panX) << c.size.width();
        EXPECT_EQ(FForm->PanY(), c.panY) << c.size.width();
    }
    EXPECT_EQ(PageList.size(), 1u) << "an empty page takes the picture";
    EXPECT_EQ(Page().BackgroundKind, 3);
    EXPECT_TRUE(Page().PicturePath.startsWith(BoardTempDir));
    EXPECT_TRUE(Page().PicturePath.endsWith(QStringLiteral(".jpg")));
    EXPECT_EQ(QFileInfo(Page().PicturePath).completeBaseName().size(), 36);
    // The page took three pictures in turn and each copy got a name of its own. The copies of the
    // replaced pictures stay in the folder.
    EXPECT_EQ(BoardFiles().size(), 3);
    EXPECT_EQ(FForm->PenColor(), 0) << "red on a picture";
    const QImage shown = Shown();
    // JPEG shifts colours a little, so the low four bits of each channel are dropped: a red of
    // 0x30 to 0x3F passes.
    EXPECT_EQ(shown.pixel(960, 540) & 0xFFF0F0F0, 0xFF3060A0u & 0xFFF0F0F0);

    // With ink on the current page, a new page is appended, even when it is not the last.
    Ink();
    Click("CreateImg");
    FForm->GotoPage(0);
    // The first page has ink and the second is empty, yet the picture goes to a third: an empty
    // page is used just when it is the current one.
    FForm->OpenImage(Picture(QStringLiteral("q.png"), 100, 100), true);
    EXPECT_EQ(PageList.size(), 3u);
    EXPECT_EQ(FForm->PageIndex(), 2);
    EXPECT_TRUE(FForm->isVisible());
}

TEST_F(BoardPages, OpenImageFailuresChangeNothing) {
    Make();
    Ink();
    // Hidden first, so that a failed open which showed the form would be noticed.
    FForm->hide();
    EXPECT_EQ(Raised([&] { FForm->OpenImage(FTemp.filePath(QStringLiteral("missing.jpg")), false); }),
              QStringLiteral("指定的背景不存在"));
    EXPECT_FALSE(FForm->IsAnnotatingHostImage());
    EXPECT_FALSE(FForm->isVisible());

    // The board's folder cannot take the copy: nothing is touched.
    const QString picture = Picture(QStringLiteral("p.jpg"), 64, 64);
    const QString saved = BoardTempDir;
    BoardTempDir = FTemp.filePath(QStringLiteral("no-such-folder"));
    EXPECT_EQ(Raised([&] { FForm->OpenImage(picture, false); }), QStringLiteral("指定的背景文件不存在"));
    // Put back before the next open, which needs a folder that can take its copy.
    BoardTempDir = saved;
    EXPECT_EQ(PageList.size(), 1u);
    EXPECT_FALSE(FForm->IsAnnotatingHostImage());
    EXPECT_FALSE(FForm->isVisible());

    // A page whose copy was removed behind the board's back.
    FForm->OpenImage(picture, true);
    QFile::remove(Page().PicturePath);
    // The picture page has to be left first, so that going back must load its file again.
    FForm->GotoPage(0);
    EXPECT_EQ(Raised([&] { FForm->GotoPage(1); }), QStringLiteral("指定的背景文件不存在"));
    EXPECT_EQ(FForm->PageIndex(), 0);
    // The page still shown has no picture, and the failed load must leave none behind.
    EXPECT_EQ(FForm->Picture(), nullptr);
}

TEST_F(BoardPages, FreeBoardPagesThenOpenImage) {
    Make();
    const QString picture = Picture(QStringLiteral("p.jpg"), 64, 64);
    FForm->OpenImage(picture, true);
    Ink();
    // From here until the next open there is no current page, so the fixture's Page() must not be
    // called: it would index the list with -1.
    FForm->FreeBoardPages();
    EXPECT_TRUE(PageList.empty());
    EXPECT_EQ(FForm->PageIndex(), -1);
    EXPECT_TRUE(BoardFiles().isEmpty());
    // The folder outlives its files because the next open copies into it.
    EXPECT_TRUE(QDir(BoardTempDir).exists());
    FForm->RefreshToolBar();
    EXPECT_EQ(LabelText(), QStringLiteral("0/0"));
    // Undo and a background choice without a page must do nothing harmful; there is no result to
    // compare, so coming through is the check.
    Click("UndoImg");
    FForm->BoardGreenImgClick(Child("BoardWhiteImg"));
    FForm->OpenImage(picture, false);
    EXPECT_EQ(PageList.size(), 1u);
    EXPECT_EQ(FForm->PageIndex(), 0);
    EXPECT_EQ(BoardFiles().size(), 1);
}

TEST_F(BoardPages, ExportWritesPagesUpToTheOneShown) {
    Make();
    for (int i = 0; i < 5; ++i) {
        Ink();
        // No Create after the fifth page, so the list ends with ink. With index 2 shown, pages 0
        // to 2 are exported and the two behind it are left out.
        if (i < 4) Click("CreateImg");
    }
    FForm->GotoPage(2);
    for (const QString& suffix : {QString(), QStringLiteral("/")}) {
        QTemporaryDir out;
        QString title;
        // The picker holds this round's locals by reference, so it must not be called after the
        // round ends. The next round, and then the cancelling picker, replace it before SaveImg is
        // clicked again.
        FForm->FolderPicker = [&](QWidget*, const QString& caption, QString& folder) {
            title = caption;
            folder = out.path() + suffix;
            return true;
        };
        Click("SaveImg");
        EXPECT_EQ(title, QStringLiteral("请选择保存图片的文件夹"));
        EXPECT_EQ(QDir(out.path()).entryList(QDir::Files),
                  (QStringList{QStringLiteral("0.jpg"), QStringLiteral("1.jpg"), QStringLiteral("2.jpg")}));
        // 100 x 50 of ink plus 20 on each side gives 140 x 90. The space at the end keeps a height
        // such as 900 from matching.
        EXPECT_TRUE(
            ReadWithPil(out.filePath(QStringLiteral("2.jpg")), 0, 0).startsWith(QStringLiteral("140 90 ")))
            << "the ink with its margins of 20";
    }
    // Cancelled: nothing.
    FForm->FolderPicker = [](QWidget*, const QString&, QString&) { return false; };
    Click("SaveImg");
}

TEST_F(BoardPages, ExportGoesThroughTheCommonFolderPicker) {
    Make();
    Ink();
    QTemporaryDir out;
    TModalDriver modal;
    // Set up before the click, which does not return until the dialog is closed.
    modal.Expect([&](QWidget* dialog) {
        auto* picker = qobject_cast<QFileDialog*>(dialog);
        ASSERT_NE(picker, nullptr);
        picker->setDirectory(out.path());
        // Nothing selected: the folder shown is the one chosen.
        static_cast<QDialog*>(picker)->done(QDialog::Accepted);
    });
    Click("SaveImg");
    EXPECT_EQ(modal.captions.value(0), QStringLiteral("请选择保存图片的文件夹"));
    EXPECT_TRUE(QFileInfo::exists(out.filePath(QStringLiteral("0.jpg"))));
}

TEST_F(BoardPages, SavePageToFileWritesTheHostsPicturePage) {
    Make();
    const QString host = Picture(QStringLiteral("tmp.jpg"), 800, 600, 0xFF20A040);
    FForm->OpenImage(host, false);
    EXPECT_TRUE(FForm->IsAnnotatingHostImage());
    EXPECT_FALSE(Child("PriorImg")->isEnabled());
    EXPECT_FALSE(Child("NextImg")->isEnabled());
    EXPECT_FALSE(Child("BoardImg")->isEnabled());
    Ink();
    // The teacher adds a blank page behind it: the host still gets its picture back.
    Click("CreateImg");
    ASSERT_EQ(PageList.size(), 2u);
    const QString out = FTemp.filePath(QStringLiteral("answer.jpg"));
    // The blank page is the one shown now, so the host's page has to be found by something other
    // than the current index. It is written at the picture's own 800 x 600, not at the board's
    // size.
    ASSERT_TRUE(FForm->SavePageToFile(out));
    const QStringList read = ReadWithPil(out, 10, 10).split(u' ');
    ASSERT_EQ(read.size(), 5);
    EXPECT_EQ(read[0], QStringLiteral("800"));
    EXPECT_EQ(read[1], QStringLiteral("600"));
    // Two rounds of JPEG move the colour a little, hence the tolerance of 12. The pixel is clear
    // of the ink: at zoom 1.8 the picture starts 240 from the left, so the stroke begins near (33,
    // 167) in it.
    EXPECT_NEAR(read[3].toInt(), 0xA0, 12) << "the host's picture";

    // Once the pages are freed nothing is written and the caller is told.
    FForm->FreeBoardPages();
    // The earlier save left this file, and it has to go before its absence can show that nothing
    // was written.
    QFile::remove(out);
    EXPECT_FALSE(FForm->SavePageToFile(out));
    EXPECT_FALSE(QFileInfo::exists(out));

    // The teacher's own picture is not the host's.
    FForm->OpenImage(host, true);
    EXPECT_FALSE(FForm->IsAnnotatingHostImage());
    EXPECT_FALSE(FForm->SavePageToFile(out));
}

} // namespace
