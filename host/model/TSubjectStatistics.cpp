// The statistics a running lesson writes into the course workbook: the roster totals, the
// lesson's sheet "课时N", and the rows of late sign-ups. The cells are filled under the model
// lock; the course's writer (TBookWriter) is the one writer of the file.
#include "TSubject.h"

#include "CourseSheet.h"
#include "Global.h"
#include "ModelLock.h"
#include "ModelLog.h"
#include "TLesson.h"
#include "TStudent.h"

#include "XlBook.h"
#include "XlBookParts.h"

#include <QFile>
#include <QFileInfo>

#include <map>
#include <set>
#include <vector>

namespace {

constexpr int FirstRosterRow = 7;     // row 8 of the course sheet
constexpr int StudentHeaderRow = 8;   // row 9 of a lesson sheet
constexpr int FirstStudentRow = 9;    // row 10
constexpr int AddedRowOffset = 9;     // a late sign-up's row: roster size + 9
constexpr int GroupDrawAttempts = 10; // draws before the last one stands

QString TimeText(TDateTime value) {
    return TimeToStr(FromDateTime(value).time());
}

QString DateTimeText(TDateTime value) {
    return DateTimeToStr(FromDateTime(value));
}

} // namespace

bool TSubject::SaveStatistics(bool withLessonWorkbook) {
    TModelLock lock;
    TLesson* lesson = CurrentLesson;
    if (!lesson || !Book || !Sheet) return false;
    bool saved = FCourseWriter->WriteNow();
    if (withLessonWorkbook && !lesson->SaveBook()) saved = false;
    return saved;
}

TSaveTicket TSubject::RequestStatistics(bool withLessonWorkbook, const TAct* changedAct) {
    TModelLock lock;
    TLesson* lesson = CurrentLesson;
    if (!lesson || !Book || !Sheet) return {};
    TSaveTicket ticket(FCourseWriter, FCourseWriter->Changed());
    if (withLessonWorkbook) ticket.Add(lesson->RequestBookSave(changedAct));
    return ticket;
}

void TSubject::NoticeWriteFailures(const std::function<void(const QString& file)>& notice) {
    TModelLock lock;
    const auto tell = [notice](const QString& file) { return [notice, file] { notice(file); }; };
    FCourseWriter->NoticeFailures(tell(FileName));
    // The lesson that is given is the only one whose book is written.
    if (CurrentLesson && CurrentLesson->subject == this)
        CurrentLesson->BookWriter()->NoticeFailures(
            tell(CurrentLesson->GetWorkDir() + QStringLiteral("/Lesson.xlsx")));
}

bool TSubject::WaitForWrites() {
    std::vector<std::shared_ptr<TBookWriter>> writers{FCourseWriter};
    {
        TModelLock lock;
        if (CurrentLesson && CurrentLesson->subject == this) writers.push_back(CurrentLesson->BookWriter());
    }
    bool stored = true;
    for (const auto& writer : writers)
        if (!writer->WaitForChanges()) stored = false;
    return stored;
}

namespace {

// Where the .xls a course was read from is kept before the first save writes .xlsx over it:
// "<name>-<yyyyMMdd-HHmmss>.xls" after its last change, with "-2", "-3", ... when taken.
QString KeptXlsPath(const QString& path) {
    const QFileInfo info(path);
    const QString stem = info.absolutePath() + u'/' + info.completeBaseName() + u'-' +
                         info.lastModified().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString candidate = stem + QStringLiteral(".xls");
    for (int n = 2; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n)
        candidate = stem + QStringLiteral("-%1.xls").arg(n);
    return candidate;
}

// Keeps the .xls at path aside as a copy; true when it is kept or no longer there to keep.
bool KeepXlsOriginal(const QString& path) {
    QFile original(path);
    if (!original.open(QIODevice::ReadOnly)) return !original.exists();
    if (original.read(8) != QByteArray::fromHex("d0cf11e0a1b11ae1")) return true; // no longer the .xls
    original.close();
    const QString kept = KeptXlsPath(path);
    if (!QFile::copy(path, kept)) {
        qCWarning(lcModel) << "cannot keep the .xls course workbook" << path << "as" << kept
                           << "; it is not written over";
        return false;
    }
    qCInfo(lcModel) << "the .xls course workbook" << path << "is kept as" << kept
                    << "before it is saved as .xlsx";
    return true;
}

} // namespace

TBookWriter::TWrite TSubject::TakeWrite() {
    if (!Book) return {};
    const bool filled = !CurrentLesson || !Sheet || FillStatistics(*CurrentLesson);
    // The sheets the statistics changed are copied; the others are shared with the last write.
    if (!FCourseParts) FCourseParts = std::make_shared<XlBookParts>();
    std::shared_ptr<const XlBookParts::Snapshot> copy = FCourseParts->take(*Book);
    return [parts = FCourseParts, copy, file = FileName, filled, original = FXlsOriginal] {
        // A course read from .xls is saved as .xlsx (no writer of the older format is at
        // hand); what the reader did not take (formats, formulas, links) stays in the copy.
        if (original && *original) {
            if (!KeepXlsOriginal(file)) return false;
            *original = false;
        }
        QString why;
        if (!parts->save(*copy, file, &why)) {
            qCWarning(lcModel) << "cannot save the course workbook" << file << ":" << why;
            return false;
        }
        return filled;
    };
}

bool TSubject::FillStatistics(TLesson& lesson) {
    const TStudentMap empty;
    const TStudentMap& roster = Students ? *Students : empty;

    // Totals are the values read at opening plus this lesson's, so any number of saves
    // counts the lesson once. A number repeated in the sheet keeps its first row, the one
    // the student was read from; the later rows are another student's business.
    // Each signed-in student's score of the lesson, summed over its activities once per write.
    std::map<const TStudent*, qint32> scores;
    for (const auto& [account, student] : roster)
        if (student && student->signinTime != 0) scores.emplace(student, lesson.GetStudentScore(student));

    std::set<QString> written;
    for (int row = FirstRosterRow; row < Sheet->lastRow(); ++row) {
        const QString number = ReadNumOrText(*Sheet, row, 0);
        if (number.isEmpty() || written.count(number)) continue;
        const auto it = roster.find(number);
        if (it == roster.end() || !it->second) continue;
        written.insert(number);
        const TStudent& student = *it->second;
        if (student.signinTime == 0) continue;
        // Summed as doubles: a total read from the sheet may sit at the 32-bit limit.
        Sheet->writeNum(row, 3, static_cast<double>(student.lessonCount) + 1);
        Sheet->writeNum(row, 4, static_cast<double>(student.interactScore) + scores.at(it->second));
        Sheet->writeNum(row, 5, static_cast<double>(student.lessonScore) + student.performScore);
    }

    if (XlSheet* sheet = LessonSheet(lesson.num)) {
        WriteLessonSheet(*sheet, lesson, scores);
        return true;
    }
    qCWarning(lcModel) << "cannot add the sheet of lesson" << lesson.num << "to" << FileName;
    return false;
}

XlSheet* TSubject::LessonSheet(qint32 num) {
    // Found by name, never by position: a book may hold other sheets. Missing lower numbers
    // are added first, so the sheets of a course that skipped its statistics stay in order.
    auto find = [this](const QString& name) -> XlSheet* {
        for (int i = 0; i < Book->sheetCount(); ++i)
            if (XlSheet* sheet = Book->getSheet(i); sheet && sheet->name() == name) return sheet;
        return nullptr;
    };
    for (qint32 n = 1; n <= num; ++n) {
        const QString name = QStringLiteral("课时%1").arg(n);
        if (!find(name) && !Book->addSheet(name)) return nullptr;
    }
    return find(QStringLiteral("课时%1").arg(num));
}

void TSubject::WriteLessonSheet(XlSheet& sheet, const TLesson& lesson,
                                const std::map<const TStudent*, qint32>& scores) {
    if (&sheet != FLessonRowsSheet || sheet.revision() != FLessonRowsRevision) FLessonRows.clear();
    const bool secondStarted = lesson.IsSecondSignInStarted();
    sheet.writeStr(1, 0, QStringLiteral("开始时间"));
    sheet.writeStr(1, 1, DateTimeText(lesson.startTime));
    sheet.writeStr(2, 0, QStringLiteral("二次签到"));
    sheet.writeStr(2, 1, secondStarted ? DateTimeText(lesson.secondSignTime) : QStringLiteral("未发起"));
    sheet.writeStr(4, 0, QStringLiteral("互动"));
    sheet.writeNum(4, 1, static_cast<double>(lesson.acts.size()));
    sheet.writeStr(5, 0, QStringLiteral("总分"));
    sheet.writeNum(5, 1, lesson.GetTotalScore());
    sheet.writeStr(6, 0, QStringLiteral("详情"));
    sheet.writeStr(6, 1, QStringLiteral("点击打开"));
    sheet.addHyperlink(QStringLiteral(".\\%1\\Lesson.xlsx").arg(lesson.num), 6, 6, 1, 1);

    const QString headers[] = {QStringLiteral("学号"), QStringLiteral("姓名"), QStringLiteral("签到时间"),
                               QStringLiteral("完成互动"), QStringLiteral("互动总得分")};
    for (int col = 0; col < 5; ++col)
        sheet.writeStr(StudentHeaderRow, col, headers[col]);
    // A second sign-in time can only be set while the window is open, so writing the column
    // whenever one was started ends with what the window left, without stale cells.
    if (secondStarted) sheet.writeStr(StudentHeaderRow, 5, QStringLiteral("二次签到时间"));
    sheet.writeStr(StudentHeaderRow, 6, QStringLiteral("课堂表现分"));

    double likes = 0;
    int row = FirstStudentRow;
    if (Students) {
        for (const auto& [account, student] : *Students) {
            if (!student) continue;
            likes += student->evaluateCount;
            const bool signedIn = student->signinTime != 0;
            TLessonRowInputs inputs{
                student->account,     student->truename,         student->signinTime,
                student->signinState, student->lastActSeq,       signedIn ? scores.at(student) : 0,
                secondStarted,        student->secondSigninTime, student->lessonScore};
            TLessonRow& kept = FLessonRows[row];
            if (kept.filled && kept.inputs == inputs) {
                ++row;
                continue;
            }
            // A push changes every row (the activity reached); the time stays as formatted.
            if (signedIn && (kept.signinText.isNull() || kept.inputs.signinTime != student->signinTime))
                kept.signinText = TimeText(student->signinTime);
            // A late sign-up moves the students after it down a row: nothing of the row's
            // former student may stay behind. What is written again as it stands leaves the
            // row unchanged, so the row's part of the file is not made again.
            sheet.writeStr(row, 0, student->account);
            sheet.writeStr(row, 1, student->truename);
            if (signedIn) {
                sheet.writeStr(row, 2, kept.signinText);
                sheet.writeNum(row, 3, student->lastActSeq);
                sheet.writeNum(row, 4, inputs.score);
            } else {
                if (student->signinState >= SS_AGENT_SIGNIN)
                    sheet.writeStr(row, 2, SignStateName(student->signinState));
                else
                    sheet.clear(row, row, 2, 2);
                sheet.clear(row, row, 3, 4);
            }
            if (secondStarted && student->secondSigninTime != 0)
                sheet.writeStr(row, 5, TimeText(student->secondSigninTime));
            else
                sheet.clear(row, row, 5, 5);
            sheet.writeStr(row, 6, QString::number(student->lessonScore));
            kept.inputs = std::move(inputs);
            kept.filled = true;
            ++row;
        }
    }
    sheet.writeStr(3, 0, QStringLiteral("学生点赞"));
    sheet.writeNum(3, 1, likes);
    FLessonRowsSheet = &sheet;
    FLessonRowsRevision = sheet.revision();
}

qint32 TSubject::RowForNewStudent(qint32 rosterSize) const {
    // The usual row when it and everything below it is free; else the first free row, so
    // a sheet with more rows than the roster (a repeated number) keeps every row.
    const qint32 usual = rosterSize + AddedRowOffset;
    return Sheet->lastRow() <= usual ? usual : Sheet->lastRow();
}

qint32 TSubject::DrawGroup(const TLesson& lesson, TRandom& random) const {
    const qint32 groups = lesson.groupCnt;
    const auto size = static_cast<qint32>(Students->size());
    const qint32 limit = (size + groups - 1) / groups;
    std::map<qint32, qint32> members;
    for (const auto& [account, student] : *Students)
        if (student) ++members[student->preGroup];
    qint32 drawn = 1;
    for (int attempt = 0; attempt < GroupDrawAttempts; ++attempt) {
        drawn = random.Between(1, groups);
        if (members[drawn] < limit) break;
    }
    return drawn;
}

TStudent* TSubject::AddStudent(const QString& number, const QString& name, TRandom& random) {
    TModelLock lock;
    if (!Students) Students = std::make_unique<TStudentMap>();
    // Two sign-ins with the same new number: the second finds the first's student.
    if (const auto it = Students->find(number); it != Students->end()) return it->second;

    if (Sheet) {
        const qint32 row = RowForNewStudent(static_cast<qint32>(Students->size()));
        Sheet->writeStr(row, 0, number);
        Sheet->writeStr(row, 1, name);
        Sheet->writeNum(row, 3, 1);
        Sheet->writeNum(row, 4, 0);
        Sheet->writeNum(row, 5, 0);
        // Written by the course's writer; the sign-in waits for a write of its statistics,
        // which holds the row too.
        FCourseWriter->Changed();
    }

    TStudent* student = CreateStudent(number, name, QString());
    student->lessonCount = 0;
    student->interactScore = 0;
    student->performScore = 0;
    // Random grouping without groups has nothing to draw from: the student stays ungrouped.
    if (CurrentLesson && CurrentLesson->GroupMode() == TGroupMode::Random && CurrentLesson->groupCnt > 0)
        student->preGroup = DrawGroup(*CurrentLesson, random);
    return student;
}
