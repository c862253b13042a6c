// The spreadsheet book's files: workbooks written by us and read by openpyxl, workbooks made
// by openpyxl, by hand and by LibreOffice read by us, and the failures.
#include "XlBook.h"
#include "BookPeer.h"
#include "BookTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <functional>
#include <grp.h>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The macro must expand to a string literal, because it is joined to "/" at compile time.
QString Fixture(const char* name) {
    return QStringLiteral(OMX_FIXTURES_DIR "/") + QLatin1String(name);
}

// A sheet, cell or key that is absent gives an empty object at each step, so a check on it
// compares with "" or 0 and fails rather than crashes.
QJsonObject Cell(const QJsonObject& sheet, const char* ref) {
    return sheet.value(QStringLiteral("cells")).toObject().value(QLatin1String(ref)).toObject();
}

// Links of a dumped sheet by their range.
QJsonObject Link(const QJsonObject& sheet, const char* ref) {
    // The range must match as a whole: a link over "A1:B2" is not found by "A1". The first match
    // is returned.
    for (const QJsonValue& link : sheet.value(QStringLiteral("links")).toArray()) {
        if (link.toObject().value(QStringLiteral("ref")).toString() == QLatin1String(ref))
            return link.toObject();
    }
    return {};
}

// The names come in the book's sheet order, so comparing the list checks order and count as well
// as spelling.
QStringList SheetNames(const XlBook& book) {
    QStringList names;
    for (int i = 0; i < book.sheetCount(); ++i)
        names << book.getSheet(i)->name();
    return names;
}

} // namespace

// ---- written by us, read by openpyxl -----------------------------------------------------

class XlBookFiles : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests can use path()
    // without checking the folder again.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }
    // The file name is fixed, so a second call in one test overwrites the first picture. The path
    // is returned even when the peer fails; RunBookPeer has then already recorded the failure.
    QString png(int w, int h) {
        const QString file = path("thumb.png");
        RunBookPeer({QStringLiteral("png"), file, QString::number(w), QString::number(h)});
        return file;
    }
    // Hidden entries are included because temporary files and folders of a save can begin with a
    // dot; without the flag they would go unseen.
    QStringList leftovers() const {
        return QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    // GoogleTest builds a new fixture object for each test, so each one starts with an empty
    // folder, which is removed with the object.
    QTemporaryDir dir;
};

TEST_F(XlBookFiles, LessonLikeBookReadsBackInOpenpyxlAndInOurReader) {
    BookPtr book = NewBook();
    XlSheet* act = book->addSheet(QStringLiteral("互动1"));
    XlSheet* stats = book->addSheet(QStringLiteral("课时1"));
    ASSERT_TRUE(act && stats);
    act->writeStr(0, 0, QStringLiteral("互动ID"));
    // A text made of a digit: it must stay a string in the file, which the "str" type of B1
    // confirms below.
    act->writeStr(0, 1, QStringLiteral("1"));
    act->writeStr(4, 1, QStringLiteral("课件 1#%.pdf"));
    act->writeStr(4, 2, QStringLiteral("点击打开"));
    // The order is first row, last row, first column, last column, all counted from 0: 4, 4, 2, 2
    // is the single cell C5, and 12, 12, 3, 3 below is D13.
    ASSERT_TRUE(act->addHyperlink(QStringLiteral(".\\课件 1#%.pdf"), 4, 4, 2, 2));
    const int picture = book->addPicture(png(30, 20));
    ASSERT_EQ(picture, 0) << S(book->errorMessage());
    ASSERT_TRUE(act->setPicture(4, 3, picture, 0.33, 0, 0, 0));
    act->writeStr(12, 3, QStringLiteral("点击打开"));
    ASSERT_TRUE(act->addHyperlink(QStringLiteral(".\\1\\答案.png"), 12, 12, 3, 3));
    act->writeNum(12, 7, 3);
    act->writeNum(13, 10, 1.5e-7);
    act->writeNum(14, 10, 1e20);
    // Longer than a cell may hold; the save is expected to cut it to 32767 characters, not to
    // fail.
    act->writeStr(15, 0, QString(40000, QLatin1Char('x')));
    act->writeStr(16, 0, QStringLiteral("web"));
    ASSERT_TRUE(act->addHyperlink(QStringLiteral("https://example.org/a b"), 16, 16, 0, 0));
    act->writeStr(17, 0, QStringLiteral("jump"));
    // The leading "#" marks a place inside the workbook. It comes back as the link's location,
    // without the "#", and not as its target.
    ASSERT_TRUE(act->addHyperlink(QStringLiteral("#'课时1'!B7"), 17, 17, 0, 0));
    stats->writeStr(6, 1, QStringLiteral("点击打开"));
    ASSERT_TRUE(stats->addHyperlink(QStringLiteral(".\\3\\Lesson.xlsx"), 6, 6, 1, 1));
    // Row index 9 is the last one used on this sheet, which the lastRow() check at the end of the
    // test relies on.
    stats->writeNum(9, 3, 2);

    const QString file = path("Lesson.xlsx");
    ASSERT_TRUE(book->save(file)) << S(book->errorMessage());
    EXPECT_TRUE(book->errorMessage().isEmpty());

    const QJsonObject dump = DumpWithOpenpyxl(file);
    const QJsonArray sheets = dump.value(QStringLiteral("sheets")).toArray();
    // Fatal, because the lines below index both sheets.
    ASSERT_EQ(sheets.size(), 2);
    EXPECT_EQ(S(sheets[0].toObject().value(QStringLiteral("name")).toString()), "互动1");
    EXPECT_EQ(S(sheets[1].toObject().value(QStringLiteral("name")).toString()), "课时1");
    const QJsonObject a = sheets[0].toObject();
    EXPECT_EQ(S(Cell(a, "A1").value(QStringLiteral("value")).toString()), "互动ID");
    EXPECT_EQ(S(Cell(a, "B1").value(QStringLiteral("type")).toString()), "str");
    EXPECT_EQ(S(Cell(a, "B1").value(QStringLiteral("value")).toString()), "1");
    EXPECT_EQ(S(Cell(a, "C5").value(QStringLiteral("value")).toString()), "点击打开");
    EXPECT_EQ(S(Cell(a, "H13").value(QStringLiteral("type")).toString()), "num");
    EXPECT_EQ(Cell(a, "H13").value(QStringLiteral("value")).toDouble(), 3);
    EXPECT_DOUBLE_EQ(Cell(a, "K14").value(QStringLiteral("value")).toDouble(), 1.5e-7);
    EXPECT_DOUBLE_EQ(Cell(a, "K15").value(QStringLiteral("value")).toDouble(), 1e20);
    EXPECT_EQ(Cell(a, "A16").value(QStringLiteral("value")).toString().size(), 32767);
    // Relative links with "/" between folders, "#" and "%" of file names escaped.
    EXPECT_EQ(S(Link(a, "C5").value(QStringLiteral("target")).toString()), "课件%201%23%25.pdf");
    EXPECT_EQ(S(Link(a, "D13").value(QStringLiteral("target")).toString()), "1/答案.png");
    // A web address also has its space escaped, but its scheme and slashes stay as they are.
    EXPECT_EQ(S(Link(a, "A17").value(QStringLiteral("target")).toString()), "https://example.org/a%20b");
    EXPECT_EQ(S(Link(a, "A18").value(QStringLiteral("location")).toString()), "'课时1'!B7");
    const QJsonObject s = sheets[1].toObject();
    EXPECT_EQ(S(Cell(s, "B7").value(QStringLiteral("value")).toString()), "点击打开");
    EXPECT_EQ(S(Link(s, "B7").value(QStringLiteral("target")).toString()), "3/Lesson.xlsx");
    // The thumbnail at D5, a third of its size.
    const QJsonArray pictures = dump.value(QStringLiteral("pictures")).toArray();
    ASSERT_EQ(pictures.size(), 1);
    const QJsonObject pic = pictures[0].toObject();
    EXPECT_EQ(S(pic.value(QStringLiteral("sheet")).toString()), "互动1");
    EXPECT_EQ(pic.value(QStringLiteral("row")).toInt(), 4);
    EXPECT_EQ(pic.value(QStringLiteral("col")).toInt(), 3);
    // Sizes are in EMU, 9525 to a pixel at 96 dpi, so the quotient is the scale. The tolerance
    // leaves room for whole pixels: 30 * 0.33 = 9.9 rounds to 10, which is 0.333, and 20 * 0.33 =
    // 6.6 rounds to 7, which is 0.35.
    EXPECT_NEAR(pic.value(QStringLiteral("cx")).toDouble() / (30 * 9525.0), 0.33, 0.02);
    EXPECT_NEAR(pic.value(QStringLiteral("cy")).toDouble() / (20 * 9525.0), 0.33, 0.03);
    // The same byte count as the source file: the picture is scaled by its anchor, and its data is
    // not reduced.
    EXPECT_EQ(pic.value(QStringLiteral("bytes")).toInt(), int(QFileInfo(path("thumb.png")).size()));

    // Our reader gives back the same cells and links (file paths as plain paths).
    BookPtr again = NewBook();
    ASSERT_TRUE(again->load(file)) << S(again->errorMessage());
    ASSERT_EQ(again->sheetCount(), 2);
    const XlSheet* r = again->getSheet(0);
    EXPECT_EQ(S(r->readStr(0, 0)), "互动ID");
    EXPECT_EQ(r->cellType(12, 7), CELLTYPE_NUMBER);
    EXPECT_DOUBLE_EQ(r->readNum(13, 10), 1.5e-7);
    // The file holds "%20", "%23" and "%25" here; the reader turns them back into the space, "#"
    // and "%" of the file name. The backslash and the leading ".\" do not come back.
    EXPECT_EQ(S(LinkAt(r, 4, 2).target), "课件 1#%.pdf");
    EXPECT_EQ(S(LinkAt(r, 12, 3).target), "1/答案.png");
    EXPECT_EQ(S(LinkAt(r, 17, 0).location), "'课时1'!B7");
    EXPECT_EQ(S(LinkAt(again->getSheet(1), 6, 1).target), "3/Lesson.xlsx");
    // lastRow() is one past the last used row index: the number in row index 9 gives 10.
    EXPECT_EQ(again->getSheet(1)->lastRow(), 10);
}

TEST_F(XlBookFiles, SavesReplaceTheFileAndLeaveNoTemporaryFiles) {
    BookPtr book = NewBook();
    XlSheet* sheet = book->addSheet(QStringLiteral("互动1"));
    const QString file = path("Lesson.xlsx");
    sheet->writeNum(0, 1, 1);
    ASSERT_TRUE(book->save(file)) << S(book->errorMessage());
    // A mode that differs from the usual default, so that the check below can tell whether the
    // second save carried it over to the file that replaces this one.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0640), 0);
    sheet->writeNum(0, 1, 2);
    book->addSheet(QStringLiteral("互动2"))->writeStr(0, 0, QStringLiteral("x"));
    ASSERT_TRUE(book->save(file)) << S(book->errorMessage());

    EXPECT_EQ(leftovers(), QStringList{QStringLiteral("Lesson.xlsx")});
    // The mask also holds group write and other read, so a mode that became wider than 0640 fails
    // as surely as one that became narrower.
    EXPECT_EQ(QFileInfo(file).permissions() & (QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup |
                                               QFile::WriteGroup | QFile::ReadOther),
              QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup);
    const QJsonObject dump = DumpWithOpenpyxl(file);
    // The value 2 proves that the second save took effect; the first one wrote 1.
    EXPECT_EQ(Cell(DumpSheet(dump, QStringLiteral("互动1")), "B1").value(QStringLiteral("value")).toInt(), 2);
    EXPECT_EQ(
        S(Cell(DumpSheet(dump, QStringLiteral("互动2")), "A1").value(QStringLiteral("value")).toString()),
        "x");
}

// Texts with characters XML cannot carry, and texts that look like the format's escapes,
// come back as they were written.
TEST_F(XlBookFiles, ACopySavesWhatTheBookHeldWhenCopied) {
    BookPtr book = NewBook();
    XlSheet* sheet = book->addSheet(QStringLiteral("课程"));
    sheet->writeStr(0, 0, QStringLiteral("s1"));
    ASSERT_TRUE(sheet->addHyperlink(QStringLiteral(".\\1\\Lesson.xlsx"), 0, 0, 1, 1));
    const int picture = book->addPicture(png(30, 20));
    ASSERT_TRUE(sheet->setPicture(2, 2, picture));
    // Taken after the cell, the link and the picture are in place and before the book changes, so
    // the copy has to hold all three by itself.
    const std::unique_ptr<XlBook> copy = book->clone();

    // The book goes on changing while the copy is written.
    sheet->writeStr(0, 0, QStringLiteral("changed"));
    // This sheet must not reach the copy: the dump below has one sheet, not two.
    book->addSheet(QStringLiteral("课时1"));
    ASSERT_TRUE(copy->save(path("Subject.xlsx"))) << S(copy->errorMessage());

    const QJsonObject dump = DumpWithOpenpyxl(path("Subject.xlsx"));
    ASSERT_EQ(dump.value(QStringLiteral("sheets")).toArray().size(), 1);
    const QJsonObject saved = DumpSheet(dump, QStringLiteral("课程"));
    EXPECT_EQ(S(Cell(saved, "A1").value(QStringLiteral("value")).toString()), "s1");
    EXPECT_EQ(S(Link(saved, "B1").value(QStringLiteral("target")).toString()), "1/Lesson.xlsx");
    // The copy brings its picture along, and the placement on the sheet still finds it.
    EXPECT_EQ(dump.value(QStringLiteral("pictures")).toArray().size(), 1);
    EXPECT_EQ(S(book->getSheet(0)->readStr(0, 0)), "changed");
}

TEST_F(XlBookFiles, TextsWithControlCharactersAndEscapeLookalikesSurvive) {
    // The format writes a character that XML cannot carry as _xHHHH_, with four hex digits. A
    // literal "_x0041_" must therefore be escaped itself, or it would read back as "A". The others
    // probe the edges: incomplete or non-hex sequences, an upper-case X, and a NUL in the middle
    // of a text, which must not end it.
    const QString texts[] = {
        QStringLiteral("bell\x07 unit\x1f end"),
        QStringLiteral("tab\tnew\nline\rreturn"),
        QStringLiteral("keep _x0041_ literally"),
        QStringLiteral("nul") + QChar(0) + QStringLiteral("inside"),
        QStringLiteral("_x00_x0041__xZZZZ_ ends _x"),
        QStringLiteral("upper _X0041_ and _x004G_"),
    };
    BookPtr book = NewBook();
    XlSheet* sheet = book->addSheet(QStringLiteral("S"));
    int row = 0;
    for (const QString& text : texts)
        sheet->writeStr(row++, 0, text);
    const QString file = path("texts.xlsx");
    ASSERT_TRUE(book->save(file)) << S(book->errorMessage());
    BookPtr again = NewBook();
    ASSERT_TRUE(again->load(file)) << S(again->errorMessage());
    row = 0;
    // The increment happens before the message is built, so a failure prints the row counted from
    // 1, as a spreadsheet shows it.
    for (const QString& text : texts)
        EXPECT_EQ(again->getSheet(0)->readStr(row++, 0), text) << row;
    // The second reader opens the file and sees the lookalike as it was written.
    const QJsonObject dump = DumpWithOpenpyxl(file);
    EXPECT_EQ(S(Cell(DumpSheet(dump, QStringLiteral("S")), "A3").value(QStringLiteral("value")).toString()),
              "keep _x0041_ literally");
}

TEST_F(XlBookFiles, BookWithoutSheetsSavesAValidWorkbook) {
    BookPtr book = NewBook();
    const QString file = path("Lesson.xlsx");
    ASSERT_TRUE(book->save(file)) << S(book->errorMessage());
    // The book has no sheet, yet the file has one, because a workbook needs at least one sheet to
    // be valid.
    EXPECT_EQ(DumpWithOpenpyxl(file).value(QStringLiteral("sheets")).toArray().size(), 1);
    BookPtr again = NewBook();
    ASSERT_TRUE(again->load(file));
    EXPECT_EQ(again->sheetCount(), 1);
    // An empty sheet answers 0, which fits lastRow() being one past the last used index.
    EXPECT_EQ(again->getSheet(0)->lastRow(), 0);
}

TEST_F(XlBookFiles, PicturesMustBeReadablePictures) {
    BookPtr book = NewBook();
    XlSheet* sheet = book->addSheet(QStringLiteral("S"));
    // A failed addPicture returns -1, sets the message and uses up no index: the first picture
    // that is accepted below still gets 0.
    EXPECT_EQ(book->addPicture(path("missing.png")), -1);
    EXPECT_FALSE(book->errorMessage().isEmpty());
    QFile text(path("text.png"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();
    // This file exists and can be opened, so the refusal has to come from its content.
    EXPECT_EQ(book->addPicture(text.fileName()), -1);
    EXPECT_EQ(book->addPicture(png(8, 8)), 0);
    // A success clears the message that the failed calls before it left behind.
    EXPECT_TRUE(book->errorMessage().isEmpty());
    // One picture is held, so 0 is the only valid index: -1 lies below the range and 1 just past
    // it. The third call has a valid index but a scale of 0.
    EXPECT_FALSE(sheet->setPicture(0, 0, -1, 0.33));
    EXPECT_FALSE(sheet->setPicture(0, 0, 1, 0.33));
    EXPECT_FALSE(sheet->setPicture(0, 0, 0, 0));
    EXPECT_TRUE(sheet->setPicture(0, 0, 0, 0.33));
    // The refused calls placed nothing; only the last one counts.
    EXPECT_EQ(sheet->pictureSize(), 1);
    ASSERT_TRUE(book->save(path("p.xlsx"))) << S(book->errorMessage());
}

// ---- made by others, read by us ----------------------------------------------------------

TEST_F(XlBookFiles, ReadsAWorkbookMadeByOpenpyxl) {
    const QString file = path("openpyxl.xlsx");
    ASSERT_TRUE(RunBookPeer({QStringLiteral("openpyxl"), file}));
    BookPtr book = NewBook();
    ASSERT_TRUE(book->load(file)) << S(book->errorMessage());
    // The sheet indexes used below follow from this order: 1 is the course and 2 the lesson.
    EXPECT_EQ(SheetNames(*book),
              (QStringList{QStringLiteral("Other"), QStringLiteral("课程"), QStringLiteral("课时1")}));
    const XlSheet* course = book->getSheet(1);
    EXPECT_EQ(S(course->readStr(0, 1)), "三年二班");
    EXPECT_EQ(course->cellType(3, 1), CELLTYPE_NUMBER);
    EXPECT_EQ(course->readNum(3, 1), 101);
    EXPECT_EQ(course->readNum(7, 0), 305);
    EXPECT_EQ(S(course->readStr(7, 1)), "张三");
    EXPECT_EQ(course->readNum(7, 2), 2);
    EXPECT_DOUBLE_EQ(course->readNum(7, 3), 3.75);
    // Far below what a float can hold; it would become 0 if the value passed through single
    // precision.
    EXPECT_DOUBLE_EQ(course->readNum(7, 4), 1.5e-300);
    EXPECT_EQ(course->cellType(7, 5), CELLTYPE_BOOLEAN);
    // A boolean also answers readNum(), with 1 for true.
    EXPECT_EQ(course->readNum(7, 5), 1);
    EXPECT_EQ(course->cellType(8, 0), CELLTYPE_STRING);
    // The spaces stay and the cell stays a string, although its text looks like a number.
    EXPECT_EQ(S(course->readStr(8, 0)), " 306 ");
    // Row index 999 and column index 25 are cell Z1000, so lastRow() below is 1000 even though the
    // rows between may be empty.
    EXPECT_EQ(S(course->readStr(999, 25)), "far");
    EXPECT_EQ(course->lastRow(), 1000);
    // Formulas that were never computed read as empty and keep their text; a cached value reads.
    for (int col : {6, 8}) {
        EXPECT_EQ(course->cellType(7, col), CELLTYPE_EMPTY);
        // The text is null and not merely empty, though the cell does hold a formula; isFormula()
        // tells it from a cell with nothing in it.
        EXPECT_TRUE(course->readStr(7, col).isNull());
        EXPECT_TRUE(course->isFormula(7, col));
    }
    // Formula texts come without the leading "=", while openpyxl's dump shows them with it.
    EXPECT_EQ(S(course->readFormula(7, 6)), "C8+D8");
    EXPECT_EQ(S(course->readFormula(7, 8)), "B8&\"!\"");
    EXPECT_EQ(course->cellType(7, 7), CELLTYPE_NUMBER);
    // The cached result of SUM(C8:D8), from the 2 and 3.75 read above.
    EXPECT_DOUBLE_EQ(course->readNum(7, 7), 5.75);
    EXPECT_EQ(S(course->readFormula(7, 7)), "SUM(C8:D8)");
    const XlSheet* lesson = book->getSheet(2);
    EXPECT_EQ(S(LinkAt(lesson, 6, 1).target), "1/Lesson.xlsx");
    EXPECT_EQ(S(LinkAt(lesson, 0, 0).location), "'课程'!A1");
    EXPECT_EQ(S(LinkAt(lesson, 1, 0).target), "https://example.org/a?b=1");
    // The sheet named "Other" has no cells, but it still keeps its place in the order.
    EXPECT_EQ(book->getSheet(0)->lastRow(), 0);
}

TEST_F(XlBookFiles, ReadsAHandMadeWorkbook) {
    const QString file = path("raw.xlsx");
    ASSERT_TRUE(RunBookPeer({QStringLiteral("raw"), file}));
    BookPtr book = NewBook();
    ASSERT_TRUE(book->load(file)) << S(book->errorMessage());
    // Order and names from the workbook part, parts found through its relationships.
    EXPECT_EQ(SheetNames(*book), (QStringList{QStringLiteral("Raw"), QStringLiteral("第二")}));
    const XlSheet* raw = book->getSheet(0);
    EXPECT_EQ(S(raw->readStr(0, 0)), "plain");
    EXPECT_EQ(S(raw->readStr(0, 1)), "Bold and 正常"); // runs joined, phonetic guide left out
    // The carriage return comes back as a real character, and the "_x" at the end, which begins no
    // complete escape, stays as text.
    EXPECT_EQ(S(raw->readStr(0, 2)), "line\rbreak_x");
    EXPECT_DOUBLE_EQ(raw->readNum(1, 0), 0.0015);
    EXPECT_DOUBLE_EQ(raw->readNum(1, 1), -2.5e10);
    EXPECT_EQ(raw->readNum(1, 2), 12345);
    EXPECT_EQ(raw->cellType(1, 3), CELLTYPE_EMPTY);
    // A row and cells without references follow the ones before them.
    EXPECT_EQ(S(raw->readStr(2, 0)), "no ref row 3");
    EXPECT_EQ(S(raw->readStr(2, 1)), "inline");
    // A number in the same row as the two texts: its column is counted on from them.
    EXPECT_EQ(raw->readNum(2, 2), 7);
    // Formulas answer their cached values.
    EXPECT_TRUE(raw->isFormula(4, 0));
    EXPECT_EQ(S(raw->readFormula(4, 0)), "A2*2");
    EXPECT_EQ(raw->cellType(4, 0), CELLTYPE_NUMBER);
    // The value stored with A2*2, which agrees with the 0.0015 read from A2 above.
    EXPECT_DOUBLE_EQ(raw->readNum(4, 0), 0.003);
    EXPECT_EQ(raw->cellType(4, 1), CELLTYPE_STRING);
    EXPECT_EQ(S(raw->readStr(4, 1)), "xy");
    EXPECT_EQ(raw->cellType(4, 2), CELLTYPE_BOOLEAN);
    EXPECT_EQ(raw->readNum(4, 2), 1);
    // An error is a type of its own, and its code is read as text.
    EXPECT_EQ(raw->cellType(4, 3), CELLTYPE_ERROR);
    EXPECT_EQ(S(raw->readStr(4, 3)), "#DIV/0!");
    EXPECT_EQ(raw->cellType(4, 4), CELLTYPE_BOOLEAN);
    EXPECT_EQ(raw->readNum(4, 4), 0);
    // E5 is a plain boolean beside the formula cells; it must not pick up a formula from its
    // neighbours.
    EXPECT_FALSE(raw->isFormula(4, 4));
    // Links through the sheet's relationships; file paths without their escapes.
    const XlHyperlink range = LinkAt(raw, 0, 0);
    // The link covers A1:B2. LinkAt matches only the first cell of a range, so the last row and
    // column are checked separately.
    EXPECT_EQ(S(range.target), "3/Lesson 1%.xlsx");
    EXPECT_EQ(range.rowLast, 1);
    EXPECT_EQ(range.colLast, 1);
    EXPECT_EQ(S(LinkAt(raw, 0, 2).target), "");
    EXPECT_EQ(S(LinkAt(raw, 0, 2).location), "'第二'!B3");
    // A web address keeps its "%20", unlike the file path above, because there the escape is part
    // of the address.
    EXPECT_EQ(S(LinkAt(raw, 2, 0).target), "https://example.org/q?a=1%202");
    EXPECT_EQ(S(book->getSheet(1)->readStr(2, 1)), "plain");
}

TEST_F(XlBookFiles, ReadsAWorkbookMadeByLibreOffice) {
    BookPtr book = NewBook();
    ASSERT_TRUE(book->load(Fixture("libreoffice-course.xlsx"))) << S(book->errorMessage());
    EXPECT_EQ(SheetNames(*book),
              (QStringList{QStringLiteral("课程"), QStringLiteral("课时1"), QStringLiteral("Notes")}));
    const XlSheet* course = book->getSheet(0);
    EXPECT_EQ(S(course->readStr(0, 1)), "三年二班");
    EXPECT_EQ(S(course->readStr(1, 1)), "数学"); // rich text in LibreOffice
    EXPECT_EQ(course->cellType(3, 1), CELLTYPE_NUMBER);
    EXPECT_EQ(course->readNum(3, 1), 101);
    EXPECT_EQ(course->readNum(4, 1), 123456);
    EXPECT_EQ(S(course->readStr(6, 5)), "课堂表现分");
    EXPECT_EQ(course->cellType(7, 0), CELLTYPE_NUMBER);
    EXPECT_EQ(course->readNum(7, 0), 305);
    EXPECT_DOUBLE_EQ(course->readNum(7, 4), 32.9);
    EXPECT_TRUE(course->isFormula(7, 5));
    // The value stored with the formula; the test that rewrites this workbook expects the same 6
    // to survive.
    EXPECT_EQ(course->readNum(7, 5), 6);
    EXPECT_EQ(course->cellType(8, 0), CELLTYPE_EMPTY);
    // Stored as text with its spaces, whereas the 305 above it is a number.
    EXPECT_EQ(S(course->readStr(9, 0)), " 307 ");
    EXPECT_DOUBLE_EQ(course->readNum(9, 3), 1.5e-7);
    EXPECT_DOUBLE_EQ(course->readNum(9, 4), 1e20);
    // LibreOffice keeps a boolean as the number 1 with a boolean display format.
    EXPECT_EQ(course->cellType(9, 5), CELLTYPE_NUMBER);
    EXPECT_EQ(course->readNum(9, 5), 1);
    // The last used row has index 9, hence 10.
    EXPECT_EQ(course->lastRow(), 10);
    const XlSheet* lesson = book->getSheet(1);
    // The result of a formula, read as text; readStr() gives the stored value and not the formula.
    EXPECT_EQ(S(lesson->readStr(1, 1)), "2026-12-17");
    EXPECT_TRUE(lesson->isFormula(1, 1));
    EXPECT_EQ(S(lesson->readStr(6, 1)), "点击打开");
    // The step up to the parent folder is kept and not resolved.
    EXPECT_EQ(S(LinkAt(lesson, 6, 1).target), "../1/Lesson.xlsx");
    EXPECT_EQ(S(LinkAt(lesson, 6, 2).target), "https://example.org/");
}

// A course workbook is loaded, changed and saved whole: what the course relies on (sheets,
// cells, the links of earlier lessons) must survive, and formulas keep their values.
TEST_F(XlBookFiles, ReloadedWorkbookRewrittenKeepsSheetsCellsLinksAndFormulas) {
    BookPtr book = NewBook();
    ASSERT_TRUE(book->load(Fixture("libreoffice-course.xlsx")));
    // This changes D8, which the formula in F8 refers to; the check of the cached value below
    // depends on it.
    book->getSheet(0)->writeNum(7, 3, 4);
    XlSheet* next = book->addSheet(QStringLiteral("课时2"));
    ASSERT_NE(next, nullptr);
    next->writeStr(6, 1, QStringLiteral("点击打开"));
    ASSERT_TRUE(next->addHyperlink(QStringLiteral(".\\2\\Lesson.xlsx"), 6, 6, 1, 1));
    const QString file = path("Subject.xlsx");
    ASSERT_TRUE(book->save(file)) << S(book->errorMessage());

    const QJsonObject dump = DumpWithOpenpyxl(file);
    const QJsonObject course = DumpSheet(dump, QStringLiteral("课程"));
    EXPECT_EQ(S(Cell(course, "B2").value(QStringLiteral("value")).toString()), "数学");
    // The new number replaced the one that was loaded.
    EXPECT_EQ(Cell(course, "D8").value(QStringLiteral("value")).toInt(), 4);
    EXPECT_EQ(S(Cell(course, "F8").value(QStringLiteral("value")).toString()), "=D8*2");
    // D8 is now 4, so computing =D8*2 would give 8. The 6 shows that the save writes the stored
    // value and does not recalculate; a spreadsheet program does that.
    EXPECT_EQ(Cell(course, "F8").value(QStringLiteral("cached")).toInt(), 6);
    EXPECT_EQ(S(Cell(course, "A10").value(QStringLiteral("value")).toString()), " 307 ");
    EXPECT_DOUBLE_EQ(Cell(course, "D10").value(QStringLiteral("value")).toDouble(), 1.5e-7);
    const QJsonObject lesson = DumpSheet(dump, QStringLiteral("课时1"));
    EXPECT_EQ(S(Cell(lesson, "B2").value(QStringLiteral("cached")).toString()), "2026-12-17");
    // Links that were only loaded, never touched here, must be written again, or earlier lessons
    // would lose theirs.
    EXPECT_EQ(S(Link(lesson, "B7").value(QStringLiteral("target")).toString()), "../1/Lesson.xlsx");
    EXPECT_EQ(S(Link(lesson, "C7").value(QStringLiteral("target")).toString()), "https://example.org/");
    EXPECT_EQ(
        S(Link(DumpSheet(dump, QStringLiteral("课时2")), "B7").value(QStringLiteral("target")).toString()),
        "2/Lesson.xlsx");
    const QJsonArray sheets = dump.value(QStringLiteral("sheets")).toArray();
    // Three sheets were loaded and one was added. "Notes" keeps index 2, so the new sheet went to
    // the end.
    ASSERT_EQ(sheets.size(), 4);
    EXPECT_EQ(S(sheets[2].toObject().value(QStringLiteral("name")).toString()), "Notes");
}

// ---- failures ----------------------------------------------------------------------------

TEST_F(XlBookFiles, FilesThatAreNotWorkbooksFailToLoadAndLeaveTheBookAsItWas) {
    QFile fixture(Fixture("libreoffice-course.xlsx"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QByteArray good = fixture.readAll();
    // EXPECT and not ASSERT, because a fatal assertion may only stand in a function that returns
    // void. The file is closed, and so written out, when f is destroyed on return, before anything
    // loads it.
    auto writeBytes = [&](const char* name, const QByteArray& bytes) {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    QByteArray crcBroken = good;
    // XOR with a value other than zero always changes the byte, whatever it was, so the damage
    // does not depend on the fixture's content. The length stays the same.
    crcBroken[good.size() / 3] = char(crcBroken[good.size() / 3] ^ 0x5A);
    const QString zipped = path("hello.zip");
    ASSERT_TRUE(
        RunBookPeer({QStringLiteral("zip"), zipped, QStringLiteral("hello.txt"), QStringLiteral("hi")}));
    const QString document = path("document.docx");
    // After the output path the peer takes pairs of entry name and content. This makes a package
    // whose main part exists but belongs to a text document, so finding a main part is not enough.
    ASSERT_TRUE(
        RunBookPeer({QStringLiteral("zip"), document, QStringLiteral("_rels/.rels"),
                     QStringLiteral("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                                    "relationships\"><Relationship Id=\"r\" Type=\"http://schemas."
                                    "openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                                    "Target=\"word/document.xml\"/></Relationships>"),
                     QStringLiteral("word/document.xml"), QStringLiteral("<w:document/>")}));
    const QString broken = path("broken.xlsx");
    // The third argument asks the peer for a faulty variant of the hand-made workbook.
    ASSERT_TRUE(RunBookPeer({QStringLiteral("raw"), broken, QStringLiteral("broken")}));
    const QString noSheets = path("nosheets.xlsx");
    ASSERT_TRUE(RunBookPeer({QStringLiteral("raw"), noSheets, QStringLiteral("nosheets")}));

    struct Case {
        const char* what;
        QString file;
    };
    // A zip file ends with a record of at least 22 bytes through which its directory is found.
    // Cutting 10 bytes leaves that record incomplete, and the half file lacks it altogether. The
    // old format case is 8 + 504 = 512 bytes, so it is not refused merely for being empty.
    const Case cases[] = {
        {"missing file", path("missing.xlsx")},
        {"empty file", writeBytes("empty.xlsx", QByteArray())},
        {"text file", writeBytes("text.xlsx", "学号,姓名\n305,张三\n")},
        {"old binary format",
         writeBytes("old.xls", QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(504, '\0'))},
        {"zip without a workbook", zipped},
        {"another office document", document},
        {"sheet with broken XML", broken},
        {"workbook without sheets", noSheets},
        {"torn: first half only", writeBytes("half.xlsx", good.left(good.size() / 2))},
        {"torn: end record cut", writeBytes("cut.xlsx", good.left(good.size() - 10))},
        {"damaged compressed data", writeBytes("crc.xlsx", crcBroken)},
        {"a folder", dir.path()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new book for each case, so that no message or sheet from the case before can make this
        // one pass.
        BookPtr book = NewBook();
        book->addSheet(QStringLiteral("keep"))->writeStr(0, 0, QStringLiteral("kept"));
        EXPECT_FALSE(book->load(c.file));
        EXPECT_FALSE(book->errorMessage().isEmpty());
        // Loading is all or nothing: the old sheet is still there and nothing half read was added.
        // It is fatal because the next line needs the sheet.
        ASSERT_EQ(book->sheetCount(), 1);
        EXPECT_EQ(S(book->getSheet(0)->readStr(0, 0)), "kept");
    }
}

TEST_F(XlBookFiles, SaveFailuresAreReturned) {
    // An ordinary file, used below in the place of a folder.
    QFile plain(path("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // Each target fails for its own reason: a file system that takes no new files, a parent folder
    // that is missing, a parent that is a file, and a path that names a folder.
    const QString targets[] = {
        QStringLiteral("/proc/omx-book-test.xlsx"), // refuses new files, even to root
        path("no-such-folder/Lesson.xlsx"),
        path("plain/Lesson.xlsx"),
        dir.path() + QLatin1Char('/'),
    };
    BookPtr book = NewBook();
    book->addSheet(QStringLiteral("S"))->writeNum(0, 0, 1);
    for (const QString& target : targets) {
        SCOPED_TRACE(S(target));
        EXPECT_FALSE(book->save(target));
        EXPECT_FALSE(book->errorMessage().isEmpty());
    }
}

TEST_F(XlBookFiles, SaveFailsInAFolderWithoutWriteAccess) {
    const QString folder = path("locked");
    ASSERT_TRUE(QDir().mkdir(folder));
    // QTemporaryDir makes its folder for the owner alone. The child below runs as another user and
    // must be able to pass through it, or the save would fail for the wrong reason.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    // Read and enter, but no write: the folder can be reached, yet no file can be created in it.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    const QString target = folder + QStringLiteral("/Lesson.xlsx");
    // True only when the save fails and also says why. It makes no assertions, so it can run in
    // the forked child, which answers through its exit code alone.
    auto refused = [&] {
        BookPtr book = NewBook();
        book->addSheet(QStringLiteral("S"))->writeNum(0, 0, 1);
        return !book->save(target) && !book->errorMessage().isEmpty();
    };
    if (::geteuid() != 0) {
        EXPECT_TRUE(refused());
    } else {
        // Root writes anywhere: the attempt runs in a child that has become "nobody".
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The order matters: once setuid() has given up root, the groups can no longer be
            // changed. Code 3 means that root could not be given up, 1 that the save was not
            // refused. _exit() skips destructors, so the child does not delete the temporary
            // folder that the parent still uses.
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
            ::_exit(refused() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child ended by a signal has no exit code, so this comes before reading it.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
    ::chmod(QFile::encodeName(folder).constData(), 0700);
}

// A full disk (here: a file size limit) fails the save, keeps the earlier file whole and
// leaves no temporary file; the next save, with room again, writes the same book.
TEST_F(XlBookFiles, FailedSaveKeepsTheEarlierFile) {
    const QString file = path("Subject.xlsx");
    BookPtr book = NewBook();
    XlSheet* sheet = book->addSheet(QStringLiteral("课程"));
    sheet->writeStr(0, 0, QStringLiteral("before"));
    ASSERT_TRUE(book->save(file));
    QFile before(file);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    // The whole content is kept, because an equal size or a file that loads would not prove it
    // untouched.
    const QByteArray oldBytes = before.readAll();
    before.close();

    // Texts that do not compress, so the file outgrows the limit below.
    QRandomGenerator random(7);
    // Each row carries a 64-bit random number in base 36, about 8 bytes that cannot be squeezed
    // out. Over 20000 rows that is some 160000 bytes, well above the limit of 16384.
    for (int row = 0; row < 20000; ++row)
        sheet->writeStr(row, 1, QStringLiteral("row %1 %2").arg(row).arg(random.generate64(), 0, 36));

    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Passing the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with an error that save() can report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // without special rights.
    small.rlim_cur = 16 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept for later, so that the limit and the signal handler are back in place
    // before any assertion can leave the test or write output.
    const bool saved = book->save(file);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved);
    EXPECT_FALSE(book->errorMessage().isEmpty());
    QFile after(file);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), oldBytes);
    // Only the target is left, although the failed save had begun to write.
    EXPECT_EQ(leftovers(), QStringList{QStringLiteral("Subject.xlsx")});

    ASSERT_TRUE(book->save(file)) << S(book->errorMessage());
    BookPtr again = NewBook();
    ASSERT_TRUE(again->load(file));
    // Rows 0 to 19999 are filled, so lastRow() is 20000.
    EXPECT_EQ(again->getSheet(0)->lastRow(), 20000);
    // The first ten characters are the fixed part of the text; the random number follows them.
    EXPECT_EQ(S(again->getSheet(0)->readStr(19999, 1)).substr(0, 10), "row 19999 ");
}

// Saves killed on the way leave their private folders beside the target (and libxlsxwriter's
// files in them); the next save sweeps them, and the target is always a whole workbook.
TEST_F(XlBookFiles, SavesKilledOnTheWayLeaveNothingAfterTheNextSave) {
    const QString file = path("Lesson.xlsx");
    BookPtr book = NewBook();
    XlSheet* sheet = book->addSheet(QStringLiteral("互动1"));
    for (int row = 0; row < 2000; ++row)
        sheet->writeStr(row, 0, QStringLiteral("row %1").arg(row));
    ASSERT_TRUE(book->save(file));
    // An earlier version left plain temporary files; those go too. Names that only look
    // alike stay.
    const QStringList strangers = {QStringLiteral(".Lesson.xlsx.notours!.tmp"),
                                   QStringLiteral("Lesson.xlsx.tmp"), QStringLiteral(".Other.xlsx.abc.tmp")};
    // The files are made empty and closed at once. Only the "old123" one matches the pattern, so
    // it alone must be gone at the end.
    for (const QString& name : strangers + QStringList{QStringLiteral(".Lesson.xlsx.old123.tmp")})
        QFile(path(name.toUtf8().constData())).open(QIODevice::WriteOnly);

    QRandomGenerator random(11);
    // Each trial lets the child run for 1000 to 19999 microseconds, so the kills land at many
    // different points of a save.
    for (int trial = 0; trial < 50; ++trial) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child saves without end and never returns into the test framework, so the kill
            // finds it either in a save or between two.
            for (;;)
                (void)book->save(file);
        }
        ::usleep(useconds_t(random.bounded(1000, 20000)));
        ::kill(child, SIGKILL);
        int status = 0;
        // Waits until the child is gone, so that two of them never write at the same time and none
        // is left when the folder is checked.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
    }
    BookPtr whole = NewBook();
    // Checked before the next save, which would replace a damaged target and hide the damage.
    EXPECT_TRUE(whole->load(file)) << S(whole->errorMessage());

    // This one complete save has to clear what all the killed ones left behind.
    ASSERT_TRUE(book->save(file)) << S(book->errorMessage());
    QStringList expected = strangers + QStringList{QStringLiteral("Lesson.xlsx")};
    // Both lists are sorted in the same way, so the order in which the folder lists its entries
    // does not matter.
    expected.sort();
    QStringList left = leftovers();
    left.sort();
    EXPECT_EQ(left, expected);
}
