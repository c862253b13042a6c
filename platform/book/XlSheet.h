// One sheet of an in-memory spreadsheet book: a name, sparse cells, hyperlinks over cell
// ranges and pictures anchored at cells. Rows and columns count from 0 (A1 is row 0, column 0).
// Not thread-safe: the owner of the book serialises every use of it and its sheets.
#pragma once

#include <QString>
#include <QtGlobal>

#include <map>
#include <memory>
#include <vector>

// Kind of a cell. A formula cell reports the kind of its cached value. CELLTYPE_BLANK is never
// answered: cells that hold only a format are read as empty.
enum CellType {
    CELLTYPE_EMPTY = 0,
    CELLTYPE_NUMBER = 1,
    CELLTYPE_STRING = 2,
    CELLTYPE_BOOLEAN = 3,
    CELLTYPE_BLANK = 4,
    CELLTYPE_ERROR = 5,
};

// A hyperlink over a cell range: to a URL with its scheme ("https://...", "mailto:..."), to a
// file (a path relative to the workbook's folder, "\" or "/" between folders: ".\3\Lesson.xlsx";
// or an absolute path), or to a place inside the book ("#Sheet!A1" given to addHyperlink:
// an empty target and the location). A file path is taken literally ("#" and "%" included).
struct XlHyperlink {
    QString target;
    QString location;
    int rowFirst = 0;
    int rowLast = 0;
    int colFirst = 0;
    int colLast = 0;

    bool operator==(const XlHyperlink&) const = default;
};

// A picture of the book (by its id from XlBook::addPicture) anchored at a cell.
struct XlPictureAnchor {
    int pictureId = -1;
    int row = 0;
    int col = 0;
    double scale = 1.0;
    int offsetX = 0;
    int offsetY = 0;
    int pos = 0; // 0: move and size with cells, 1: move only, 2: neither

    bool operator==(const XlPictureAnchor&) const = default;
};

class XlBook;

class XlSheet {
public:
    // The largest row and column counts of the format, and the longest text of a cell
    // (in characters); longer texts are cut to this length.
    static constexpr int kMaxRows = 1048576;
    static constexpr int kMaxCols = 16384;
    static constexpr int kMaxTextLength = 32767;
    static constexpr int kMaxLinkLength = 2079;

    QString name() const { return FName; }

    // A number naming the sheet's content as it stands: every change that alters it gives a new
    // one, never given before to any sheet of the process; a copy of the book keeps it. A save
    // that kept the sheet's part under this number can use the part again (XlBookParts.h).
    quint64 revision() const { return FRevision; }

    // Index of the row after the last row that holds a cell; 0 for an empty sheet.
    int lastRow() const;

    CellType cellType(int row, int col) const;
    bool isFormula(int row, int col) const;
    // The formula of a formula cell as stored in the file (without a leading "="), else empty.
    QString readFormula(int row, int col) const;

    // The text of a text cell; a number as its shortest decimal text, a boolean as
    // "TRUE"/"FALSE", an error as its code ("#DIV/0!"). A null QString for an empty cell.
    QString readStr(int row, int col) const;
    // The number of a number cell; 1/0 for a boolean; a text cell whose whole text (blanks
    // around it aside) is a decimal number gives that number. Everything else gives 0.
    double readNum(int row, int col) const;

    // Writes replace whatever the cell held. They fail (false) only for a row or column
    // outside the sheet. A text longer than kMaxTextLength is cut to that length.
    bool writeStr(int row, int col, const QString& text);
    bool writeNum(int row, int col, double value);
    // Empties every cell of rows rowFirst..rowLast and columns colFirst..colLast; hyperlinks and
    // pictures anchored there stay.
    void clear(int rowFirst, int rowLast, int colFirst, int colLast);
    // Empties the whole sheet: cells, hyperlinks and pictures; the name stays.
    void clearAll();

    // Writing a sheet again from scratch, as clearAll() and then the writes would, without
    // changing what reads the same: between beginRewrite() and endRewrite() the cells written
    // are kept (a write of what a cell holds leaves it alone), the hyperlinks and pictures
    // added make the sheet's lists; endRewrite() then empties every cell not written and
    // drops the links and pictures not added again. So rows that read as before stay the
    // rows a save already made its part of. No clearAll() in between.
    void beginRewrite();
    void endRewrite();

    // A hyperlink to the target over the range. A later link over the same first cell
    // replaces the earlier one. Fails for an empty or overlong (over 2079 characters) target
    // and for one with control characters.
    // A file path is saved with "/" between folders (the form both common spreadsheet
    // programs follow) and read back so. The file carries the link on the range's first cell.
    bool addHyperlink(const QString& target, int rowFirst, int rowLast, int colFirst, int colLast);
    int hyperlinkSize() const { return static_cast<int>(FLinks.size()); }
    XlHyperlink hyperlink(int index) const;

    // Anchors picture pictureId of the book at the cell, scaled by scale in both directions,
    // shifted by the offsets in pixels. Fails for an id the book does not hold.
    bool setPicture(int row, int col, int pictureId, double scale = 1.0, int offsetX = 0, int offsetY = 0,
                    int pos = 0);
    int pictureSize() const { return static_cast<int>(FAnchors.size()); }
    XlPictureAnchor picture(int index) const;

    // A cell as the book holds it (used by the file reader and writer).
    struct Cell {
        CellType type = CELLTYPE_EMPTY;
        double num = 0; // number, or 1/0 for a boolean
        QString str;    // text, or the code of an error
        QString formula;

        bool operator==(const Cell& other) const {
            return type == other.type && num == other.num && str == other.str && formula == other.formula;
        }
    };

    // A row's cells by column. Rows are shared between a sheet and its copies (XlBook::clone,
    // XlBookParts' snapshots) until the sheet changes one: it then writes to a copy of the row,
    // so a row a copy holds never changes and its address names its content for as long as
    // it is held.
    struct Row {
        std::map<int, Cell> cells;
        quint64 epoch = 0; // the sheet's epoch when made: changed in place while it is the same
    };
    using Rows = std::map<int, std::shared_ptr<const Row>>;

private:
    friend class XlBook;
    friend class XlBookParts;
    friend class XlsxReader;
    friend class XlsxWriter;

    XlSheet(XlBook* owner, const QString& name)
        : FBook(owner), FName(name), FRevision(NewRevision()), FEpoch(NewRevision()) {}
    static quint64 NewRevision();
    void touch() { FRevision = NewRevision(); }
    static bool inside(int row, int col);
    const Cell* find(int row, int col) const;
    bool put(int row, int col, Cell cell);
    void putLink(XlHyperlink link);
    // The row to change in place: a new one, or the row itself when no copy shares it, else a
    // copy of it put in its place.
    std::map<int, Cell>& writable(int row);
    // The rows as they stand, for a copy that keeps them: from now on the sheet changes only
    // copies of them.
    const Rows& share() const;

    XlBook* FBook;
    QString FName;
    Rows FRows; // row -> column -> cell
    std::vector<XlHyperlink> FLinks;
    std::vector<XlPictureAnchor> FAnchors;
    quint64 FRevision;
    mutable quint64 FEpoch; // a number no other sheet used; a new one whenever the rows are shared
    // While rewriting: the cells written, the links and pictures added.
    bool FRewriting = false;
    std::vector<std::pair<int, int>> FWritten;
    std::vector<XlHyperlink> FNewLinks;
    std::vector<XlPictureAnchor> FNewAnchors;
};

// Cuts a text to the format's longest cell text without splitting a surrogate pair.
QString XlTruncateText(const QString& text);
