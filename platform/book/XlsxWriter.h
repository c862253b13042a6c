// Writes an XlBook whole as .xlsx with libxlsxwriter: into a new file in a private folder of
// the save beside the target, flushed to disk, then renamed over the target, so the target is
// either the old file or the complete new one. A save first sweeps what saves of the same
// target that were killed on the way left beside it.
#pragma once

#include "XlSheet.h"

#include <QByteArray>
#include <QString>

class XlBook;

class XlsxWriter {
public:
    static bool write(const XlBook& book, const QString& path, QString* why);
    // Removes the leftovers of saves of path that were killed on the way.
    static void sweep(const QString& path);
    // Whether the writer takes the bytes as a picture (PNG, JPEG, BMP, GIF).
    static bool acceptsPicture(const QByteArray& data, QString* why);
    // Whether a link target starts with a URL scheme ("https:", "mailto:"); a drive letter
    // ("C:") is not a scheme.
    static bool hasScheme(const QString& target);

    // Read access to a book and its sheets for the writing helpers.
    static const XlSheet::Rows& cellsOf(const XlSheet& sheet);
    static const std::vector<XlHyperlink>& linksOf(const XlSheet& sheet);
    static const std::vector<XlPictureAnchor>& anchorsOf(const XlSheet& sheet);
    static QByteArray pictureData(const XlBook& book, int id);
    static QString pictureName(const XlBook& book, int id);

private:
    static bool verify(const XlBook& book, const QString& written, QString* why);
};
