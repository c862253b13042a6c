// Writes the lesson workbooks that check_workbook.py reads back with openpyxl: a lesson with
// a material file, a choice question, an open question answered with a picture and with
// texts, a late answer to an earlier activity, and a twelve-option question.
//   lesson_workbook_fixture <course folder>
#include "LessonFixture.h"

#include "TAnswer.h"
#include "TDataResource.h"
#include "TOptionQuestionContent.h"
#include "TReplyQuestionContent.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>

#include <cstdio>

namespace {

bool WritePicture(const QString& path, const char* format, Qt::GlobalColor color) {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(color);
    return image.save(path, format);
}

bool Fail(const char* what) {
    std::fprintf(stderr, "fixture: %s\n", what);
    return false;
}

bool Build(const QString& courseFolder) {
    LessonFixture f;
    f.subject->Folder = courseFolder + u'/';
    const QString work = f.lesson->GetWorkDir();
    // A workbook of an earlier run of lesson 3 that must survive as a backup.
    QFile old(work + QStringLiteral("/Lesson.xlsx"));
    if (!old.open(QIODevice::WriteOnly) || old.write("earlier run") != 11) return Fail("earlier workbook");
    old.close();

    TStudent* a = f.AddStudent(QStringLiteral("01"), QStringLiteral("甲"), 1);
    TStudent* b = f.AddStudent(QStringLiteral("02"), QStringLiteral("乙"), 1);
    TStudent* c = f.AddStudent(QStringLiteral("10"), QStringLiteral("丙"), 2);

    // 1: a material file with its thumbnail beside it.
    if (!WritePicture(work + QStringLiteral("/M1.png"), "PNG", Qt::blue)) return Fail("material picture");
    if (!WritePicture(work + QStringLiteral("/M1_small.jpg"), "JPEG", Qt::red)) return Fail("thumbnail");
    f.PushMaterialFile(QStringLiteral("M1.png"));
    if (!f.lesson->SaveBook()) return Fail("save 1");

    // 2: a choice question; a device pads its flags with zeros to twelve.
    TAct* choice = f.PushChoice(4, true, QStringLiteral("0101"), 5);
    auto* option = dynamic_cast<TOptionQuestionContent*>(choice->content.get());
    option->PutChoice(a, QStringLiteral("010100000000"));
    choice->ScoreAnswers();
    if (!f.lesson->SaveBook()) return Fail("save 2");

    // 3: an open question asking for a picture.
    TAct* reply = f.PushReply(2, 10);
    auto* open = dynamic_cast<TReplyQuestionContent*>(reply->content.get());
    const QString answerFolder = reply->GetWorkDir();
    QDir().mkpath(answerFolder);
    if (!WritePicture(answerFolder + QStringLiteral("/a_1.jpg"), "JPEG", Qt::green))
        return Fail("answer picture");
    open->PutReply(a, 2, QString(), QStringLiteral("a_1.jpg"));
    open->PutReply(b, 1, QStringLiteral("文字答案"), QString());
    open->PutReply(c, 1, QString(40000, u'长'), QString());
    if (!f.lesson->SaveBook()) return Fail("save 3");

    // A late answer to the choice question after the next activity was pushed.
    choice->Finish();
    choice->extendReply = true;
    option->PutChoice(b, QStringLiteral("1000"));
    choice->ScoreAnswers();

    // 4: twelve options, every one chosen once.
    TAct* twelve = f.PushChoice(12, true, QStringLiteral("000000000001"), 2);
    auto* many = dynamic_cast<TOptionQuestionContent*>(twelve->content.get());
    many->PutChoice(a, QStringLiteral("111100000000"));
    many->PutChoice(b, QStringLiteral("000011110000"));
    many->PutChoice(c, QStringLiteral("000000001111"));
    if (!f.lesson->SaveBook()) return Fail("save 4");
    // Saving again changes nothing: no second link or picture.
    if (!f.lesson->SaveBook()) return Fail("save 5");
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <course folder>\n", argv[0]);
        return 2;
    }
    return Build(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
