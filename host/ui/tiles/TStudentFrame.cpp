/*
 * Builds the student tiles from the model and keeps each student as a model reference, not an
 * owned object. Name and number are read once, at construction; TStudentFrame reads the sign-in
 * state and group numbers again in each Refresh, which its setters call after storing their value.
 * Clicks on its background and head picture meet in StudentBkgRectClick, which passes the tile
 * itself to OnClick. The marking tile has no refresh.
 */
#include "TStudentFrame.h"

#include "Named.h"
#include "StudentStrip.h"
#include "TGroupMark.h"
#include "TStudent.h"

std::vector<TStudentFrame*> RosterTiles(QWidget* parent, const QString& namePrefix,
                                        const std::function<void(TStudentFrame*)>& onClick) {
    std::vector<TStudent*> roster;
    {
        TModelLock lock;
        if (Students)
            for (const auto& entry : *Students)
                roster.push_back(entry.second);
    }
    // Only the UI thread frees students, so the pointers read above are still good here.
    std::vector<TStudentFrame*> tiles;
    for (TStudent* student : roster) {
        // The index is the count before this tile is added, so names start at 0.
        auto* tile =
            Named(new TStudentFrame(parent, student, false), namePrefix + QString::number(tiles.size()));
        // The handler is captured by copy, since the reference parameter may be gone by the time
        // of a click. The cast holds because StudentBkgRectClick sends the tile as sender.
        tile->OnClick = [onClick](QObject* sender) { onClick(static_cast<TStudentFrame*>(sender)); };
        tile->show();
        tiles.push_back(tile);
    }
    return tiles;
}

TStudentFrame::TStudentFrame(QWidget* owner, TStudent* student, bool) : TFrame(owner, QSizeF(211, 76)) {
    StudentBkgRect = Named(new TShape(TShapeKind::Rectangle, this), "StudentBkgRect");
    StudentBkgRect->SetStroke(QColor());
    StudentBkgRect->SetCorners(4, 4);
    SetBounds(StudentBkgRect, QRectF(3, 3, 205, 70));
    StudentBkgRect->OnClick = [this](QObject* sender) { StudentBkgRectClick(sender); };

    TruenameLabel = MakeLabel(StudentBkgRect, QStringLiteral("TruenameLabel"), QRectF(13, 5, 170, 28), 22);
    TruenameLabel->SetFontColor(QColor(0xFF666666u));
    SetAnchors(TruenameLabel, akRight | akBottom);
    IdLabel = MakeLabel(StudentBkgRect, QStringLiteral("IdLabel"), QRectF(14, 36, 170, 26), 20);
    IdLabel->SetFontColor(QColor(0xFF666666u));
    HeadImg = MakeHead(StudentBkgRect);
    HeadImg->OnClick = [this](QObject* sender) { StudentBkgRectClick(sender); };

    {
        TModelLock lock;
        FStudent = TModelRef<TStudent>(student);
        if (student) {
            IdLabel->SetText(student->account);
            TruenameLabel->SetText(student->truename);
        }
    }
    // Qt hides a widget when its parent changes, so show follows setParent. The bounds come before
    // Refresh because the badge takes its font size from its height when the text is set: at 24,
    // 18 pixels for up to two digits and 12 beyond.
    Badge = new TGroupMark(this);
    Badge->setParent(StudentBkgRect);
    Badge->show();
    SetBounds(Badge, QRectF(173, 8, 24, 24));
    Refresh();
}

// Copies what it needs under the lock and changes the controls after releasing it. Once the
// student is gone it returns early, and the tile keeps its last look.
void TStudentFrame::Refresh() {
    qint32 state = 0, preset = 0, current = 0;
    bool online = false;
    {
        TModelLock lock;
        TStudent* student = FStudent.Get();
        if (!student) return;
        state = student->signinState;
        online = student->IsOnline();
        preset = student->preGroup;
        current = student->groupId;
    }
    ShowStudentStrip(StudentBkgRect, TruenameLabel, IdLabel, HeadImg, state, online, FHighlighted);
    // Mode 1 with a preset group of 3 shows 3; a number of 0 or less hides the badge, whichever
    // mode chose it.
    const int number = FBadgeMode == 1 ? preset : FBadgeMode == 2 ? current : 0;
    Badge->setVisible(number > 0);
    if (number > 0) Badge->SetText(QString::number(number));
}

void TStudentFrame::SetHighlighted(bool highlighted) {
    FHighlighted = highlighted;
    Refresh();
}

void TStudentFrame::SetBadgeMode(int mode) {
    FBadgeMode = mode;
    Refresh();
}

// Replaces the clicked child with the tile as sender; without a handler the click is dropped.
void TStudentFrame::StudentBkgRectClick(QObject*) {
    if (OnClick) OnClick(this);
}

TStudentMarkFrame::TStudentMarkFrame(QWidget* owner, TStudent* student, int maxScore)
    : TFrame(owner, QSizeF(156, 94)) {
    ScoreSBox = Named(new TSpinControl(this), "ScoreSBox");
    ScoreSBox->SetDesignFont(QStringLiteral("微软雅黑"), 16, true);
    ScoreSBox->setSingleStep(1);
    // The range is set before the value, as a Qt spin box cuts a value to the range in force. The
    // box starts at full marks: a maximum of 10 gives 0 to 10, showing 10.
    ScoreSBox->setRange(0, std::max(0, maxScore));
    ScoreSBox->setValue(std::max(0, maxScore));
    SetBounds(ScoreSBox, QRectF(32, 4, 93, 26));

    StudentBkgRect = Named(new TShape(TShapeKind::Rectangle, this), "StudentBkgRect");
    StudentBkgRect->SetFillColor(QColor(0xFF0069EAu));
    StudentBkgRect->SetStroke(QColor());
    StudentBkgRect->SetCorners(4, 4);
    StudentBkgRect->SetHitTest(false);
    SetBounds(StudentBkgRect, QRectF(4, 38, 148, 52));

    TruenameLabel = MakeLabel(StudentBkgRect, QStringLiteral("TruenameLabel"), QRectF(0, 6, 148, 22), 18);
    TruenameLabel->SetFontFamily(QStringLiteral("微软雅黑"));
    TruenameLabel->SetFontColor(QColor(0xFFFFFFFFu));
    SetAnchors(TruenameLabel, akRight | akBottom);
    IdLabel = MakeLabel(StudentBkgRect, QStringLiteral("IdLabel"), QRectF(0, 30, 148, 18), 16);
    IdLabel->SetFontFamily(QStringLiteral("微软雅黑"));
    IdLabel->SetFontColor(QColor(0xFFFFFFFFu));

    // Held to the end of the constructor, covering both the reference and the texts read through
    // the pointer. A null student leaves the labels without text.
    TModelLock lock;
    FStudent = TModelRef<TStudent>(student);
    if (student) {
        TruenameLabel->SetText(student->truename);
        IdLabel->SetText(student->account);
    }
}
