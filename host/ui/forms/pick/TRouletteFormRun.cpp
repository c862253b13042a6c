// What the pick dialog does: the random pick, the quick answer with its countdown, the
// teacher's assignment, the hand-over to scoring, and the handheld's view and operations.
#include "TRouletteForm.h"

#include "FormRegistry.h"
#include "ModelLock.h"
#include "Named.h"
#include "Pictures.h"
#include "TDmServer.h"
#include "TQuickAnswerState.h"
#include "TStudent.h"
#include "TStudentFrame.h"
#include "Typedef.h"
#include "WinStatReport.h"
#include "forms/marking/TMarkForm.h"
#include "forms/marking/TTeacherMarkForm.h"

#include "TLessonBiz.pb.h"

#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <array>

namespace {

// GoImages is sized by this and GoFrameCount starts from it, so the frame to show is this minus
// the count: 60 left gives index 0, 1 left gives index 59.
constexpr int GoFrames = 60;
// GoFrameCount once the first go frame shows: the devices are told then.
constexpr int GoFrameLeft = 14;
// Draws per tick before the tick gives up on finding a tile not yet picked.
constexpr int DrawsPerTick = 10;
// Passed only to the teacher's marking dialog; the student one is created without a top score.
constexpr int TeacherMaxScore = 100;

// The countdown in the image list's order: 3, 2, 1 and the go sign, 15 frames each.
constexpr std::array<PictureName, GoFrames> GoImages = {
    "go_0000s_0003s_0014_3_1",  "go_0000s_0003s_0013_3_2",  "go_0000s_0003s_0012_3_3",
    "go_0000s_0003s_0011_3_4",  "go_0000s_0003s_0010_3_5",  "go_0000s_0003s_0008_3_7",
    "go_0000s_0003s_0009_3_6",  "go_0000s_0003s_0007_3_8",  "go_0000s_0003s_0006_3_9",
    "go_0000s_0003s_0005_3_10", "go_0000s_0003s_0004_3_11", "go_0000s_0003s_0003_3_12",
    "go_0000s_0003s_0002_3_13", "go_0000s_0003s_0001_3_14", "go_0000s_0003s_0000_3_15",
    "go_0000s_0002s_0014_2_1",  "go_0000s_0002s_0013_2_2",  "go_0000s_0002s_0012_2_3",
    "go_0000s_0002s_0011_2_4",  "go_0000s_0002s_0010_2_5",  "go_0000s_0002s_0009_2_6",
    "go_0000s_0002s_0008_2_7",  "go_0000s_0002s_0007_2_8",  "go_0000s_0002s_0006_2_9",
    "go_0000s_0002s_0005_2_10", "go_0000s_0002s_0004_2_11", "go_0000s_0002s_0003_2_12",
    "go_0000s_0002s_0002_2_13", "go_0000s_0002s_0001_2_14", "go_0000s_0002s_0000_2_15",
    "go_0000s_0001s_0014_1_1",  "go_0000s_0001s_0013_1_2",  "go_0000s_0001s_0012_1_3",
    "go_0000s_0001s_0011_1_4",  "go_0000s_0001s_0010_1_5",  "go_0000s_0001s_0009_1_6",
    "go_0000s_0001s_0008_1_7",  "go_0000s_0001s_0007_1_8",  "go_0000s_0001s_0006_1_9",
    "go_0000s_0001s_0005_1_10", "go_0000s_0001s_0004_1_11", "go_0000s_0001s_0003_1_12",
    "go_0000s_0001s_0002_1_13", "go_0000s_0001s_0001_1_14", "go_0000s_0001s_0000_1_15",
    "go_0000s_0000s_0014_go1",  "go_0000s_0000s_0013_go2",  "go_0000s_0000s_0012_go3",
    "go_0000s_0000s_0011_go4",  "go_0000s_0000s_0010_go5",  "go_0000s_0000s_0009_go6",
    "go_0000s_0000s_0008_go7",  "go_0000s_0000s_0007_go8",  "go_0000s_0000s_0006_go9",
    "go_0000s_0000s_0005_go10", "go_0000s_0000s_0004_go11", "go_0000s_0000s_0003_go12",
    "go_0000s_0000s_0001_go14", "go_0000s_0000s_0000_go15", "go_0000s_0000s_0002_go13",
};

bool Contains(const std::vector<TStudentFrame*>& tiles, const TStudentFrame* tile) {
    return std::find(tiles.begin(), tiles.end(), tile) != tiles.end();
}

} // namespace

// Toggles the random pick, with RunTimer itself as the running flag. The start draws nothing, it
// only prepares the lists for RunTimerTimer. The stop takes the list as the last tick left it and
// sends it on as the result.
void TRouletteForm::RunBtnClick(QObject* sender) {
    // Toggled before all else, because the code below asks the timer for the new state, not the
    // old one.
    if (RunTimer->isActive())
        RunTimer->stop();
    else
        RunTimer->start();
    FAssignMode = false;
    FQuickOpen = false;
    UpdateButtons();
    if (RunTimer->isActive()) {
        BuildCandidates();
        // Equality is enough: 3 wanted from 3 candidates starts, 3 wanted from 2 is refused.
        if (NumBox->value() > int(FCandidates.size())) {
            // The earlier pick stays.
            RunTimer->stop();
            UpdateButtons();
            // DoWinOpt passes null, so a refusal of the handheld's request opens no box here; it
            // goes back as that method's return value.
            if (sender) {
                auto* refusal = Named(new QMessageBox(QMessageBox::Critical, windowTitle(),
                                                      QStringLiteral("当前签到人数太少，不够抽答。"),
                                                      QMessageBox::Ok, this),
                                      "TooFewBox");
                // The box is shown without waiting for it, so it has to free itself; otherwise
                // each refusal would leave one behind as a child of the dialog.
                refusal->setAttribute(Qt::WA_DeleteOnClose);
                refusal->show();
            }
            return;
        }
        DropPicks();
        // A list that exists but is empty is what lets the ticks draw; without one RunTimerTimer
        // returns at once.
        FPicks.emplace();
        // The marking buttons follow the new, empty list.
        UpdateButtons();
        PushTState();
        return;
    }
    // Stopped before the first tick the list may still be empty, and without a list an empty one
    // is sent.
    PushPicked(FPicks ? *FPicks : std::vector<TStudentFrame*>());
    PushTState();
}

// One step of the walk: a tile not yet in the list joins at the back and the oldest leaves at the
// front. With 2 wanted and A, B in the list, drawing C leaves B, C.
void TRouletteForm::RunTimerTimer() {
    if (Gone()) {
        RunTimer->stop();
        return;
    }
    // Without a pick list there is nothing to walk.
    if (!FPicks || FCandidates.empty()) return;
    // At least 0, since an empty candidate list was turned away above.
    const qint32 last = qint32(FCandidates.size()) - 1;
    TStudentFrame* drawn = nullptr;
    // The limit matters when every candidate is already in the list, as with 3 wanted from 3: an
    // open-ended search would never finish. A tick that finds none changes nothing and the next
    // one tries again.
    for (int i = 0; i < DrawsPerTick && !drawn; ++i) {
        TStudentFrame* tile = FCandidates[std::size_t(FRandom.Between(0, last))];
        if (!Contains(*FPicks, tile)) drawn = tile;
    }
    if (!drawn) return;
    drawn->SetHighlighted(true);
    FPicks->push_back(drawn);
    // A loop because NumBox is read afresh on each tick: if it went from 5 down to 2, a list of 6
    // sheds four tiles at once.
    while (int(FPicks->size()) > NumBox->value()) {
        FPicks->front()->SetHighlighted(false);
        FPicks->erase(FPicks->begin());
    }
    // Scoring may take the walk as it stands.
    UpdateButtons();
}

// Toggles the quick answer, with FQuickOpen as its state. Opening only starts the countdown; the
// list of winners comes into being later, in GoTimerTimer.
void TRouletteForm::QuickBtnClick() {
    RunTimer->stop();
    FAssignMode = false;
    if (FQuickOpen) {
        GoTimer->stop();
        GoImg->hide();
        // Has to run while FQuickOpen is still set: TakeQuickWinners ignores everything once it is
        // cleared, and the last answers would be lost.
        EndQuick();
        FQuickOpen = false;
        UpdateButtons();
    } else {
        FQuickOpen = true;
        GoFrameCount = GoFrames;
        GoTimer->start();
        DropPicks();
        UpdateButtons();
        {
            // Places open only at the go frame.
            TModelLock lock;
            QuickAnswerState.running = true;
            // Running with a null list marks the countdown; TakeQuickWinners skips a null list.
            QuickAnswerState.winners.reset();
            QuickAnswerState.wanted = NumBox->value();
        }
        const QSize client = ClientRect->size();
        // Centred by half the spare room: a 300 wide picture in an 800 wide client area goes to x
        // 250.
        GoImg->move(int((client.width() - GoImg->width()) * 0.5),
                    int((client.height() - GoImg->height()) * 0.5));
    }
    PushTState();
}

void TRouletteForm::EndQuick() {
    bool running = false;
    {
        TModelLock lock;
        // The old value is kept because the flag is cleared in the same locked step; it decides
        // below whether the devices still have to be told.
        running = QuickAnswerState.running;
        QuickAnswerState.running = false;
    }
    // The ones who answered stay highlighted as the pick.
    TakeQuickWinners();
    // Closed by the last place already: the devices were told then.
    if (running && DmServer) DmServer->PushQuickClose();
}

// Moves newly arrived winners into the pick and returns true once the quick answer has ended,
// clearing FQuickOpen as it does. It can be called repeatedly while answers come in; until the end
// it returns false.
bool TRouletteForm::TakeQuickWinners() {
    // Only the open quick answer's winners: those of an earlier one stay where they were.
    if (!FQuickOpen || !FPicks) return false;
    // Filled under the lock and used after it, so that no widget is changed while the model is
    // locked.
    std::vector<TStudentFrame*> arrived;
    bool running = false;
    {
        TModelLock lock;
        running = QuickAnswerState.running;
        if (QuickAnswerState.winners)
            for (const TStudent* winner : *QuickAnswerState.winners)
                for (TStudentFrame* tile : FTiles)
                    if (tile->Student() == winner) {
                        arrived.push_back(tile);
                        break;
                    }
    }
    // Winners taken by an earlier call are skipped: with A in the list and A, B as winners only B
    // is added. The order of the winners is kept.
    for (TStudentFrame* tile : arrived)
        if (!Contains(*FPicks, tile)) {
            tile->SetHighlighted(true);
            FPicks->push_back(tile);
        }
    if (running) return false;
    FQuickOpen = false;
    return true;
}

// Shows one frame per tick and, at the first go frame, opens the places. The tick after the last
// frame hides the picture and stops the timer.
void TRouletteForm::GoTimerTimer() {
    if (Gone()) {
        GoTimer->stop();
        return;
    }
    // From here n is the count before this tick and GoFrameCount the one after it.
    const int n = GoFrameCount--;
    if (n <= 0) {
        GoTimer->stop();
        GoImg->hide();
        return;
    }
    const QPixmap frame(GoImages[std::size_t(std::clamp(GoFrames - n, 0, GoFrames - 1))].ResourcePath());
    GoImg->setPixmap(frame.scaled(GoImg->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    GoImg->show();
    GoImg->raise();
    // True once per countdown: n is 15, the frame just shown has index 45, after three signs of 15
    // frames, and 14 are left.
    if (GoFrameCount != GoFrameLeft) return;
    // From now on TakeQuickWinners has a list to fill; without one it returns early.
    FPicks.emplace();
    const int wanted = NumBox->value();
    {
        TModelLock lock;
        // Stored again because NumBox may have changed since the button was pressed.
        QuickAnswerState.wanted = wanted;
        QuickAnswerState.winners = std::make_unique<std::vector<TStudent*>>();
    }
    // Sent only after the winners list exists, so even an immediate answer finds it.
    if (DmServer) DmServer->PushQuick(wanted);
}

// The first press enters the assign mode, the second ends it and makes the highlighted tiles the
// pick.
void TRouletteForm::AssignBtnClick() {
    RunTimer->stop();
    const bool wasAssigning = FAssignMode;
    FAssignMode = !wasAssigning;
    FQuickOpen = false;
    if (wasAssigning) {
        // During the assignment the highlights alone hold the choice, as TileClick leaves the list
        // alone. The pick therefore follows the order of FTiles, not that of the clicks.
        FPicks.emplace();
        for (TStudentFrame* tile : FTiles)
            if (tile->Highlighted()) FPicks->push_back(tile);
        PushPicked(*FPicks);
        PushTState();
    } else {
        DropPicks();
    }
    UpdateButtons();
}

void TRouletteForm::TileClick(TStudentFrame* tile) {
    if (!FAssignMode) return;
    bool signedIn = false;
    {
        TModelLock lock;
        const TStudent* student = tile->Student();
        signedIn = student && student->signinTime > 0;
    }
    // A highlighted tile can always be cleared, but only a signed-in student's tile can be
    // highlighted.
    tile->SetHighlighted(!tile->Highlighted() && signedIn);
    // The same button confirms the assignment, so it is enabled only while some tile is
    // highlighted.
    AssignBtn->setEnabled(
        std::any_of(FTiles.begin(), FTiles.end(), [](auto* t) { return t->Highlighted(); }));
}

template <class Make> void TRouletteForm::HandToMarking(Make create) {
    // What still runs ends first, as its own button would end it; the list handed over is
    // then the dialog's no more.
    if (RunTimer->isActive()) RunBtnClick(nullptr);
    // Closing this way also collects the latest winners, so they are part of the list handed over.
    if (FQuickOpen) QuickBtnClick();
    TeacherMarkBtn->setEnabled(false);
    StudentMarkBtn->setEnabled(false);
    if (!FPicks || FPicks->empty()) return;
    std::vector<TStudent*> students;
    {
        TModelLock lock;
        // Read from the tiles before DropPicks gives up the list.
        students = StudentsOf(*FPicks);
    }
    DropPicks();
    // Only this thread frees students: the list stays good until the dialog takes it.
    QWidget* marking = create(std::move(students));
    hide();
    marking->show();
}

void TRouletteForm::TeacherMarkBtnClick() {
    HandToMarking([this](std::vector<TStudent*> students) -> QWidget* {
        return CreateInSlot<TTeacherMarkForm>(TeacherMarkForm, this, TeacherMaxScore, std::move(students));
    });
}

void TRouletteForm::StudentMarkBtnClick() {
    HandToMarking([this](std::vector<TStudent*> students) -> QWidget* {
        return CreateInSlot<TMarkForm>(MarkForm, this, std::move(students));
    });
}

void TRouletteForm::FillWinStat(omx3::PickPb& win) {
    // The first match counts: 1 for a running pick, 2 for the quick answer, 3 for assigning, 0 for
    // none of them.
    win.set_state(Picking() ? 1 : FQuickOpen ? 2 : FAssignMode ? 3 : 0);
    win.set_mark(FPicks && !FPicks->empty() ? 1 : 0);
    BuildCandidates();
    TModelLock lock;
    for (TStudentFrame* tile : FCandidates)
        if (const TStudent* student = tile->Student()) {
            omx3::TStudentPb* entry = win.add_students();
            entry->set_account(ToUtf8(student->account));
            entry->set_name(ToUtf8(student->truename));
        }
}

// Carries out a handheld request: fun 1 is the random pick, 2 the quick answer, 3 an assignment by
// account. For the first two, opt 1 starts and anything else stops. Returns 0 when done and -1
// when refused.
int TRouletteForm::DoWinOpt(int fun, int opt, const std::vector<QString>& accounts, int stuCnt) {
    switch (fun) {
    case 1:
        if (!RunBtn->isEnabled()) return -1;
        if (opt != 1) {
            if (!Picking()) return -1;
            RunBtnClick(nullptr);
            return 0;
        }
        if (Picking()) return -1;
        BuildCandidates();
        if (int(FCandidates.size()) < stuCnt) return -1;
        {
            // Kept for a refusal after the box was set. With no candidates and a count of 0 the
            // check above passes, the box holds 1, the pick is refused and the old number returns.
            const int before = NumBox->value();
            NumBox->setValue(stuCnt); // held within 1 to 9
            RunBtnClick(nullptr);
            // Too few for the count the box holds: the pick did not start.
            if (Picking()) return 0;
            NumBox->setValue(before);
            return -1;
        }
    case 2:
        // Opening needs it closed and closing needs it open: opt 1 while it is open is refused.
        if (!QuickBtn->isEnabled() || FQuickOpen != (opt != 1)) return -1;
        // Set first, because QuickBtnClick reads the wanted number from the box.
        if (opt == 1) NumBox->setValue(stuCnt);
        QuickBtnClick();
        return 0;
    case 3: {
        // Done in one step without the assign mode. Accounts that match no tile are passed over,
        // and if none match the marking buttons stay disabled.
        if (!AssignBtn->isEnabled() || accounts.empty()) return -1;
        DropPicks();
        FPicks.emplace();
        {
            TModelLock lock;
            for (TStudentFrame* tile : FTiles)
                if (const TStudent* student = tile->Student();
                    student &&
                    std::find(accounts.begin(), accounts.end(), student->account) != accounts.end())
                    FPicks->push_back(tile);
        }
        for (TStudentFrame* tile : *FPicks)
            tile->SetHighlighted(true);
        PushPicked(*FPicks);
        TeacherMarkBtn->setEnabled(!FPicks->empty());
        StudentMarkBtn->setEnabled(!FPicks->empty());
        PushTState();
        return 0;
    }
    default:
        return -1;
    }
}
