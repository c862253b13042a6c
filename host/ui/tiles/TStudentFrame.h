// The tiles of one roster student: TStudentFrame (name, number or head picture, a colour by
// sign-in state and highlight, a group badge) for the grouping, pick, sign-in and marking
// dialogs, and TStudentMarkFrame (name and number on blue, a score box) for teacher marking.
// Every click on a student tile reaches its owner as the tile's OnClick. UI thread only.
#pragma once

#include "ModelLock.h"
#include "TControl.h"

#include <functional>
#include <vector>

class TGroupMark;
class TStudent;

class TStudentFrame : public TFrame {
public:
    // With the model lock free or held; the flag is not used.
    TStudentFrame(QWidget* owner, TStudent* student, bool flag);

    void Refresh();
    void SetHighlighted(bool highlighted);
    // 1: the preset group number, 2: the current one; anything else hides the badge.
    void SetBadgeMode(int mode);
    // The handler of clicks on the background, the labels and the head picture: raises the
    // tile's OnClick with the tile as sender.
    void StudentBkgRectClick(QObject* sender);

    // With the model lock held: the student, null once the roster was freed.
    TStudent* Student() const { return FStudent.Get(); }
    bool Highlighted() const { return FHighlighted; }
    int BadgeMode() const { return FBadgeMode; }

    TShape* StudentBkgRect;
    TTextLabel* TruenameLabel;
    TTextLabel* IdLabel;
    TShape* HeadImg;
    TGroupMark* Badge; // owned through the strip

private:
    TModelRef<TStudent> FStudent;
    bool FHighlighted = false;
    int FBadgeMode = 0;
};

// A tile per roster student, in the roster's order, shown in parent and named namePrefix with
// its index; each tile's clicks reach onClick. Reads the roster under the model lock.
std::vector<TStudentFrame*> RosterTiles(QWidget* parent, const QString& namePrefix,
                                        const std::function<void(TStudentFrame*)>& onClick);

class TStudentMarkFrame : public TFrame {
public:
    // A maximum below 0 counts as 0, the box's minimum.
    TStudentMarkFrame(QWidget* owner, TStudent* student, int maxScore);

    TStudent* Student() const { return FStudent.Get(); }

    TSpinControl* ScoreSBox;
    TShape* StudentBkgRect;
    TTextLabel* TruenameLabel;
    TTextLabel* IdLabel;

private:
    TModelRef<TStudent> FStudent;
};
