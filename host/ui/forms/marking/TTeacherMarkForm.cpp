/*
 * Lets the teacher set a score for each student on a tile and stores them together. The tiles'
 * score boxes are the only place the scores live until OkBtnClick reads them; the handheld's
 * request is written into those same boxes and then takes the same path. Student data is read
 * under TModelLock, which is released before the scores are handed to DmMain. The tiles are laid
 * out again whenever the form or the visible scroll area changes size.
 */
#include "TTeacherMarkForm.h"

#include "ModelLock.h"
#include "Named.h"
#include "TDmMain.h"
#include "TMarkForm.h"
#include "TStudent.h"
#include "TStudentFrame.h"
#include "Typedef.h"
#include "WinStatReport.h"

#include "TLessonBiz.pb.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

TBaseDesign Design() {
    TBaseDesign design;
    design.Name = QStringLiteral("TeacherMarkForm");
    design.Caption = QStringLiteral("教师打分");
    return design;
}

} // namespace

TTeacherMarkForm::TTeacherMarkForm(QObject* owner, int maxScore, std::vector<TStudent*> students)
    : TBaseForm(Design(), owner), FMaxScore(maxScore), FStudents(std::move(students)) {
    PlaceCentred();
    auto* client = new QVBoxLayout(ClientRect);
    client->setContentsMargins(10, 10, 10, 0);
    client->setSpacing(0);
    StudentSbox = Named(new QScrollArea(ClientRect), "StudentSbox");
    SetStyleLookup(StudentSbox, "framedscrollboxstyle");
    // The scroll area must not stretch the tile box to its own size, as LayTiles looks after the
    // layout inside it.
    StudentSbox->setWidgetResizable(false);
    FTileBox = Named(new QWidget(), "StudentSboxContent");
    // The tile box is created without a parent; setWidget makes the scroll area its owner.
    StudentSbox->setWidget(FTileBox);
    client->addWidget(StudentSbox, 1);
    Layout1 = Named(new QWidget(ClientRect), "Layout1");
    Layout1->setFixedHeight(50);
    auto* bar = new QHBoxLayout(Layout1);
    bar->setContentsMargins(0, 9, 0, 9);
    bar->addStretch(1);
    OkBtn = DialogButton(Layout1, "OkBtn", QStringLiteral("确    定"), QSize(110, 32));
    bar->addWidget(OkBtn);
    bar->addSpacing(10);
    CloseBtn =
        DialogButton(Layout1, "CloseBtn", QStringLiteral("取    消"), QSize(110, 32), TButtonStyle::Second);
    bar->addWidget(CloseBtn);
    client->addWidget(Layout1);

    // Reads FStudents, not the parameter, which was moved from in the initialiser list. Tiles are
    // kept in the same order as the students.
    for (int i = 0; i < int(FStudents.size()); ++i) {
        auto* tile = new TStudentMarkFrame(FTileBox, FStudents[std::size_t(i)], maxScore);
        Named(tile, QStringLiteral("StudentFrame_%1").arg(i));
        tile->show();
        FStudentFrames.push_back(tile);
    }
    // The viewport can change width without the form being resized, for instance when a scroll bar
    // appears, so it is watched for itself.
    StudentSbox->viewport()->installEventFilter(this);
    connect(OkBtn, &QPushButton::clicked, this, &TTeacherMarkForm::OkBtnClick);
    connect(CloseBtn, &QPushButton::clicked, this, &TTeacherMarkForm::CloseBtnClick);
    FormResize();
}

void TTeacherMarkForm::FormResize() {
    TBaseForm::FormResize();
    LayTiles();
}

void TTeacherMarkForm::LayTiles() {
    LayTileBox(FTileBox, FStudentFrames, StudentSbox->viewport()->width());
}

// Only looks at the resize and passes the event on, so the viewport still handles it.
bool TTeacherMarkForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == StudentSbox->viewport() && event->type() == QEvent::Resize) LayTiles();
    return TBaseForm::eventFilter(watched, event);
}

void TTeacherMarkForm::FormShow() {
    TBaseForm::FormShow();
    PushTState();
}

// Only scores above 0 are collected: tiles at 5, 0 and 3 give two entries. The dialog closes even
// when DmMain is null, and the scores are then dropped.
void TTeacherMarkForm::OkBtnClick() {
    std::vector<TScoreEntry> scores;
    {
        TModelLock lock;
        for (TStudentMarkFrame* tile : FStudentFrames) {
            const int v = tile->ScoreSBox->value();
            if (v > 0 && tile->Student()) scores.push_back({tile->Student(), qint32(v)});
        }
    }
    if (DmMain) DmMain->AddScores(scores, 0, 0);
    close();
}

void TTeacherMarkForm::CloseBtnClick() {
    close();
}

// Tiles the request doesn't mention keep the value in their box and are stored with it, so a
// student is left out only by an entry of 0. The closing call to OkBtnClick stores the scores and
// closes the dialog.
int TTeacherMarkForm::DoWinOpt(const omx3::StartOptReq& request) {
    // Accounts are copied under the lock so that the boxes can be set without holding it. A tile
    // without a student still adds an empty string, which keeps index i the same in both lists.
    std::vector<QString> accounts;
    {
        TModelLock lock;
        for (TStudentMarkFrame* tile : FStudentFrames)
            accounts.push_back(tile->Student() ? tile->Student()->account : QString());
    }
    for (std::size_t i = 0; i < FStudentFrames.size(); ++i) {
        if (accounts[i].isEmpty()) continue;
        for (const omx3::TMarkScorePb& entry : request.markscores()) {
            if (FromUtf8(entry.id()) != accounts[i]) continue;
            FStudentFrames[i]->ScoreSBox->setValue(entry.score()); // held within 0 to the maximum
            break;
        }
    }
    OkBtnClick();
    return 1;
}

// Reports what can be scored rather than what is set; tiles without a student are left out.
void TTeacherMarkForm::FillWinStat(omx3::TeacherMarkWinPb& win) const {
    win.set_max(FMaxScore);
    TModelLock lock;
    for (TStudentMarkFrame* tile : FStudentFrames) {
        const TStudent* student = tile->Student();
        if (!student) continue;
        omx3::TStudentPb* entry = win.add_students();
        entry->set_account(ToUtf8(student->account));
        entry->set_name(ToUtf8(student->truename));
    }
}
