// The course workbook's cells as the program fills them: per lesson sheet its start, a link to
// the lesson's workbook and a row per student.
#pragma once

#include "CourseBookShape.h"
#include "XlBook.h"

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
