// The course workbook's cells as the program fills them: per lesson sheet its start, a link to
// the lesson's workbook and a row per student.
#pragma once

#include "CourseBookShape.h"
#include "XlBook.h"

// The lesson sheet of a course book ("课时1") and an activity's sheet ("互动1") with a row per
// signed-in student, none answered yet.
inline void FillClass(XlBook& book) {
    XlSheet* lesson = book.addSheet(QStringLiteral("课时1"));
    XlSheet* act = book.addSheet(QStringLiteral("互动1"));
    lesson->writeStr(1, 0, QStringLiteral("开始时间"));
    lesson->writeStr(1, 1, QStringLiteral("2026-12-17 08:00:00"));
    lesson->writeStr(6, 1, QStringLiteral("点击打开"));
    lesson->addHyperlink(QStringLiteral(".\\1\\Lesson.xlsx"), 6, 6, 1, 1);
    for (int r = 0; r < kClassRows; ++r) {
        lesson->writeStr(9 + r, 0, QString::number(20260000 + r));
        lesson->writeStr(9 + r, 1, QStringLiteral("学生%1").arg(r));
        lesson->writeStr(9 + r, 2, QStringLiteral("08:%1:00").arg(r % 60, 2, 10, QLatin1Char('0')));
        lesson->writeNum(9 + r, 3, 1);
        lesson->writeNum(9 + r, 4, 0);
        lesson->writeStr(9 + r, 6, QStringLiteral("0"));
        act->writeStr(12 + r, 0, QString::number(20260000 + r));
        act->writeStr(12 + r, 1, QStringLiteral("学生%1").arg(r));
    }
}

// Batch n of answers: kBatchAnswers students spread over the class each answer ("B", scored
// n + 1), so their rows of both sheets change.
inline void AnswerBatch(XlBook& book, int n) {
    XlSheet* lesson = book.getSheet(0);
    XlSheet* act = book.getSheet(1);
    for (int i = 0; i < kBatchAnswers; ++i) {
        const int r = (i * (kClassRows / kBatchAnswers) + n) % kClassRows;
        lesson->writeNum(9 + r, 4, n + 1);
        act->writeStr(12 + r, 2, QStringLiteral("08:40:%1").arg(i % 60, 2, 10, QLatin1Char('0')));
        act->writeStr(12 + r, 3, QStringLiteral("B"));
        act->writeStr(12 + r, 4, QString::number(n + 1));
    }
}

inline void Fill(XlBook& book) {
    for (int s = 1; s <= kBookSheets; ++s) {
        XlSheet* sheet = book.addSheet(QStringLiteral("课时%1").arg(s));
        sheet->writeStr(1, 0, QStringLiteral("开始时间"));
        sheet->writeStr(1, 1, QStringLiteral("2026-12-17 08:00:00"));
        sheet->writeStr(6, 1, QStringLiteral("点击打开"));
        sheet->addHyperlink(QStringLiteral(".\\%1\\Lesson.xlsx").arg(s), 6, 6, 1, 1);
        for (int r = 0; r < kBookRows; ++r) {
            const int row = 9 + r;
            sheet->writeStr(row, 0, QString::number(20260000 + r));
            sheet->writeStr(row, 1, QStringLiteral("学生%1").arg(r));
            sheet->writeStr(row, 2, QStringLiteral("08:0%1:00").arg(r % 10));
            sheet->writeNum(row, 3, s);
            sheet->writeNum(row, 4, r % 17);
            sheet->writeStr(row, 6, QString::number(r % 5));
        }
    }
}
