// The tile of one student's or one group's answer to an activity: option badges, answer time
// and a fill colour for a choice question; the reply text or picture, the selection and the
// score box for an open question; below them the student's strip or the group's badge.
// Refresh may run on a worker: the answer lookup happens there, and every change of a control
// is a step run on the UI thread, which a freed tile drops. A reply picture is decoded on the
// tiles' picture pool at the size the tile shows it; until it arrives the tile keeps what it
// showed (the empty reply box at first), and a decode overtaken by a newer one is dropped.
#pragma once

#include "TControl.h"

#include <QSize>
#include <QString>

#include <memory>
#include <vector>

class TAct;
class TContent;
class TGroupMark;
class TOptionMark;
class TStudent;
struct TAnswerFrameShared;

class TAnswerFrame : public TFrame {
public:
    // The tile of lesson group groupNum. A null content takes the activity's. Raises
    // std::runtime_error with an empty message for a content that is neither a choice question,
    // an open question nor a collection (a paper's or group work's tile keeps an empty answer
    // box), and for a group number below 1 in an activity answered per group.
    TAnswerFrame(QWidget* owner, qint32 groupNum, TAct* act, TContent* content);
    // The tile of one student; the flag is not used. Raises as above, also for any student
    // tile of an activity answered per group.
    TAnswerFrame(QWidget* owner, TStudent* student, TAct* act, TContent* content, bool flag);
    ~TAnswerFrame() override;

    // Brings the tile up to date with the model; any thread. Throws nothing.
    void Refresh();
    // What a worker keeps to refresh the tile without keeping the tile: refreshing through it
    // after the tile was freed does nothing.
    using TRefreshHandle = std::shared_ptr<TAnswerFrameShared>;
    TRefreshHandle RefreshHandle() const { return FShared; }
    static void Refresh(const TRefreshHandle& handle);

    // UI thread.
    void SetSelected(bool selected);
    void SetScoreVisible(bool visible);
    void CommitScore();

    // With the model lock held: the student (null on a group tile, or once the roster is gone).
    TStudent* Student() const;
    qint32 GroupNum() const;
    bool Selected() const { return FSelected; }
    bool ScoreMode() const { return FScoreMode; }
    // The file age of the reply picture last asked for, -1 before the first.
    qint64 LastPictureAge() const;

    TShape* StudentBkgRect;
    TTextLabel* TruenameLabel;
    TTextLabel* IdLabel;
    TShape* HeadImg;
    TShape* ReplyRect;
    TTextLabel* AnswerText;
    TImageControl* AnswerImg;
    // The score box of an open question's tile, made hidden on first use (score mode shows it).
    TSpinControl* ScoreBox();
    TShape* OptionRect;
    TTextLabel* AnswerTimeLabel;
    TGroupMark* GroupMark = nullptr; // group tiles; owned through the strip
    const std::vector<TOptionMark*>& OptionMarks() const { return FOptionMarks; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend struct TAnswerSteps;
    TAnswerFrame(QWidget* owner, TStudent* student, qint32 groupNum, TAct* act, TContent* content);
    void BuildLayout();
    void SetUp(TStudent* student, qint32 groupNum, TAct* act, TContent* content);
    bool HasAnswer() const;
    // UI thread: decodes the picture at path for AnswerImg on the pool.
    void RequestPicture(const QString& path);
    void NotePictureBox();
    // The picture shown is smaller than its file could show at AnswerImg's size.
    bool PictureTooSmall() const;

    std::shared_ptr<TAnswerFrameShared> FShared;
    std::vector<TOptionMark*> FOptionMarks; // owned through OptionRect
    bool FSelected = false;
    bool FScoreMode = false;
    QString FPicturePath;              // the reply picture last asked for
    QSize FPictureFull;                // the file's own size, of the picture shown
    TSpinControl* FScoreBox = nullptr; // owned through ReplyRect
};
