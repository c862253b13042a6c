// Page pictures that cannot be made or written: the error reaches the caller and no file is
// left half written. What good pictures look like is read back by check_page_pictures.py.
#include "PagePicture.h"
#include "BoardTestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class PagePicture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { LoadBoardDrawing(); }
    QTemporaryDir FDir;
    QString Path(const char* name) const { return FDir.filePath(QString::fromUtf8(name)); }
};

TEST_F(PagePicture, MissingPictureFile) {
    const TPage page(Path("gone.jpg"), 3, 0, 0);
    try {
        SavePagePicture(page, Path("out.jpg"));
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "指定的背景文件不存在");
    }
    EXPECT_FALSE(QFile::exists(Path("out.jpg")));
}

TEST_F(PagePicture, PictureThatCannotBeDecoded) {
    QFile bad(Path("bad.jpg"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a picture");
    bad.close();
    EXPECT_THROW(SavePagePicture(TPage(Path("bad.jpg"), 3, 0, 0), Path("out.jpg")), std::runtime_error);
}

TEST_F(PagePicture, FailedWriteLeavesTheOldFile) {
    TPage page(QString(), 0, 0, 0);
    QFile old(Path("tmp.xyz"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    EXPECT_THROW(SavePagePicture(page, Path("tmp.xyz")), std::runtime_error); // no such format
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "old");
    EXPECT_THROW(SavePagePicture(page, Path("no/such/folder/tmp.jpg")), std::runtime_error);
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{"tmp.xyz"});
}

TEST_F(PagePicture, ReplacesTheExchangeFile) {
    TPage page(QString(), 2, 0, 0);
    page.Strokes.push_back(MakeStroke(HardPen, 3, 0, {{Pt(10, 10), Pt(60, 30)}}));
    UpdateInkBounds(page);
    QFile old(Path("tmp.jpg"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old picture");
    old.close();
    SavePagePicture(page, Path("tmp.jpg"));
    const QImage written(Path("tmp.jpg"));
    EXPECT_EQ(written.size(), QSize(90, 60));
}

TEST_F(PagePicture, EveryStrokeAtPageResolution) {
    // The picture ignores the view: the same page renders the same at any zoom on screen.
    TPage page(QString(), 1, 0, 0);
    page.Strokes.push_back(MakeStroke(SoftPen, 6, 2, {{Pt(40, 40, 0), Pt(60, 45, 10), Pt(80, 50, 20)}}));
    UpdateInkBounds(page);
    const QImage image = RenderPagePicture(page);
    EXPECT_EQ(image.size(), QSize(80, 50));
    EXPECT_FALSE(InkBox(image, 0xFF21282F).isEmpty());
}

} // namespace
