// Hostile and broken workbooks, made by hostile_books.py: each loads, or fails with the bound
// or fault it met, and a failed load leaves the book as it was. How long each takes and how
// much memory it needs is measured by hand with bench_book_load (never asserted here).
#include "XlBook.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(XlBookHostileFiles, EachLoadsOrFailsWithItsReason) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess maker;
    maker.start(QStringLiteral(OMX_PYTHON), {QStringLiteral(OMX_HOSTILE_BOOKS), dir.path()});
    ASSERT_TRUE(maker.waitForFinished(120000));
    ASSERT_EQ(maker.exitCode(), 0) << maker.readAllStandardError().toStdString();
    const QJsonObject table = QJsonDocument::fromJson(maker.readAllStandardOutput()).object();
    ASSERT_GT(table.size(), 20);

    for (auto it = table.begin(); it != table.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const QJsonObject c = it.value().toObject();
        XlBook book;
        book.addSheet(QStringLiteral("keep"))->writeStr(0, 0, QStringLiteral("kept"));
        const bool loaded = book.load(c.value(QStringLiteral("file")).toString());
        EXPECT_EQ(loaded, c.value(QStringLiteral("loads")).toBool()) << book.errorMessage().toStdString();
        if (loaded) continue;
        EXPECT_TRUE(book.errorMessage().contains(c.value(QStringLiteral("reason")).toString()))
            << book.errorMessage().toStdString();
        ASSERT_EQ(book.sheetCount(), 1);
        EXPECT_EQ(book.getSheet(0)->readStr(0, 0).toStdString(), "kept");
    }

    // What the readable ones hold: a long text cut to the format's length, links as written.
    XlBook cut;
    ASSERT_TRUE(cut.load(table.value(QStringLiteral("one text of 3 MiB, cut to 32767"))
                             .toObject()
                             .value(QStringLiteral("file"))
                             .toString()));
    EXPECT_EQ(cut.getSheet(0)->readStr(0, 0), QString(XlSheet::kMaxTextLength, QLatin1Char('z')));
    XlBook linked;
    ASSERT_TRUE(linked.load(
        table.value(QStringLiteral("60000 hyperlinks")).toObject().value(QStringLiteral("file")).toString()));
    EXPECT_EQ(linked.getSheet(0)->hyperlinkSize(), 60000);
    EXPECT_EQ(linked.getSheet(0)->hyperlink(59999).target.toStdString(), "https://example.org/59999");
    XlBook outside;
    ASSERT_TRUE(outside.load(table.value(QStringLiteral("hyperlink to a file outside the folder"))
                                 .toObject()
                                 .value(QStringLiteral("file"))
                                 .toString()));
    // The book keeps the link as written; whoever opens it checks where it leads.
    EXPECT_EQ(outside.getSheet(0)->hyperlink(0).target.toStdString(), "../../../../etc/passwd");
}
