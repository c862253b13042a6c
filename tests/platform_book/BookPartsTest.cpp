// The book's kept parts (XlBookParts): what they write reads back, in openpyxl and in our
// reader, exactly as what XlBook::save writes for the same book, save after save while sheets
// and rows change; a sheet that did not change keeps its part, a row its piece.
#include "BookPeer.h"
#include "BookTestSupport.h"
#include "XlBook.h"
#include "XlBookParts.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// A book with every kind of cell and link the writers take.
void Fill(XlBook& book) {
    XlSheet* act = book.addSheet(QStringLiteral("互动1"));
    XlSheet* stats = book.addSheet(QStringLiteral("课时1"));
    book.addSheet(QStringLiteral("empty"));
    ASSERT_TRUE(act && stats);
    const QString texts[] = {
        QStringLiteral("互动ID"),
        QStringLiteral(" blank at both ends "),
        QStringLiteral("\ttab first"),
        QStringLiteral("line feed last\n"),
        QStringLiteral("a&b<c>d\"e'f"),
        QStringLiteral("_x0041_ looks like an escape"),
        QString(QChar(0)) + QStringLiteral("nul, ") + QChar(1) + QChar(0x1f) + QChar(u'\r') +
            QStringLiteral("controls"),
        QString(40000, QLatin1Char('x')),
        QStringLiteral("😀 beyond the basic plane"),
        QString(),
    };
    int row = 0;
    for (const QString& text : texts)
        act->writeStr(row++, 0, text);
    const double numbers[] = {0, -0.0, 1.5e-7, 1e20, 12345678901234567.0, -3.25, 0.1};
    row = 0;
    for (const double value : numbers)
        act->writeNum(row++, 1, value);
    // Links: a file with blanks, "#" and "%", a web address with a place, a place in the book,
    // one over an empty cell, one over a number, one over an empty text.
    act->writeStr(12, 3, QStringLiteral("点击打开"));
    ASSERT_TRUE(act->addHyperlink(QStringLiteral(".\\1\\s 1_学生#%.jpg"), 12, 12, 3, 3));
    act->writeStr(13, 3, QStringLiteral("web"));
    ASSERT_TRUE(
        act->addHyperlink(QStringLiteral("https://example.org/a b[1]{x}^`|\\%zz%41#part two"), 13, 13, 3, 3));
    act->writeStr(14, 3, QStringLiteral("jump"));
    ASSERT_TRUE(act->addHyperlink(QStringLiteral("#'课时1'!B7"), 14, 14, 3, 3));
    ASSERT_TRUE(act->addHyperlink(QStringLiteral(".\\nothing\\here.txt"), 15, 15, 3, 3));
    act->writeNum(16, 3, 7);
    ASSERT_TRUE(act->addHyperlink(QStringLiteral("mailto:someone@example.org"), 16, 16, 3, 3));
    act->writeStr(17, 3, QString());
    ASSERT_TRUE(act->addHyperlink(QStringLiteral("3/Lesson.xlsx"), 17, 17, 3, 3));
    stats->writeStr(6, 1, QStringLiteral("点击打开"));
    ASSERT_TRUE(stats->addHyperlink(QStringLiteral(".\\3\\Lesson.xlsx"), 6, 6, 1, 1));
    for (int r = 9; r < 60; ++r) {
        stats->writeStr(r, 0, QStringLiteral("s%1").arg(r));
        stats->writeStr(r, 1, QStringLiteral("学生%1").arg(r % 7));
        stats->writeNum(r, 3, r * 0.5);
    }
}

class BookPartsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString& name) const { return dir.filePath(name); }

    // Saves the book both ways and expects openpyxl and our reader to read the two alike.
    void ExpectAlike(const XlBook& book, int save) {
        SCOPED_TRACE(save);
        const QString reference = Reference(book, save);
        QString why;
        ASSERT_TRUE(parts.save(*parts.take(book), kept(), &why)) << S(why);
        ExpectFilesAlike(kept(), reference);
    }

    QString kept() const { return path(QStringLiteral("Lesson.xlsx")); }

    // The book as XlBook::save writes it now.
    QString Reference(const XlBook& book, int save) {
        const QString reference = path(QStringLiteral("reference-%1.xlsx").arg(save));
        EXPECT_TRUE(const_cast<XlBook&>(book).save(reference)) << S(book.errorMessage());
        return reference;
    }

    void ExpectFilesAlike(const QString& kept, const QString& reference) {
        const QJsonObject expected = DumpWithOpenpyxl(reference);
        const QJsonObject written = DumpWithOpenpyxl(kept);
        EXPECT_EQ(written, expected) << QJsonDocument(written).toJson().toStdString() << "\nexpected\n"
                                     << QJsonDocument(expected).toJson().toStdString();
        XlBook ours;
        XlBook theirs;
        ASSERT_TRUE(ours.load(kept)) << S(ours.errorMessage());
        ASSERT_TRUE(theirs.load(reference)) << S(theirs.errorMessage());
        ASSERT_EQ(ours.sheetCount(), theirs.sheetCount());
        for (int i = 0; i < theirs.sheetCount(); ++i) {
            const XlSheet* a = theirs.getSheet(i);
            const XlSheet* b = ours.getSheet(i);
            EXPECT_EQ(S(b->name()), S(a->name()));
            EXPECT_EQ(b->lastRow(), a->lastRow());
            EXPECT_EQ(b->hyperlinkSize(), a->hyperlinkSize());
            for (int r = 0; r < a->lastRow(); ++r)
                for (int c = 0; c < 12; ++c) {
                    EXPECT_EQ(b->cellType(r, c), a->cellType(r, c)) << i << " " << r << " " << c;
                    EXPECT_EQ(S(b->readStr(r, c)), S(a->readStr(r, c))) << i << " " << r << " " << c;
                    EXPECT_EQ(S(b->readFormula(r, c)), S(a->readFormula(r, c))) << i << " " << r << " " << c;
                }
        }
        // Nothing of the save is left beside the file.
        EXPECT_EQ(QDir(dir.path())
                      .entryList(QDir::Hidden | QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)
                      .filter(QStringLiteral(".tmp")),
                  QStringList());
    }

    QTemporaryDir dir;
    XlBookParts parts;
};

} // namespace

TEST_F(BookPartsTest, SavesReadBackAsTheWholeWritersSaveAfterSave) {
    XlBook book;
    Fill(book);
    ExpectAlike(book, 1);
    const quint64 unchanged = book.getSheet(1)->revision();
    // One sheet changes; the others keep their parts.
    book.getSheet(0)->writeStr(20, 0, QStringLiteral("a late answer"));
    book.getSheet(0)->clear(1, 1, 0, 0);
    ExpectAlike(book, 2);
    EXPECT_EQ(book.getSheet(1)->revision(), unchanged) << "an untouched sheet keeps its revision";
    book.getSheet(1)->writeNum(9, 3, 4.5); // what it held: no change
    EXPECT_EQ(book.getSheet(1)->revision(), unchanged) << "writing what a cell holds changes nothing";
    book.getSheet(1)->clearAll();
    book.getSheet(1)->writeStr(0, 0, QStringLiteral("rebuilt"));
    ExpectAlike(book, 3);
    book.addSheet(QStringLiteral("added"))->writeStr(0, 0, QStringLiteral("new sheet"));
    ExpectAlike(book, 4);
}

TEST_F(BookPartsTest, BooksReadFromOtherMakersAndBooksWithPicturesReadBackAlike) {
    // Formulas, booleans, errors and inline texts come only from files others made.
    for (const char* maker : {"openpyxl", "raw"}) {
        SCOPED_TRACE(maker);
        const QString file = path(QStringLiteral("%1.xlsx").arg(QLatin1String(maker)));
        ASSERT_TRUE(RunBookPeer({QLatin1String(maker), file}));
        XlBook book;
        ASSERT_TRUE(book.load(file)) << S(book.errorMessage());
        ExpectAlike(book, maker[0] == 'o' ? 10 : 11);
    }
    // A picture: the whole book goes to XlBook::save's writer.
    const QString png = path(QStringLiteral("thumb.png"));
    ASSERT_TRUE(RunBookPeer({QStringLiteral("png"), png, QStringLiteral("30"), QStringLiteral("20")}));
    XlBook book;
    Fill(book);
    const int picture = book.addPicture(png);
    ASSERT_GE(picture, 0) << S(book.errorMessage());
    ASSERT_TRUE(book.getSheet(0)->setPicture(4, 3, picture, 0.33, 0, 0, 0));
    ExpectAlike(book, 20);
}

TEST_F(BookPartsTest, AFailedSaveLeavesTheFileAndTheNextOneWritesEverything) {
    XlBook book;
    Fill(book);
    const QString target = path(QStringLiteral("Lesson.xlsx"));
    ASSERT_TRUE(QDir().mkpath(target)); // a folder in the way: the rename fails
    QString why;
    EXPECT_FALSE(parts.save(*parts.take(book), target, &why));
    EXPECT_FALSE(why.isEmpty());
    ASSERT_TRUE(QDir(target).removeRecursively());
    book.getSheet(0)->writeStr(30, 0, QStringLiteral("after the failure"));
    ExpectAlike(book, 30);
}

// A roster-sized book keeps the parts of the rows that did not change: whatever changes, and
// wherever, the file reads as the whole writer's.
TEST_F(BookPartsTest, ARosterSizedBookReadsBackAlikeWhileRowsChangeAllOverIt) {
    XlBook book;
    XlSheet* roster = book.addSheet(QStringLiteral("课程"));
    XlSheet* lesson = book.addSheet(QStringLiteral("课时1"));
    ASSERT_TRUE(roster && lesson);
    // Names long enough that the texts outgrow what the writer deflates as one piece.
    const auto name = [](int r) -> QString {
        return QStringLiteral("学生%1 ").arg(r) + QString(60, QChar(u'名' + r % 7));
    };
    for (int r = 0; r < 200; ++r) {
        roster->writeStr(r + 7, 0, QStringLiteral("s%1").arg(r));
        roster->writeStr(r + 7, 1, name(r));
        roster->writeNum(r + 7, 3, r);
        lesson->writeStr(r + 9, 0, QStringLiteral("s%1").arg(r));
        lesson->writeStr(r + 9, 2, QStringLiteral("08:%1").arg(r % 60, 2, 10, QLatin1Char('0')));
    }
    lesson->writeStr(6, 1, QStringLiteral("点击打开"));
    ASSERT_TRUE(lesson->addHyperlink(QStringLiteral(".\\1\\Lesson.xlsx"), 6, 6, 1, 1));
    ExpectAlike(book, 1);

    struct Step {
        const char* name;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"answers on rows all over the sheets",
         [&] {
             for (const int r : {9, 10, 17, 100, 101, 198, 208}) {
                 lesson->writeNum(r, 4, 5);
                 roster->writeNum(r, 4, 5);
             }
         }},
        {"the first and last rows of neighbouring blocks",
         [&] {
             for (const int r : {15, 16, 23, 24})
                 lesson->writeStr(r, 3, QStringLiteral("B"));
         }},
        {"a row emptied", [&] { roster->clear(50, 50, 0, 10); }},
        {"a block of rows emptied", [&] { lesson->clear(40, 47, 0, 10); }},
        {"a row past the end", [&] { roster->writeStr(400, 0, QStringLiteral("late")); }},
        {"a link over an empty cell among unchanged rows",
         [&] { ASSERT_TRUE(lesson->addHyperlink(QStringLiteral(".\\2\\x.jpg"), 120, 120, 3, 3)); }},
        {"that link to another file",
         [&] { ASSERT_TRUE(lesson->addHyperlink(QStringLiteral(".\\2\\y.jpg"), 120, 120, 3, 3)); }},
        {"a text under that link", [&] { lesson->writeStr(120, 3, QStringLiteral("点击打开")); }},
        {"new texts after the kept ones",
         [&] {
             for (int r = 0; r < 200; r += 3)
                 roster->writeStr(r + 7, 2, name(r + 1000));
         }},
        {"a sheet written again with its first column alone",
         [&] {
             lesson->beginRewrite();
             for (int r = 0; r < 200; ++r)
                 lesson->writeStr(r + 9, 0, QStringLiteral("s%1").arg(r));
             lesson->endRewrite();
         }},
        {"nothing", [] {}},
    };
    int save = 1;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        ExpectAlike(book, ++save);
    }
}

// What a save writes is the book as taken, however the book changed after the take: rows
// changed, rows made after it and changed after the next take.
TEST_F(BookPartsTest, ASnapshotSavesTheBookAsTakenWhateverChangedSince) {
    XlBook book;
    Fill(book);
    XlSheet* act = book.getSheet(0);
    const auto first = parts.take(book);
    const QString asFirst = Reference(book, 40);
    act->writeStr(0, 0, QStringLiteral("changed after the first take"));
    act->writeStr(40, 0, QStringLiteral("a row made after it"));
    const auto second = parts.take(book);
    const QString asSecond = Reference(book, 41);
    act->writeStr(40, 0, QStringLiteral("changed after the second take"));
    act->writeStr(40, 1, QStringLiteral("and beside it"));
    act->clear(1, 1, 0, 5);
    QString why;
    ASSERT_TRUE(parts.save(*first, kept(), &why)) << S(why);
    ExpectFilesAlike(kept(), asFirst);
    ASSERT_TRUE(parts.save(*second, kept(), &why)) << S(why);
    ExpectFilesAlike(kept(), asSecond);
    ExpectAlike(book, 42);
}
