#include "XlsReader.h"

#include "XlBook.h"
#include "XlsReadProtocol.h"
#include "XlsxInput.h"
#include "XlsxReader.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QString>

#include <freexl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

QString freexlError(int code) {
    switch (code) {
    case FREEXL_FILE_NOT_FOUND:
        return QStringLiteral("the file cannot be read");
    case FREEXL_INSUFFICIENT_MEMORY:
        return QStringLiteral("a sheet too large to read");
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE:
    case FREEXL_CFBF_INVALID_SECTOR_SIZE:
        return QStringLiteral("a broken compound file header");
    case FREEXL_CFBF_READ_ERROR:
    case FREEXL_CFBF_SEEK_ERROR:
    case FREEXL_CFBF_EMPTY_FAT_CHAIN:
    case FREEXL_CFBF_ILLEGAL_FAT_ENTRY:
    case FREEXL_INVALID_MINI_STREAM:
    case FREEXL_CFBF_ILLEGAL_MINI_FAT_ENTRY:
        return QStringLiteral("a cut or broken compound file");
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
        return QStringLiteral("not a workbook (a compound file without a workbook)");
    case FREEXL_BIFF_INVALID_BOF:
    case FREEXL_BIFF_INVALID_SST:
    case FREEXL_BIFF_ILLEGAL_SST_INDEX:
    case FREEXL_ILLEGAL_RK_VALUE:
    case FREEXL_ILLEGAL_CELL_ROW_COL:
    case FREEXL_CRAFTED_FILE:
        return QStringLiteral("broken workbook records");
    case FREEXL_INVALID_CHARACTER:
    case FREEXL_UNSUPPORTED_CHARSET:
        return QStringLiteral("texts in an unknown or broken character set");
    default:
        return QStringLiteral("FreeXL error %1").arg(code);
    }
}

bool bad(QString* why, const QString& what) {
    *why = QStringLiteral("not a readable .xls workbook: %1").arg(what);
    return false;
}

// The reading process's answer, taken piece by piece.
class Output {
public:
    explicit Output(const QByteArray& bytes) : FBytes(bytes) {}
    bool take(void* to, qsizetype size) {
        if (FBytes.size() - FAt < size) return false;
        std::memcpy(to, FBytes.constData() + FAt, size_t(size));
        FAt += size;
        return true;
    }
    bool text(QByteArray* to) {
        quint32 size = 0;
        if (!take(&size, 4) || FBytes.size() - FAt < qsizetype(size)) return false;
        *to = FBytes.mid(FAt, qsizetype(size));
        FAt += qsizetype(size);
        return true;
    }

private:
    const QByteArray& FBytes;
    qsizetype FAt = 0;
};

QString readerError(qint32 code) {
    switch (code) {
    case XlsRead::kPassword:
        return QStringLiteral("protected by a password");
    case XlsRead::kTooLarge:
        return QStringLiteral("more sheets or text than the reader takes");
    case XlsRead::kBrokenSheet:
        return QStringLiteral("a sheet that cannot be read");
    default:
        return freexlError(code);
    }
}

// Where omx-xls-read is: the file OMX_XLS_READER names, else beside the running program, else
// where the build put it (test programs live apart from the program folder).
QString readerProgram() {
    const QString named = qEnvironmentVariable("OMX_XLS_READER");
    if (!named.isEmpty()) return named;
    const QString beside =
        QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath() +
        QStringLiteral("/omx-xls-read");
    if (QFileInfo(beside).isExecutable()) return beside;
    return QStringLiteral(OMX_XLS_READER_BUILT);
}

bool runReader(const QString& path, QByteArray* out, QString* why) {
    QProcess reader;
    reader.setStandardInputFile(QProcess::nullDevice());
    // What a fault of FreeXL's prints is of no use to a teacher; the refusal says what happened.
    reader.setStandardErrorFile(QProcess::nullDevice());
    reader.start(readerProgram(), {path}, QIODevice::ReadOnly);
    if (!reader.waitForStarted(10000))
        return bad(why, QStringLiteral("the .xls reader does not start: %1").arg(reader.errorString()));
    // The reader's CPU limit ends a loop first; this wait covers a machine short of time.
    if (!reader.waitForFinished(XlsLimits::kReaderMs)) {
        reader.kill();
        reader.waitForFinished(-1);
        return bad(why, QStringLiteral("reading took longer than %1 s").arg(XlsLimits::kReaderMs / 1000));
    }
    *out = reader.readAllStandardOutput();
    const bool normal = reader.exitStatus() == QProcess::NormalExit;
    const bool read = normal && reader.exitCode() == 0 && out->endsWith(XlsRead::kEnd);
    const bool refused =
        normal && reader.exitCode() == 1 && out->size() >= 5 && out->at(out->size() - 5) == XlsRead::kError;
    if (!read && !refused) return bad(why, QStringLiteral("the file makes the .xls reader (FreeXL) fail"));
    if (refused) *out = out->right(5); // the cells sent before the failure are of no use
    return true;
}

// ---- a walk over the file's records of our own ---------------------------------------------
// FreeXL reads no formula cells, and it sizes every sheet's grid and spells every date cell
// without a bound of its own. So the workbook stream is walked once first: it gives each
// formula's cached value, and it refuses a book whose grids or dates would cost FreeXL more
// than the bounds allow, before FreeXL sees the file.

quint16 u16(const QByteArray& b, qsizetype at) {
    return quint16(quint8(b[at])) | quint16(quint8(b[at + 1])) << 8;
}
quint32 u32(const QByteArray& b, qsizetype at) {
    return quint32(u16(b, at)) | quint32(u16(b, at + 2)) << 16;
}

constexpr quint32 kEndOfChain = 0xFFFFFFFE;

// The one stream of a compound file that holds the workbook, read whole.
class Compound {
public:
    explicit Compound(const QByteArray& file) : FFile(file) {}

    bool workbook(QByteArray* out, QString* why) {
        if (FFile.size() < 512) return fail(why, QStringLiteral("a cut compound file header"));
        const quint16 shift = u16(FFile, 0x1E);
        if (shift != 9 && shift != 12) return fail(why, QStringLiteral("a broken compound file header"));
        FSector = qsizetype(1) << shift;
        FCutoff = u32(FFile, 0x38);
        if (!readFat(why)) return false;
        QByteArray directory;
        if (!chain(u32(FFile, 0x30), FFat, FSector, FFile, FSector, &directory, why)) return false;
        quint32 rootStart = kEndOfChain;
        quint64 rootSize = 0;
        for (qsizetype at = 0; at + 128 <= directory.size(); at += 128) {
            const quint16 nameBytes = u16(directory, at + 0x40);
            const quint8 type = quint8(directory[at + 0x42]);
            const quint32 start = u32(directory, at + 0x74);
            const quint64 size = u32(directory, at + 0x78); // the high half only counts past 4 GiB
            if (type == 5) {
                rootStart = start;
                rootSize = size;
                continue;
            }
            if (type != 2 || nameBytes < 2 || nameBytes > 64) continue;
            const QString name = QString::fromUtf16(
                reinterpret_cast<const char16_t*>(directory.constData() + at), (nameBytes - 2) / 2);
            if (name.compare(QLatin1String("Workbook"), Qt::CaseInsensitive) != 0 &&
                name.compare(QLatin1String("Book"), Qt::CaseInsensitive) != 0)
                continue;
            if (size > quint64(FFile.size()))
                return fail(why, QStringLiteral("a workbook larger than its file"));
            QByteArray stream;
            if (size > FCutoff) { // as FreeXL decides
                if (!chain(start, FFat, FSector, FFile, FSector, &stream, why)) return false;
            } else {
                // Small streams live in the mini stream, itself a stream of the root entry.
                QByteArray miniFat, miniStream;
                if (!chain(u32(FFile, 0x3C), FFat, FSector, FFile, FSector, &miniFat, why) ||
                    !chain(rootStart, FFat, FSector, FFile, FSector, &miniStream, why))
                    return false;
                miniStream.truncate(qsizetype(qMin<quint64>(rootSize, quint64(miniStream.size()))));
                std::vector<quint32> mini(size_t(miniFat.size() / 4));
                for (size_t i = 0; i < mini.size(); ++i)
                    mini[i] = u32(miniFat, qsizetype(i) * 4);
                if (!chain(start, mini, 64, miniStream, 0, &stream, why)) return false;
            }
            if (quint64(stream.size()) < size) return fail(why, QStringLiteral("a cut workbook stream"));
            stream.truncate(qsizetype(size));
            *out = std::move(stream);
            return true;
        }
        return fail(why, QStringLiteral("not a workbook (a compound file without a workbook)"));
    }

private:
    static bool fail(QString* why, const QString& what) {
        *why = what;
        return false;
    }

    // Sector n lies at (n + 1) sector sizes: the header takes the first, padded to its size.
    qsizetype sectors() const { return qMax<qsizetype>(0, FFile.size() - FSector) / FSector; }

    bool readFat(QString* why) {
        std::vector<quint32> fatSectors;
        for (int i = 0; i < 109; ++i)
            fatSectors.push_back(u32(FFile, 0x4C + i * 4));
        quint32 difat = u32(FFile, 0x44);
        for (qsizetype n = 0; difat < kEndOfChain - 8; ++n) { // the special ids end the chain
            if (n > sectors() || difat >= quint64(sectors()))
                return fail(why, QStringLiteral("a broken compound file allocation table"));
            const qsizetype at = FSector + qsizetype(difat) * FSector;
            for (qsizetype i = 0; i + 4 < FSector; i += 4)
                fatSectors.push_back(u32(FFile, at + i));
            difat = u32(FFile, at + FSector - 4);
        }
        for (quint32 sector : fatSectors) {
            if (sector >= kEndOfChain - 8) continue; // free slots of the list
            if (sector >= quint64(sectors()))
                return fail(why, QStringLiteral("a broken compound file allocation table"));
            const qsizetype at = FSector + qsizetype(sector) * FSector;
            for (qsizetype i = 0; i < FSector; i += 4)
                FFat.push_back(u32(FFile, at + i));
            if (FFat.size() > size_t(sectors()) + size_t(FSector))
                break; // entries past the file name nothing
        }
        return true;
    }

    // The bytes of a chain of sectors of size unit in data (past skip bytes of header).
    static bool chain(quint32 start, const std::vector<quint32>& fat, qsizetype unit, const QByteArray& data,
                      qsizetype skip, QByteArray* out, QString* why) {
        out->clear();
        const qsizetype count = (data.size() - skip) / unit;
        for (quint32 s = start; s != kEndOfChain; s = fat[s]) {
            if (s >= fat.size() || qsizetype(s) >= count || out->size() / unit > count)
                return fail(why, QStringLiteral("a cut or broken compound file"));
            out->append(data.constData() + skip + qsizetype(s) * unit, unit);
        }
        return true;
    }

    const QByteArray& FFile;
    qsizetype FSector = 512;
    quint32 FCutoff = 4096;
    std::vector<quint32> FFat;
};

struct FormulaCell {
    int row;
    int col;
    XlSheet::Cell cell;
};

// What the walk learned: the sheets' formula values in FreeXL's order of sheets.
struct Scan {
    int sheets = 0;
    std::vector<std::vector<FormulaCell>> formulas;
};

// The text of a STRING record (a formula's text result).
QString biffString(const QByteArray& data, bool biff8) {
    if (data.size() < 3) return QLatin1String("");
    const int chars = u16(data, 0);
    if (!biff8) return QString::fromLatin1(data.mid(2, chars)); // the older code-page texts as Latin-1
    const bool wide = quint8(data[2]) & 1;
    const QByteArray bytes = data.mid(3, wide ? chars * 2 : chars);
    return wide ? QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2)
                : QString::fromLatin1(bytes);
}

bool scanRecords(const QByteArray& stream, Scan* scan, QString* why) {
    constexpr quint16 kBof = 0x0809, kEof = 0x000A, kSheet = 0x0085, kDimension = 0x0200, kFormula = 0x0006,
                      kString = 0x0207, kXf = 0x00E0, kFormat = 0x041E, kNumber = 0x0203, kRk = 0x027E,
                      kMulRk = 0x00BD;
    std::vector<quint32> sheetOffsets;
    std::vector<quint16> xfFormats;
    QSet<quint16> dateFormats{14, 15, 16, 17, 18, 19, 20, 21, 22, 45, 46, 47};
    bool biff8 = true;
    int sheet = -1; // the sheet of the substream being read; -1 in the global one
    qint64 gridCells = 0;
    qint64 dateDays = 0;
    // FreeXL makes a grid for every DIMENSION record, even twice in a sheet; for a sheet
    // without one it makes a grid as large as the last sheet it read (not the sheet's own,
    // up to its last cell): counted here as the largest grid of the book.
    bool declared = false;
    qint64 lastRow = -1, lastCol = -1;
    qint64 largest = 0;
    qint64 undeclared = 0;
    const auto endSheet = [&] {
        if (sheet < 0 || declared) return true;
        ++undeclared;
        largest = qMax(largest, (lastRow + 1) * (lastCol + 1));
        return gridCells + undeclared * largest <= XlsLimits::kGridCells;
    };
    FormulaCell* pendingText = nullptr;
    int formulas = 0;
    const auto dated = [&](quint16 xf, double value) {
        if (xf >= xfFormats.size() || !dateFormats.contains(xfFormats[xf])) return true;
        if (value >= 1 && value < 2147483648.0) dateDays += qint64(value);
        return dateDays <= XlsLimits::kDateDays;
    };
    const auto rk = [](quint32 raw) {
        double v;
        if (raw & 2) {
            v = double(qint32(raw) >> 2);
        } else {
            const quint64 bits = quint64(raw & 0xFFFFFFFC) << 32;
            std::memcpy(&v, &bits, sizeof v);
        }
        return (raw & 1) ? v / 100 : v;
    };
    for (qsizetype at = 0; at + 4 <= stream.size();) {
        const quint16 type = u16(stream, at);
        const qsizetype size = u16(stream, at + 2);
        if (at + 4 + size > stream.size()) break; // FreeXL decides about a cut record
        const QByteArray data = QByteArray::fromRawData(stream.constData() + at + 4, size);
        const qsizetype offset = at;
        at += 4 + size;
        if (type != kString) pendingText = nullptr;
        if (type == kBof && size >= 2) {
            if (offset == 0) {
                biff8 = u16(data, 0) == 0x0600;
                continue;
            }
            if (!endSheet()) // a sheet that ran into the next one without its EOF
                return bad(why,
                           QStringLiteral("sheets larger than %1 cells together").arg(XlsLimits::kGridCells));
            const auto found = std::find(sheetOffsets.begin(), sheetOffsets.end(), quint32(offset));
            sheet = found == sheetOffsets.end() ? -2 : int(found - sheetOffsets.begin());
            declared = false;
            lastRow = lastCol = -1;
            continue;
        }
        if (sheet >= 0 && size >= 4 &&
            (type == kNumber || type == kRk || type == kMulRk || type == 0x0204 || type == 0x00FD ||
             type == 0x0205 || type == 0x0201)) {
            lastRow = qMax<qint64>(lastRow, u16(data, 0));
            lastCol = qMax<qint64>(lastCol, u16(data, 2));
        }
        if (type == kEof) {
            if (!endSheet())
                return bad(why,
                           QStringLiteral("sheets larger than %1 cells together").arg(XlsLimits::kGridCells));
            sheet = -1;
        } else if (type == kSheet && size >= 4 && sheet == -1) {
            sheetOffsets.push_back(u32(data, 0));
            if (sheetOffsets.size() > size_t(XlsxLimits::kSheets))
                return bad(why, QStringLiteral("more than %1 sheets").arg(XlsxLimits::kSheets));
        } else if (type == kXf && size >= 4) {
            xfFormats.push_back(u16(data, 2));
        } else if (type == kFormat && size >= 4) {
            // A format of its own that spells a day, month, year or time: FreeXL counts days.
            const QString text = biff8 ? biffString(data.mid(2), true).toLower()
                                       : QString::fromLatin1(data.mid(3, quint8(data[2]))).toLower();
            if (text.contains(QRegularExpression(QStringLiteral("[dmyhs]"))))
                dateFormats.insert(u16(data, 0));
        } else if (type == kDimension && size >= 10) {
            // A second one would make FreeXL drop the first grid without freeing it.
            if (declared && sheet >= 0) return bad(why, QStringLiteral("a sheet declares its size twice"));
            const qint64 rows = biff8 && size >= 14 ? u32(data, 4) : u16(data, 2);
            const qint64 cols = biff8 && size >= 14 ? u16(data, 10) : u16(data, 6);
            gridCells += (rows + 1) * (cols + 1);
            largest = qMax(largest, (rows + 1) * (cols + 1));
            declared = true;
            if (gridCells + undeclared * largest > XlsLimits::kGridCells)
                return bad(why,
                           QStringLiteral("sheets larger than %1 cells together").arg(XlsLimits::kGridCells));
        } else if (type == kNumber && size >= 14) {
            double v;
            std::memcpy(&v, data.constData() + 6, sizeof v);
            if (!dated(u16(data, 4), v)) break;
        } else if (type == kRk && size >= 10) {
            if (!dated(u16(data, 4), rk(u32(data, 6)))) break;
        } else if (type == kMulRk && size >= 6) {
            bool within = true;
            for (qsizetype i = 4; within && i + 6 < size; i += 6) // the cells FreeXL reads
                within = dated(u16(data, i), rk(u32(data, i + 2)));
            if (!within) break;
        } else if (type == kFormula && size >= 14 && sheet >= 0) {
            FormulaCell f{u16(data, 0), u16(data, 2), {}};
            if (u16(data, 12) == 0xFFFF) {
                switch (quint8(data[6])) {
                case 0: // the text follows in a STRING record
                case 3: // an empty text
                    f.cell.type = CELLTYPE_STRING;
                    f.cell.str = QLatin1String("");
                    break;
                case 1:
                    f.cell.type = CELLTYPE_BOOLEAN;
                    f.cell.num = quint8(data[8]) != 0;
                    break;
                case 2: {
                    static const QHash<int, QString> codes{
                        {0x00, QStringLiteral("#NULL!")},  {0x07, QStringLiteral("#DIV/0!")},
                        {0x0F, QStringLiteral("#VALUE!")}, {0x17, QStringLiteral("#REF!")},
                        {0x1D, QStringLiteral("#NAME?")},  {0x24, QStringLiteral("#NUM!")},
                        {0x2A, QStringLiteral("#N/A")}};
                    f.cell.type = CELLTYPE_ERROR;
                    f.cell.str = codes.value(quint8(data[8]), QStringLiteral("#N/A"));
                    break;
                }
                default:
                    continue;
                }
            } else {
                std::memcpy(&f.cell.num, data.constData() + 6, sizeof f.cell.num);
                if (!std::isfinite(f.cell.num)) continue;
                f.cell.type = CELLTYPE_NUMBER;
            }
            if (scan->formulas.size() <= size_t(sheet)) scan->formulas.resize(size_t(sheet) + 1);
            auto& cells = scan->formulas[size_t(sheet)];
            if (++formulas > XlsxLimits::kCells)
                return bad(why, QStringLiteral("more than %1 cells in the workbook").arg(XlsxLimits::kCells));
            cells.push_back(std::move(f));
            if (quint8(data[6]) == 0) pendingText = &cells.back();
        } else if (type == kString && pendingText) {
            pendingText->cell.str = XlTruncateText(biffString(data, biff8));
            pendingText = nullptr;
        }
    }
    if (!endSheet())
        return bad(why, QStringLiteral("sheets larger than %1 cells together").arg(XlsLimits::kGridCells));
    if (dateDays > XlsLimits::kDateDays)
        return bad(
            why,
            QStringLiteral("dates past what the reader spells (%1 days together)").arg(XlsLimits::kDateDays));
    scan->sheets = int(sheetOffsets.size());
    return true;
}

} // namespace

bool XlsReader::isCompoundFile(const QByteArray& head) {
    return head.startsWith(QByteArray::fromHex("d0cf11e0a1b11ae1"));
}

bool XlsReader::read(const QString& path, XlBook& book, QString* why) {
    const QFileInfo info(path);
    if (!info.exists()) {
        *why = QStringLiteral("no such file");
        return false;
    }
    // FreeXL reads the whole file at open; the size bounds what it can be made to take.
    if (info.size() > XlsLimits::kFileBytes)
        return bad(why, QStringLiteral("larger than %1 MiB").arg(XlsLimits::kFileBytes >> 20));

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return bad(why, file.errorString());
    const QByteArray bytes = file.size() > XlsLimits::kFileBytes ? QByteArray() : file.readAll();
    if (file.size() > XlsLimits::kFileBytes || bytes.size() > XlsLimits::kFileBytes)
        return bad(why, QStringLiteral("larger than %1 MiB").arg(XlsLimits::kFileBytes >> 20));
    QByteArray stream;
    QString broken;
    if (!Compound(bytes).workbook(&stream, &broken)) return bad(why, broken);
    Scan scan;
    if (!scanRecords(stream, &scan, why)) return false;

    // FreeXL runs in a process of its own (omx-xls-read): a file that makes it fault or loop
    // ends that process, not this one.
    QByteArray out;
    if (!runReader(path, &out, why)) return false;
    Output reply(out);

    // Sheets with their grids first: a book past the bounds is refused before its cells.
    QSet<QString> names;
    qint64 gridCells = 0;
    int budget = XlsxLimits::kCells;
    int sheets = 0;
    XlSheet* sheet = nullptr;
    for (;;) {
        char tag = 0;
        if (!reply.take(&tag, 1)) return bad(why, QStringLiteral("the .xls reader's answer is cut short"));
        if (tag == XlsRead::kEnd) break;
        if (tag == XlsRead::kError) {
            qint32 code = 0;
            reply.take(&code, sizeof code);
            return bad(why, readerError(code));
        }
        if (tag == XlsRead::kSheet) {
            QByteArray utf8;
            quint32 rows = 0, cols = 0;
            if (!reply.text(&utf8) || !reply.take(&rows, 4) || !reply.take(&cols, 4))
                return bad(why, QStringLiteral("the .xls reader's answer is cut short"));
            const QString name = QString::fromUtf8(utf8);
            // A book must be one that a save can write again, as for .xlsx.
            if (!XlIsValidSheetName(name))
                return bad(
                    why,
                    QStringLiteral("the sheet name \"%1\" is not valid in a workbook").arg(name.left(40)));
            const qsizetype before = names.size();
            names.insert(name.toCaseFolded());
            if (names.size() == before)
                return bad(why, QStringLiteral("two sheets are named \"%1\"").arg(name));
            if (++sheets > XlsxLimits::kSheets)
                return bad(why, QStringLiteral("more than %1 sheets").arg(XlsxLimits::kSheets));
            gridCells += qint64(rows) * cols;
            if (gridCells > XlsLimits::kGridCells)
                return bad(why,
                           QStringLiteral("sheets larger than %1 cells together").arg(XlsLimits::kGridCells));
            sheet = book.appendSheet(name);
            continue;
        }
        quint32 row = 0, col = 0;
        if ((tag != XlsRead::kNumber && tag != XlsRead::kText) || !sheet || !reply.take(&row, 4) ||
            !reply.take(&col, 4))
            return bad(why, QStringLiteral("the .xls reader's answer is broken"));
        XlSheet::Cell cell;
        if (tag == XlsRead::kNumber) {
            if (!reply.take(&cell.num, sizeof cell.num))
                return bad(why, QStringLiteral("the .xls reader's answer is cut short"));
            // The writer cannot store what no spreadsheet shows.
            if (!std::isfinite(cell.num))
                return bad(why, QStringLiteral("a number that is not finite in sheet %1").arg(sheet->name()));
            cell.type = CELLTYPE_NUMBER;
        } else {
            QByteArray utf8;
            if (!reply.text(&utf8)) return bad(why, QStringLiteral("the .xls reader's answer is cut short"));
            cell.type = CELLTYPE_STRING;
            cell.str = XlTruncateText(QString::fromUtf8(utf8));
            if (cell.str.isNull()) cell.str = QLatin1String("");
        }
        if (row >= quint32(XlSheet::kMaxRows) || col >= quint32(XlSheet::kMaxCols))
            return bad(why, QStringLiteral("a cell outside the sheet"));
        if (--budget < 0)
            return bad(why, QStringLiteral("more than %1 cells in the workbook").arg(XlsxLimits::kCells));
        XlsxReader::putCell(*sheet, int(row), int(col), std::move(cell));
    }
    if (sheets == 0) return bad(why, QStringLiteral("no sheets"));
    // The formulas found by the walk are put in FreeXL's sheets by their order.
    if (sheets != scan.sheets) return bad(why, QStringLiteral("broken workbook records"));
    for (int s = 0; s < sheets && size_t(s) < scan.formulas.size(); ++s) {
        XlSheet* target = book.getSheet(s);
        for (FormulaCell& f : scan.formulas[size_t(s)]) {
            if (XlsxReader::putCell(*target, f.row, f.col, std::move(f.cell)) && --budget < 0)
                return bad(why, QStringLiteral("more than %1 cells in the workbook").arg(XlsxLimits::kCells));
        }
    }
    return true;
}
