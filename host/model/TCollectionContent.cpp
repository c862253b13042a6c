/*
 * Passes what is asked of a collection on to its questions and combines their results. Fills write
 * the collection's own fields through the base class, then append one paper item per question;
 * yes-or-no checks stop at the first question that decides; counts visit them all. The items sit
 * in a map keyed by number, so each walk goes in ascending number order whatever the order of
 * adding. Answers live in the questions, not in the collection.
 */
#include "TCollectionContent.h"

#include "Communal.pb.h"
#include "LessonBiz.pb.h"
#include "ModelLock.h"
#include "TQuestionContent.h"

namespace {

// One paper item per sub-item, in number order, its content filled by fill.
template <typename Fill>
void FillItems(const std::map<qint32, std::unique_ptr<TSubItem>>& items, omx3::ContentPb& pb, Fill fill) {
    // Each item must have a content here, as it is dereferenced unchecked. Items added as 3, 1, 2
    // are written as 1, 2, 3.
    for (const auto& [seq, item] : items) {
        omx3::PaperItemPb& out = *pb.add_paperitems();
        // The item's own number is written, not the map key; AddItem gives both the same value.
        out.set_seqnum(item->seqNum);
        fill(*item->content, *out.mutable_content());
    }
}

// How many of the items have an answer that answered finds.
template <typename Answered>
qint32 CountAnswered(const std::map<qint32, std::unique_ptr<TSubItem>>& items, Answered answered) {
    qint32 count = 0;
    for (const auto& [seq, item] : items)
        if (answered(*item->content)) ++count;
    return count;
}

} // namespace

TSubItem::TSubItem(qint32 seqNum_, std::unique_ptr<TQuestionContent> content_)
    : seqNum(seqNum_), content(std::move(content_)) {}

TSubItem::~TSubItem() = default;

TCollectionContent::TCollectionContent(TObject* owner_, qint64 id_, const QString& name_, qint32 contentType_)
    : TContent(owner_, id_, name_, contentType_),
      subItems(std::make_unique<std::map<qint32, std::unique_ptr<TSubItem>>>()) {}

TCollectionContent::~TCollectionContent() = default;

TSubItem* TCollectionContent::AddItem(qint32 seqNum, std::unique_ptr<TQuestionContent> content) {
    TModelLock lock;
    // Must come before the move below, which leaves content null. The question gets the
    // collection's owner, not the collection, so its Holder() finds the same holder as the
    // collection's does.
    content->owner = owner;
    auto item = std::make_unique<TSubItem>(seqNum, std::move(content));
    // Taken before the item is moved into the map, which empties the unique_ptr. A number already
    // in use has its old item replaced and destroyed, so pointers to that item or its question end
    // here.
    TSubItem* raw = item.get();
    (*subItems)[seqNum] = std::move(item);
    return raw;
}

void TCollectionContent::FillPbForStudent(omx3::ContentPb& pb, QStringList* files, TStudent* student) {
    TModelLock lock;
    TContent::FillPbForStudent(pb, files, student);
    FillItems(*subItems, pb, [&](TQuestionContent& item, omx3::ContentPb& out) {
        item.FillPbForStudent(out, files, student);
    });
}

void TCollectionContent::FillPbForTeam(omx3::ContentPb& pb, QStringList* files, TTeam* team) {
    TModelLock lock;
    TContent::FillPbForTeam(pb, files, team);
    FillItems(*subItems, pb,
              [&](TQuestionContent& item, omx3::ContentPb& out) { item.FillPbForTeam(out, files, team); });
}

void TCollectionContent::FillPbWithAnswers(omx3::ContentPb& pb, QStringList* files, TStudent* filter) {
    TModelLock lock;
    // The base class version writes the id and type but no name; the questions and their answers
    // follow as paper items.
    TContent::FillPbWithAnswers(pb, files, filter);
    FillItems(*subItems, pb, [&](TQuestionContent& item, omx3::ContentPb& out) {
        item.FillPbWithAnswers(out, files, filter);
    });
}

bool TCollectionContent::TakesAnswers() const {
    return true;
}

// The limit passed in is ignored, and each question is scored with 0 instead.
void TCollectionContent::ScoreAnswers(qint32) {
    TModelLock lock;
    for (const auto& [seq, item] : *subItems)
        item->content->ScoreAnswers(0);
}

bool TCollectionContent::HasPendingFile() const {
    TModelLock lock;
    for (const auto& [seq, item] : *subItems)
        if (item->content->HasPendingFile()) return true;
    return false;
}

void TCollectionContent::FillScorePb(omx3::ContentScorePb& score) {
    TModelLock lock;
    for (const auto& [seq, item] : *subItems)
        item->content->FillScorePb(*score.add_subs());
}

TAnswer* TCollectionContent::StoreAnswer(TStudent* student, const omx3::SubmitAnswerPb& answer, qint32,
                                         TAnswerFiles& files) {
    TModelLock lock;
    // Sub-answers are matched by number, not by their place in the message. With items 1, 2 and 3,
    // sub-answers numbered 2 and 5 store the first in question 2 and hand the second to
    // files.Skip.
    for (const omx3::SubmitAnswerPb& sub : answer.subanswers()) {
        TSubItem* item = nullptr;
        if (subItems)
            if (const auto found = subItems->find(sub.num()); found != subItems->end())
                item = found->second.get();
        if (!item)
            files.Skip(sub);
        else if (item->content)
            item->content->StoreAnswer(student, sub, sub.num(), files);
    }
    // Null even when every sub-answer was stored, so a caller cannot read it as a failure.
    return nullptr;
}

bool TCollectionContent::HoldsFileOfAnother(const TStudent* student, const QString& fileName) const {
    TModelLock lock;
    if (subItems)
        for (const auto& [num, item] : *subItems)
            if (item->content && item->content->HoldsFileOfAnother(student, fileName)) return true;
    return false;
}

bool TCollectionContent::IsAnswerComplete(TStudent* student) const {
    TModelLock lock;
    // One incomplete question settles it. A collection without items counts as complete.
    if (subItems)
        for (const auto& [num, item] : *subItems)
            if (item->content && !item->content->IsAnswerComplete(student)) return false;
    return true;
}

// Gives a zero-based place in number order, not the question number: with items 2, 5 and 9, the
// question under 5 is at 1. The match is by object identity, so an equal copy is not found.
qint32 TCollectionContent::ItemPosition(const TContent* wanted) const {
    TModelLock lock;
    if (!subItems) return -1;
    qint32 index = 0;
    for (const auto& [num, item] : *subItems) {
        if (item->content.get() == wanted) return index;
        ++index;
    }
    return -1;
}

bool TCollectionContent::BeyondOldClients() const {
    TModelLock lock;
    if (subItems)
        for (const auto& [num, item] : *subItems)
            if (item && item->content && item->content->BeyondOldClients()) return true;
    return false;
}

// Hands out the live map without taking the lock. AddItem changes it under the model lock, so a
// caller needs that lock for as long as it walks the map.
const TSubItems* TCollectionContent::Items() const {
    return subItems.get();
}

// Counts questions that have an answer object for the student, whatever that answer contains.
qint32 TCollectionContent::CountStudentAnswers(TStudent* student) const {
    TModelLock lock;
    return CountAnswered(*subItems,
                         [&](const TQuestionContent& q) { return q.GetAnswer(student) != nullptr; });
}

qint32 TCollectionContent::CountTeamAnswers(qint32 groupId) const {
    TModelLock lock;
    return CountAnswered(*subItems,
                         [&](const TQuestionContent& q) { return q.GetTeamAnswer(groupId) != nullptr; });
}

TPaperContent::TPaperContent(TObject* owner_, qint64 id_, const QString& name_)
    : TCollectionContent(owner_, id_, name_, omx3::PAPER) {}

TGroupworkContent::TGroupworkContent(TObject* owner_, qint64 id_, const QString& name_)
    : TCollectionContent(owner_, id_, name_, omx3::GROUP_WORK) {}

TGroupworkContent::~TGroupworkContent() = default;

// Old devices know no group work at all.
bool TGroupworkContent::BeyondOldClients() const {
    // Holds even for an empty group work, so the per-question check of the base class is not
    // needed.
    return true;
}

void TGroupworkContent::FillGroupWorks(omx3::ActPb& pb) const {
    TModelLock lock;
    // Goes by group number, ascending; a group with no items still gets a record, with an empty
    // number list.
    for (const auto& [group, items] : groupWorks) {
        omx3::GroupWorkPb& out = *pb.add_groupworks();
        // Keeps the low 32 bits of the 64-bit key: 3 stays 3, and 4294967299 (2^32 + 3) also
        // becomes 3. Keys must therefore differ in their low half to stay distinct in the message.
        out.set_groupnum(static_cast<qint32>(static_cast<quint32>(static_cast<quint64>(group))));
        for (qint32 n : items)
            out.add_questionnums(n);
    }
}
