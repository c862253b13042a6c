// How the course workbook's cells are read: identifiers may be typed as numbers or as texts,
// names are texts, the group and the totals are numbers.
#pragma once

#include <QString>

class XlSheet;

// The text without the code units up to U+0020 at either end (blanks and control characters;
// QString::trimmed would also take other white space).
QString TrimBlanks(const QString& text);

// A number cell as its value truncated toward zero to 64 bits, in decimal (12.9 gives "12");
// any other cell as its text without blanks at the ends; "" for an empty cell.
QString ReadNumOrText(const XlSheet& sheet, int row, int col);

// The cell's text without blanks at the ends, whatever the cell holds; "" for an empty cell.
QString ReadText(const XlSheet& sheet, int row, int col);

// The cell's number as its shortest decimal text: 2 gives "2", 1.5 gives "1.5".
QString ReadNumText(const XlSheet& sheet, int row, int col);

// The cell's number truncated toward zero, held to the 32-bit range.
qint32 ReadWhole32(const XlSheet& sheet, int row, int col);

// A group text as a 32-bit whole number; false for anything else ("1.5", "1e+10", "x").
bool ParseGroup(const QString& text, qint32& group);
