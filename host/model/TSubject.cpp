// Building, opening and freeing a course, and the holders it fills.
#include "TSubject.h"

#include "CourseSheet.h"
#include "ModelLock.h"
#include "ModelLog.h"
#include "ModelPaths.h"
#include "TLesson.h"
#include "TModelException.h"
#include "TStudent.h"
#include "TTeacher.h"

#include "XlBook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

std::unique_ptr<TSubject> CurrentSubject;
std::unique_ptr<TLessonMap> LessonMap;

namespace {

// The course whose roster and lessons are in the holders now; only it frees them. Model lock.
TSubject* HolderCourse = nullptr;

constexpr int FirstRosterRow = 7; // row 8 of the sheet

const QString CourseSheetName = QStringLiteral("课程");
const QString LessonSheetPrefix = QStringLiteral("课时");

QString FolderOf(const QString& path) {
    return QFileInfo(path).absolutePath() + u'/';
}

// The roster and lessons of the course in the holders, freed: lessons first, as their
// activities, answers and groups point at the students.
void FreeHolders() {
    AdvanceModelGeneration();
    LessonMap.reset();
    CurrentLesson = nullptr;
    if (Students) {
        for (auto& [account, student] : *Students)
            delete student;
        Students->clear();
    }
    if (StudentsByDevice) StudentsByDevice->clear();
    if (StudentsById) StudentsById->clear();
    HolderCourse = nullptr;
}

using TOwnedRoster = std::map<QString, std::unique_ptr<TStudent>>;

std::unique_ptr<TStudent> NewRosterStudent(const QString& number, const QString& name, qint32 group) {
    auto student = std::make_unique<TStudent>(number, name, QString(), 0, QString());
    student->preGroup = group;
    return student;
}

// What saves and uploads killed on the way (the host ended with -9) left in the course's
// folder and in its lessons' folders: the lesson workbooks of finished lessons are never saved
// again, so their folders are swept when the course is opened, before any lesson runs.
void SweepSaveLeftovers(const QString& path) {
    XlBook::sweepSaveLeftovers(path);
    const QDir folder = QFileInfo(path).absoluteDir();
    static const QRegularExpression number(QStringLiteral("^[0-9]+$"));
    for (const QString& entry : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        if (!number.match(entry).hasMatch()) continue;
        const QDir lesson(folder.filePath(entry));
        XlBook::sweepSaveLeftovers(lesson.filePath(QStringLiteral("Lesson.xlsx")));
        SweepUploadSpools(lesson.path());
    }
}

bool IsLessonSheetName(const QString& name) {
    return name.size() >= 3 && name.startsWith(LessonSheetPrefix);
}

} // namespace

// What an opened workbook holds, read in full before any holder changes.
struct TSubject::TLoaded {
    QString fileName;
    QString clazz;
    QString subjectName;
    std::unique_ptr<XlBook> book;
    XlSheet* sheet = nullptr;
    std::unique_ptr<TTeacher> teacher;
    TOwnedRoster roster;
    qint32 lessonCount = 0;
    bool fromXls = false;
};

TSubject::TSubject() = default;

TSubject::TSubject(const QString& path, const QString& clazz, const QString& subjectName,
                   const QString& teacherName, const QString& teacherNumber, const QString& teacherPassword)
    : Folder(FolderOf(path)), FileName(path), Clazz(clazz), SubjectName(subjectName) {
    // Another course's workbook, or one the teacher kept, is never written over.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        throw TModelException(QStringLiteral("课程文件 %1 已存在").arg(path));
    auto teacher = std::make_unique<TTeacher>(teacherNumber, teacherPassword, teacherName);

    Book.reset(xlCreateXMLBookW());
    Sheet = Book->addSheet(CourseSheetName);
    const QString labels[] = {QStringLiteral("班级"), QStringLiteral("科目"), QStringLiteral("教师"),
                              QStringLiteral("教师号"), QStringLiteral("教师密码")};
    for (int row = 0; row < 5; ++row)
        Sheet->writeStr(row, 0, labels[row]);
    Sheet->writeStr(0, 1, Clazz);
    Sheet->writeStr(1, 1, SubjectName);
    Sheet->writeStr(2, 1, teacher->name);
    Sheet->writeStr(3, 1, teacher->number);
    const QString headers[] = {QStringLiteral("学号"),       QStringLiteral("姓名"),
                               QStringLiteral("分组"),       QStringLiteral("参与课时"),
                               QStringLiteral("互动总得分"), QStringLiteral("课堂表现分")};
    for (int col = 0; col < 6; ++col)
        Sheet->writeStr(6, col, headers[col]);
    // A course whose workbook is not on disk could not be opened again: refuse it now.
    if (!Book->save(FileName))
        throw TModelException(QStringLiteral("无法写入课程文件 %1：%2").arg(FileName, Book->errorMessage()));

    TModelLock lock;
    ReplaceCurrentTeacher(std::move(teacher));
    TakeHolders(std::make_unique<TStudentMap>(), std::make_unique<TLessonMap>());
}

std::unique_ptr<TSubject> TSubject::LoadFromFile(const QString& path) {
    TLoaded loaded;
    loaded.fileName = path;
    // The kind follows the name; the book reads either format by the file's content.
    const bool xml = QFileInfo(path).suffix().toLower() == QStringLiteral("xlsx");
    loaded.book.reset(xml ? xlCreateXMLBookW() : xlCreateBookW());
    if (!loaded.book->load(path))
        throw TModelException(
            QStringLiteral("无法打开课程文件 %1：%2").arg(path, loaded.book->errorMessage()));
    XlSheet* sheet = loaded.book->getSheet(0);
    if (!sheet) throw TModelException(QStringLiteral("课程文件 %1 没有课程表").arg(path));
    loaded.sheet = sheet;
    loaded.fromXls = loaded.book->loadedFromXls();

    loaded.clazz = ReadNumOrText(*sheet, 0, 1);
    loaded.subjectName = ReadText(*sheet, 1, 1);
    const QString teacherName = ReadText(*sheet, 2, 1);
    const QString teacherNumber = ReadNumOrText(*sheet, 3, 1);
    const QString teacherPassword = ReadNumOrText(*sheet, 4, 1);
    loaded.teacher = std::make_unique<TTeacher>(teacherNumber, teacherPassword, teacherName);

    for (int row = FirstRosterRow; row < sheet->lastRow(); ++row) {
        const QString number = ReadNumOrText(*sheet, row, 0);
        // A number already read keeps its first row: a later one has no effect at all.
        if (number.isEmpty() || loaded.roster.count(number)) continue;
        const QString groupText = ReadNumText(*sheet, row, 2);
        qint32 group = 0;
        if (!ParseGroup(groupText, group))
            throw TModelException(
                QStringLiteral("课程文件 %1 第%2行：分组“%3”不是整数").arg(path).arg(row + 1).arg(groupText));
        auto student = NewRosterStudent(number, ReadText(*sheet, row, 1), group);
        student->lessonCount = ReadWhole32(*sheet, row, 3);
        student->interactScore = ReadWhole32(*sheet, row, 4);
        student->performScore = ReadWhole32(*sheet, row, 5);
        loaded.roster.emplace(number, std::move(student));
    }

    // Past lessons are counted by their sheets; the digits in the names are not read.
    for (int i = 1; i < loaded.book->sheetCount(); ++i)
        if (IsLessonSheetName(loaded.book->getSheet(i)->name())) ++loaded.lessonCount;

    SweepSaveLeftovers(path);

    return std::unique_ptr<TSubject>(new TSubject(std::move(loaded)));
}

TSubject::TSubject(TLoaded&& loaded)
    : Folder(FolderOf(loaded.fileName)), FileName(loaded.fileName), Clazz(loaded.clazz),
      SubjectName(loaded.subjectName), Book(std::move(loaded.book)), Sheet(loaded.sheet),
      FXlsOriginal(loaded.fromXls ? std::make_shared<bool>(true) : nullptr) {
    auto roster = std::make_unique<TStudentMap>();
    for (auto& [number, student] : loaded.roster)
        (*roster)[number] = student.release();
    auto lessons = std::make_unique<TLessonMap>();
    for (qint32 num = 1; num <= loaded.lessonCount; ++num)
        (*lessons)[num] = std::make_unique<TLesson>(this, num);

    TModelLock lock;
    ReplaceCurrentTeacher(std::move(loaded.teacher));
    TakeHolders(std::move(roster), std::move(lessons));
}

TSubject::~TSubject() {
    TModelLock lock;
    StopWriters();
    if (HolderCourse == this) FreeHolders();
    // A lesson of this course that is not in LessonMap (a course without holders) must not
    // keep pointing here.
    if (CurrentLesson && CurrentLesson->subject == this) CurrentLesson->subject = nullptr;
    Sheet = nullptr;
    Book.reset();
}

void TSubject::StopWriters() {
    // Changes not stored yet (a student added outside a lesson, a mark after the last write)
    // are written before the books' owners go.
    FCourseWriter->Finish();
    if (HolderCourse == this && LessonMap)
        for (const auto& [num, lesson] : *LessonMap)
            if (lesson) lesson->FinishBookWriter();
}

void TSubject::TakeHolders(std::unique_ptr<TStudentMap> roster, std::unique_ptr<TLessonMap> lessons) {
    TModelLock lock;
    // A course still alive whose holders this one replaces loses its students and lessons
    // here: nothing else would free them.
    if (HolderCourse) FreeHolders();
    AdvanceModelGeneration();
    StudentsByDevice = std::make_unique<TStudentMap>();
    if (StudentsById) StudentsById->clear();
    Students = std::move(roster);
    ClearApplicants();
    LessonMap = std::move(lessons);
    CurrentLesson = nullptr;
    HolderCourse = this;
}

TLesson* TSubject::CreateLesson() {
    TModelLock lock;
    if (!LessonMap) LessonMap = std::make_unique<TLessonMap>();
    const auto num = static_cast<qint32>(LessonMap->size()) + 1;
    auto lesson = std::make_unique<TLesson>(this, num);
    TLesson* created = lesson.get();
    (*LessonMap)[num] = std::move(lesson);
    CurrentLesson = created;
    return created;
}

TStudent* TSubject::CreateStudent(const QString& number, const QString& name, const QString& groupText) {
    TModelLock lock;
    if (!Students) Students = std::make_unique<TStudentMap>();
    if (Students->count(number)) return nullptr;
    // The group is checked before the roster changes, so a refused student leaves no trace.
    qint32 group = 0;
    if (!groupText.isEmpty() && !ParseGroup(groupText, group))
        throw TModelException(QStringLiteral("分组“%1”不是整数").arg(groupText));
    TStudent* student = NewRosterStudent(number, name, group).release();
    (*Students)[number] = student;
    return student;
}

QString CurrentSubjectName() {
    TModelLock lock;
    return CurrentSubject ? CurrentSubject->SubjectName : QString();
}
