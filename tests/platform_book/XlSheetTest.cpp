// The spreadsheet book in memory: cells of each kind, ranges cleared, writes outside a sheet,
// over-long texts, links, a sheet's rewrite and the names a sheet may take.
#include "BookTestSupport.h"
#include "XlBook.h"

#include <gtest/gtest.h>

#include <cmath>

// ---- cells in memory ---------------------------------------------------------------------

TEST(XlSheetCells, EmptyCellsAnswerNothing) {
    BookPtr book = NewBook();
    XlSheet* sheet = book->addSheet(QStringLiteral("S"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->cellType(4, 1), CELLTYPE_EMPTY);
    // A null text marks a cell that is not there. The next test relies on the difference: a cell
    // holding written empty text reads back as empty but not null.
    EXPECT_TRUE(sheet->readStr(4, 1).isNull());
    EXPECT_EQ(sheet->readNum(4, 1), 0);
    // The value is one past the last used row, counted from 0, so a sheet without cells gives 0.
    EXPECT_EQ(sheet->lastRow(), 0);
}

TEST(XlSheetCells, ReadsEachKindAsTextAndNumber) {
    // The text flag picks the writer, so a case uses either str or num and leaves the other
    // unread.
    struct Case {
        const char* what;
        bool text;
        QString str;
        double num;
        CellType type;
        QString readStr;
        double readNum;
    };
    // Text comes back exactly as written, blanks included, while its number is parsed on reading:
    // " 306 " gives 306, and text that is no number gives 0. Numbers read as text take a short
    // form, so 1e20 becomes "1e+20".
    const Case cases[] = {
        {"text", true, QStringLiteral("张三"), 0, CELLTYPE_STRING, QStringLiteral("张三"), 0},
        {"number as text with blanks", true, QStringLiteral(" 306 "), 0, CELLTYPE_STRING,
         QStringLiteral(" 306 "), 306},
        {"exponent text", true, QStringLiteral("1.5E-3"), 0, CELLTYPE_STRING, QStringLiteral("1.5E-3"),
         0.0015},
        {"empty text", true, QStringLiteral(""), 0, CELLTYPE_STRING, QStringLiteral(""), 0},
        {"whole number", false, {}, 305, CELLTYPE_NUMBER, QStringLiteral("305"), 305},
        {"fraction", false, {}, 32.9, CELLTYPE_NUMBER, QStringLiteral("32.9"), 32.9},
        {"negative", false, {}, -3.5, CELLTYPE_NUMBER, QStringLiteral("-3.5"), -3.5},
        {"large", false, {}, 1e20, CELLTYPE_NUMBER, QStringLiteral("1e+20"), 1e20},
    };
    BookPtr book = NewBook();
    XlSheet* sheet = book->addSheet(QStringLiteral("S"));
    // Every case goes to the same cell, so the loop also checks that a later write replaces the
    // type and value before it, as when "whole number" follows "empty text".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.text ? sheet->writeStr(2, 3, c.str) : sheet->writeNum(2, 3, c.num));
        EXPECT_EQ(sheet->cellType(2, 3), c.type);
        EXPECT_EQ(S(sheet->readStr(2, 3)), S(c.readStr));
        // QString's own comparison treats null and empty as equal, so only this check tells a
        // written empty text from a cell that is not there.
        EXPECT_FALSE(sheet->readStr(2, 3).isNull());
        EXPECT_DOUBLE_EQ(sheet->readNum(2, 3), c.readNum);
    }
}

TEST(XlSheetCells, LastRowIsTheRowAfterTheLastCell) {
    BookPtr book = NewBook();
    XlSheet* sheet = book->addSheet(QStringLiteral("S"));
    sheet->writeStr(12, 0, QStringLiteral("x"));
    // Rows count from 0, so a cell in row 12 gives 13. The later write to row 3 lies above it and
    // must not lower the result.
    EXPECT_EQ(sheet->lastRow(), 13);
    sheet->writeNum(3, 5, 1);
    EXPECT_EQ(sheet->lastRow(), 13);
}

TEST(XlSheetCells, ClearEmptiesARangeAndTheRowsItLeavesEmpty) {
    BookPtr book = NewBook();
    XlSheet* sheet = book->addSheet(QStringLiteral("S"));
    // Each value spells its own position, row times ten plus column, so 33 can only have come from
    // row 3, column 3.
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            sheet->writeNum(row, col, row * 10 + col);
    sheet->addHyperlink(QStringLiteral("https://example.org/"), 2, 2, 2, 2);
    // The arguments are first row, last row, first column, last column, with both ends included.
    // This empties rows 1 to 3 in columns 1 and 2 and leaves columns 0 and 3 alone.
    sheet->clear(1, 3, 1, 2);
    EXPECT_EQ(sheet->cellType(1, 0), CELLTYPE_NUMBER);
    EXPECT_EQ(sheet->cellType(1, 1), CELLTYPE_EMPTY);
    EXPECT_EQ(sheet->cellType(3, 2), CELLTYPE_EMPTY);
    EXPECT_EQ(sheet->readNum(3, 3), 33);
    // The link sits at row 2, column 2, inside the cleared range, and still has to survive.
    EXPECT_EQ(sheet->hyperlinkSize(), 1) << "links are not cells";
    // The first row lies after the last, so nothing may go. If the bounds were swapped instead,
    // the 20 in row 2 would be lost.
    sheet->clear(2, 1, 0, 3); // an empty range
    EXPECT_EQ(sheet->readNum(2, 0), 20);
    // Row 3 still held its columns 0 and 3 after the first clear. With them gone, row 2 is the
    // last row in use, which gives 3.
    sheet->clear(3, 3, 0, 3);
    EXPECT_EQ(sheet->lastRow(), 3) << "an emptied last row no longer counts";
}

TEST(XlSheetCells, WritesOutsideTheSheetFail) {
    BookPtr book = NewBook();
    XlSheet* sheet = book->addSheet(QStringLiteral("S"));
    // Valid rows and columns run from 0 to the maximum less one, so both -1 and the maximum itself
    // are refused. A refused write answers false.
    EXPECT_FALSE(sheet->writeStr(-1, 0, QStringLiteral("x")));
    EXPECT_FALSE(sheet->writeStr(XlSheet::kMaxRows, 0, QStringLiteral("x")));
    EXPECT_FALSE(sheet->writeNum(0, -1, 1));
    EXPECT_FALSE(sheet->writeNum(0, XlSheet::kMaxCols, 1));
    // The position is valid here; it is the value that is refused, since NaN is no number a cell
    // can hold.
    EXPECT_FALSE(sheet->writeNum(0, 0, std::nan("")));
    // The far corner is the last position that is accepted, and it brings lastRow to exactly
    // kMaxRows.
    EXPECT_TRUE(sheet->writeNum(XlSheet::kMaxRows - 1, XlSheet::kMaxCols - 1, 1));
    EXPECT_EQ(sheet->lastRow(), XlSheet::kMaxRows);
}

TEST(XlSheetCells, OverlongTextIsCutNotRefused) {
    const QString emoji = QString::fromUtf8("😀"); // two UTF-16 units, one character
    struct Case {
        const char* what;
        QString text;
        QString kept;
    };
    const QString a32766(32766, QLatin1Char('a'));
    const QString a32767(32767, QLatin1Char('a'));
    // The limit of 32767 counts characters, not UTF-16 units. In the third case 32766 letters and
    // the emoji make 32767 characters in 32768 units, so the pair stays whole and only the "b"
    // goes. In the last case the emoji would be character 32768 and is dropped entirely.
    const Case cases[] = {
        {"far too long", QString(40000, QLatin1Char('x')), QString(32767, QLatin1Char('x'))},
        {"exactly the limit", a32767, a32767},
        {"pair as the last character", a32766 + emoji + QStringLiteral("b"), a32766 + emoji},
        {"pair after the limit", a32767 + emoji, a32767},
    };
    BookPtr book = NewBook();
    XlSheet* sheet = book->addSheet(QStringLiteral("S"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The write answers true even when the text was cut, so a caller cannot learn of the cut
        // from the result.
        ASSERT_TRUE(sheet->writeStr(0, 0, c.text));
        EXPECT_EQ(sheet->readStr(0, 0), c.kept);
    }
}

TEST(XlSheetCells, HyperlinksReplaceByFirstCellAndCheckTheirRange) {
    BookPtr book = NewBook();
    XlSheet* sheet = book->addSheet(QStringLiteral("S"));
    // A link is known by the first cell of its range. The second call names the same cell and
    // replaces the first link, so three calls leave two links.
    EXPECT_TRUE(sheet->addHyperlink(QStringLiteral(".\\1.png"), 4, 4, 2, 2));
    EXPECT_TRUE(sheet->addHyperlink(QStringLiteral(".\\2.png"), 4, 4, 2, 2));
    // A target that starts with "#" points inside the book. It is kept as the location without the
    // "#", and the target stays empty.
    EXPECT_TRUE(sheet->addHyperlink(QStringLiteral("#'S'!A1"), 0, 1, 0, 1));
    ASSERT_EQ(sheet->hyperlinkSize(), 2);
    EXPECT_EQ(S(LinkAt(sheet, 4, 2).target), ".\\2.png");
    EXPECT_EQ(S(LinkAt(sheet, 0, 0).target), "");
    EXPECT_EQ(S(LinkAt(sheet, 0, 0).location), "'S'!A1");
    // The refusals in turn: an empty target, a last row before the first, a negative column, a
    // target of 2080 characters, and a control character in the target.
    EXPECT_FALSE(sheet->addHyperlink(QString(), 0, 0, 0, 0));
    EXPECT_FALSE(sheet->addHyperlink(QStringLiteral("x"), 3, 2, 0, 0));
    EXPECT_FALSE(sheet->addHyperlink(QStringLiteral("x"), 0, 0, -1, 0));
    EXPECT_FALSE(sheet->addHyperlink(QString(2080, QLatin1Char('x')), 0, 0, 0, 0));
    EXPECT_FALSE(sheet->addHyperlink(QStringLiteral("a\x01.png"), 0, 0, 0, 0));
}

// A rewrite leaves the sheet as a fresh sheet given the same writes, and the sheet's revision
// (what a save's kept parts go by) as it was when the writes give what it held.
TEST(XlSheetCells, ARewriteKeepsWhatIsWrittenAgainAndDropsTheRest) {
    // Builds one set of writes as a function, so the same set can go to both the rewritten and the
    // fresh sheet. The inner lambda copies its captures, the target included, because it runs
    // after the arguments are gone.
    const auto lesson = [](bool linkShown, bool secondRow, double score, const QString& target) {
        return [=](XlSheet& sheet) {
            sheet.writeStr(0, 0, QStringLiteral("学号"));
            sheet.writeNum(1, 2, score);
            sheet.writeStr(2, 0, QStringLiteral("s1"));
            if (linkShown) sheet.writeStr(2, 1, QStringLiteral("点击打开"));
            if (!target.isEmpty()) sheet.addHyperlink(target, 2, 2, 1, 1);
            if (secondRow) sheet.writeStr(3, 0, QStringLiteral("s2"));
        };
    };
    const QString file = QStringLiteral(".\\1\\a.jpg");
    struct Case {
        const char* name;
        std::function<void(XlSheet&)> writes;
        bool changes;
    };
    // Each case differs in at most one point from the content written first, lesson(true, true, 5,
    // file), and changes says whether the revision must move.
    const Case cases[] = {
        {"the same again", lesson(true, true, 5, file), false},
        {"a cell left out", lesson(false, true, 5, file), true},
        {"a row left out", lesson(true, false, 5, file), true},
        {"a number changed", lesson(true, true, 6, file), true},
        {"a link left out", lesson(true, true, 5, QString()), true},
        {"a link to another file", lesson(true, true, 5, QStringLiteral(".\\1\\b.jpg")), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BookPtr book = NewBook();
        XlSheet* sheet = book->addSheet(QStringLiteral("互动1"));
        XlSheet* fresh = book->addSheet(QStringLiteral("fresh"));
        lesson(true, true, 5, file)(*sheet);
        // A cell written and cleared again leaves nothing behind that the rewrite may bring back
        // or count in lastRow. The revision is read only after this, so the clear itself does not
        // enter the comparison.
        sheet->writeStr(5, 3, QStringLiteral("stale"));
        sheet->clear(5, 5, 3, 3);
        const quint64 before = sheet->revision();
        // Cells and links that are not written again before endRewrite must be gone after it.
        sheet->beginRewrite();
        c.writes(*sheet);
        sheet->endRewrite();
        c.writes(*fresh);
        EXPECT_EQ(sheet->revision() != before, c.changes);
        EXPECT_EQ(sheet->lastRow(), fresh->lastRow());
        // The bounds reach row 5 and column 3, so the cleared stale cell is compared too.
        for (int r = 0; r < 6; ++r)
            for (int col = 0; col < 4; ++col) {
                EXPECT_EQ(sheet->cellType(r, col), fresh->cellType(r, col)) << r << " " << col;
                EXPECT_EQ(S(sheet->readStr(r, col)), S(fresh->readStr(r, col))) << r << " " << col;
            }
        ASSERT_EQ(sheet->hyperlinkSize(), fresh->hyperlinkSize());
        for (int i = 0; i < fresh->hyperlinkSize(); ++i)
            EXPECT_EQ(S(sheet->hyperlink(i).target), S(fresh->hyperlink(i).target));
    }
}

TEST(XlBookSheets, SheetNamesFollowTheFormatsRules) {
    BookPtr book = NewBook();
    ASSERT_NE(book->addSheet(QStringLiteral("课程")), nullptr);
    ASSERT_NE(book->addSheet(QStringLiteral("notes")), nullptr);
    const QString refused[] = {QString(),
                               QString(32, QChar(0x8BFE)),
                               QStringLiteral("a/b"),
                               QStringLiteral("a\\b"),
                               QStringLiteral("a[b]"),
                               QStringLiteral("a:b"),
                               QStringLiteral("a?b"),
                               QStringLiteral("a*b"),
                               QStringLiteral("'x"),
                               QStringLiteral("x'"),
                               QStringLiteral("a\tb"),
                               QStringLiteral("课程"),
                               QStringLiteral("NOTES")};
    for (const QString& name : refused)
        EXPECT_EQ(book->addSheet(name), nullptr) << S(name);
    // With 31 characters the name just fits. The count of 3 that follows shows that no refused
    // name left a sheet behind.
    EXPECT_NE(book->addSheet(QString(31, QChar(0x8BFE))), nullptr);
    EXPECT_EQ(book->sheetCount(), 3);
    // Indexes start at 0, so 3 is the first one past the end.
    EXPECT_EQ(book->getSheet(3), nullptr);
    EXPECT_EQ(book->getSheet(-1), nullptr);
}
