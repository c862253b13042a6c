// The lesson workbook "Lesson.xlsx" in the lesson's work folder: one sheet per activity
// ("互动1", "互动2", ...) with what the activity was, every roster student's answer and
// score, and a choice question's option and accuracy counts.
#pragma once

#include "TBookWriter.h"
#include "XlBook.h"
#include "XlBookParts.h"

#include <QString>

#include <map>
#include <memory>
#include <set>

class TAct;
class TLesson;
class XlSheet;

class TLessonWorkbook {
public:
    TLessonWorkbook();
    ~TLessonWorkbook();

    // Marks what the next write must build again: the sheet of activity `seq`, or with 0 every
    // sheet (a change the caller does not pin to one activity). Model lock held.
    void Changed(qint32 seq);

    // Builds again the sheets of the activities marked since the last write (every sheet after
    // a change of roster, and those still waiting for a thumbnail) from the lesson as it
    // stands (model lock held); the others stay as the last write left them, which held every
    // change made to them. Gives the write that replaces the file with all the sheets in one
    // step, run without the lock, which serialises only the sheets built again. The first
    // write of a run sets an earlier "Lesson.xlsx" of the folder aside under a dated name.
    // The write is false when the file could not be written; the next one tries again. The
    // lesson's writer (TBookWriter) runs one write at a time.
    TBookWriter::TWrite TakeWrite(const TLesson& lesson);

    // The sheets as the last take built them, which a write of the whole book would write
    // (tests). Model lock.
    const XlBook& Book() const { return *FBook; }

    // The file name an earlier workbook is kept under: "Lesson-<yyyyMMdd-HHmmss>.xlsx" after
    // its last change, with "-2", "-3", ... when that name is taken.
    static QString BackupPath(const QString& path);

private:
    // Fills the activity's sheet; false when its thumbnail is not there yet.
    bool WriteActSheet(XlSheet& sheet, const TAct& act);
    bool Write(const std::shared_ptr<const XlBookParts::Snapshot>& book, const QString& path);

    // Model lock: the sheets as the last write took them, and what changed since.
    std::unique_ptr<XlBook> FBook;
    std::set<qint32> FChanged;
    bool FAllChanged = true;
    std::set<qint32> FWaitingThumbnails;
    std::size_t FRosterSize = 0;
    quint64 FGeneration = 0;
    std::map<QString, int> FPictures; // a thumbnail's picture in FBook by its path

    // Touched by the writes alone, which run one at a time (and by the takes between them).
    std::shared_ptr<XlBookParts> FParts;
    bool earlierFileKept = false;
};
