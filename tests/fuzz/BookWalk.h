// What the fuzz targets do with a workbook file: load it and read every kind of value that
// the lesson and course code reads, so a fault behind any of those calls shows up.
#pragma once

#include "XlBook.h"

#include <QString>

#include <algorithm>

inline void LoadAndWalkBook(const QString& path) {
    XlBook book;
    if (!book.load(path)) return;
    for (int s = 0; s < book.sheetCount(); ++s) {
        XlSheet* sheet = book.getSheet(s);
        (void)sheet->name();
        const int rows = std::min(sheet->lastRow(), 64);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < 16; ++c) {
                (void)sheet->cellType(r, c);
                (void)sheet->readStr(r, c);
                (void)sheet->readNum(r, c);
            }
        for (int i = 0; i < sheet->hyperlinkSize(); ++i)
            (void)sheet->hyperlink(i);
    }
}
