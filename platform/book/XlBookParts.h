// The parts of one workbook file kept between its saves, for a book that is written again and
// again while its owner goes on changing it (a workbook under group commit). take() copies,
// while the owner keeps the book still, only the sheets changed since the last take (by their
// revision, XlSheet::revision()), and those by their rows, which the copy shares with the book
// until the book changes them; save() writes the whole .xlsx as XlBook::save does (a private
// folder beside the target, flushed, renamed over it, so a reader sees the old file or the
// new one). A sheet's part is deflated in pieces of a few rows each, which join into one
// stream: a save makes again only the pieces whose rows changed since they were made and
// copies the other parts' and pieces' compressed bytes as they are. So a save costs what
// changed, not what the book holds. The cells, links, sheet names and order read back as from
// XlBook::save; a book with pictures is written by XlBook::save's writer whole.
// One owner: take() and save() never run at once and not on two threads at a time (a book's
// writer runs one write at a time); a snapshot stays valid after later takes.
#pragma once

#include <QString>

#include <memory>

class XlBook;

class XlBookParts {
public:
    XlBookParts();
    ~XlBookParts();
    XlBookParts(const XlBookParts&) = delete;
    XlBookParts& operator=(const XlBookParts&) = delete;

    struct Snapshot;

    // What save() writes: the book's sheets, those unchanged since the last take shared
    // with it, the changed ones copied.
    std::shared_ptr<const Snapshot> take(const XlBook& book);

    // Writes the snapshot to path. The folder must exist. False with the reason when the
    // folder cannot be written, the disk is full or a part cannot be made; an earlier file at
    // path is then untouched.
    [[nodiscard]] bool save(const Snapshot& snapshot, const QString& path, QString* why);

private:
    struct Cache;
    std::unique_ptr<Cache> FCache;
};
