// An in-memory spreadsheet book: sheets in order with their names, sparse cells, hyperlinks
// and pictures. load() reads an .xlsx or an .xls file whole; save() writes the whole book as .xlsx to a
// temporary file beside the target and renames it over the target, so a reader sees either
// the old file or the new one, never a torn one.
// Not thread-safe: one owner serialises every use of a book and its sheets.
#pragma once

#include "XlSheet.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

class XlBook {
public:
    XlBook();
    ~XlBook();
    XlBook(const XlBook&) = delete;
    XlBook& operator=(const XlBook&) = delete;

    // Replaces the book's content with the workbook in the file. The file's first bytes choose
    // the reader, whatever its name: a compound file is read as .xls (XlsReader.h), anything
    // else as .xlsx. A file that is not a workbook (not a zip, no workbook part, no sheets,
    // broken XML or records, a torn archive or compound file), one past the readers' bounds
    // (XlsxInput.h, XlsReader.h), or one whose sheet names a save could not write again
    // (invalid or used twice) fails and leaves the book as it was; errorMessage() then says
    // why. Texts longer than the format's cell text are cut to it, as a write would. Sheets
    // taken before a successful load are gone. Pictures of the file are not read: a loaded
    // book keeps its sheets, cells and hyperlinks.
    [[nodiscard]] bool load(const QString& path);

    // Whether the last successful load read the older .xls format; a save always writes .xlsx.
    bool loadedFromXls() const { return FLoadedFromXls; }

    // Writes the whole book to path. The folder must exist. Fails (and leaves an earlier
    // file at path untouched) when the folder cannot be written, the disk is full or the
    // writer refuses the content; errorMessage() then says why. A book without sheets is
    // written with one empty sheet, as the format wants at least one.
    [[nodiscard]] bool save(const QString& path);

    // Appends a sheet; null when the name is not a valid sheet name (empty, longer than 31
    // characters, one of []:*?/\ or a control character, an apostrophe first or last) or
    // already used (case aside).
    XlSheet* addSheet(const QString& name);
    XlSheet* getSheet(int index) const;
    int sheetCount() const { return static_cast<int>(FSheets.size()); }

    // Loads a PNG, JPEG, BMP or GIF picture into the book; its id, or -1 when the file cannot
    // be read or is not a picture the writer takes.
    int addPicture(const QString& path);
    int pictureCount() const { return static_cast<int>(FPictures.size()); }
    bool hasPicture(int id) const { return id >= 0 && id < pictureCount(); }

    // A copy of the whole book (sheets, cells, links, pictures), for a writer to save while
    // the owner goes on changing this one.
    [[nodiscard]] std::unique_ptr<XlBook> clone() const;

    // Removes what saves of the book at path left beside it when they were killed on the way.
    // Only while no save of that book runs: a book has one writer at a time.
    static void sweepSaveLeftovers(const QString& path);
    // Removes the temporary folders of the parts writer that a process of this user left in
    // the system's temporary folder when it was killed; those of a live process stay.
    static void sweepPartsLeftovers();

    // Frees a book made by xlCreateXMLBookW or xlCreateBookW (and its sheets).
    void release();

    // Why the last load, save or addPicture failed; empty after a success.
    QString errorMessage() const { return FLastError; }

private:
    friend class XlsReader;
    friend class XlBookParts;
    friend class XlsxReader;
    friend class XlsxWriter;

    struct Picture {
        QByteArray data;
        QString name; // the file's name, kept as the picture's description
    };

    XlSheet* appendSheet(const QString& name);
    bool fail(const QString& message);

    std::vector<std::unique_ptr<XlSheet>> FSheets;
    std::vector<Picture> FPictures;
    QString FLastError;
    bool FLoadedFromXls = false;
};

// A new empty book. Both kinds read either format (by the file's content, see load) and
// write .xlsx: no writer of the older binary format is at hand.
XlBook* xlCreateXMLBookW();
XlBook* xlCreateBookW();

// Whether a text is a valid sheet name (without looking at the other names of a book).
bool XlIsValidSheetName(const QString& name);
