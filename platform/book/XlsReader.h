// Reads an .xls file (the older binary format: BIFF records in a compound file) into an XlBook
// through FreeXL, run in a process of its own (omx-xls-read, XlsReadMain.cpp): the sheets in
// order with their names, numbers, texts, and cells formatted as dates or times as the text
// FreeXL gives them ("2026-12-17", "2026-12-17 08:00:00", "08:00:00"), and the values formulas
// had when the file was saved (as plain values: the formula itself is not read). No
// hyperlinks, styles or pictures are read; a boolean typed in a cell comes as the number 1 or 0.
#pragma once

#include <QtGlobal>

class QString;
class XlBook;

// Bounds of an .xls read beside those of XlsxLimits (sheets, cells), which hold here too.
struct XlsLimits {
    static constexpr qint64 kFileBytes = qint64(32) << 20;
    // Cells of every sheet's grid (its declared rows times columns): FreeXL keeps 16 bytes for
    // each, so the bound holds its grids to 128 MiB; it is also the count of cells looked at.
    static constexpr qint64 kGridCells = qint64(8) << 20;
    // Days from the format's first day over every cell shown as a date: FreeXL counts them out
    // one by one to spell the date.
    static constexpr qint64 kDateDays = qint64(1) << 28;
    // The wait for the reading process (omx-xls-read), which also ends itself after 20 s of CPU.
    static constexpr int kReaderMs = 60000;
};

class XlsReader {
public:
    // Whether the bytes open a compound file, the container of the older format.
    static bool isCompoundFile(const QByteArray& head);

    // Fills an empty book; false with the reason when the file is not a readable workbook.
    static bool read(const QString& path, XlBook& book, QString* why);
};
