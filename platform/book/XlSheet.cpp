/*
 * Holds a sheet's cells as ordered maps of shared rows, and changes them so that copies and saves
 * can tell what is new. Cell writes go through one function that skips equal content, copies a row
 * first if a copy of the sheet may hold it, and then gives the sheet a new revision. Between the
 * start and end of a rewrite, cells change at once, while links and pictures gather in separate
 * lists that replace the old ones only at the end. Every path that alters content must renew the
 * revision, or a save would reuse an outdated part.
 */
#include "XlSheet.h"

#include "XlBook.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>

QString XlTruncateText(const QString& text) {
    // The limit counts characters (code points); a surrogate pair is one character.
    int points = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (points == XlSheet::kMaxTextLength) return text.left(i);
        // Steps over the second half of a pair, so the cut above can only fall before or after a
        // whole pair. A lone surrogate counts as one character.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ++i;
        ++points;
    }
    return text;
}

quint64 XlSheet::NewRevision() {
    // Counts from 1, so the epoch 0 of a freshly made Row matches no sheet. Atomic, because sheets
    // of books used on different threads draw from the same counter.
    static std::atomic<quint64> last{0};
    return ++last;
}

bool XlSheet::inside(int row, int col) {
    return row >= 0 && row < kMaxRows && col >= 0 && col < kMaxCols;
}

const XlSheet::Cell* XlSheet::find(int row, int col) const {
    auto r = FRows.find(row);
    if (r == FRows.end()) return nullptr;
    auto c = r->second->cells.find(col);
    return c == r->second->cells.end() ? nullptr : &c->second;
}

std::map<int, XlSheet::Cell>& XlSheet::writable(int row) {
    std::shared_ptr<const Row>& slot = FRows[row];
    // A row carrying another epoch may be held by a copy, so its cells are duplicated and the
    // holder keeps the old row. References and iterators into the old row's cells must not be used
    // after this call. A missing row is created empty, and the caller has to put a cell in it.
    if (!slot || slot->epoch != FEpoch) {
        auto fresh = std::make_shared<Row>();
        if (slot) fresh->cells = slot->cells;
        fresh->epoch = FEpoch;
        slot = std::move(fresh);
    }
    // Made here as a mutable row; only copies see it as const.
    return const_cast<Row&>(*slot).cells;
}

const XlSheet::Rows& XlSheet::share() const {
    // Sharing copies no cells: the new epoch makes every present row count as foreign, and each is
    // duplicated at its first later change. With 1000 rows shared, a write to one of them copies
    // that row alone. The revision stays, as the content is the same.
    FEpoch = NewRevision();
    return FRows;
}

bool XlSheet::put(int row, int col, Cell cell) {
    if (!inside(row, col)) return false;
    // Noted before the comparison below, so that a cell rewritten with its old content still
    // counts as written and endRewrite() keeps it.
    if (FRewriting) FWritten.emplace_back(row, col);
    // Writing what the cell holds changes nothing: the sheet's saved part stays good.
    const Cell* stored = find(row, col);
    // QString's == takes null and empty as equal, so nullness is compared apart. The test comes
    // before writable(), which could copy the row for nothing.
    if (stored && *stored == cell && stored->str.isNull() == cell.str.isNull()) return true;
    writable(row)[col] = std::move(cell);
    touch();
    return true;
}

int XlSheet::lastRow() const {
    // Relies on no row being left without cells; whatever removes cells must erase an emptied row.
    return FRows.empty() ? 0 : FRows.rbegin()->first + 1;
}

CellType XlSheet::cellType(int row, int col) const {
    const Cell* cell = find(row, col);
    return cell ? cell->type : CELLTYPE_EMPTY;
}

bool XlSheet::isFormula(int row, int col) const {
    const Cell* cell = find(row, col);
    return cell && !cell->formula.isEmpty();
}

QString XlSheet::readFormula(int row, int col) const {
    const Cell* cell = find(row, col);
    return cell ? cell->formula : QString();
}

QString XlSheet::readStr(int row, int col) const {
    const Cell* cell = find(row, col);
    if (!cell) return QString();
    switch (cell->type) {
    case CELLTYPE_NUMBER:
        return QString::number(cell->num, 'g', QLocale::FloatingPointShortest);
    case CELLTYPE_BOOLEAN:
        return cell->num != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case CELLTYPE_STRING:
    case CELLTYPE_ERROR:
        // An empty text cell still answers a text, unlike an empty cell.
        return cell->str.isNull() ? QString(QLatin1String("")) : cell->str;
    default:
        return QString();
    }
}

double XlSheet::readNum(int row, int col) const {
    const Cell* cell = find(row, col);
    if (!cell) return 0;
    switch (cell->type) {
    case CELLTYPE_NUMBER:
    case CELLTYPE_BOOLEAN:
        return cell->num;
    case CELLTYPE_STRING: {
        // Rosters typed or imported as text ("3" in a group column) still give their numbers.
        bool ok = false;
        const double v = cell->str.trimmed().toDouble(&ok);
        return ok && std::isfinite(v) ? v : 0;
    }
    default:
        return 0;
    }
}

bool XlSheet::writeStr(int row, int col, const QString& text) {
    Cell cell;
    cell.type = CELLTYPE_STRING;
    cell.str = XlTruncateText(text);
    // Stored as empty rather than null, so writing a null text and writing an empty one leave
    // equal cells.
    if (cell.str.isNull()) cell.str = QLatin1String("");
    return put(row, col, std::move(cell));
}

bool XlSheet::writeNum(int row, int col, double value) {
    if (!std::isfinite(value)) return false; // the format has no infinities or NaN
    Cell cell;
    cell.type = CELLTYPE_NUMBER;
    cell.num = value;
    return put(row, col, std::move(cell));
}

void XlSheet::clear(int rowFirst, int rowLast, int colFirst, int colLast) {
    if (rowLast < rowFirst || colLast < colFirst) return;
    for (auto r = FRows.lower_bound(rowFirst); r != FRows.end() && r->first <= rowLast;) {
        const std::map<int, Cell>& cols = r->second->cells;
        const auto first = cols.lower_bound(colFirst);
        const auto last = cols.upper_bound(colLast);
        if (first == last) {
            ++r;
            continue;
        }
        // Reached only when the row has cells in the range, so clearing an area already empty
        // keeps the revision.
        touch();
        // A row without cells is no row: lastRow() must not count it.
        if (first == cols.begin() && last == cols.end()) {
            r = FRows.erase(r);
            continue;
        }
        // Searched again instead of using first and last: writable() may have put a copy in the
        // row's place, and those iterators belong to the old one.
        std::map<int, Cell>& kept = writable(r->first);
        kept.erase(kept.lower_bound(colFirst), kept.upper_bound(colLast));
        ++r;
    }
}

void XlSheet::clearAll() {
    // An empty sheet cleared again keeps its revision, and so its saved part.
    if (FRows.empty() && FLinks.empty() && FAnchors.empty()) return;
    FRows.clear();
    FLinks.clear();
    FAnchors.clear();
    touch();
}

void XlSheet::beginRewrite() {
    FRewriting = true;
    FWritten.clear();
    FNewLinks.clear();
    FNewAnchors.clear();
}

void XlSheet::endRewrite() {
    // Without a rewrite under way the list of written cells is empty, and going on would empty the
    // whole sheet.
    if (!FRewriting) return;
    FRewriting = false;
    // Sorted by row, then column, the order in which the maps are walked, so one forward pass
    // finds the unwritten cells. With (0,0) and (0,2) written and columns 0, 1 and 2 held in row
    // 0, column 1 goes. A cell written twice does no harm, as the pass skips entries already
    // behind it.
    std::sort(FWritten.begin(), FWritten.end());
    auto written = FWritten.begin();
    std::vector<int> gone;
    for (auto r = FRows.begin(); r != FRows.end();) {
        const int row = r->first;
        gone.clear();
        for (const auto& entry : r->second->cells) {
            const std::pair<int, int> at{row, entry.first};
            while (written != FWritten.end() && *written < at)
                ++written;
            // Only collected here, because writable() may replace the row while its cells are
            // being walked.
            if (written == FWritten.end() || *written != at) gone.push_back(entry.first);
        }
        if (gone.empty()) {
            ++r;
            continue;
        }
        touch();
        if (gone.size() == r->second->cells.size()) {
            r = FRows.erase(r);
            continue;
        }
        std::map<int, Cell>& kept = writable(row);
        for (const int col : gone)
            kept.erase(col);
        ++r;
    }
    // The order counts too: the same links added in another order are a change.
    if (FNewLinks != FLinks) {
        FLinks = std::move(FNewLinks);
        touch();
    }
    if (FNewAnchors != FAnchors) {
        FAnchors = std::move(FNewAnchors);
        touch();
    }
    FWritten = {};
    FNewLinks = {};
    FNewAnchors = {};
}

bool XlSheet::addHyperlink(const QString& target, int rowFirst, int rowLast, int colFirst, int colLast) {
    // Control characters cannot stand in the file's link part.
    static const QRegularExpression control(QStringLiteral("[\\x00-\\x1f\\x7f]"));
    if (target.isEmpty() || target.size() > kMaxLinkLength || target.contains(control) ||
        !inside(rowFirst, colFirst) || !inside(rowLast, colLast) || rowLast < rowFirst || colLast < colFirst)
        return false;
    XlHyperlink link{target, QString(), rowFirst, rowLast, colFirst, colLast};
    if (target.startsWith(QLatin1Char('#'))) {
        link.target.clear();
        link.location = target.mid(1);
    }
    putLink(std::move(link));
    return true;
}

void XlSheet::putLink(XlHyperlink link) {
    // During a rewrite the old list stays readable and the revision is left alone; endRewrite()
    // compares the lists and decides. A link over a known first cell takes the earlier one's place
    // in the list, so the order holds.
    std::vector<XlHyperlink>& links = FRewriting ? FNewLinks : FLinks;
    for (XlHyperlink& old : links) {
        if (old.rowFirst == link.rowFirst && old.colFirst == link.colFirst) {
            if (old == link) return;
            old = std::move(link);
            if (!FRewriting) touch();
            return;
        }
    }
    links.push_back(std::move(link));
    if (!FRewriting) touch();
}

XlHyperlink XlSheet::hyperlink(int index) const {
    return index >= 0 && index < hyperlinkSize() ? FLinks[static_cast<size_t>(index)] : XlHyperlink{};
}

bool XlSheet::setPicture(int row, int col, int pictureId, double scale, int offsetX, int offsetY, int pos) {
    // Written as !(scale > 0) so that NaN is refused along with zero and negative scales.
    if (!inside(row, col) || !FBook->hasPicture(pictureId) || !(scale > 0) || !std::isfinite(scale))
        return false;
    if (FRewriting) {
        FNewAnchors.push_back({pictureId, row, col, scale, offsetX, offsetY, pos});
        return true;
    }
    FAnchors.push_back({pictureId, row, col, scale, offsetX, offsetY, pos});
    touch();
    return true;
}

XlPictureAnchor XlSheet::picture(int index) const {
    return index >= 0 && index < pictureSize() ? FAnchors[static_cast<size_t>(index)] : XlPictureAnchor{};
}
