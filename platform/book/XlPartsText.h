// Texts of the XML parts XlBookParts writes, escaped and spelled as libxlsxwriter does.
#pragma once

#include <QByteArray>

namespace xl_parts {

// Text as libxlsxwriter puts it between tags: &, < and > escaped, control characters but tab
// and line feed as the format's "_xHHHH_".
void appendText(QByteArray& out, const QByteArray& text);
// An attribute's value: &, <, > and " escaped.
QByteArray attr(const QByteArray& text);
// A formula's cached text: as a tag's text, without the control characters libxlsxwriter
// drops there.
QByteArray formulaValue(const QByteArray& text);
// A number as the parts spell it ("%.16G", a decimal point whatever the locale).
QByteArray number(double value);
// The cell's name ("B7") as cellName gives it, made in bytes: it is made for every cell saved.
QByteArray cellRef(int row, int col);
// libxlsxwriter's escaping of a link's address: blanks, quotes, angle and square brackets,
// braces, caret, back quote, and a "%" that starts no escape, as "%xx".
QByteArray escapeUrl(const QByteArray& url);

} // namespace xl_parts
