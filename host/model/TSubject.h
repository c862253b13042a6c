// A course: one class taught one subject by one teacher, kept in a folder with its course
// workbook "Subject.xlsx" (course sheet "课程" with the roster, one sheet "课时N" per lesson
// held). Building a course fills the process-wide holders the host works from: the roster,
// the students by device, the lessons by number and the teacher.
#pragma once

#include "TBookWriter.h"
#include "TRandom.h"
#include "Typedef.h"

#include <functional>
#include <map>
#include <memory>

class TAct;
class TLesson;
class TStudent;
class XlBook;
class XlBookParts;
class XlSheet;

class TSubject : public TObject {
public:
    // A course without a workbook that fills no holder: a lesson run on its own (tests).
    TSubject();

    // A new course at path (the folder exists): writes and saves a new course sheet, then
    // takes the holders with an empty roster. Refuses (TModelException, nothing replaced)
    // when a file already lies at path or the workbook cannot be written.
    TSubject(const QString& path, const QString& clazz, const QString& subjectName,
             const QString& teacherName, const QString& teacherNumber, const QString& teacherPassword);

    // The course stored at path, an .xlsx or an .xls workbook (told by the file's content
    // whatever its name). Refuses (TModelException naming the file, and the row when a row is
    // at fault) a file that does not load as a workbook, one without a first sheet and a
    // roster row whose group is not a whole number; the holders are then left as they were.
    // A course read from .xls is saved as .xlsx to the same path; its first save keeps the
    // .xls beside it as "<name>-<yyyyMMdd-HHmmss>.xls", and writes nothing over it when that copy fails.
    static std::unique_ptr<TSubject> LoadFromFile(const QString& path);

    // Stops the workbook writers of the course and its lessons (a write under way ends first),
    // then frees the course's students and lessons and empties the roster, the students by
    // device and CurrentLesson, when this course still holds them; never saves. The teacher
    // stays. Model lock held or not.
    ~TSubject() override;

    // The next lesson (number = lessons so far + 1), entered in LessonMap and made current.
    TLesson* CreateLesson();

    // A roster student with account number, true name name and the preset group of
    // groupText (0 when empty); null, with the roster unchanged, when the number is taken.
    // Raises TModelException when groupText is not a 32-bit whole number.
    TStudent* CreateStudent(const QString& number, const QString& name, const QString& groupText);

    // Brings the roster totals of the students signed in to the current lesson up to date,
    // rewrites the lesson's sheet and saves the workbook now, on the calling thread, after
    // the write under way; with withLessonWorkbook the lesson workbook is saved too. False
    // when a file could not be written (logged): the book in memory keeps everything and the
    // next save writes it. The lesson's end saves so, last.
    bool SaveStatistics(bool withLessonWorkbook);

    // The same by group commit: the change is marked and the course's writer (and with
    // withLessonWorkbook the lesson's) writes it with every other change made before its
    // write began. A device's request that changed the statistics answers once the ticket's
    // Wait returned. A change to one activity's answers names it (changedAct): the lesson's
    // write builds only that activity's sheet again. An empty ticket without a lesson or a
    // workbook. Model lock held or not.
    TSaveTicket RequestStatistics(bool withLessonWorkbook, const TAct* changedAct = nullptr);
    // Waits until the changes made so far to the course's workbook and to its current lesson's
    // are in writes that ended, without asking for another; whether all were stored. Never with
    // the model lock held.
    bool WaitForWrites();

    // Tells `notice` of the file whenever a write of the course workbook or of the current
    // lesson's workbook fails after that book's last write stored (TBookWriter::NoticeFailures):
    // once per failure, on the writing thread, no model lock taken. Model lock held or not.
    void NoticeWriteFailures(const std::function<void(const QString& file)>& notice);

    // The course workbook's writer (tests, benchmarks: its count of writes).
    const TBookWriter& CourseWriter() const { return *FCourseWriter; }

    // A late sign-up from outside the roster: a row in the course sheet, the workbook's
    // write marked, a roster student with no totals and, when the current lesson groups at
    // random, a drawn preset group. A number already on the roster gives its student and
    // writes nothing.
    TStudent* AddStudent(const QString& number, const QString& name, TRandom& random = ProcessRandom());

    QString Folder;   // the workbook's folder, ending with "/"
    QString FileName; // the workbook's full path; every save goes there
    QString Clazz;
    QString SubjectName;
    std::unique_ptr<XlBook> Book;
    XlSheet* Sheet = nullptr; // the course sheet, sheet 0 of Book

private:
    struct TLoaded;
    explicit TSubject(TLoaded&& loaded);

    // Replaces the holders with the given ones and makes this course their holder.
    void TakeHolders(std::unique_ptr<std::map<QString, TStudent*>> roster,
                     std::unique_ptr<std::map<qint32, std::unique_ptr<TLesson>>> lessons);

    // The course writer's snapshot: the statistics filled in (with a current lesson) and the
    // book copied for the write. Model lock held.
    TBookWriter::TWrite TakeWrite();
    // The roster totals and the current lesson's sheet; false when the sheet cannot be added.
    bool FillStatistics(TLesson& lesson);
    void StopWriters();
    qint32 RowForNewStudent(qint32 rosterSize) const;
    qint32 DrawGroup(const TLesson& lesson, TRandom& random) const;
    XlSheet* LessonSheet(qint32 num);
    // scores: each signed-in student's score of the lesson.
    void WriteLessonSheet(XlSheet& sheet, const TLesson& lesson,
                          const std::map<const TStudent*, qint32>& scores);

    // What each student row of the lesson's sheet was last filled from, by row, and the sheet
    // as that fill left it: a row whose student reads the same is not formatted and written
    // again while nothing else changed the sheet (its revision). Model lock.
    struct TLessonRowInputs {
        QString account;
        QString truename;
        TDateTime signinTime = 0;
        qint32 signinState = 0;
        qint32 lastActSeq = 0;
        qint32 score = 0;
        bool secondStarted = false;
        TDateTime secondSigninTime = 0;
        qint32 lessonScore = 0;

        bool operator==(const TLessonRowInputs&) const = default;
    };
    struct TLessonRow {
        bool filled = false;
        TLessonRowInputs inputs;
        QString signinText; // the sign-in time as written, formatted once per sign-in
    };
    std::map<int, TLessonRow> FLessonRows;
    const XlSheet* FLessonRowsSheet = nullptr;
    quint64 FLessonRowsRevision = 0;

    // Set while the course's file is the .xls it was read from: the first write keeps it aside
    // before it saves the course as .xlsx. Touched by the writes alone, which run one at a time.
    std::shared_ptr<bool> FXlsOriginal;

    // The course workbook's parts between its writes: a write serialises only the sheets
    // changed since the last (the roster's totals, the lesson's sheet), never the earlier
    // lessons' sheets. Made by the first write; used by the course's writer alone.
    std::shared_ptr<XlBookParts> FCourseParts;
    // Made with the course, so a ticket may hold it past the course's end; stopped by the
    // destructor before anything its snapshot reads goes.
    std::shared_ptr<TBookWriter> FCourseWriter =
        std::make_shared<TBookWriter>(QStringLiteral("the course workbook"), [this] { return TakeWrite(); });
};

// The open course, owned here; set by the lesson controller when the lesson starts and reset
// (the course freed) when it ends. Model lock.
extern std::unique_ptr<TSubject> CurrentSubject;

// The lessons of the course by number, owning them; null before the first course and after
// a course is freed. Model lock.
using TLessonMap = std::map<qint32, std::unique_ptr<TLesson>>;
extern std::unique_ptr<TLessonMap> LessonMap;

// The subject name of CurrentSubject, "" without one; takes the model lock.
QString CurrentSubjectName();
