// Reads an .xlsx file (a zip of XML parts) into an XlBook: the sheet list from the workbook
// part and its relationships, shared and inline strings (rich text as its plain text),
// numbers, booleans, errors, formulas with their cached values, and hyperlinks resolved
// through each sheet's relationships. Styles, sizes and drawings are not read. Whatever the
// file, a read stays within the bounds of XlsxInput.h or fails with the bound it met.
#pragma once

#include "XlSheet.h"

#include <QString>
#include <QStringList>

class XlBook;

class XlsxReader {
public:
    // Fills an empty book; false with the reason when the file is not a readable workbook.
    // withDrawings, when given, receives the names of sheets that hold drawings (pictures,
    // charts, notes), which the book does not read.
    static bool read(const QString& path, XlBook& book, QString* why, QStringList* withDrawings = nullptr);

    // Whether a file just written is whole: an intact archive whose XML parts all run to their
    // end and that holds the given number of worksheets.
    static bool checkWritten(const QString& path, int sheets, QString* why);

    // Entry points into a sheet for the parsing helpers. putCell answers whether the cell is new.
    static bool putCell(XlSheet& sheet, int row, int col, XlSheet::Cell cell);
    static void setLinks(XlSheet& sheet, std::vector<XlHyperlink> links);
};
