// The lesson workbook "Lesson.xlsx" in the lesson's work folder: one sheet per activity
// ("互动1", "互动2", ...) with what the activity was, every roster student's answer and
// score, and a choice question's option and accuracy counts.
#pragma once

#include "TBookWriter.h"

#include <QString>

class TAct;
class TLesson;
class XlBook;
class XlSheet;

class TLessonWorkbook {
public:
    // Builds every activity's sheet from the lesson as it stands (model lock held) and gives
    // the write that replaces the file with them in one step, run without the lock, so an
    // earlier activity's late answers reach the file too. The first write of a run sets an
    // earlier "Lesson.xlsx" of the folder aside under a dated name. The write is false when
    // the file could not be written; the next one tries again. The lesson's writer
    // (TBookWriter) runs one write at a time.
    TBookWriter::TWrite TakeWrite(const TLesson& lesson);

    // The file name an earlier workbook is kept under: "Lesson-<yyyyMMdd-HHmmss>.xlsx" after
    // its last change, with "-2", "-3", ... when that name is taken.
    static QString BackupPath(const QString& path);

private:
    static void WriteActSheet(XlBook& book, XlSheet& sheet, const TAct& act);
    bool Write(XlBook& book, const QString& path);

    // Touched by the writes alone, which run one at a time.
    bool earlierFileKept = false;
};
