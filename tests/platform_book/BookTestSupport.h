// What the book tests share: a book that releases itself, text for assertions, a sheet's link.
#pragma once

#include "XlBook.h"

#include <QString>

#include <memory>
#include <string>

struct BookRelease {
    void operator()(XlBook* book) const { book->release(); }
};
using BookPtr = std::unique_ptr<XlBook, BookRelease>;

inline BookPtr NewBook() {
    return BookPtr(xlCreateXMLBookW());
}

inline std::string S(const QString& text) {
    return text.toStdString();
}

// The link of a sheet whose first cell is (row, col); target "<none>" when there is none.
inline XlHyperlink LinkAt(const XlSheet* sheet, int row, int col) {
    for (int i = 0; i < sheet->hyperlinkSize(); ++i) {
        if (sheet->hyperlink(i).rowFirst == row && sheet->hyperlink(i).colFirst == col)
            return sheet->hyperlink(i);
    }
    return {QStringLiteral("<none>"), {}, -1, -1, -1, -1};
}
