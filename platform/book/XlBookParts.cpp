/*
 * Saves a book as .xlsx repeatedly while redoing only what changed. take() turns the book into a
 * snapshot, reusing the sheet copies of the last take; save() turns a snapshot into deflated
 * parts, remaking only the blocks of rows that differ from the last save, and sends the finished
 * package out through a temporary file. Cache carries the state between calls: take() touches only
 * its map of taken sheets, save() only the rest. Cells name their texts by index, so an index once
 * given must never change while the cache lives.
 */
#include "XlsxWriter.h"

#include "BookLog.h"
#include "XlBook.h"
#include "XlBookParts.h"
#include "XlPartsDeflate.h"
#include "XlPartsText.h"
#include "XlsxInput.h"
#include "XlsxReader.h"
#include "posix/Fd.h"
#include "posix/Leftover.h"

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

using namespace xl_parts;
using namespace xlsx_shared;

// ---- XlBookParts: a writer of its own for books saved again and again ----
//
// The parts follow what libxlsxwriter writes for the same book (the same cells, styles,
// links, sheet names and order), with the texts in one shared-string part that only grows
// while the parts kept refer to it. The package is built in memory and written with every
// write checked, so it needs no read-back.

namespace {

// A sheet as a snapshot holds it.
struct SheetCopy {
    QString name;
    // Zero means there is no revision to compare, as for the sheet save() adds to an empty book;
    // save() makes the part of such a sheet every time.
    quint64 revision = 0;
    // The map holds its rows by shared pointer, so makePart can recognise an unchanged row by its
    // address without comparing cells.
    XlSheet::Rows rows;
    std::vector<XlHyperlink> links;
    std::vector<XlPictureAnchor> anchors;
};

const char* const XmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const char* const RelsNs = "http://schemas.openxmlformats.org/package/2006/relationships";
const char* const DocRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The parts writer's temporary folder in the system's temporary folder: this prefix and six
// characters of mkdtemp's.
constexpr char PartsFolderPrefix[] = "/omx-parts-";

// The parts no sheet changes, as libxlsxwriter writes them for a book with a link: made once
// by libxlsxwriter itself and read back.
struct FixedParts {
    QByteArray theme;
    QByteArray styles;
};

// Has libxlsxwriter write a one-cell workbook into a temporary folder and reads the two parts back
// from it. The result stays in statics for the whole process; a second caller waits on the mutex
// and then gets the finished parts. The flag is set only after both parts were read, so a failed
// call leaves the next one to try again.
bool fixedParts(FixedParts* parts, QString* why) {
    static std::mutex mutex;
    static FixedParts made;
    static bool done = false;
    std::lock_guard lock(mutex);
    if (!done) {
        QByteArray folder;
        omx::platform::Fd held;
        // Held while it is used, so that another host's start does not sweep it.
        for (int attempt = 0; attempt < 16 && !held.Valid(); ++attempt) {
            // mkdtemp writes the chosen name over the six X characters, so each attempt needs a
            // fresh template in a writable buffer.
            folder = QFile::encodeName(QDir::tempPath() + QLatin1String(PartsFolderPrefix) + "XXXXXX");
            if (!::mkdtemp(folder.data())) {
                *why =
                    QStringLiteral("cannot make a temporary folder: %1").arg(omx::platform::ErrnoText(errno));
                return false;
            }
            held.Reset(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!held.Valid()) ::rmdir(folder.constData());
            // A folder that cannot be held is given up and another one is made, up to 16 attempts
            // in all.
            if (held.Valid() && !omx::platform::HoldLeftover(held.Get())) held.Reset();
        }
        if (!held.Valid()) {
            *why = QStringLiteral("cannot hold a temporary folder");
            return false;
        }
        // Declared after the descriptor and before the archive. Destruction runs in reverse, so
        // the archive goes first, then the folder is removed, and only then is the hold on it let
        // go.
        const auto removeFolder = qScopeGuard([&folder] { removeSaveFolder(folder); });
        const QByteArray file = folder + "/parts.xlsx";
        lxw_workbook_options options{};
        options.tmpdir = folder.data();
        lxw_workbook* wb = workbook_new_opt(file.constData(), &options);
        lxw_worksheet* ws = wb ? workbook_add_worksheet(wb, nullptr) : nullptr;
        // The link matters for its format, not its address: it puts the link style into
        // styles.xml, which rowsXml names with s="1". Without it that index would have no style
        // behind it.
        if (!ws ||
            worksheet_write_url(ws, 0, 0, "https://a", workbook_get_default_url_format(wb)) != LXW_NO_ERROR ||
            workbook_close(wb) != LXW_NO_ERROR) {
            if (wb && !ws) workbook_close(wb);
            *why = QStringLiteral("cannot make the workbook's style parts");
            return false;
        }
        XlsxArchive zip;
        const QString path = QFile::decodeName(file);
        if (!zip.open(path, why) || !zip.readWhole(QStringLiteral("xl/theme/theme1.xml"), &made.theme, why) ||
            !zip.readWhole(QStringLiteral("xl/styles.xml"), &made.styles, why))
            return false;
        done = true;
    }
    *parts = made;
    return true;
}

// A zip archive built in memory: stored entries of deflated parts, then the directory.
class ZipBuilder {
public:
    // Writes the part's local header and data at once and collects its directory record for
    // finish(). The offset is taken before the header is appended, since the directory must point
    // to the header's first byte. The casts to 32 bits hold because save() refuses the archive
    // when size() gets too large.
    void add(const QByteArray& name, const Deflated& part) {
        const quint32 offset = quint32(FBytes.size());
        header(FBytes, 0x04034b50, name, part, 0, false);
        FBytes += part.data;
        header(FDirectory, 0x02014b50, name, part, offset, true);
        ++FCount;
    }
    // Adds a part given as plain XML; when deflating fails nothing is added and why says the
    // reason.
    bool add(const QByteArray& name, const QByteArray& xml, QString* why) {
        Deflated part;
        if (!deflatePart(xml, &part, why)) return false;
        add(name, part);
        return true;
    }
    // Appends the directory and the closing record to the entries, so it may run only once and
    // after the last add. The start is read first because it is where the directory begins. In the
    // closing record the two zeros are disk numbers, the entry count stands once for this disk and
    // once for the archive, and the last zero is the length of an empty comment.
    QByteArray finish() {
        const quint32 start = quint32(FBytes.size());
        FBytes += FDirectory;
        u32(FBytes, 0x06054b50);
        u16(FBytes, 0);
        u16(FBytes, 0);
        u16(FBytes, quint16(FCount));
        u16(FBytes, quint16(FCount));
        u32(FBytes, quint32(FDirectory.size()));
        u32(FBytes, start);
        u16(FBytes, 0);
        return FBytes;
    }
    qsizetype size() const { return FBytes.size() + FDirectory.size(); }

private:
    static void u16(QByteArray& out, quint16 v) {
        out += char(v & 0xff);
        out += char(v >> 8);
    }
    // Zip numbers are little-endian, so the low half goes first: 0x04034b50 becomes the bytes 50
    // 4b 03 04, which begin with "PK".
    static void u32(QByteArray& out, quint32 v) {
        u16(out, quint16(v & 0xffff));
        u16(out, quint16(v >> 16));
    }
    // A local header and a directory record share the fields from the version needed to the extra
    // length, in the same order. The directory record has one more version in front, and its
    // comment, disk, attribute and offset fields after them; the name ends both.
    static void header(QByteArray& out, quint32 signature, const QByteArray& name, const Deflated& part,
                       quint32 offset, bool central) {
        u32(out, signature);
        if (central) u16(out, 20); // made by
        u16(out, 20);              // needed to extract
        // With no flag set, the checksum and sizes must stand in the header itself instead of
        // after the data. They can, as the part is deflated before it is added.
        u16(out, 0);               // flags
        u16(out, 8);               // deflated
        u16(out, 0);               // time 00:00
        // The date packs years since 1980, month and day as (0 << 9) | (1 << 5) | 1 = 0x21. With a
        // fixed date, equal parts give equal entries at every save.
        u16(out, 0x21);            // date 1980-01-01
        u32(out, part.crc);
        u32(out, quint32(part.data.size()));
        u32(out, part.size);
        u16(out, quint16(name.size()));
        u16(out, 0); // extra
        if (central) {
            u16(out, 0); // comment
            u16(out, 0); // disk
            u16(out, 0); // internal attributes
            u32(out, 0); // external attributes
            u32(out, offset);
        }
        out += name;
    }

    QByteArray FBytes;
    QByteArray FDirectory;
    int FCount = 0;
};

} // namespace

// Lists the folders that fixedParts may have left and removes those it can claim. The claim is the
// counterpart of the hold fixedParts takes on a folder in use.
void XlBook::sweepPartsLeftovers() {
    const QString temp = QDir::tempPath();
    const QString prefix = QLatin1String(PartsFolderPrefix).mid(1);
    // The listing's wildcard would also take a longer name such as omx-parts-old-copy; this asks
    // for exactly the six characters mkdtemp puts in. The prefix loses its leading slash, as
    // entries are bare names.
    static const QRegularExpression name(u'^' + prefix + QStringLiteral("[A-Za-z0-9]{6}$"));
    for (const QString& entry :
         QDir(temp).entryList({prefix + u'*'}, QDir::Dirs | QDir::Hidden | QDir::System)) {
        if (!name.match(entry).hasMatch()) continue;
        const QByteArray path = QFile::encodeName(temp + u'/' + entry);
        // The claim lives to the end of the if, so the folder stays claimed while it is being
        // removed.
        if (const omx::platform::Fd held = omx::platform::ClaimLeftover(path, true); held.Valid())
            removeSaveFolder(path);
    }
}

// The sheet copies are constant and shared with the cache and with other snapshots, so a snapshot
// stays as it was taken while the book goes on changing.
struct XlBookParts::Snapshot {
    std::vector<std::shared_ptr<const SheetCopy>> sheets;
    std::vector<XlBook::Picture> pictures;
};

namespace {

// The rows of a sheet that share one piece of its part: a change makes only its block's
// piece again. Small, since the answers of a lesson land on rows all over the roster.
constexpr int kBlockRows = 4;
// The shared texts are deflated in pieces of about this size; only the last one grows.
constexpr qsizetype kStringPieceBytes = 8 * 1024;

// A sheet's link as XlsxWriter's SheetWriter gives it to libxlsxwriter.
struct Link {
    QByteArray target; // escaped; empty for a place in the book
    QByteArray location;
    // What the cell shows when it has no content of its own; also the display text of a link
    // within the book.
    QByteArray shown;
};
using Links = std::map<std::pair<int, int>, Link>;

// The cells a part's dimension covers.
struct Extent {
    // The value -1 means no cell yet. Adding (2, 1) and then (0, 3) gives rows 0 to 2 and columns
    // 1 to 3, a box whose corners need not be cells themselves.
    int rowMin = -1, rowMax = -1, colMin = -1, colMax = -1;

    void add(int row, int col) {
        if (rowMin < 0 || row < rowMin) rowMin = row;
        if (row > rowMax) rowMax = row;
        if (colMin < 0 || col < colMin) colMin = col;
        if (col > colMax) colMax = col;
    }
    // The two opposite corners are enough to take in the whole box. An empty extent must be
    // skipped, or its -1 would be taken for a real row and column.
    void add(const Extent& other) {
        if (other.rowMin < 0) return;
        add(other.rowMin, other.colMin);
        add(other.rowMax, other.colMax);
    }
};

} // namespace

struct XlBookParts::Cache {
    // The sheets of the last take by revision: the next take shares the unchanged ones.
    std::unordered_map<quint64, std::shared_ptr<const SheetCopy>> taken;
    // A sheet's part and its links' part (empty: no links to other files).
    struct Part {
        Deflated sheet;
        Deflated rels;
    };
    // A block of a sheet's rows as its piece was made: the rows (held, so they never change),
    // the linked cells with their shown texts, the cells written and the piece (no data: the
    // rows write nothing).
    struct Block {
        std::vector<std::pair<int, std::shared_ptr<const XlSheet::Row>>> rows;
        // The targets are left out because a block's piece does not hold them: they go into the
        // sheet's tail and its links' part, which makePart makes at every call. A new target alone
        // therefore keeps the block.
        std::vector<std::pair<std::pair<int, int>, QByteArray>> links;
        Extent extent;
        Piece piece;
    };
    // A sheet's part as the last save made it, and the blocks it was made of.
    struct SheetParts {
        // False for an entry just created, whose other fields say nothing yet.
        bool made = false;
        quint64 revision = 0;
        bool first = false; // the first sheet's part says it is the one selected
        Part part;
        std::map<int, Block> blocks; // by row / kBlockRows
    };
    std::map<QString, SheetParts> sheets; // of the last save, by name
    // Every text a part kept refers to, by its index; only grows.
    std::unordered_map<QByteArray, int> stringIndex;
    std::vector<Piece> sealedStrings; // the <si> elements of the first texts, deflated
    QByteArray strings;               // the <si> elements after them, in index order
    int stringCount = 0;
    Deflated theme, styles;
    bool fixedMade = false;
    PieceDeflater deflater;

    // Returns the index of a text and appends its element to the strings when it is new. The index
    // is the element's position among all elements written, sealed ones included, so elements may
    // be neither reordered nor removed. A text no cell uses any more keeps its place, since cells
    // in kept pieces name later texts by number.
    int stringOf(const QByteArray& text) {
        const auto [it, added] = stringIndex.try_emplace(text, stringCount);
        if (!added) return it->second;
        // Without xml:space a reader may drop white space at the ends of a text. The test for an
        // empty text comes first because front() and back() need at least one character.
        const bool preserve = !text.isEmpty() && (QByteArrayView(" \t\n").contains(text.front()) ||
                                                  QByteArrayView(" \t\n").contains(text.back()));
        strings += preserve ? "<si><t xml:space=\"preserve\">" : "<si><t>";
        appendText(strings, text);
        strings += "</t></si>";
        return stringCount++;
    }

    bool makePart(const SheetCopy& sheet, bool first, SheetParts* kept, QString* why);
    QByteArray rowsXml(XlSheet::Rows::const_iterator sheetRow, XlSheet::Rows::const_iterator rowsEnd,
                       Links::const_iterator nextLink, Links::const_iterator linksEnd, Extent* extent);
    bool stringsPart(Deflated* out, QString* why);
};

// Merges two sorted sequences, the rows with cells and the links, into row elements in ascending
// order of row and column. The caller must pass ranges that cover the same block of rows. New
// texts go into the shared strings on the way, and the extent grows by each cell seen. The result
// is empty when no cell needs an element.
QByteArray XlBookParts::Cache::rowsXml(XlSheet::Rows::const_iterator sheetRow,
                                       XlSheet::Rows::const_iterator rowsEnd, Links::const_iterator nextLink,
                                       Links::const_iterator linksEnd, Extent* extent) {
    const auto extend = [extent](int row, int col) { extent->add(row, col); };
    QByteArray data;
    while (sheetRow != rowsEnd || nextLink != linksEnd) {
        // The next row is the smaller of the two fronts: with cells in rows 0 and 3 and a link in
        // row 2, the loop visits 0, 2 and 3. A row with links only is given an empty map of cells.
        const int row = sheetRow == rowsEnd    ? nextLink->first.first
                        : nextLink == linksEnd ? sheetRow->first
                                               : std::min(sheetRow->first, nextLink->first.first);
        static const std::map<int, XlSheet::Cell> none;
        const std::map<int, XlSheet::Cell>& cols =
            sheetRow != rowsEnd && sheetRow->first == row ? sheetRow->second->cells : none;
        QByteArray cells;
        auto cell = cols.begin();
        // The same merge within the row: the smaller column comes next, and a cell and a link at
        // the same column are handled together as one linked cell.
        while (cell != cols.end() || (nextLink != linksEnd && nextLink->first.first == row)) {
            const bool linkHere = nextLink != linksEnd && nextLink->first.first == row;
            const int col = cell == cols.end() ? nextLink->first.second
                            : !linkHere        ? cell->first
                                               : std::min(cell->first, nextLink->first.second);
            const bool linked = linkHere && nextLink->first.second == col;
            const XlSheet::Cell* content = cell != cols.end() && cell->first == col ? &cell->second : nullptr;
            const QByteArray ref = cellRef(row, col);
            const char* style = linked ? " s=\"1\"" : "";
            // The formula is tested before the type, since the type of a formula cell only
            // describes its last result. A text result is written in place with t="str" and not as
            // an index into the shared strings.
            if (content && !content->formula.isEmpty()) {
                QByteArray formula;
                appendText(formula, content->formula.toUtf8());
                if (content->type == CELLTYPE_STRING || content->type == CELLTYPE_ERROR)
                    cells += "<c r=\"" + ref + "\"" + style + " t=\"str\"><f>" + formula + "</f><v>" +
                             formulaValue(cellText(content->str)) + "</v></c>";
                else
                    cells += "<c r=\"" + ref + "\"" + style + "><f>" + formula + "</f><v>" +
                             number(content->num) + "</v></c>";
                extend(row, col);
            } else if (content && content->type == CELLTYPE_NUMBER) {
                cells += "<c r=\"" + ref + "\"" + style + "><v>" + number(content->num) + "</v></c>";
                extend(row, col);
            } else if (content && content->type == CELLTYPE_BOOLEAN) {
                cells += "<c r=\"" + ref + "\"" + style + " t=\"b\"><v>" + (content->num != 0 ? "1" : "0") +
                         "</v></c>";
                extend(row, col);
            } else if (content && (content->type == CELLTYPE_STRING || content->type == CELLTYPE_ERROR)) {
                const QByteArray text = cellText(content->str);
                // An empty text has no cell of its own; a linked one keeps its style.
                if (!text.isEmpty())
                    cells += "<c r=\"" + ref + "\"" + style + " t=\"s\"><v>" +
                             QByteArray::number(stringOf(text)) + "</v></c>";
                else if (linked)
                    cells += "<c r=\"" + ref + "\"" + style + "/>";
                // Counted even when no element was written: an empty text without a link still
                // widens the sheet's dimension.
                extend(row, col);
            } else if (linked) {
                // The cell has nothing to show itself, so the link's text is written as its
                // content.
                const QByteArray& text = nextLink->second.shown;
                if (!text.isEmpty())
                    cells += "<c r=\"" + ref + "\"" + style + " t=\"s\"><v>" +
                             QByteArray::number(stringOf(text)) + "</v></c>";
                extend(row, col);
            }
            // The column came from one of the two fronts, so at least one of them moves on here
            // and the loop ends.
            if (content) ++cell;
            if (linked) ++nextLink;
        }
        // A row whose cells all wrote nothing gets no element. Row numbers in the file start at 1,
        // so row 0 is written as r="1".
        if (!cells.isEmpty()) data += "<row r=\"" + QByteArray::number(row + 1) + "\">" + cells + "</row>";
        if (sheetRow != rowsEnd && sheetRow->first == row) ++sheetRow;
    }

    return data;
}

// Makes one sheet's part from a head, the pieces of its row blocks and a tail, plus the part with
// the targets of its links. Blocks equal to those in kept are moved over, the others are made by
// rowsXml. After a failure kept may have lost blocks already, so the caller must throw it away, as
// save() does by keeping it in a local.
bool XlBookParts::Cache::makePart(const SheetCopy& sheet, bool first, SheetParts* kept, QString* why) {
    Links links;
    int count = 0;
    for (const XlHyperlink& link : sheet.links) {
        // Counts every link met, including one skipped below for its length or replaced by a later
        // link on the same cell.
        if (++count > LXW_MAX_NUMBER_URLS) {
            qCWarning(lcBook) << "sheet" << sheet.name << "has more links than the format holds; dropped from"
                              << cellName(link.rowFirst, link.colFirst);
            break;
        }
        const QByteArray url = linkUrl(link);
        Link made;
        const auto row = sheet.rows.find(link.rowFirst);
        const XlSheet::Cell* cell = nullptr;
        if (row != sheet.rows.end())
            if (const auto c = row->second->cells.find(link.colFirst); c != row->second->cells.end())
                cell = &c->second;
        // Only a text cell lends its own words to the link; over a number, a boolean or no cell
        // the address is kept as the shown text.
        made.shown = cell && cell->type == CELLTYPE_STRING ? cellText(cell->str) : url;
        if (url.startsWith("internal:")) {
            made.location = url.mid(9);
        } else {
            const qsizetype hash = url.indexOf('#');
            made.target = escapeUrl(hash < 0 ? url : url.left(hash));
            if (hash >= 0) made.location = url.mid(hash + 1);
            // The limit is applied to the escaped target without its location. A link dropped here
            // leaves its cell unlinked, since rowsXml sees only the links in the map.
            if (made.target.size() > XlSheet::kMaxLinkLength) {
                qCWarning(lcBook) << "link too long, not saved, at" << sheet.name
                                  << cellName(link.rowFirst, link.colFirst);
                continue;
            }
        }
        // Only the first cell of a link's range is used, and a later link on the same cell
        // replaces the earlier one. The map's order by row and column is what the merge in rowsXml
        // relies on.
        links[{link.rowFirst, link.colFirst}] = std::move(made);
    }

    // The cells, a block of rows at a time: the sheet's own, and the shown text of a link over
    // an empty cell. A block whose rows and links are those its piece was made of keeps it.
    std::map<int, Block> blocks;
    Extent extent;
    bool data = false;
    auto sheetRow = sheet.rows.begin();
    auto nextLink = links.cbegin();
    while (sheetRow != sheet.rows.end() || nextLink != links.cend()) {
        const int row = sheetRow == sheet.rows.end() ? nextLink->first.first
                        : nextLink == links.cend()   ? sheetRow->first
                                                     : std::min(sheetRow->first, nextLink->first.first);
        // Row 9 falls into block 9 / 4 = 2, which ends before row 12 and so covers rows 8 to 11.
        // Blocks with neither rows nor links are never visited.
        const int index = row / kBlockRows;
        const int end = (index + 1) * kBlockRows;
        Block block;
        const auto rowsFirst = sheetRow;
        const auto linksFirst = nextLink;
        for (; sheetRow != sheet.rows.end() && sheetRow->first < end; ++sheetRow)
            block.rows.emplace_back(sheetRow->first, sheetRow->second);
        for (; nextLink != links.cend() && nextLink->first.first < end; ++nextLink)
            block.links.emplace_back(nextLink->first, nextLink->second.shown);
        const auto old = kept->blocks.find(index);
        // Rows are compared by number and address, not by cells. That is sound because the kept
        // block still holds its rows, so no new row can have taken the address of an old one.
        if (old != kept->blocks.end() && old->second.rows == block.rows && old->second.links == block.links) {
            block = std::move(old->second);
        } else {
            // The iterators from before the two loops and those after them bound this block's
            // share of rows and links. The piece stays empty when the rows write nothing.
            const QByteArray xml = rowsXml(rowsFirst, sheetRow, linksFirst, nextLink, &block.extent);
            if (!xml.isEmpty() && !deflater.deflate(xml, &block.piece, why)) return false;
        }
        // A reused block brings along the extent it was made with, so the dimension is right
        // without visiting its cells again.
        extent.add(block.extent);
        if (!block.piece.data.isEmpty()) data = true;
        blocks.emplace(index, std::move(block));
    }

    QByteArray head = XmlHead;
    head += "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"";
    head += DocRel;
    head += "\"><dimension ref=\"";
    // Cells in rows 0 to 9 and columns 0 to 2 give "A1:C10", a single cell gives its own name, and
    // a sheet without cells gives "A1".
    if (extent.rowMin < 0)
        head += "A1";
    else if (extent.rowMin == extent.rowMax && extent.colMin == extent.colMax)
        head += cellRef(extent.rowMin, extent.colMin);
    else
        head += cellRef(extent.rowMin, extent.colMin) + ":" + cellRef(extent.rowMax, extent.colMax);
    head += first ? "\"/><sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews>"
                  : "\"/><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>";
    head += "<sheetFormatPr defaultRowHeight=\"15\"/>";
    head += data ? "<sheetData>" : "<sheetData/>";
    QByteArray tail = data ? "</sheetData>" : "";
    QByteArray rels;
    if (!links.empty()) {
        tail += "<hyperlinks>";
        int id = 0;
        for (const auto& [at, link] : links) {
            tail += "<hyperlink ref=\"" + cellRef(at.first, at.second) + "\"";
            // Only links with a target take a relationship id. With an outside link, one within
            // the book and another outside link, the ids are rId1, none and rId2, and the two
            // entries in the links' part carry the same numbers.
            if (!link.target.isEmpty()) {
                tail += " r:id=\"rId" + QByteArray::number(++id) + "\"";
                rels += "<Relationship Id=\"rId" + QByteArray::number(id) + "\" Type=\"" + DocRel +
                        "/hyperlink\" Target=\"" + attr(link.target) + "\" TargetMode=\"External\"/>";
                if (!link.location.isEmpty()) tail += " location=\"" + attr(link.location) + "\"";
            } else {
                tail += " location=\"" + attr(link.location) + "\" display=\"" + attr(link.shown) + "\"";
            }
            tail += "/>";
        }
        tail += "</hyperlinks>";
    }
    // The format fixes the order of these elements: the cells, then the hyperlinks, then the page
    // margins.
    tail +=
        "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>"
        "</worksheet>";
    Piece headPiece, tailPiece;
    // Head and tail are made at every call, since the dimension, the selected sheet or a target
    // can change while no block does.
    if (!deflater.deflate(head, &headPiece, why) || !deflater.deflate(tail, &tailPiece, why)) return false;
    // The list holds addresses inside the map of blocks, which runs in ascending order of rows. It
    // must be joined before the map is moved into kept below.
    std::vector<const Piece*> pieces{&headPiece};
    for (const auto& [index, block] : blocks)
        if (!block.piece.data.isEmpty()) pieces.push_back(&block.piece);
    pieces.push_back(&tailPiece);
    kept->part.sheet = joinPieces(pieces);
    // Clears the links' part of the last save; save() takes a size of 0 to mean that the sheet has
    // none.
    kept->part.rels = {};
    if (!rels.isEmpty()) {
        const QByteArray relsXml =
            XmlHead + QByteArray("<Relationships xmlns=\"") + RelsNs + "\">" + rels + "</Relationships>";
        if (!deflatePart(relsXml, &kept->part.rels, why)) return false;
    }
    // Set last, after everything that can fail, so that the revision describes a part that was
    // really made.
    kept->blocks = std::move(blocks);
    kept->revision = sheet.revision;
    kept->first = first;
    kept->made = true;
    return true;
}

// Makes the part with the shared texts from a head, the sealed pieces and the rest. The head is
// new each time because it carries the count. The unsealed texts are deflated again at every save,
// which sealing keeps to a short run. It must run after every makePart of the save.
bool XlBookParts::Cache::stringsPart(Deflated* out, QString* why) {
    // The texts only grow: a full run is deflated once and kept.
    if (strings.size() >= kStringPieceBytes) {
        Piece sealed;
        if (!deflater.deflate(strings, &sealed, why)) return false;
        // Seals the run whole, however far it is past the limit, and starts an empty one. The
        // index and the count stay as they are, so the next new text goes on from the same number.
        sealedStrings.push_back(std::move(sealed));
        strings.clear();
    }
    const QByteArray head =
        XmlHead +
        QByteArray("<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"") +
        QByteArray::number(stringCount) + "\" uniqueCount=\"" + QByteArray::number(stringCount) + "\">";
    Piece headPiece, tailPiece;
    if (!deflater.deflate(head, &headPiece, why) || !deflater.deflate(strings + "</sst>", &tailPiece, why))
        return false;
    std::vector<const Piece*> pieces{&headPiece};
    for (const Piece& piece : sealedStrings)
        pieces.push_back(&piece);
    pieces.push_back(&tailPiece);
    *out = joinPieces(pieces);
    return true;
}

XlBookParts::XlBookParts() : FCache(std::make_unique<Cache>()) {}
XlBookParts::~XlBookParts() = default;

// Copies what save() needs and leaves the book unchanged. A sheet whose revision and name match a
// copy of the last take is given that copy; another is copied with its rows from share().
std::shared_ptr<const XlBookParts::Snapshot> XlBookParts::take(const XlBook& book) {
    auto snapshot = std::make_shared<Snapshot>();
    std::unordered_map<quint64, std::shared_ptr<const SheetCopy>> taken;
    for (const auto& sheet : book.FSheets) {
        std::shared_ptr<const SheetCopy> copy;
        // The name is compared as well because a copy carries its name, and a sheet with a known
        // revision but another name needs a copy of its own.
        if (const auto it = FCache->taken.find(sheet->FRevision);
            it != FCache->taken.end() && it->second->name == sheet->FName)
            copy = it->second;
        else
            copy = std::make_shared<SheetCopy>(
                SheetCopy{sheet->FName, sheet->FRevision, sheet->share(), sheet->FLinks, sheet->FAnchors});
        // Must come before the move on the next line, which empties the pointer.
        taken[copy->revision] = copy;
        snapshot->sheets.push_back(std::move(copy));
    }
    snapshot->pictures = book.FPictures;
    // The new map replaces the old one, so copies of sheets no longer in the book are let go here
    // and live on only in the snapshots that hold them.
    FCache->taken = std::move(taken);
    return snapshot;
}

// Makes the parts of the sheets, then the fixed parts, then those that list the sheets, and the
// shared texts after all cells are known. The package is complete in memory before a file is
// created, so any failure up to then leaves path untouched.
bool XlBookParts::save(const Snapshot& snapshot, const QString& path, QString* why) {
    if (QFileInfo(path).fileName().isEmpty()) {
        *why = QStringLiteral("no file name in %1").arg(path);
        return false;
    }
    // Pictures need libxlsxwriter's drawings: such a book is written whole by it.
    const bool pictures = std::any_of(snapshot.sheets.begin(), snapshot.sheets.end(),
                                      [](const auto& sheet) { return !sheet->anchors.empty(); });
    // This way uses nothing of the cache and leaves it as it is, so a later save without pictures
    // can still reuse its parts.
    if (pictures) {
        XlBook whole;
        for (const auto& sheet : snapshot.sheets) {
            XlSheet* copy = whole.appendSheet(sheet->name);
            copy->FRows = sheet->rows;
            copy->FLinks = sheet->links;
            copy->FAnchors = sheet->anchors;
        }
        whole.FPictures = snapshot.pictures;
        return XlsxWriter::write(whole, path, why);
    }

    // A book without sheets gets one empty sheet, as XlBook::save gives it.
    std::vector<std::shared_ptr<const SheetCopy>> sheets = snapshot.sheets;
    if (sheets.empty())
        sheets.push_back(std::make_shared<SheetCopy>(SheetCopy{QStringLiteral("Sheet1"), 0, {}, {}, {}}));

    // The sheets' parts, made again only for the sheets changed since the last save, and
    // then only the blocks of rows that changed (the first sheet's part also says it is the
    // one selected).
    std::map<QString, Cache::SheetParts> kept;
    // These point into the nodes of the map above. Inserting more sheets or moving the whole map
    // into the cache does not move the nodes, so the pointers stay good to the end of the call.
    std::vector<const Cache::Part*> parts;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const SheetCopy& sheet = *sheets[i];
        // The entry is taken out of the cache while it is worked on. If a later step of this loop
        // fails, it is simply gone and the next save makes that sheet from nothing. Since entries
        // are found by name, a renamed sheet starts anew too.
        auto known = FCache->sheets.extract(sheet.name);
        Cache::SheetParts made = known ? std::move(known.mapped()) : Cache::SheetParts{};
        // Being first is part of the comparison: when the second sheet moves to the front, both
        // its part and that of the old first sheet are made again, though their revisions and
        // blocks are the same.
        if (!made.made || made.revision != sheet.revision || made.first != (i == 0) || sheet.revision == 0)
            if (!FCache->makePart(sheet, i == 0, &made, why)) return false;
        parts.push_back(&kept.insert_or_assign(sheet.name, std::move(made)).first->second.part);
    }
    // Replaces the whole map, so sheets no longer in the book are dropped. It happens before the
    // file is written: the parts are right for their revisions whether or not the write succeeds,
    // so another try can reuse them.
    FCache->sheets = std::move(kept);
    // Made once for this cache and then kept deflated. The flag is set only when both parts are
    // ready, so a failure is tried again at the next save.
    if (!FCache->fixedMade) {
        FixedParts fixed;
        if (!fixedParts(&fixed, why)) return false;
        if (!deflatePart(fixed.theme, &FCache->theme, why) ||
            !deflatePart(fixed.styles, &FCache->styles, why))
            return false;
        FCache->fixedMade = true;
    }

    QByteArray names;
    QByteArray overrides;
    QByteArray bookSheets;
    QByteArray bookRels;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        // One number ties a sheet together: its file name, its sheetId and its relationship id all
        // come from its position, counted from 1. Kept parts do not contain the number, so a moved
        // sheet can reuse its part.
        const QByteArray n = QByteArray::number(qulonglong(i + 1));
        const QByteArray name = attr(sheets[i]->name.toUtf8());
        names += "<vt:lpstr>" + name + "</vt:lpstr>";
        overrides +=
            "<Override PartName=\"/xl/worksheets/sheet" + n +
            ".xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
        bookSheets += "<sheet name=\"" + name + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        bookRels += "<Relationship Id=\"rId" + n + "\" Type=\"" + DocRel +
                    "/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
    }
    const QByteArray count = QByteArray::number(qulonglong(sheets.size()));
    const auto rel = [](qulonglong id, const char* type, const char* target) -> QByteArray {
        return "<Relationship Id=\"rId" + QByteArray::number(id) + "\" Type=\"" + DocRel + type +
               "\" Target=\"" + target + "\"/>";
    };
    // The ids go on after those of the sheets: with two sheets these are rId3, rId4 and rId5.
    bookRels += rel(sheets.size() + 1, "/theme", "theme/theme1.xml");
    bookRels += rel(sheets.size() + 2, "/styles", "styles.xml");
    bookRels += rel(sheets.size() + 3, "/sharedStrings", "sharedStrings.xml");
    // The same time is written as created and as modified, so both are the time of this save.
    const QByteArray now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toLatin1();

    ZipBuilder zip;
    // The chain stops at the first part that cannot be deflated, and why then holds that part's
    // reason.
    const bool built =
        zip.add(
            "[Content_Types].xml",
            XmlHead +
                QByteArray(
                    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                    "<Default Extension=\"rels\" "
                    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                    "<Override PartName=\"/docProps/app.xml\" "
                    "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
                    "<Override PartName=\"/docProps/core.xml\" "
                    "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
                    "<Override PartName=\"/xl/styles.xml\" "
                    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
                    "<Override PartName=\"/xl/theme/theme1.xml\" "
                    "ContentType=\"application/vnd.openxmlformats-officedocument.theme+xml\"/>"
                    "<Override PartName=\"/xl/workbook.xml\" "
                    "ContentType=\"application/"
                    "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>") +
                overrides +
                "<Override PartName=\"/xl/sharedStrings.xml\" "
                "ContentType=\"application/"
                "vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/></Types>",
            why) &&
        zip.add("_rels/.rels",
                XmlHead + QByteArray("<Relationships xmlns=\"") + RelsNs + "\">" +
                    rel(1, "/officeDocument", "xl/workbook.xml") +
                    "<Relationship Id=\"rId2\" "
                    "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
                    "core-properties\" Target=\"docProps/core.xml\"/>" +
                    rel(3, "/extended-properties", "docProps/app.xml") + "</Relationships>",
                why) &&
        zip.add(
            "docProps/app.xml",
            XmlHead +
                QByteArray(
                    "<Properties "
                    "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
                    "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
                    "<Application>Microsoft "
                    "Excel</Application><DocSecurity>0</DocSecurity><ScaleCrop>false</ScaleCrop>"
                    "<HeadingPairs><vt:vector size=\"2\" "
                    "baseType=\"variant\"><vt:variant><vt:lpstr>Worksheets</vt:lpstr></vt:variant>"
                    "<vt:variant><vt:i4>") +
                count + "</vt:i4></vt:variant></vt:vector></HeadingPairs><TitlesOfParts><vt:vector size=\"" +
                count + "\" baseType=\"lpstr\">" + names +
                "</vt:vector></TitlesOfParts><Company></Company><LinksUpToDate>false</"
                "LinksUpToDate><SharedDoc>false</SharedDoc>"
                "<HyperlinksChanged>false</HyperlinksChanged><AppVersion>12.0000</AppVersion></Properties>",
            why) &&
        zip.add(
            "docProps/core.xml",
            XmlHead +
                QByteArray(
                    "<cp:coreProperties "
                    "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
                    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                    "xmlns:dcterms=\"http://purl.org/dc/terms/\" "
                    "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" "
                    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
                    "<dc:creator></dc:creator><cp:lastModifiedBy></cp:lastModifiedBy>"
                    "<dcterms:created xsi:type=\"dcterms:W3CDTF\">") +
                now + "</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">" + now +
                "</dcterms:modified></cp:coreProperties>",
            why) &&
        zip.add(
            "xl/workbook.xml",
            XmlHead +
                QByteArray("<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                           "xmlns:r=\"") +
                DocRel +
                "\"><fileVersion appName=\"xl\" lastEdited=\"4\" lowestEdited=\"4\" rupBuild=\"4505\"/>"
                "<workbookPr defaultThemeVersion=\"124226\"/><bookViews><workbookView xWindow=\"240\" "
                "yWindow=\"15\" "
                "windowWidth=\"16095\" windowHeight=\"9660\"/></bookViews><sheets>" +
                bookSheets + "</sheets><calcPr calcId=\"124519\" fullCalcOnLoad=\"1\"/></workbook>",
            why) &&
        zip.add("xl/_rels/workbook.xml.rels",
                XmlHead + QByteArray("<Relationships xmlns=\"") + RelsNs + "\">" + bookRels +
                    "</Relationships>",
                why);
    if (!built) return false;
    // These parts are deflated already, so adding them cannot fail and returns nothing.
    zip.add("xl/theme/theme1.xml", FCache->theme);
    zip.add("xl/styles.xml", FCache->styles);
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const Cache::Part& part = *parts[i];
        const QByteArray n = QByteArray::number(qulonglong(i + 1));
        zip.add("xl/worksheets/sheet" + n + ".xml", part.sheet);
        // The name must match that of the sheet's part, as the rId numbers in the sheet are looked
        // up in this file.
        if (part.rels.size > 0) zip.add("xl/worksheets/_rels/sheet" + n + ".xml.rels", part.rels);
    }
    // After the sheets' parts: they may have added texts.
    Deflated strings;
    if (!FCache->stringsPart(&strings, why)) return false;
    zip.add("xl/sharedStrings.xml", strings);
    // Sizes and offsets are 32-bit fields, and their highest value is reserved to say that the
    // real one stands in a zip64 record. Entries are only ever appended, so a total below the
    // limit also proves every offset cast on the way.
    if (zip.size() >= qsizetype(0xffffffffLL)) {
        *why = QStringLiteral("the workbook is larger than the format's archive holds");
        return false;
    }

    TempFile temp;
    // Each step runs only if the one before it succeeded, so the file at path is replaced only
    // once all bytes were written.
    return temp.create(path, why) && temp.writeAll(zip.finish(), why) && temp.commit(path, why);
}
