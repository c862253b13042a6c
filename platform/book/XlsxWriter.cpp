#include "XlsxWriter.h"

#include "BookLog.h"
#include "XlBook.h"
#include "XlBookParts.h"
#include "XlsxInput.h"
#include "XlsxReader.h"
#include "posix/Fd.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QUrl>

#include <xlsxwriter.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#include "XlsxShared.h"

namespace {

using namespace xlsx_shared;

struct WorkbookFree {
    void operator()(lxw_workbook* wb) const { lxw_workbook_free(wb); }
};
using Workbook = std::unique_ptr<lxw_workbook, WorkbookFree>;

QString lxwText(lxw_error error) {
    return QString::fromUtf8(lxw_strerror(error));
}

class SheetWriter {
public:
    SheetWriter(lxw_workbook* wb, lxw_worksheet* ws, const XlBook& book)
        : FWorkbook(wb), FWorksheet(ws), FBook(book) {}

    bool write(const XlSheet& sheet, QString* why) {
        // Links first: libxlsxwriter puts a text into a linked cell, which the cell's own
        // content then replaces while the link stays.
        std::set<std::pair<int, int>> linked;
        int count = 0;
        for (const XlHyperlink& link : XlsxWriter::linksOf(sheet)) {
            if (++count > LXW_MAX_NUMBER_URLS) {
                qCWarning(lcBook) << "sheet" << sheet.name()
                                  << "has more links than the format holds; dropped from"
                                  << cellName(link.rowFirst, link.colFirst);
                break;
            }
            const QByteArray url = linkUrl(link);
            const QByteArray shown = sheet.cellType(link.rowFirst, link.colFirst) == CELLTYPE_STRING
                                         ? cellText(sheet.readStr(link.rowFirst, link.colFirst))
                                         : url;
            const lxw_error e = worksheet_write_url_opt(
                FWorksheet, lxw_row_t(link.rowFirst), lxw_col_t(link.colFirst), url.constData(),
                workbook_get_default_url_format(FWorkbook), shown.constData(), nullptr);
            if (e == LXW_ERROR_WORKSHEET_MAX_URL_LENGTH_EXCEEDED) {
                // Longer than the format allows once escaped: the cell is saved without it.
                qCWarning(lcBook) << "link too long, not saved, at" << sheet.name()
                                  << cellName(link.rowFirst, link.colFirst);
                continue;
            }
            if (e != LXW_NO_ERROR) return fail(why, sheet, link.rowFirst, link.colFirst, e);
            linked.insert({link.rowFirst, link.colFirst});
        }
        for (const auto& [row, cols] : XlsxWriter::cellsOf(sheet)) {
            for (const auto& [col, cell] : cols->cells) {
                lxw_format* format =
                    linked.count({row, col}) ? workbook_get_default_url_format(FWorkbook) : nullptr;
                const lxw_error e = writeCell(row, col, cell, format);
                if (e != LXW_NO_ERROR) return fail(why, sheet, row, col, e);
            }
        }
        for (const XlPictureAnchor& anchor : XlsxWriter::anchorsOf(sheet)) {
            const QByteArray data = XlsxWriter::pictureData(FBook, anchor.pictureId);
            QByteArray description = XlsxWriter::pictureName(FBook, anchor.pictureId).toUtf8();
            lxw_image_options options{};
            options.x_offset = anchor.offsetX;
            options.y_offset = anchor.offsetY;
            options.x_scale = anchor.scale;
            options.y_scale = anchor.scale;
            // 0 move and size, 1 move only, 2 neither; libxlsxwriter counts from 1 with 0 as default.
            options.object_position = uint8_t(qBound(0, anchor.pos, 2) + 1);
            options.description = description.data();
            const lxw_error e = worksheet_insert_image_buffer_opt(
                FWorksheet, lxw_row_t(anchor.row), lxw_col_t(anchor.col),
                reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()), &options);
            if (e != LXW_NO_ERROR) return fail(why, sheet, anchor.row, anchor.col, e);
        }
        return true;
    }

private:
    lxw_error writeCell(int row, int col, const XlSheet::Cell& cell, lxw_format* format) {
        const auto r = lxw_row_t(row);
        const auto c = lxw_col_t(col);
        if (!cell.formula.isEmpty()) {
            const QByteArray formula = cell.formula.toUtf8();
            if (cell.type == CELLTYPE_STRING || cell.type == CELLTYPE_ERROR)
                return worksheet_write_formula_str(FWorksheet, r, c, formula.constData(), format,
                                                   cellText(cell.str).constData());
            return worksheet_write_formula_num(FWorksheet, r, c, formula.constData(), format, cell.num);
        }
        switch (cell.type) {
        case CELLTYPE_NUMBER:
            return worksheet_write_number(FWorksheet, r, c, cell.num, format);
        case CELLTYPE_BOOLEAN:
            return worksheet_write_boolean(FWorksheet, r, c, cell.num != 0, format);
        case CELLTYPE_STRING:
        case CELLTYPE_ERROR: // an error without its formula keeps its code as text
            // An empty text has no cell of its own in the file; reading it back gives an empty cell.
            return worksheet_write_string(FWorksheet, r, c, cellText(cell.str).constData(), format);
        default:
            return LXW_NO_ERROR;
        }
    }

    bool fail(QString* why, const XlSheet& sheet, int row, int col, lxw_error e) {
        *why = QStringLiteral("cannot write %1!%2: %3").arg(sheet.name(), cellName(row, col), lxwText(e));
        return false;
    }

    lxw_workbook* FWorkbook;
    lxw_worksheet* FWorksheet;
    const XlBook& FBook;
};

} // namespace

const XlSheet::Rows& XlsxWriter::cellsOf(const XlSheet& sheet) {
    return sheet.FRows;
}

const std::vector<XlHyperlink>& XlsxWriter::linksOf(const XlSheet& sheet) {
    return sheet.FLinks;
}

const std::vector<XlPictureAnchor>& XlsxWriter::anchorsOf(const XlSheet& sheet) {
    return sheet.FAnchors;
}

QByteArray XlsxWriter::pictureData(const XlBook& book, int id) {
    return book.FPictures[size_t(id)].data;
}

QString XlsxWriter::pictureName(const XlBook& book, int id) {
    return book.FPictures[size_t(id)].name;
}

bool XlsxWriter::hasScheme(const QString& target) {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    return scheme.match(target).hasMatch();
}

bool XlsxWriter::acceptsPicture(const QByteArray& data, QString* why) {
    // libxlsxwriter checks a picture when it is inserted; a throwaway workbook, never written,
    // asks it. It copies the picture to a temporary file first: into a private folder, not
    // the system's shared one.
    QByteArray folder = QFile::encodeName(QDir::tempPath() + QStringLiteral("/omx-picture-XXXXXX"));
    if (!::mkdtemp(folder.data())) {
        *why = QStringLiteral("cannot make a temporary folder: %1").arg(omx::platform::ErrnoText(errno));
        return false;
    }
    const auto removeFolder = qScopeGuard([&folder] { removeSaveFolder(folder); });
    lxw_workbook_options options{};
    options.tmpdir = folder.data();
    Workbook wb(workbook_new_opt("unused.xlsx", &options));
    lxw_worksheet* ws = wb ? workbook_add_worksheet(wb.get(), nullptr) : nullptr;
    if (!ws) {
        *why = QStringLiteral("out of memory");
        return false;
    }
    const lxw_error e = worksheet_insert_image_buffer(
        ws, 0, 0, reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()));
    if (e != LXW_NO_ERROR) {
        *why = lxwText(e);
        return false;
    }
    return true;
}

// A book has one writer at a time, so whatever carries its save names beside it was left
// by a save that was killed (or lost its power) on the way.
void XlsxWriter::sweep(const QString& path) {
    const QFileInfo info(path);
    const QString parent = info.absolutePath();
    const QString fileName = info.fileName();
    const QStringList entries =
        QDir(parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        if (!isSaveLeftover(entry, fileName)) continue;
        const QByteArray native = QFile::encodeName(parent + QLatin1Char('/') + entry);
        struct stat st {};
        if (::lstat(native.constData(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            removeSaveFolder(native);
        else
            ::unlink(native.constData());
    }
}

bool XlsxWriter::write(const XlBook& book, const QString& path, QString* why) {
    if (QFileInfo(path).fileName().isEmpty()) {
        *why = QStringLiteral("no file name in %1").arg(path);
        return false;
    }
    TempFile temp;
    if (!temp.create(path, why)) return false;

    QByteArray tmpdir = QFile::encodeName(temp.folder());
    lxw_workbook_options options{};
    options.tmpdir = tmpdir.data();
    Workbook wb(workbook_new_opt(QFile::encodeName(temp.path()).constData(), &options));
    if (!wb) {
        *why = QStringLiteral("out of memory");
        return false;
    }
    for (const auto& sheet : book.FSheets) {
        lxw_worksheet* ws = workbook_add_worksheet(wb.get(), sheet->name().toUtf8().constData());
        if (!ws) {
            *why = QStringLiteral("the sheet name %1 is refused").arg(sheet->name());
            return false;
        }
        SheetWriter writer(wb.get(), ws, book);
        if (!writer.write(*sheet, why)) return false;
    }
    // workbook_close writes the file and frees the workbook, whatever its result.
    const lxw_error closed = workbook_close(wb.release());
    if (closed != LXW_NO_ERROR) {
        *why = QStringLiteral("cannot write %1: %2").arg(temp.path(), lxwText(closed));
        return false;
    }
    if (!verify(book, temp.path(), why)) return false;
    return temp.commit(path, why);
}

bool XlsxWriter::verify(const XlBook& book, const QString& written, QString* why) {
    // libxlsxwriter does not notice failed writes of its temporary parts or of the archive (a
    // full disk gives a shorter, valid-looking file and success), so the new file is checked
    // before it may replace the old one.
    QString reason;
    if (!XlsxReader::checkWritten(written, book.FSheets.empty() ? 1 : int(book.FSheets.size()), &reason)) {
        *why = QStringLiteral("the written file is damaged (disk full?): %1").arg(reason);
        return false;
    }
    return true;
}
