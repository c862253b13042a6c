// Creating, opening and freeing courses; reading the course sheet's cells; late sign-ups.
#include "CourseSheet.h"
#include "ModelLock.h"
#include "TLesson.h"
#include "TModelException.h"
#include "TStudent.h"
#include "TSubject.h"
#include "TTeacher.h"

#include "XlBook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <limits>
#include <vector>

namespace {

// Answers the draws it was given, in order; counts what was asked.
class TFixedRandom : public TRandom {
public:
    explicit TFixedRandom(std::deque<qint32> answers) : FAnswers(std::move(answers)) {}
    // An unexpected extra draw is counted, reported as a failure and answered with low. The code
    // under test then carries on with a valid group and the empty deque is not popped.
    qint32 Between(qint32 low, qint32 high) override {
        ++draws;
        EXPECT_EQ(low, 1);
        lastHigh = high;
        if (FAnswers.empty()) {
            ADD_FAILURE() << "more draws than expected";
            return low;
        }
        const qint32 answer = FAnswers.front();
        FAnswers.pop_front();
        return answer;
    }
    int draws = 0;
    // Stays 0 when no draw was made, so it means something only when draws is above 0.
    qint32 lastHigh = 0;

private:
    std::deque<qint32> FAnswers;
};

// One student's values copied out of the model. A vector of these can still be compared after the
// lock is released or the course is freed, and the defaulted comparison covers all six fields.
struct TRosterEntry {
    QString number;
    QString name;
    qint32 group;
    qint32 lessons;
    qint32 interact;
    qint32 perform;
    bool operator==(const TRosterEntry&) const = default;
};

// GoogleTest finds this through argument-dependent lookup and prints a readable roster in a failed
// comparison instead of raw bytes. It has to stay in the same namespace as the type.
void PrintTo(const TRosterEntry& e, std::ostream* os) {
    *os << "{" << e.number.toStdString() << ", " << e.name.toStdString() << ", group " << e.group << ", "
        << e.lessons << "/" << e.interact << "/" << e.perform << "}";
}

// Takes the lock itself, and RefusedOpensLeaveTheHoldersAsTheyWere calls it while already holding
// the lock, so it relies on one thread being able to take the lock twice. The order is that of the
// map, by number as text: "12" comes before "305". A null Students gives an empty roster.
std::vector<TRosterEntry> RosterNow() {
    TModelLock lock;
    std::vector<TRosterEntry> entries;
    if (Students)
        for (const auto& [number, s] : *Students)
            entries.push_back(
                {number, s->truename, s->preGroup, s->lessonCount, s->interactScore, s->performScore});
    return entries;
}

// The course that holds the holders is freed between tests.
class CourseTest : public ::testing::Test {
protected:
    // The books are made once for the whole suite by a Python script that gets the target folder
    // as its argument. If it does not finish within 60 seconds or exits with an error, the
    // assertion shows that here instead of leaving the tests to fail on absent books.
    static void SetUpTestSuite() {
        books = std::make_unique<QTemporaryDir>();
        QProcess maker;
        maker.start(QStringLiteral(OMX_PYTHON), {QStringLiteral(OMX_COURSE_BOOKS), books->path()});
        ASSERT_TRUE(maker.waitForFinished(60000));
        ASSERT_EQ(maker.exitCode(), 0) << maker.readAllStandardError().toStdString();
    }
    static void TearDownTestSuite() { books.reset(); }
    // Runs after a failed ASSERT has left a test body early as well, so the global holders do not
    // carry that test's course into the next one.
    void TearDown() override {
        TModelLock lock;
        course.reset();
    }

    static QString Book(const char* name) { return books->filePath(QString::fromUtf8(name)); }
    // These fixtures lie in the source tree and are only opened for reading here. A test that
    // saves over an .xls makes its own copy first.
    static QString Xls(const char* name) {
        return QStringLiteral(OMX_FIXTURES_DIR "/xls/") + QLatin1String(name);
    }
    // A copy of an .xls fixture under a name that says .xlsx.
    static QString XlsNamedXlsx(const char* name) {
        const QString copy = books->filePath(QLatin1String(name) + QStringLiteral(".xlsx"));
        // QFile::copy does not overwrite and returns false when the target exists, so a copy made
        // earlier in the suite is used again.
        if (!QFileInfo::exists(copy)) {
            EXPECT_TRUE(QFile::copy(Xls(name), copy));
        }
        return copy;
    }

    // One folder for the whole suite: what a test writes into it stays for the tests that run
    // after it. The member dir below is new for each test.
    static inline std::unique_ptr<QTemporaryDir> books;
    QTemporaryDir dir;
    // Declared after dir, so it is destroyed before the temporary folder that may contain its
    // workbook.
    std::unique_ptr<TSubject> course;
};

} // namespace

// Puts one value per row into column 0 and reads it through four readers. They differ in what they
// do with fractions and text: 12.9 is "12" for ReadNumOrText, "12.9" for ReadText and ReadNumText,
// and 12 for ReadWhole32. Fractions are cut towards zero, so -3.5 gives -3, and 1e20 stops at the
// largest 64-bit value as text and the largest 32-bit value as a whole number.
TEST(CourseSheet, NumberOrTextCells) {
    XlBook book;
    XlSheet* sheet = book.addSheet(QStringLiteral("课程"));
    struct Case {
        double num; // used when text is null
        const char16_t* text;
        // The expected results are UTF-8 and are compared through QString::fromUtf8, while the
        // input text is UTF-16, so blanks such as U+3000 can be written as escapes in both.
        const char* numOrText;
        const char* FText;
        const char* numText;
        qint32 whole;
    };
    constexpr qint32 Max32 = std::numeric_limits<qint32>::max();
    constexpr qint32 Min32 = std::numeric_limits<qint32>::min();
    const Case cases[] = {
        {12345.0, nullptr, "12345", "12345", "12345", 12345},
        {12.9, nullptr, "12", "12.9", "12.9", 12},
        {-3.5, nullptr, "-3", "-3.5", "-3.5", -3},
        {1.5e-7, nullptr, "0", "1.5e-07", "1.5e-07", 0},
        {1e20, nullptr, "9223372036854775807", "1e+20", "1e+20", Max32},
        {-1e20, nullptr, "-9223372036854775808", "-1e+20", "-1e+20", Min32},
        {0, u" 305 ", "305", "305", "305", 305},
        {0, u"\t305\r\n", "305", "305", "305", 305},
        // Wider blanks are not below U+0020 and stay in a text; the book's readNum reads a
        // number typed as text with any blanks around it.
        {0, u"\u3000305", "\u3000305", "\u3000305", "305", 305},
        {0, u"\u00a0305\u00a0", "\u00a0305\u00a0", "\u00a0305\u00a0", "305", 305},
        {0, u"T 01", "T 01", "T 01", "0", 0},
        {0, u"", "", "", "0", 0},
    };
    int row = 0;
    for (const Case& c : cases) {
        // An empty string is not a null pointer, so the last case writes a text cell of length
        // zero. The cell that was not written at all is tested after the loop, at row 99.
        if (c.text)
            sheet->writeStr(row, 0, QString::fromUtf16(c.text));
        else
            sheet->writeNum(row, 0, c.num);
        // The expectations below share their lines among the cases; the trace tells which row
        // failed.
        SCOPED_TRACE(row);
        EXPECT_EQ(ReadNumOrText(*sheet, row, 0), QString::fromUtf8(c.numOrText));
        EXPECT_EQ(ReadText(*sheet, row, 0), QString::fromUtf8(c.FText));
        EXPECT_EQ(ReadNumText(*sheet, row, 0), QString::fromUtf8(c.numText));
        EXPECT_EQ(ReadWhole32(*sheet, row, 0), c.whole);
        ++row;
    }
    // QString compares null and empty as equal, so this accepts either. Row 99 lies well past the
    // twelve rows the cases fill.
    EXPECT_EQ(ReadNumOrText(*sheet, 99, 0), QString()) << "an empty cell";
    EXPECT_EQ(ReadNumText(*sheet, 99, 0), QStringLiteral("0"));

    struct Group {
        const char* text;
        bool ok;
        qint32 group;
    };
    // A group must be a whole number that fits 32 bits: 2147483647 is accepted, one more is
    // refused, and so are fractions, exponents, words and the empty string. Negative numbers are
    // accepted.
    for (const Group& g :
         {Group{"2", true, 2}, Group{"-4", true, -4}, Group{"0", true, 0}, Group{"2147483647", true, Max32},
          Group{"2147483648", false, 0}, Group{"1.5", false, 0}, Group{"1e+10", false, 0},
          Group{"x", false, 0}, Group{"", false, 0}}) {
        // Set afresh for each text, so that the check for 0 after a refusal cannot be met or
        // spoilt by the result of the text before it.
        qint32 group = 0;
        EXPECT_EQ(ParseGroup(QString::fromUtf8(g.text), group), g.ok) << g.text;
        EXPECT_EQ(group, g.group) << g.text;
    }
}

// Checks a new course in three places: the holders in memory, the workbook read back from disk,
// and the holders again after a second constructor call on the same path has thrown.
TEST_F(CourseTest, NewCourseWritesItsSheetAndRefusesAnExistingFile) {
    const QString path = dir.filePath(QStringLiteral("Subject.xlsx"));
    course = std::make_unique<TSubject>(path, QStringLiteral("三年二班"), QStringLiteral("数学"),
                                        QStringLiteral("李老师"), QString(), QString());
    EXPECT_EQ(course->Folder, dir.path() + u'/');
    EXPECT_EQ(course->FileName, path);
    {
        TModelLock lock;
        ASSERT_TRUE(Students && StudentsByDevice && LessonMap);
        EXPECT_TRUE(Students->empty());
        EXPECT_TRUE(LessonMap->empty());
        EXPECT_EQ(CurrentLesson, nullptr);
        EXPECT_EQ(CurrentTeacher->name, QStringLiteral("李老师"));
        EXPECT_FALSE(CurrentTeacher->HasAccount());
    }
    // A separate book loaded from the path shows what reached the disk, not what the course keeps
    // in memory.
    XlBook saved;
    ASSERT_TRUE(saved.load(path));
    ASSERT_EQ(saved.sheetCount(), 1);
    const XlSheet& sheet = *saved.getSheet(0);
    EXPECT_EQ(sheet.name(), QStringLiteral("课程"));
    // Rows and columns count from 0, so (3, 0) is cell A4, (4, 1) is B5 and (6, 5) is F7.
    EXPECT_EQ(sheet.readStr(3, 0), QStringLiteral("教师号"));
    EXPECT_EQ(sheet.cellType(4, 1), CELLTYPE_EMPTY) << "no password is written";
    EXPECT_EQ(sheet.readStr(6, 5), QStringLiteral("课堂表现分"));

    TLesson* first = course->CreateLesson();
    EXPECT_EQ(first->num, 1);
    EXPECT_EQ(first->GetWorkDir(), dir.path() + QStringLiteral("/1"));

    // A second new course over the same file is refused and changes nothing.
    TTeacher* teacher = CurrentTeacher;
    // The raw pointers are kept to compare identity: a refused constructor must not put new
    // objects in the holders, even ones with equal contents.
    TStudentMap* roster = Students.get();
    try {
        TSubject again(path, QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z"), QString(),
                       QString());
        // Reached only when the constructor did not throw. Only a TModelException is caught, so
        // another type of exception fails the test too.
        ADD_FAILURE() << "an existing Subject.xlsx must not be overwritten";
    } catch (const TModelException& e) {
        EXPECT_TRUE(e.Message().contains(path)) << e.Message().toStdString();
    }
    TModelLock lock;
    EXPECT_EQ(CurrentTeacher, teacher);
    EXPECT_EQ(Students.get(), roster);
    EXPECT_EQ(CurrentLesson, first);
    // Loading again replaces what the book held before, so B1 is read from the file as it is after
    // the refusal. The refused course would have put "x" there.
    ASSERT_TRUE(saved.load(path));
    EXPECT_EQ(saved.getSheet(0)->readStr(0, 1), QStringLiteral("三年二班"));
}

TEST_F(CourseTest, NewCourseInAFolderThatCannotBeWrittenIsRefused) {
    // The folder "missing" does not exist, and the constructor is expected to throw rather than
    // create it.
    const QString path = dir.filePath(QStringLiteral("missing/Subject.xlsx"));
    EXPECT_THROW(
        TSubject(path, QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QString(), QString()),
        TModelException);
}

// Opens the same kinds of content as .xlsx, as .xls and as .xls under an .xlsx name, and expects
// equal results. The format therefore has to be told by the file's content, not by its extension.
TEST_F(CourseTest, OpensTheCoursesOthersWrote) {
    using R = TRosterEntry;
    struct Case {
        const char* name;
        QString book;
        const char* clazz;
        const char* subject;
        const char* number;
        const char* password;
        std::vector<TRosterEntry> roster;
        int lessons;
    };
    // The roster expected from the gaps books: rows 8 to 40 without row 20, which makes 32
    // students. Row 21, for example, gives number "21", group 21 % 4 = 1 and 21 lessons. The row
    // with the repeated number adds no entry.
    std::vector<R> gapRoster;
    for (int r = 8; r <= 40; ++r)
        if (r != 20)
            gapRoster.push_back({QString::number(r), QStringLiteral("学生%1").arg(r), r % 4, r, 0, 0});
    // RosterNow gives the order of the numbers as text, where "10" comes before "8", so the list
    // built in numeric order has to be sorted the same way.
    std::sort(gapRoster.begin(), gapRoster.end(), [](const R& a, const R& b) { return a.number < b.number; });
    const Case cases[] = {
        {"numbers typed as numbers",
         Book("numeric.xlsx"),
         "302",
         "数学",
         "101",
         "123456",
         {{"-3", "负数", 0, 1, 2, 3}, {"12", "小数", 0, 0, 0, 0}, {"305", "张三", 2, 3, 32, 4}},
         0},
        {"texts with blanks",
         Book("text-ids.xlsx"),
         "三年二班",
         "语文",
         "T01",
         "pw",
         {{"0307", "李四", 0, 0, 0, 0}, {"305", "张三", 1, 1, 1, 1}, {"\u3000308", "全角空格", 0, 0, 0, 0}},
         0},
        {"gaps and a repeated number", Book("gaps.xlsx"), "三年二班", "数学", "", "", gapRoster, 0},
        {"other sheets", Book("sheets.xlsx"), "三年二班", "数学", "", "", {}, 3},
        {"another extension", Book("course.XLS"), "三年二班", "英语", "", "", {}, 0},
        // The same books saved as .xls by LibreOffice (tests/fixtures/xls/make-fixtures).
        {".xls: numbers typed as numbers",
         Xls("numeric.xls"),
         "302",
         "数学",
         "101",
         "123456",
         {{"-3", "负数", 0, 1, 2, 3}, {"12", "小数", 0, 0, 0, 0}, {"305", "张三", 2, 3, 32, 4}},
         0},
        {".xls: texts with blanks",
         Xls("text-ids.xls"),
         "三年二班",
         "语文",
         "T01",
         "pw",
         {{"0307", "李四", 0, 0, 0, 0}, {"305", "张三", 1, 1, 1, 1}, {"\u3000308", "全角空格", 0, 0, 0, 0}},
         0},
        {".xls: gaps and a repeated number", Xls("gaps.xls"), "三年二班", "数学", "", "", gapRoster, 0},
        {".xls: other sheets", Xls("sheets.xls"), "三年二班", "数学", "", "", {}, 3},
        {".xls named .xlsx",
         XlsNamedXlsx("numeric.xls"),
         "302",
         "数学",
         "101",
         "123456",
         {{"-3", "负数", 0, 1, 2, 3}, {"12", "小数", 0, 0, 0, 0}, {"305", "张三", 2, 3, 32, 4}},
         0},
        {".xls: a spreadsheet program's own file",
         Xls("libreoffice-course.xls"),
         "三年二班",
         "数学",
         "101",
         "123456",
         {{"305", "张三", 2, 3, 32, 6}, {"307", "王五", 1, 0, std::numeric_limits<qint32>::max(), 1}},
         1},
        {"a spreadsheet program's own file",
         QStringLiteral(OMX_FIXTURES_DIR "/libreoffice-course.xlsx"),
         "三年二班",
         "数学",
         "101",
         "123456",
         {{"305", "张三", 2, 3, 32, 6}, {"307", "王五", 1, 0, std::numeric_limits<qint32>::max(), 1}},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Frees the previous course before the next is opened. Without this the assignment below
        // would open the new book while the old course still held the holders, which is a case
        // with a test of its own.
        course.reset();
        course = TSubject::LoadFromFile(c.book);
        EXPECT_EQ(course->Clazz, QString::fromUtf8(c.clazz));
        EXPECT_EQ(course->SubjectName, QString::fromUtf8(c.subject));
        EXPECT_EQ(course->FileName, c.book);
        EXPECT_EQ(RosterNow(), c.roster);
        // Held to the end of the loop body, so the checks and CreateLesson see one unchanged
        // state. It is released before the next pass frees the course.
        TModelLock lock;
        EXPECT_EQ(CurrentTeacher->name, QStringLiteral("李老师"));
        EXPECT_EQ(CurrentTeacher->number, QString::fromUtf8(c.number));
        // A login is expected to succeed only where the book has a teacher number. For the books
        // without one, both strings are empty, and an empty login must not match an empty account.
        EXPECT_EQ(CurrentTeacher->CheckLogin(QString::fromUtf8(c.number), QString::fromUtf8(c.password)),
                  c.number[0] != 0);
        EXPECT_TRUE(StudentsByDevice && StudentsByDevice->empty());
        ASSERT_TRUE(LessonMap);
        // Only lesson sheets count: the libreoffice-course books also contain a sheet named Notes,
        // yet give 1.
        EXPECT_EQ(static_cast<int>(LessonMap->size()), c.lessons);
        EXPECT_EQ(CurrentLesson, nullptr) << "opening makes no lesson current";
        // Has to come after the check of CurrentLesson, because creating a lesson makes it
        // current. Numbering goes on from the lessons found: with 3 in the book the new one is 4.
        EXPECT_EQ(course->CreateLesson()->num, c.lessons + 1);
    }
}

// Opens a good course with a lesson, then tries five files that must be refused. After each
// refusal the holders must have the same objects, compared by pointer, and the roster the same
// values, so a failed open may not touch them before it is sure to succeed.
TEST_F(CourseTest, RefusedOpensLeaveTheHoldersAsTheyWere) {
    course = TSubject::LoadFromFile(Book("numeric.xlsx"));
    TLesson* lesson = course->CreateLesson();
    // Kept for the rest of the test, so LoadFromFile and RosterNow both run with the lock already
    // taken by this thread.
    TModelLock lock;
    TTeacher* teacher = CurrentTeacher;
    TStudentMap* roster = Students.get();
    TLessonMap* lessons = LessonMap.get();
    const auto before = RosterNow();
    struct Case {
        QString book;
        // An empty string is contained in any string, so the cases with "" check the path alone.
        const char* says; // besides the file's path
    };
    QFile xls(Xls("numeric.xls"));
    ASSERT_TRUE(xls.open(QIODevice::ReadOnly));
    const QString cut = dir.filePath(QStringLiteral("cut.xls"));
    {
        // The block closes the file and flushes it before it is opened as a course. What it holds
        // is the first 3000 bytes of a real .xls, so it starts like a workbook but breaks off.
        QFile out(cut);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(xls.readAll().left(3000));
    }
    for (const Case& c : {Case{Book("fraction.xlsx"), "第9行"}, Case{Book("renamed.xlsx"), ""},
                          Case{dir.filePath(QStringLiteral("none.xlsx")), ""},
                          Case{Xls("fraction.xls"), "第9行"}, Case{cut, ".xls"}}) {
        SCOPED_TRACE(c.book.toStdString());
        try {
            // Bound to a variable only for the length of the try block; a course opened by mistake
            // is freed before the pointers are compared.
            auto refused = TSubject::LoadFromFile(c.book);
            ADD_FAILURE() << "opened";
        } catch (const TModelException& e) {
            EXPECT_TRUE(e.Message().contains(c.book)) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.says))) << e.Message().toStdString();
        }
        EXPECT_EQ(CurrentTeacher, teacher);
        EXPECT_EQ(Students.get(), roster);
        EXPECT_EQ(LessonMap.get(), lessons);
        EXPECT_EQ(CurrentLesson, lesson);
        EXPECT_EQ(RosterNow(), before);
    }
}

// Two different refusals: a number already in the roster gives nullptr and leaves the first
// student's name, while a group that is not a whole number throws and adds nobody.
TEST_F(CourseTest, CreateStudentKeepsTheFirstAndRefusesABadGroup) {
    course = TSubject::LoadFromFile(Book("numeric.xlsx"));
    TStudent* added = course->CreateStudent(QStringLiteral("9"), QStringLiteral("九"), QStringLiteral("3"));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->preGroup, 3);
    EXPECT_EQ(course->CreateStudent(QStringLiteral("9"), QStringLiteral("又一个"), QString()), nullptr);
    EXPECT_THROW(course->CreateStudent(QStringLiteral("8"), QStringLiteral("八"), QStringLiteral("x")),
                 TModelException);
    TModelLock lock;
    EXPECT_EQ(Students->at(QStringLiteral("9"))->truename, QStringLiteral("九"));
    EXPECT_FALSE(Students->count(QStringLiteral("8")));
}

// Freeing leaves the holders in different states: Students and StudentsByDevice stay allocated but
// empty, LessonMap is null, and the teacher and the applicants are untouched.
TEST_F(CourseTest, FreeingACourseEmptiesWhatItHeld) {
    course = TSubject::LoadFromFile(Book("numeric.xlsx"));
    TLesson* lesson = course->CreateLesson();
    TModelRef<TLesson> ref;
    {
        TModelLock lock;
        // The lesson is deleted with its course, after which the raw pointer may not be used. The
        // reference can still be asked and then answers null.
        ref = TModelRef<TLesson>(lesson);
        TStudent* s = Students->at(QStringLiteral("305"));
        (*StudentsByDevice)[QStringLiteral("udid-1")] = s;
        Applicants = std::make_unique<TApplicantMap>();
    }
    TTeacher* teacher = CurrentTeacher;
    course.reset();
    TModelLock lock;
    EXPECT_TRUE(Students && Students->empty());
    EXPECT_TRUE(StudentsByDevice && StudentsByDevice->empty());
    EXPECT_FALSE(LessonMap);
    EXPECT_EQ(CurrentLesson, nullptr);
    EXPECT_EQ(ref.Get(), nullptr);
    EXPECT_EQ(CurrentTeacher, teacher) << "the teacher outlives the course";
    EXPECT_TRUE(Applicants) << "applications are the next course's to clear";
    // The holder is global and the course's end did not clear it, so the test does this itself to
    // keep the map from reaching the next test.
    Applicants.reset();
}

// Two courses are alive at once here. Opening the second replaces the roster and the teacher and
// empties Applicants, and freeing the first afterwards must not clear what now belongs to the
// second.
TEST_F(CourseTest, ASecondCourseTakesTheHoldersAndTheFirstLeavesThemAlone) {
    course = TSubject::LoadFromFile(Book("numeric.xlsx"));
    {
        TModelLock lock;
        Applicants = std::make_unique<TApplicantMap>();
        (*Applicants)[QStringLiteral("a")] =
            std::make_unique<TStudent>(QStringLiteral("a"), QString(), QString(), 0, QString());
    }
    auto second = TSubject::LoadFromFile(Book("text-ids.xlsx"));
    const auto roster = RosterNow();
    EXPECT_EQ(roster.size(), 3u);
    EXPECT_EQ(CurrentTeacher->number, QStringLiteral("T01"));
    EXPECT_FALSE(CurrentTeacher->CheckLogin(QStringLiteral("101"), QStringLiteral("123456")));
    {
        TModelLock lock;
        EXPECT_TRUE(Applicants->empty());
    }
    course.reset(); // the first course no longer holds anything
    EXPECT_EQ(RosterNow(), roster);
    // Handed to the fixture so that TearDown frees it, as it does the courses of the other tests.
    course = std::move(second);
}

TEST_F(CourseTest, LateSignUpsTakeAFreeRowAndNeverAnotherStudentsRow) {
    course = TSubject::LoadFromFile(Book("gaps.xlsx")); // 32 students; rows 8 to 42 used
    course->CreateLesson();
    XlSheet& sheet = *course->Sheet;
    // lastRow is one past the last used index: the last row in use has index 41, which is row 42
    // in a spreadsheet program.
    ASSERT_EQ(sheet.lastRow(), 42);
    // 32 + 9 = 41 is row 42's index, the repeated number's row: the first free row is taken.
    TStudent* a = course->AddStudent(QStringLiteral("900"), QStringLiteral("新甲"));
    EXPECT_EQ(sheet.readStr(41, 1), QStringLiteral("重复"));
    EXPECT_EQ(sheet.readStr(42, 0), QStringLiteral("900"));
    EXPECT_EQ(sheet.readStr(42, 1), QStringLiteral("新甲"));
    // No group was given, so the cell is left empty instead of holding 0, although preGroup in
    // memory is 0.
    EXPECT_EQ(sheet.cellType(42, 2), CELLTYPE_EMPTY);
    // The new row already counts the current lesson, while lessonCount in memory is still 0 below,
    // because the student has not signed in yet.
    EXPECT_EQ(sheet.readNum(42, 3), 1);
    // The number alone would not tell a written 0 from an empty cell, so the type is checked.
    EXPECT_EQ(sheet.cellType(42, 4), CELLTYPE_NUMBER);
    EXPECT_EQ(a->preGroup, 0);
    EXPECT_EQ(a->lessonCount, 0);
    // Asked again for the same number: that student, no second row.
    EXPECT_EQ(course->AddStudent(QStringLiteral("900"), QStringLiteral("别名")), a);
    EXPECT_EQ(sheet.lastRow(), 43);

    // Written by the course's writer; a sign-in waits for its statistics' write.
    EXPECT_TRUE(course->RequestStatistics(false).Wait());
    XlBook saved;
    ASSERT_TRUE(saved.load(course->FileName));
    EXPECT_EQ(saved.getSheet(0)->readStr(42, 0), QStringLiteral("900"));
}

// A new course has no students, so the first sign-up goes to index 0 + 9 = 9 and the second to 1 +
// 9 = 10. The headings end at index 6, which leaves 7 and 8 empty and makes lastRow 11.
TEST_F(CourseTest, ANewCoursesFirstLateSignUpLeavesTwoRowsFree) {
    course = std::make_unique<TSubject>(dir.filePath(QStringLiteral("Subject.xlsx")), QStringLiteral("a"),
                                        QStringLiteral("b"), QStringLiteral("c"), QString(), QString());
    course->CreateLesson();
    course->AddStudent(QStringLiteral("1"), QStringLiteral("甲"));
    course->AddStudent(QStringLiteral("2"), QStringLiteral("乙"));
    EXPECT_EQ(course->Sheet->lastRow(), 11);
    EXPECT_EQ(course->Sheet->readStr(9, 0), QStringLiteral("1"));
    EXPECT_EQ(course->Sheet->readStr(10, 0), QStringLiteral("2"));
    EXPECT_EQ(course->Sheet->cellType(7, 0), CELLTYPE_EMPTY);
}

// Follows the draws of a sign-up in a random-grouping lesson: a drawn group that is full is drawn
// again, up to ten draws, and the tenth is kept even when it is full. In the first case groups 1
// and 2 have 8 members and are passed over, and group 3 with 7 is taken on the third draw.
TEST_F(CourseTest, RandomGroupingDrawsAGroupWithRoom) {
    struct Case {
        const char* name;
        qint32 mode;
        qint32 groups;
        std::vector<qint32> members; // preset groups of the roster before the sign-up
        std::deque<qint32> draws;
        qint32 expected;
        int drawsMade;
    };
    // 30 students in 4 groups (8, 8, 7, 7), the 31st signs up: the limit is 8.
    std::vector<qint32> thirty;
    // Groups 1 and 2 get 8 members, groups 3 and 4 get 7, in all 30.
    for (qint32 g : {1, 2, 3, 4})
        for (int i = 0; i < (g <= 2 ? 8 : 7); ++i)
            thirty.push_back(g);
    const Case cases[] = {
        {"first group with room", 1, 4, thirty, {1, 2, 3}, 3, 3},
        {"room at once", 1, 4, thirty, {4}, 4, 1},
        {"ten full draws: the tenth stands", 1, 4, thirty, {1, 2, 1, 2, 1, 2, 1, 2, 1, 2}, 2, 10},
        {"no groups to draw from", 1, 0, thirty, {}, 0, 0},
        {"preset groups", 2, 4, thirty, {}, 0, 0},
        {"no grouping", 0, 0, {}, {}, 0, 0},
        {"one group", 1, 1, {1, 1}, {1}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        course.reset();
        QTemporaryDir folder;
        course =
            std::make_unique<TSubject>(folder.filePath(QStringLiteral("Subject.xlsx")), QStringLiteral("a"),
                                       QStringLiteral("b"), QStringLiteral("c"), QString(), QString());
        // The group goes in as text, as CreateStudent expects it. The numbers s0, s1 and so on
        // differ, so no student is dropped as a repeat.
        for (std::size_t i = 0; i < c.members.size(); ++i)
            course->CreateStudent(QStringLiteral("s%1").arg(i), QString(), QString::number(c.members[i]));
        TLesson* lesson = course->CreateLesson();
        // To be set before AddStudent, which is not given a lesson and works with the current
        // one's mode and number of groups.
        lesson->groupMode = c.mode;
        lesson->groupCnt = c.groups;
        TFixedRandom random(c.draws);
        TStudent* s = course->AddStudent(QStringLiteral("new"), QStringLiteral("新"), random);
        EXPECT_EQ(s->preGroup, c.expected);
        EXPECT_EQ(s->groupId, 0) << "sign-in sets the group itself";
        // Also catches too few draws: answers left over in TFixedRandom raise no failure by
        // themselves.
        EXPECT_EQ(random.draws, c.drawsMade);
        if (c.drawsMade) {
            EXPECT_EQ(random.lastHigh, c.groups);
        }
    }
}

// A save that fails must return false and lose nothing: the row stays in the book in memory, and
// the next save that succeeds writes it to the course sheet and to the lesson's sheet.
TEST_F(CourseTest, AFailedSaveIsToldAndTheNextSaveWritesEverything) {
    const QString path = dir.filePath(QStringLiteral("Subject.xlsx"));
    course = std::make_unique<TSubject>(path, QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                        QString(), QString());
    course->CreateLesson();
    EXPECT_TRUE(course->SaveStatistics(false));
    // Something else holds the name (as another program may hold the file): the save fails.
    ASSERT_TRUE(QFile::remove(path));
    // A folder under the workbook's name makes the write fail without depending on file
    // permissions or on another process.
    ASSERT_TRUE(QDir().mkdir(path));
    TStudent* late = course->AddStudent(QStringLiteral("7"), QStringLiteral("七"));
    ASSERT_TRUE(late);
    late->SignIn();
    EXPECT_FALSE(course->SaveStatistics(false));
    EXPECT_EQ(course->Sheet->readStr(9, 0), QStringLiteral("7")) << "the book in memory keeps the row";

    // rmdir removes only an empty folder, so this also shows that the failed save left nothing
    // inside it.
    ASSERT_TRUE(QDir().rmdir(path));
    EXPECT_TRUE(course->SaveStatistics(false));
    XlBook saved;
    ASSERT_TRUE(saved.load(path));
    EXPECT_EQ(saved.getSheet(0)->readStr(9, 0), QStringLiteral("7"));
    EXPECT_EQ(saved.getSheet(0)->readNum(9, 3), 1);
    // The course sheet and one lesson sheet; a course without lessons has just the first.
    ASSERT_EQ(saved.sheetCount(), 2);
    EXPECT_EQ(saved.getSheet(1)->readStr(9, 0), QStringLiteral("7"));
}

// A course kept as .xls (here by LibreOffice) runs a lesson like any other: the save writes
// .xlsx over it, with the roster and every lesson sheet, after it kept the .xls aside.
TEST_F(CourseTest, ALessonOnAnXlsCourseSavesAnXlsxWorkbookAndKeepsTheXls) {
    // Works on a copy, because the save replaces the file under this name.
    const QString path = dir.filePath(QStringLiteral("Subject.xls"));
    ASSERT_TRUE(QFile::copy(Xls("libreoffice-course.xls"), path));
    QFile original(path);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray xlsBytes = original.readAll();
    // Closed before the course saves over the path, since Windows may refuse to replace a file
    // that is still open.
    original.close();

    course = TSubject::LoadFromFile(path);
    EXPECT_EQ(course->FileName, path);
    TLesson* lesson = course->CreateLesson();
    EXPECT_EQ(lesson->num, 2) << "the .xls holds lesson 1";
    {
        TModelLock lock;
        Students->at(QStringLiteral("305"))->SignIn();
    }
    TStudent* late = course->AddStudent(QStringLiteral("900"), QStringLiteral("新生"));
    ASSERT_TRUE(late);
    late->SignIn();
    EXPECT_TRUE(course->SaveStatistics(false));
    // After the first save the path holds an .xlsx, so there is no .xls left to keep aside. The
    // count of kept files below would be 2 if the second save made another copy.
    EXPECT_TRUE(course->SaveStatistics(false)) << "a second save keeps nothing more";

    // The pattern leaves out Subject.xls itself, which has no hyphen, and the Subject-saved.xlsx
    // made further down.
    const QStringList kept = QDir(dir.path()).entryList({QStringLiteral("Subject-*.xls")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1) << kept.join(u' ').toStdString();
    QFile keptFile(dir.filePath(kept.first()));
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(keptFile.readAll(), xlsBytes);

    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // An .xlsx file is a ZIP archive, and those begin with the letters PK.
    EXPECT_TRUE(saved.read(2) == "PK") << "saved as .xlsx";
    saved.close();
    // openpyxl goes by the name: it reads a copy named .xlsx.
    const QString named = dir.filePath(QStringLiteral("Subject-saved.xlsx"));
    ASSERT_TRUE(QFile::copy(path, named));
    QProcess reader;
    // Reads the result with a library other than the one that wrote it. The script prints the
    // sheet names, then the first six columns of the roster rows that have a number, then one cell
    // from each lesson sheet. Rows count from 1 here, so 8 is index 7 in XlSheet.
    reader.start(QStringLiteral(OMX_PYTHON),
                 {QStringLiteral("-c"),
                  QStringLiteral("import openpyxl, sys\n"
                                 "b = openpyxl.load_workbook(sys.argv[1])\n"
                                 "c = b['课程']\n"
                                 "print('|'.join(b.sheetnames))\n"
                                 "for r in range(8, c.max_row + 1):\n"
                                 "    if c.cell(row=r, column=1).value is not None: "
                                 "print('|'.join(str(c.cell(row=r, column=k).value) for k in range(1, 7)))\n"
                                 "print(b['课时2']['A10'].value, b['课时1']['B7'].value)\n"),
                  named});
    ASSERT_TRUE(reader.waitForFinished(60000));
    ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(reader.readAllStandardOutput()).split(u'\n');
    // Guards the five lines indexed below; a shorter output ends the test here instead of reading
    // past the list.
    ASSERT_GE(lines.size(), 5);
    EXPECT_EQ(lines[0], QStringLiteral("课程|课时1|Notes|课时2"));
    EXPECT_EQ(lines[1], QStringLiteral("305|张三|2|4|32|6")) << "one lesson more, the rest as read";
    // In memory this student's number is trimmed, 1.5e-07 is read as 0 and 1e+20 as the 32-bit
    // maximum. The cells keep their original values because the save does not write the roster
    // back for someone who has not signed in.
    EXPECT_EQ(lines[2], QStringLiteral(" 307 |王五|1|1.5e-07|1e+20|1"))
        << "not signed in: its cells as they were";
    // None is how Python prints the empty group cell; the 1 is the lesson the student signed in
    // to.
    EXPECT_EQ(lines[3], QStringLiteral("900|新生|None|1|0|0"));
    EXPECT_EQ(lines[4], QStringLiteral("305 点击打开"));

    // The course opens again from what was saved, now an .xlsx under the .xls name.
    course.reset();
    course = TSubject::LoadFromFile(path);
    EXPECT_EQ(static_cast<int>(LessonMap->size()), 2);
    // The two students of the original book and the late sign-up.
    EXPECT_EQ(RosterNow().size(), 3u);
}

// The sample course of the teacher's guide: a course the host opens with its roster, written
// into a folder that did not exist, and never over a course already there.
TEST_F(CourseTest, TheSampleCourseOpensWithItsRosterAndIsNeverWrittenOver) {
    // Two levels that do not exist yet, with names outside ASCII, so the tool has to create the
    // whole path.
    const QString folder = dir.filePath(QStringLiteral("样例/数学三年二班"));
    const QString path = folder + QStringLiteral("/Subject.xlsx");
    // Gives the tool's exit code, or -1 if it crashed, so that a crash is not taken for success.
    auto run = [&] {
        QProcess tool;
        tool.start(QStringLiteral(OMX_SAMPLE_COURSE), {folder});
        EXPECT_TRUE(tool.waitForFinished(60000));
        return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    };
    ASSERT_EQ(run(), 0);
    course = TSubject::LoadFromFile(path);
    EXPECT_EQ(course->Clazz, QStringLiteral("三年二班"));
    EXPECT_EQ(course->SubjectName, QStringLiteral("数学"));
    {
        TModelLock lock;
        ASSERT_TRUE(CurrentTeacher);
        EXPECT_EQ(CurrentTeacher->name, QStringLiteral("王老师"));
    }
    const std::vector<TRosterEntry> roster = RosterNow();
    ASSERT_EQ(roster.size(), 6u);
    std::vector<qint32> groups;
    for (const TRosterEntry& e : roster) {
        EXPECT_EQ(e.number.size(), 8) << e.number.toStdString();
        EXPECT_FALSE(e.name.isEmpty());
        EXPECT_EQ(e.lessons + e.interact + e.perform, 0);
        groups.push_back(e.group);
    }
    // RosterNow goes by number, so this also fixes which students share a group: the first two,
    // the middle two and the last two.
    EXPECT_EQ(groups, (std::vector<qint32>{1, 1, 2, 2, 3, 3}));

    QFile before(path);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    // The second run on the same folder must report an error, and the comparison below shows that
    // the workbook kept its bytes.
    EXPECT_NE(run(), 0);
    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), bytes);
}

// Sign-ups request a save and wait for it. The test shows that a failed write releases its waiter
// with false, and that the next write carries the student whose save had failed.
TEST_F(CourseTest, RequestedSavesAreWrittenByTheCoursesWriterAndAFailedOneByTheNext) {
    const QString path = dir.filePath(QStringLiteral("Subject.xlsx"));
    course = std::make_unique<TSubject>(path, QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                        QString(), QString());
    course->CreateLesson();
    // Adds, signs in and requests the save under one lock. The lock ends when the lambda returns,
    // so the Wait called on its result runs without it.
    const auto signUp = [this](const char* number) {
        TModelLock lock;
        course->AddStudent(QString::fromLatin1(number), QStringLiteral("新"))->SignIn();
        return course->RequestStatistics(false);
    };
    // Reads the numbers back from disk, starting at index 9, where the first late sign-up of a new
    // course goes. The test for a sheet in the loop condition covers a book that failed to load.
    const auto savedRows = [&path] {
        XlBook saved;
        EXPECT_TRUE(saved.load(path));
        QStringList numbers;
        for (int row = 9; saved.getSheet(0) && row < saved.getSheet(0)->lastRow(); ++row)
            numbers << saved.getSheet(0)->readStr(row, 0);
        return numbers;
    };

    EXPECT_TRUE(signUp("7").Wait());
    EXPECT_EQ(savedRows(), QStringList{QStringLiteral("7")});

    // Something else holds the name: the write fails, its waiter is released all the same.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkdir(path));
    EXPECT_FALSE(signUp("8").Wait());
    ASSERT_TRUE(QDir().rmdir(path));
    EXPECT_TRUE(signUp("9").Wait());
    EXPECT_EQ(savedRows(), (QStringList{QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9")}));
    // The failed write is counted as well: one each for 7, 8 and 9. Each request was waited for
    // before the next was made, so no two could share a write.
    EXPECT_EQ(course->CourseWriter().Writes(), 3u);
}

TEST_F(CourseTest, OpeningACourseSweepsWhatKilledSavesLeftInItsFolders) {
    // The path is relative to the course's folder; folder says whether to create a folder or a
    // plain file there, and swept whether opening the course must remove it.
    struct TEntry {
        const char* path;
        bool folder;
        bool swept;
    };
    const TEntry entries[] = {
        {".Subject.xlsx.k3j2h1.tmp", true, true},
        {".Subject.xlsx.zz9.tmp", false, true},
        {"1/.Lesson.xlsx.a1b2c3.tmp", true, true},
        {"12/.Lesson.xlsx.q.tmp", false, true},
        // Not a save's leftover, or not of this course's books: kept.
        {".Other.xlsx.k3j2h1.tmp", true, false},
        {".Subject.xlsx.K3J2.tmp", true, false},
        {"1/.Lesson.xlsx.tmp", false, false},
        {"1/notes.txt", false, false},
        {"extra/.Lesson.xlsx.a1b2c3.tmp", true, false},
        // An upload's spool in a lesson's folder, and names that only look like one.
        {"2/.upload-3kq9z.part", false, true},
        {"2/upload-3kq9z.part", false, false},
        {"2/.upload-3kq9z.jpg", false, false},
        {"extra/.upload-3kq9z.part", false, false},
    };
    const QString path = dir.filePath(QStringLiteral("Subject.xlsx"));
    {
        // Only there to write a valid workbook. It is freed at the end of the block, before the
        // entries are laid out, so the opening below is what meets them.
        TSubject made(path, QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QString(),
                      QString());
    }
    for (const TEntry& e : entries) {
        const QString at = dir.filePath(QString::fromUtf8(e.path));
        // mkpath also succeeds when the folder is already there, which matters because several
        // entries lie in the same one.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(at).absolutePath()));
        if (e.folder) {
            ASSERT_TRUE(QDir().mkpath(at));
            // With a file inside, the folder cannot be removed by a plain rmdir; the sweep has to
            // delete its contents too.
            QFile inside(at + QStringLiteral("/new.xlsx"));
            ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
        } else {
            QFile file(at);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }
    course = TSubject::LoadFromFile(path);
    for (const TEntry& e : entries)
        EXPECT_EQ(QFileInfo::exists(dir.filePath(QString::fromUtf8(e.path))), !e.swept) << e.path;
}
