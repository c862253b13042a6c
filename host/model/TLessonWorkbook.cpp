#include "TLessonWorkbook.h"

#include "Global.h"
#include "ModelLock.h"
#include "ModelLog.h"
#include "TAct.h"
#include "TAnswer.h"
#include "TContent.h"
#include "TDataResource.h"
#include "TLesson.h"
#include "TModelException.h"
#include "TOptionQuestionContent.h"
#include "TReplyQuestionContent.h"
#include "TStudent.h"

#include "Communal.pb.h"
#include "XlBook.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <vector>

namespace {

constexpr int HeaderRow = 11; // row 12 of the sheet

const QString OpenLinkText = QStringLiteral("点击打开");

QString Letter(int option) {
    return QString(QChar(u'A' + option));
}

// The answer cell of one student: letters, a text, or a link to the answer file.
void WriteAnswerCell(XlSheet& sheet, int row, const TAct& act, const TAnswer& answer, bool choice) {
    const TDataResource* data = answer.answerData.get();
    if (!data) return;
    if (choice) {
        sheet.writeStr(row, 3, OptionFlagsToLetters(data->data));
    } else if (data->storageType == omx3::SHORT_TEXT) {
        sheet.writeStr(row, 3, data->data);
    } else if (data->storageType == omx3::LOCAL_FILE && !data->fileName.isEmpty()) {
        sheet.writeStr(row, 3, OpenLinkText);
        sheet.addHyperlink(QStringLiteral(".\\%1\\%2").arg(act.seq).arg(data->fileName), row, row, 3, 3);
    }
}

} // namespace

QString TLessonWorkbook::BackupPath(const QString& path) {
    const QFileInfo info(path);
    const QString stem = info.absolutePath() + QStringLiteral("/Lesson-") +
                         info.lastModified().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString candidate = stem + QStringLiteral(".xlsx");
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = stem + QStringLiteral("-%1.xlsx").arg(n);
    return candidate;
}

TLessonWorkbook::TLessonWorkbook() : FParts(std::make_shared<XlBookParts>()) {}

TLessonWorkbook::~TLessonWorkbook() = default;

void TLessonWorkbook::Changed(qint32 seq) {
    if (seq >= 1)
        FChanged.insert(seq);
    else
        FAllChanged = true;
}

TBookWriter::TWrite TLessonWorkbook::TakeWrite(const TLesson& lesson) {
    TModelLock lock;
    const QString path = lesson.GetWorkDir() + QStringLiteral("/Lesson.xlsx");

    // One sheet per activity number; "互动n" shows activity n whatever the act list's order.
    std::vector<const TAct*> bySeq;
    for (const auto& act : lesson.acts)
        if (act && act->seq >= 1 && act->content) bySeq.push_back(act.get());
    int sheets = static_cast<int>(lesson.acts.size());
    for (const TAct* act : bySeq)
        sheets = std::max(sheets, act->seq);

    // Every sheet has a row per roster student: another roster, or students freed and made
    // again, builds them all.
    const std::size_t roster = Students ? Students->size() : 0;
    if (roster != FRosterSize || ModelGeneration() != FGeneration) FAllChanged = true;
    FRosterSize = roster;
    FGeneration = ModelGeneration();
    if (!FBook || FBook->sheetCount() > sheets) {
        FBook = std::make_unique<XlBook>();
        FPictures.clear();
        FAllChanged = true;
    }
    for (int i = FBook->sheetCount() + 1; i <= sheets; ++i)
        FBook->addSheet(QStringLiteral("互动%1").arg(i));
    // A sheet is written again whole, but rewritten in place: the rows that read as before
    // stay as they were, and the write makes only the changed rows' parts again.
    std::set<qint32> waiting;
    std::set<qint32> rewritten;
    for (const TAct* act : bySeq) {
        if (!FAllChanged && !FChanged.count(act->seq) && !FWaitingThumbnails.count(act->seq)) continue;
        XlSheet* sheet = FBook->getSheet(act->seq - 1);
        if (!sheet) continue;
        sheet->beginRewrite();
        bool written = false;
        {
            // Ended however the filling ends: the act stays marked and is written again.
            const auto ended = qScopeGuard([sheet] { sheet->endRewrite(); });
            written = WriteActSheet(*sheet, *act);
        }
        if (!written) waiting.insert(act->seq);
        rewritten.insert(act->seq);
    }
    if (FAllChanged)
        for (int i = 0; i < FBook->sheetCount(); ++i)
            if (!rewritten.count(i + 1)) FBook->getSheet(i)->clearAll();
    FWaitingThumbnails = std::move(waiting);
    FChanged.clear();
    FAllChanged = false;

    // Only the sheets built again are copied; the others are shared with the last write.
    std::shared_ptr<const XlBookParts::Snapshot> book = FParts->take(*FBook);
    return [this, parts = FParts, book, path] { return Write(book, path); };
}

bool TLessonWorkbook::Write(const std::shared_ptr<const XlBookParts::Snapshot>& book, const QString& path) {
    // A workbook left by an earlier run of this lesson number is kept, never overwritten.
    if (!earlierFileKept) {
        if (QFileInfo::exists(path)) {
            const QString backup = BackupPath(path);
            if (!QFile::rename(path, backup)) {
                qCWarning(lcModel) << "cannot keep the earlier lesson workbook" << path << "as" << backup;
                return false;
            }
        }
        earlierFileKept = true;
    }
    QString why;
    if (!FParts->save(*book, path, &why)) {
        qCWarning(lcModel) << "cannot save the lesson workbook" << path << ":" << why;
        return false;
    }
    return true;
}

bool TLessonWorkbook::WriteActSheet(XlSheet& sheet, const TAct& act) {
    // The sheet's layout is the workbook's own; the kinds only lend it their fields.
    const TContent* content = act.content.get();
    const TDataContent* material = content ? content->AsData() : nullptr;
    const TOptionQuestionContent* option = content ? content->AsChoice() : nullptr;
    const TReplyQuestionContent* reply = content ? content->AsReply() : nullptr;
    const TDataResource* resource = material ? material->dataResource.get() : nullptr;
    bool thumbnailMissing = false;

    sheet.writeStr(0, 0, QStringLiteral("互动ID"));
    sheet.writeStr(0, 1, QString::number(act.seq));
    sheet.writeStr(1, 0, QStringLiteral("时间"));
    sheet.writeStr(1, 1, FromDateTime(act.startTime).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    sheet.writeStr(2, 0, QStringLiteral("类型"));
    sheet.writeStr(2, 1, ContentKindName(act.content->contentType));
    sheet.writeStr(3, 0, QStringLiteral("文本"));
    // The text whenever the content is a text, held in the resource or in its file; a file
    // that cannot be read leaves the cell empty rather than losing the whole save.
    if (resource && resource->mimeType == omx3::MT_TEXT) {
        try {
            sheet.writeStr(3, 1, resource->ReadText());
        } catch (const TModelException&) {
        }
    }
    sheet.writeStr(4, 0, QStringLiteral("文件"));
    if (resource && resource->storageType == omx3::LOCAL_FILE && !resource->fileName.isEmpty()) {
        sheet.writeStr(4, 1, resource->fileName);
        sheet.writeStr(4, 2, OpenLinkText);
        sheet.addHyperlink(QStringLiteral(".\\") + resource->fileName, 4, 4, 2, 2);
        // The thumbnail is written elsewhere and may not exist yet; the next save retries.
        const QString thumbnail = resource->GetThumbnailPath();
        if (!QFileInfo::exists(thumbnail)) {
            thumbnailMissing = true;
        } else {
            auto known = FPictures.find(thumbnail);
            if (known == FPictures.end())
                known = FPictures.emplace(thumbnail, FBook->addPicture(thumbnail)).first;
            if (known->second >= 0) sheet.setPicture(4, 3, known->second, 0.33, 0, 0, 0);
        }
    }
    sheet.writeStr(5, 0, QStringLiteral("选项"));
    sheet.writeStr(6, 0, QStringLiteral("正确选项"));
    sheet.writeStr(7, 0, QStringLiteral("分值"));
    if (option) {
        sheet.writeStr(5, 1, QStringLiteral("%1_%2").arg(option->optionNum).arg(option->isMult ? 1 : 0));
        sheet.writeStr(6, 1, OptionFlagsToLetters(option->corrects));
        sheet.writeStr(7, 1, QString::number(option->score));
    }
    sheet.writeStr(8, 0, QStringLiteral("指定学生"));
    sheet.writeStr(9, 0, QStringLiteral("答复文件类型"));
    if (reply) sheet.writeStr(9, 1, ReplyKindName(reply->replyType));

    const QString headers[] = {QStringLiteral("学号"), QStringLiteral("姓名"), QStringLiteral("时间"),
                               QStringLiteral("答案"), QStringLiteral("得分")};
    for (int c = 0; c < 5; ++c)
        sheet.writeStr(HeaderRow, c, headers[c]);

    const int optionCount = option ? std::max(0, option->optionNum) : 0;
    std::vector<double> chosen(static_cast<std::size_t>(optionCount), 0);
    double right = 0;
    double wrong = 0;
    const QString correctLetters = option ? OptionFlagsToLetters(option->corrects) : QString();

    int row = HeaderRow;
    if (Students) {
        for (const auto& [account, student] : *Students) {
            if (!student) continue;
            ++row;
            sheet.writeStr(row, 0, student->account);
            sheet.writeStr(row, 1, student->truename);
            // In a group activity this is the group's answer: each member shows and counts it.
            const TAnswer* answer = act.GetAnswer(student);
            if (!answer) continue;
            sheet.writeStr(row, 2, FromDateTime(answer->answerTime).toString(QStringLiteral("HH:mm:ss")));
            WriteAnswerCell(sheet, row, act, *answer, option != nullptr);
            sheet.writeStr(row, 4, QString::number(answer->score));
            if (!option || !answer->answerData) continue;
            const QString& flags = answer->answerData->data;
            for (qsizetype j = 0; j < flags.size() && j < optionCount; ++j)
                if (flags.at(j) == u'1') ++chosen[static_cast<std::size_t>(j)];
            if (!flags.isEmpty() && answer->HasChoice() && option->HasCorrect())
                ++(OptionFlagsToLetters(flags) == correctLetters ? right : wrong);
        }
    }

    if (!option) return !thumbnailMissing;
    sheet.writeStr(HeaderRow, 6, QStringLiteral("选项统计"));
    for (int i = 0; i < optionCount; ++i) {
        sheet.writeStr(HeaderRow + 1 + i, 6, Letter(i));
        sheet.writeNum(HeaderRow + 1 + i, 7, chosen[static_cast<std::size_t>(i)]);
    }
    sheet.writeStr(HeaderRow, 9, QStringLiteral("正确率统计"));
    sheet.writeStr(HeaderRow + 1, 9, QStringLiteral("正确"));
    sheet.writeNum(HeaderRow + 1, 10, right);
    sheet.writeStr(HeaderRow + 2, 9, QStringLiteral("错误"));
    sheet.writeNum(HeaderRow + 2, 10, wrong);
    return !thumbnailMissing;
}
