// Workbooks of the older .xls format (made by LibreOffice, tests/fixtures/xls/make-fixtures)
// read into the book, saved as .xlsx and read back by openpyxl; the format found by content
// whatever the name; broken and oversized files refused with a reason.
#include "BookPeer.h"
#include "BookTestSupport.h"
#include "XlBook.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

QString XlsFixture(const char* name) {
    return QStringLiteral(OMX_FIXTURES_DIR "/xls/") + QLatin1String(name);
}

QByteArray Bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class XlsBookFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString write(const char* name, const QByteArray& bytes) {
        QFile file(dir.filePath(QLatin1String(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(XlsBookFiles, ReadsEveryKindOfCellLibreOfficeWrites) {
    BookPtr book(xlCreateBookW());
    ASSERT_TRUE(book->load(XlsFixture("cells.xls"))) << S(book->errorMessage());
    EXPECT_TRUE(book->loadedFromXls());
    ASSERT_EQ(book->sheetCount(), 3);
    EXPECT_EQ(S(book->getSheet(1)->name()), "第二 Sheet");
    EXPECT_EQ(S(book->getSheet(2)->name()), "空");
    const XlSheet* s = book->getSheet(0);
    EXPECT_EQ(S(s->name()), "数据");
    EXPECT_EQ(S(s->readStr(0, 0)), "三年二班");
    EXPECT_EQ(s->cellType(0, 1), CELLTYPE_NUMBER);
    EXPECT_EQ(s->readNum(0, 1), 42);
    EXPECT_EQ(s->readNum(0, 2), -3.25);
    EXPECT_EQ(s->readNum(0, 3), 1e20);
    // LibreOffice writes a typed TRUE as the formula TRUE(); its saved value is what is read.
    EXPECT_EQ(s->cellType(1, 0), CELLTYPE_BOOLEAN);
    EXPECT_EQ(s->readNum(1, 0), 1);
    EXPECT_EQ(s->cellType(1, 1), CELLTYPE_NUMBER) << "=B1*2 keeps its value";
    EXPECT_EQ(s->readNum(1, 1), 84);
    EXPECT_EQ(S(s->readStr(1, 2)), " 0307 ");
    EXPECT_EQ(S(s->readStr(2, 0)), "2026-12-17");
    EXPECT_EQ(S(s->readStr(2, 1)), "2026-12-17 08:30:00");
    EXPECT_EQ(s->cellType(3, 0), CELLTYPE_EMPTY);
    EXPECT_EQ(S(s->readStr(4, 0)), "第五行");
    EXPECT_EQ(s->readStr(4, 4), QString(300, QChar(u'长')));
    EXPECT_EQ(s->lastRow(), 5);
    EXPECT_EQ(S(book->getSheet(1)->readStr(2, 2)), "plain");
    EXPECT_EQ(book->getSheet(2)->lastRow(), 0);
}

TEST_F(XlsBookFiles, ACourseFromLibreOfficeReadsAsItsXlsxTwin) {
    BookPtr xls(xlCreateBookW());
    BookPtr xlsx(xlCreateXMLBookW());
    ASSERT_TRUE(xls->load(XlsFixture("libreoffice-course.xls"))) << S(xls->errorMessage());
    ASSERT_TRUE(xlsx->load(QStringLiteral(OMX_FIXTURES_DIR "/libreoffice-course.xlsx")));
    ASSERT_EQ(xls->sheetCount(), xlsx->sheetCount());
    for (int i = 0; i < xls->sheetCount(); ++i) {
        const XlSheet* a = xls->getSheet(i);
        const XlSheet* b = xlsx->getSheet(i);
        SCOPED_TRACE(S(b->name()));
        EXPECT_EQ(a->name(), b->name());
        EXPECT_EQ(a->lastRow(), b->lastRow());
        for (int r = 0; r < b->lastRow(); ++r)
            for (int c = 0; c < 8; ++c) {
                // LibreOffice saves 0 as the value of a formula whose value is a text (B2 of the
                // lesson sheet): the .xls holds no more.
                if (i == 1 && r == 1 && c == 1) {
                    EXPECT_EQ(a->readNum(r, c), 0);
                    continue;
                }
                EXPECT_EQ(a->cellType(r, c), b->cellType(r, c)) << r << "," << c;
                EXPECT_EQ(a->readStr(r, c), b->readStr(r, c)) << r << "," << c;
            }
        EXPECT_EQ(a->hyperlinkSize(), 0) << "links of an .xls are not read";
    }
}

TEST_F(XlsBookFiles, TheContentChoosesTheReaderWhateverTheName) {
    const QString xlsAsXlsx = write("Subject.xlsx", Bytes(XlsFixture("cells.xls")));
    const QString xlsxAsXls =
        write("Subject.xls", Bytes(QStringLiteral(OMX_FIXTURES_DIR "/libreoffice-course.xlsx")));
    for (XlBook* (*create)() : {xlCreateXMLBookW, xlCreateBookW}) {
        BookPtr book(create());
        ASSERT_TRUE(book->load(xlsAsXlsx)) << S(book->errorMessage());
        EXPECT_TRUE(book->loadedFromXls());
        EXPECT_EQ(S(book->getSheet(0)->name()), "数据");
        ASSERT_TRUE(book->load(xlsxAsXls)) << S(book->errorMessage());
        EXPECT_FALSE(book->loadedFromXls());
        EXPECT_EQ(S(book->getSheet(0)->readStr(0, 1)), "三年二班");
    }
}

TEST_F(XlsBookFiles, AnXlsBookSavesAsXlsxThatOpenpyxlReads) {
    BookPtr book(xlCreateBookW());
    ASSERT_TRUE(book->load(XlsFixture("cells.xls")));
    const QString file = dir.filePath(QStringLiteral("cells.xls"));
    ASSERT_TRUE(book->save(file)) << S(book->errorMessage());
    EXPECT_TRUE(Bytes(file).startsWith("PK")) << "written as .xlsx, whatever the name";

    // openpyxl goes by the name; our reader by the content.
    const QString named = dir.filePath(QStringLiteral("cells.xlsx"));
    ASSERT_TRUE(QFile::copy(file, named));
    const QJsonObject dump = DumpWithOpenpyxl(named);
    const QJsonObject data = DumpSheet(dump, QStringLiteral("数据"));
    const QJsonObject cells = data.value(QStringLiteral("cells")).toObject();
    const auto value = [&](const char* ref) {
        return cells.value(QLatin1String(ref)).toObject().value(QStringLiteral("value"));
    };
    EXPECT_EQ(S(value("A1").toString()), "三年二班");
    EXPECT_EQ(value("B2").toInt(), 84);
    EXPECT_EQ(value("A2").toBool(), true);
    EXPECT_EQ(S(value("C2").toString()), " 0307 ");
    EXPECT_EQ(S(value("B3").toString()), "2026-12-17 08:30:00");
    EXPECT_FALSE(DumpSheet(dump, QStringLiteral("空")).isEmpty());

    BookPtr again(xlCreateXMLBookW());
    ASSERT_TRUE(again->load(file));
    EXPECT_FALSE(again->loadedFromXls());
    EXPECT_EQ(again->getSheet(0)->readNum(1, 1), 84);
}

// Every failure keeps the book as it was and says why; nothing crashes or hangs.
TEST_F(XlsBookFiles, BrokenAndOversizedFilesAreRefusedWithAReason) {
    const QByteArray good = Bytes(XlsFixture("cells.xls"));
    ASSERT_GT(good.size(), 4096);

    // Every grid declared as 65536 rows by 256 columns, each past the bound: FreeXL would fill
    // 800 MB for the three.
    QByteArray wide = good;
    int dimensions = 0;
    for (qsizetype at = wide.indexOf(QByteArray::fromHex("00020e00")); at >= 0;
         at = wide.indexOf(QByteArray::fromHex("00020e00"), at + 1)) {
        wide.replace(at + 4 + 4, 4, QByteArray::fromHex("ffff0000"));
        wide.replace(at + 4 + 10, 2, QByteArray::fromHex("ff00"));
        ++dimensions;
    }
    ASSERT_EQ(dimensions, 3);

    QByteArray noFat = good; // the header's first allocation sector points past the file
    noFat.replace(0x4C, 4, QByteArray::fromHex("ffffff00"));
    QByteArray loop = good; // a sector chain that runs in a circle
    loop.replace(0x30, 4, QByteArray::fromHex("00000000"));
    QByteArray large = QByteArray::fromHex("d0cf11e0a1b11ae1");
    large.append(QByteArray((32 << 20) + 1 - large.size(), '\0'));

    struct Case {
        const char* what;
        QByteArray bytes;
        const char* says;
    };
    const Case cases[] = {
        {"header only", good.left(512), "compound file"},
        {"first half", good.left(good.size() / 2), "compound file"},
        {"end cut", good.left(good.size() - 700), ""},
        {"no allocation table", noFat, "allocation table"},
        {"directory in a circle", loop, ""},
        {"grids past the bound", wide, "cells together"},
        {"larger than the bound", large, "larger than 32 MiB"},
        // FreeXL alone takes seconds for each of these cells, counting out the days.
        {"dates five million years on", Bytes(XlsFixture("far-dates.xls")), "dates past"},
        // Found by fuzzing: FreeXL frees a pointer it never allocated, in its own process.
        {"a file that makes FreeXL fault", Bytes(XlsFixture("freexl-fault.xls")), "(FreeXL) fail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = write("broken.xlsx", c.bytes);
        BookPtr book(xlCreateBookW());
        book->addSheet(QStringLiteral("keep"))->writeStr(0, 0, QStringLiteral("kept"));
        EXPECT_FALSE(book->load(file));
        EXPECT_TRUE(book->errorMessage().contains(QLatin1String(".xls"))) << S(book->errorMessage());
        EXPECT_TRUE(book->errorMessage().contains(QLatin1String(c.says))) << S(book->errorMessage());
        ASSERT_EQ(book->sheetCount(), 1);
        EXPECT_EQ(S(book->getSheet(0)->readStr(0, 0)), "kept");
    }
}
