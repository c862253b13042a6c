/*
 * Turns texts, numbers, cell positions and link addresses into the bytes that a workbook's XML
 * parts hold. The functions keep no state between calls; attribute values and formula texts go
 * through one escaping loop, told apart by two switches. Bytes of 0x80 and above are copied as
 * they are, so UTF-8 text passes through unchanged.
 */
#include "XlPartsText.h"

#include <cctype>
#include <cstdio>

namespace xl_parts {

void appendText(QByteArray& out, const QByteArray& text) {
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c < 0x20 && c != '\t' && c != '\n') {
            // Seven characters and the terminator fill the array exactly: a carriage return (0x0D)
            // becomes "_x000D_".
            char code[8];
            std::snprintf(code, sizeof code, "_x%04X_", c);
            out += code;
        } else
            out += ch;
    }
}

namespace {

// &, < and > escaped, and " too in an attribute; control characters but tab, line feed and
// carriage return left out where dropControls.
QByteArray escaped(const QByteArray& text, bool quote, bool dropControls) {
    QByteArray out;
    out.reserve(text.size());
    for (const char ch : text) {
        if (ch == '&')
            out += "&amp;";
        else if (ch == '<')
            out += "&lt;";
        else if (ch == '>')
            out += "&gt;";
        else if (ch == '"' && quote)
            out += "&quot;";
        else if (!dropControls || static_cast<unsigned char>(ch) >= 0x20 || ch == '\t' || ch == '\n' ||
                 ch == '\r')
            out += ch;
    }
    return out;
}

} // namespace

QByteArray attr(const QByteArray& text) {
    return escaped(text, true, false);
}

QByteArray formulaValue(const QByteArray& text) {
    return escaped(text, false, true);
}

QByteArray number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.16G", value);
    QByteArray out(text);
    out.replace(',', '.'); // a locale with a decimal comma
    return out;
}

QByteArray cellRef(int row, int col) {
    char text[16];
    // Filled from the end backwards, since both loops yield the last digit or letter first; the
    // row therefore goes in before the column.
    char* end = text + sizeof text;
    char* p = end;
    for (unsigned r = unsigned(row) + 1; r > 0; r /= 10)
        *--p = char('0' + r % 10);
    // Letters have no zero, hence the minus one in each step: column 26 starts as 27 and gives
    // "A", then 26 / 26 = 1 gives another "A", so "AA".
    for (int c = col + 1; c > 0; c = (c - 1) / 26)
        *--p = char('A' + (c - 1) % 26);
    return QByteArray(p, end - p);
}

QByteArray escapeUrl(const QByteArray& url) {
    QByteArray out;
    for (qsizetype i = 0; i < url.size(); ++i) {
        const char c = url.at(i);
        // A "%" with two hex digits after it counts as an escape already made: "%20" stays, while
        // "100%" becomes "100%25".
        const bool escape =
            QByteArrayView(" \"<>[]^`{}").contains(c) ||
            (c == '%' && !(i + 2 < url.size() && std::isxdigit(static_cast<unsigned char>(url.at(i + 1))) &&
                           std::isxdigit(static_cast<unsigned char>(url.at(i + 2)))));
        if (escape) {
            char code[4];
            std::snprintf(code, sizeof code, "%%%2x", static_cast<unsigned char>(c));
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace xl_parts
