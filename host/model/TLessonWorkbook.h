// The lesson workbook "Lesson.xlsx" in the lesson's work folder: one sheet per activity
// ("互动1", "互动2", ...) with what the activity was, every roster student's answer and
// score, and a choice question's option and accuracy counts.
#pragma once

#include <QString>

class TAct;
class TLesson;
class XlBook;
class XlSheet;

class TLessonWorkbook {
public:
    // Builds every activity's sheet from the lesson as it stands and replaces the file in
    // one step, so an earlier activity's late answers reach the file too. The first save of
    // a run sets an earlier "Lesson.xlsx" of the folder aside under a dated name. False when
    // the file could not be written; the next save tries again. Runs under the model lock,
    // which also makes it the one writer of the file.
    bool Save(const TLesson& lesson);

    // The file name an earlier workbook is kept under: "Lesson-<yyyyMMdd-HHmmss>.xlsx" after
    // its last change, with "-2", "-3", ... when that name is taken.
    static QString BackupPath(const QString& path);

private:
    static void WriteActSheet(XlBook& book, XlSheet& sheet, const TAct& act);

    bool earlierFileKept = false;
};
