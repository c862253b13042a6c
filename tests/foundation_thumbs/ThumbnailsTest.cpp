// Thumbnails and file cards: where images land, what "tmp_small.jpg" holds, the cards'
// pictures and texts, and the failures that must leave the old thumbnail alone.
#include "Thumbnails.h"
#include "FileCards.h"
#include "Utils.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <memory>
#include <stdexcept>

namespace {

// Keeps one QGuiApplication alive around all tests, since Qt needs it before text can be painted
// on images.
class AppEnv : public ::testing::Environment {
public:
    void SetUp() override {
        // Static because QGuiApplication keeps references to argc and argv, which must outlive
        // SetUp().
        static int argc = 1;
        static char arg0[] = "thumbs_test";
        static char* argv[] = {arg0, nullptr};
        FApp = std::make_unique<QGuiApplication>(argc, argv);
    }
    // Destroys the application while main() is still running, not during static destruction.
    void TearDown() override { FApp.reset(); }

private:
    std::unique_ptr<QGuiApplication> FApp;
};
// Registered during static initialization, before the tests run. GoogleTest takes ownership of the
// object, so nothing here may delete it.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new AppEnv);

// One fixed file beside the program, shared by every test here, so two runs from the same folder
// at once would disturb each other.
QString SmallJpeg() {
    return GetAppDir() + QStringLiteral("tmp_small.jpg");
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The margin of 240 lets near-white pixels pass. Alpha is ignored, so a fully transparent black
// pixel counts as ink.
bool IsWhite(QRgb p) {
    return qRed(p) > 240 && qGreen(p) > 240 && qBlue(p) > 240;
}

// Pixels that are not white inside r.
int InkIn(const QImage& img, const QRect& r) {
    int n = 0;
    // QRect's bottom() and right() are the last row and column inside it, hence <=. The rectangle
    // must lie within the image.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (!IsWhite(img.pixel(x, y))) ++n;
    return n;
}

class Thumbs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FDir.isValid());
        // Removes what an earlier test left, so a later exists() check speaks for the current test
        // alone.
        QFile::remove(SmallJpeg());
    }
    // The format is passed explicitly, so the spelling of the extension is left free for testing
    // dispatch.
    QString MakeImage(const QString& name, QSize size, QColor colour, const char* format) {
        QImage img(size, QImage::Format_RGB32);
        img.fill(colour);
        const QString path = FDir.filePath(name);
        EXPECT_TRUE(img.save(path, format));
        return path;
    }
    // The content is filler and no valid document, which is enough for cards because they show
    // just the name and size.
    QString MakeFile(const QString& name, qint64 bytes) {
        const QString path = FDir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(bytes, 'x'));
        return path;
    }
    QTemporaryDir FDir;
};

} // namespace

TEST(ThumbnailFit, TargetRectangles) {
    struct Case {
        int w, h;
        QRect want;
    };
    // The tighter side sets the scale, fractions are cut and the rest is centred. For 1080x1920,
    // 216/1920 gives a width of 121.5, cut to 121, and (384 - 121) / 2 puts the left edge at 131.
    // A zero width gives a null rectangle.
    const Case cases[] = {
        {1920, 1080, {0, 0, 384, 216}},
        {1280, 720, {0, 0, 384, 216}},
        {1080, 1920, {131, 0, 121, 216}},
        {640, 480, {48, 0, 287, 216}}, // single precision makes 287, not 288
        {100, 100, {84, 0, 216, 216}}, // small sources are enlarged
        {500, 200, {0, 31, 384, 153}},
        {0, 100, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ThumbnailTargetRect(c.w, c.h), c.want) << c.w << "x" << c.h;
    }
    // Some exact 16:9 sizes come out one pixel short.
    const QRect r = ThumbnailTargetRect(1024, 576);
    // Tests the sum because either side may be the one that loses the pixel.
    EXPECT_EQ(r.width() + r.height(), 384 + 216 - 1);
}

TEST_F(Thumbs, ImageFileIsFittedOnTransparentMarginsAndKept) {
    const QString path = MakeImage(QStringLiteral("LESSON.PNG"), {640, 480}, Qt::red, "PNG");
    const QImage t = MakeThumbnail(path);
    ASSERT_EQ(t.size(), QSize(384, 216));
    EXPECT_EQ(qAlpha(t.pixel(47, 100)), 0);
    EXPECT_EQ(t.pixel(48, 100), qRgb(255, 0, 0));
    EXPECT_EQ(t.pixel(334, 100), qRgb(255, 0, 0));
    EXPECT_EQ(qAlpha(t.pixel(335, 100)), 0); // 48 + 287

    // The stored copy: a JPEG with black margins.
    QImage jpeg;
    // JPEG has no alpha channel, so the transparent margins have to become a colour. It is also
    // lossy, so the checks below use limits instead of exact values.
    ASSERT_TRUE(jpeg.load(SmallJpeg(), "JPG"));
    EXPECT_EQ(jpeg.size(), QSize(384, 216));
    EXPECT_LT(qGray(jpeg.pixel(10, 100)), 20);
    EXPECT_GT(qRed(jpeg.pixel(192, 108)), 230);
    EXPECT_LT(qGreen(jpeg.pixel(192, 108)), 30);
}

TEST_F(Thumbs, BmpIsAnImage) {
    const QString path = MakeImage(QStringLiteral("scan.bmp"), {1920, 1080}, Qt::blue, "BMP");
    const QImage t = MakeThumbnail(path);
    // A 16:9 source fills the whole area, so even opposite corners have the image's colour.
    EXPECT_EQ(t.pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(t.pixel(383, 215), qRgb(0, 0, 255));
    EXPECT_TRUE(QFile::exists(SmallJpeg()));
}

TEST_F(Thumbs, OtherFilesGiveAPlainWhitePictureAndWriteNothing) {
    const QString gif = MakeFile(QStringLiteral("anim.gif"), 10);
    const QString noExt = MakeFile(QStringLiteral("README"), 10);
    // Covers an empty path, an extension without a handler, no extension at all and a file that
    // does not exist.
    for (const QString& path : {QString(), gif, noExt, FDir.filePath(QStringLiteral("missing.txt"))}) {
        const QImage t = MakeThumbnail(path);
        ASSERT_EQ(t.size(), QSize(384, 216)) << path.toStdString();
        EXPECT_EQ(InkIn(t, t.rect()), 0) << path.toStdString();
        // InkIn() ignores alpha, so opacity needs its own check.
        EXPECT_EQ(qAlpha(t.pixel(5, 5)), 255);
    }
    EXPECT_FALSE(QFile::exists(SmallJpeg()));
}

TEST_F(Thumbs, DispatchByExtensionIgnoresCase) {
    const QString docx = MakeFile(QStringLiteral("notes.Docx"), 2000);
    const QImage word = MakeThumbnail(docx);
    EXPECT_EQ(word, MakeWordThumbnail(docx));
    const QString pptx = MakeFile(QStringLiteral("talk.PPTX"), 2000);
    EXPECT_EQ(MakeThumbnail(pptx), MakePptThumbnail(pptx));
    // The two paths differ, yet the pictures must match, because the Excel and PDF cards do not
    // use the path.
    EXPECT_EQ(MakeThumbnail(QStringLiteral("/nowhere/sheet.XLS")), MakeExcelThumbnail(QString()));
    EXPECT_EQ(MakeThumbnail(QStringLiteral("/nowhere/paper.Pdf")), MakePdfThumbnail(QString()));
    EXPECT_NE(MakeWordThumbnail(docx), MakePptThumbnail(docx)) << "different icons";
    // Cards never touch the stored thumbnail.
    EXPECT_FALSE(QFile::exists(SmallJpeg()));
}

TEST_F(Thumbs, CardTexts) {
    struct Case {
        qint64 bytes; // -1: no file
        const char* sizeLine;
    };
    // Sizes round up to whole KB, so 1 byte shows as 1 and 1025 bytes as 2. A missing file shows 0
    // instead of failing.
    const Case cases[] = {
        {0, "文件大小: 0 KB"},    {1, "文件大小: 1 KB"},  {1024, "文件大小: 1 KB"},
        {1025, "文件大小: 2 KB"}, {-1, "文件大小: 0 KB"},
    };
    for (const Case& c : cases) {
        // The byte count in the name gives each row its own file, and the row with -1 a name that
        // was never created.
        const QString name = QStringLiteral("第%1课.docx").arg(c.bytes);
        const QString path = c.bytes < 0 ? FDir.filePath(name) : MakeFile(name, c.bytes);
        EXPECT_EQ(FileCardSizeLine(path), QString::fromUtf8(c.sizeLine)) << c.bytes;
        EXPECT_EQ(FileCardNameLine(path), QStringLiteral("文件名称: ") + name);
    }
}

TEST_F(Thumbs, NameAndSizeCardLayout) {
    const QString path = MakeFile(QStringLiteral("notes.docx"), 5000);
    const QImage card = MakeWordThumbnail(path);
    ASSERT_EQ(card.size(), QSize(384, 216));
    EXPECT_EQ(card.pixel(0, 0), qRgb(255, 255, 255));
    // Icon 64 x 64 at (24, 76); both text lines to its right; nothing elsewhere.
    EXPECT_GT(InkIn(card, QRect(24, 76, 64, 64)), 1000);
    // The text lines take rows 76 to 99 and 112 to 135; the strip checked last, rows 101 to 110,
    // is the gap between them.
    EXPECT_GT(InkIn(card, QRect(100, 76, 284, 24)), 50);
    EXPECT_GT(InkIn(card, QRect(100, 112, 284, 24)), 50);
    EXPECT_EQ(InkIn(card, QRect(0, 0, 384, 70)), 0);
    EXPECT_EQ(InkIn(card, QRect(0, 145, 384, 71)), 0);
    EXPECT_EQ(InkIn(card, QRect(90, 101, 294, 10)), 0);

    // The icons come from the caller's list when it gives one.
    int askedIndex = -1;
    QSize askedSize;
    const QImage blueCard = MakePptThumbnail(path, [&](int index, QSize size) {
        askedIndex = index;
        askedSize = size;
        QImage icon(size, QImage::Format_ARGB32);
        icon.fill(Qt::blue);
        return icon;
    });
    EXPECT_EQ(askedIndex, FILE_ICON_PPT);
    // The icon is requested at 128 x 128 but drawn at 64 x 64, so it covers 24 to 87 across and 76
    // to 139 down. The pixel at (88, 140) is just outside its corner.
    EXPECT_EQ(askedSize, QSize(128, 128));
    EXPECT_EQ(blueCard.pixel(24, 76), qRgb(0, 0, 255));
    EXPECT_EQ(blueCard.pixel(87, 139), qRgb(0, 0, 255));
    EXPECT_EQ(blueCard.pixel(88, 140), qRgb(255, 255, 255));
}

TEST_F(Thumbs, LongNamesAreCutAtTheRightEdgeNotWrapped) {
    const QString path =
        MakeFile(QStringLiteral("一个非常非常非常非常非常非常非常非常非常非常长的文件名.docx"), 10);
    const QImage card = MakeWordThumbnail(path);
    EXPECT_GT(InkIn(card, QRect(370, 76, 14, 24)), 0) << "the name reaches the right edge";
    EXPECT_EQ(InkIn(card, QRect(90, 101, 294, 10)), 0) << "no second line";
}

TEST_F(Thumbs, IconCardsIgnoreThePath) {
    const QImage a = MakeExcelThumbnail(QStringLiteral("/nowhere/a.xls"));
    const QImage b = MakeExcelThumbnail(MakeFile(QStringLiteral("b.xlsx"), 3));
    EXPECT_EQ(a, b);
    const QImage icon = BuiltInFileTypeIcon(FILE_ICON_XLS, {128, 128});
    // Drawn unscaled at (44, 44).
    const QImage pdf = MakePdfThumbnail(QString());
    EXPECT_GT(InkIn(pdf, QRect(44, 44, 128, 128)), 4000);
    // The icon ends at column 171, so a blank area from 180 on shows that this card carries no
    // text.
    EXPECT_EQ(InkIn(pdf, QRect(180, 0, 204, 216)), 0);
    // At (44, 44) without scaling, the icon's pixel (64, 64) lands on (108, 108) of the card.
    EXPECT_EQ(a.pixel(44 + 64, 44 + 64), icon.pixel(64, 64));
}

TEST_F(Thumbs, ScaleToThumbnailLeavesTheSourceAndWritesTheCopy) {
    QImage src(1080, 1920, QImage::Format_RGB32);
    src.fill(Qt::green);
    // QImage shares its data until one copy is written to, so this one keeps the original pixels
    // if the call changes src.
    const QImage before = src;
    const QImage t = ScaleToThumbnail(src);
    EXPECT_EQ(src, before);
    EXPECT_EQ(t.pixel(131, 0), qRgb(0, 255, 0));
    EXPECT_EQ(qAlpha(t.pixel(130, 0)), 0);
    // The fitted image is 121 wide from column 131, so 251 is its last column and 252 is margin
    // again.
    EXPECT_EQ(t.pixel(251, 215), qRgb(0, 255, 0));
    EXPECT_EQ(qAlpha(t.pixel(252, 215)), 0);
    EXPECT_TRUE(QFile::exists(SmallJpeg()));
    EXPECT_THROW(ScaleToThumbnail(QImage()), std::runtime_error);
}

TEST_F(Thumbs, UnreadableImagesRaiseAndKeepTheOldThumbnail) {
    MakeThumbnail(MakeImage(QStringLiteral("first.jpg"), {320, 180}, Qt::yellow, "JPG"));
    const QByteArray kept = ReadAll(SmallJpeg());
    // Without this, two empty reads would compare equal below and the test would prove nothing.
    ASSERT_FALSE(kept.isEmpty());
    const QString broken = MakeFile(QStringLiteral("broken.png"), 100);
    // A missing file with an image extension throws, unlike missing.txt above, which gives the
    // plain white picture.
    for (const QString& path : {broken, FDir.filePath(QStringLiteral("missing.jpeg"))}) {
        EXPECT_THROW(MakeThumbnail(path), std::runtime_error) << path.toStdString();
        EXPECT_EQ(ReadAll(SmallJpeg()), kept);
    }
}
