#include "TAnswerFrame.h"

#include "Global.h"
#include "ModelLock.h"
#include "Named.h"
#include "StudentStrip.h"
#include "TAct.h"
#include "TAnswer.h"
#include "TCollectionContent.h"
#include "TDataResource.h"
#include "TGroupMark.h"
#include "TOptionQuestionContent.h"
#include "TReplyQuestionContent.h"
#include "TStudent.h"
#include "TilePictures.h"

#include "Communal.pb.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <stdexcept>

// What a refresh needs of the tile, shared with the workers that refresh it. The model refs
// and the kind are written once by the constructor, before any worker can see the handle.
struct TAnswerFrameShared {
    QPointer<TAnswerFrame> Tile; // read on the UI thread only: null once the tile is freed
    TModelRef<TAct> Act;
    TModelRef<TQuestionContent> Content;
    TModelRef<TStudent> Student;
    qint32 GroupNum = 0;
    bool Choice = false;
    qint32 ReplyType = 0;
    bool GroupMode = false;
    std::atomic<qint64> LastPictureAge{-1};
    // The picture decodes: each request takes the next number and only the newest one's result
    // is shown; a decode not yet started when the tile goes is skipped.
    std::atomic<quint64> PictureRequest{0};
    std::atomic<bool> Alive{true};
    // The answer image's size in device pixels, packed (width << 32 | height), as the UI thread
    // last laid it out: a decode reads it when it starts, after the wall's layout.
    std::atomic<quint64> PictureBox{0};
};

namespace {

constexpr QRgb kStripIdle = 0xFFE1E4E8;
constexpr QRgb kStripSignedIn = 0xFF02C2A8;
constexpr QRgb kStripSelected = 0xFFF76969;
constexpr QRgb kReplyPlain = 0xFFF5F5F5;
constexpr QRgb kReplySelected = 0xFF87CEFA;
// A tile never shows more than the wall's area: a class of full-size photos decoded at most
// this size fits in memory.
constexpr int kMaxPictureSide = 800;
constexpr int kMaxOptions = 12; // the most options a question has; flags beyond are ignored

// The file's modification time in nanoseconds, -1 when it cannot be read.
qint64 FileAge(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// An answer time less the activity's start as "hh:nn:ss", the hours counted within a day.
QString ElapsedText(TDateTime from, TDateTime to) {
    const qint64 ms = std::llround((to - from) * 86400000.0);
    const qint64 seconds = ((ms / 1000) % 86400 + 86400) % 86400;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

TAnswer* LookUp(const TAnswerFrameShared& shared) {
    TQuestionContent* content = shared.Content.Get();
    if (!content) return nullptr;
    if (shared.GroupNum > 0) return content->GetTeamAnswer(shared.GroupNum);
    TStudent* student = shared.Student.Get();
    return student ? content->GetAnswer(student) : nullptr;
}

using TStep = std::function<void(TAnswerFrame&)>;

// Runs a step on the UI thread: at once there, else by a blocking queued call that the
// caller makes without the model lock. A tile freed meanwhile drops the step.
void RunStep(const std::shared_ptr<TAnswerFrameShared>& shared, TStep step) {
    auto run = [shared, step = std::move(step)] {
        TAnswerFrame* tile = shared->Tile.data();
        if (!tile) return;
        try {
            step(*tile);
        } catch (...) {
            // A step only sets controls; nothing of it may end the UI thread.
        }
    };
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        run();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(run), Qt::BlockingQueuedConnection);
}

} // namespace

// The steps of a refresh, on the UI thread; each reads what it shows from the model itself.
struct TAnswerSteps {
    static void Strip(TAnswerFrame& tile) {
        qint32 state = 0;
        bool online = false;
        {
            TModelLock lock;
            TStudent* student = tile.FShared->Student.Get();
            if (!student) return;
            state = student->signinState;
            online = student->IsOnline();
        }
        ShowStudentStrip(tile.StudentBkgRect, tile.TruenameLabel, tile.IdLabel, tile.HeadImg, state, online,
                         tile.FSelected);
    }

    static void Choice(TAnswerFrame& tile, const TModelRef<TAnswer>& answerRef) {
        const TAnswerFrameShared& s = *tile.FShared;
        bool running = true;
        bool answered = false;
        QString flags, time;
        qint32 optionNum = 0, score = 0, answerScore = 0;
        QString corrects;
        {
            TModelLock lock;
            auto* content = static_cast<TOptionQuestionContent*>(s.Content.Get());
            if (!content) return;
            TAct* act = s.Act.Get();
            TAnswer* answer = answerRef.Get();
            running = !act || act->GetStatus() == 1;
            answered = answer != nullptr;
            if (answer && answer->answerData) flags = answer->answerData->data.left(kMaxOptions);
            optionNum = std::clamp(content->optionNum, 0, kMaxOptions);
            score = content->score;
            corrects = content->corrects;
            if (answer) answerScore = answer->score;
            if (act && answer) time = ElapsedText(act->startTime, answer->answerTime);
        }
        if (tile.FOptionMarks.empty()) {
            for (int i = 0; i < optionNum; ++i) {
                auto* mark = new TOptionMark(&tile);
                mark->setParent(tile.OptionRect);
                SetBounds(mark, QRectF(4 + 24 * (i % 8), 4 + 24 * (i / 8), 20, 20));
                mark->SetText(QString(QChar(u'A' + i)));
                tile.FOptionMarks.push_back(mark);
            }
        }
        for (std::size_t i = 0; i < tile.FOptionMarks.size(); ++i) {
            TOptionMark* mark = tile.FOptionMarks[i];
            mark->setVisible(!running);
            mark->SetChosen(!running && answered && int(i) < flags.size() && flags[int(i)] == u'1');
        }
        // Shown only when hidden now: a show styles the label at once, even out of view.
        if (tile.AnswerTimeLabel->isHidden() == answered) tile.AnswerTimeLabel->setVisible(answered);
        tile.AnswerTimeLabel->SetText(time);
        QRgb fill = 0xFF02C09A;
        if (!answered)
            fill = 0xFFD1D4D8;
        else if (running)
            fill = 0xFF6AA9FB;
        else if (score > 0 && OptionFlagsToLetters(flags) != OptionFlagsToLetters(corrects))
            fill = 0xFFF76969;
        else if (score != 0 && answerScore > 0)
            fill = 0xFF0069EA;
        tile.OptionRect->SetFillColor(QColor(fill));
    }

    static void Text(TAnswerFrame& tile, const TModelRef<TAnswer>& answerRef) {
        QString text;
        {
            TModelLock lock;
            TAnswer* answer = answerRef.Get();
            if (!answer || !answer->answerData) return;
            text = answer->answerData->data;
        }
        tile.AnswerText->SetText(text);
    }

    static void Reply(TAnswerFrame& tile) {
        tile.ReplyRect->SetFillColor(QColor(tile.FSelected ? kReplySelected : kReplyPlain));
        if (!tile.FScoreMode) {
            if (tile.FScoreBox) tile.FScoreBox->hide();
            return;
        }
        TSpinControl* box = tile.ScoreBox();
        box->show();
        if (!box->isEnabled()) {
            qint32 score = 0;
            {
                TModelLock lock;
                if (TQuestionContent* content = tile.FShared->Content.Get()) score = content->score;
            }
            box->setMaximum(std::max(0, score));
            box->setEnabled(true);
        }
    }
};

TAnswerFrame::TAnswerFrame(QWidget* owner, qint32 groupNum, TAct* act, TContent* content)
    : TAnswerFrame(owner, nullptr, groupNum, act, content) {}

TAnswerFrame::TAnswerFrame(QWidget* owner, TStudent* student, TAct* act, TContent* content, bool)
    : TAnswerFrame(owner, student, qint32(0), act, content) {}

TAnswerFrame::TAnswerFrame(QWidget* owner, TStudent* student, qint32 groupNum, TAct* act, TContent* content)
    : TFrame(owner, QSizeF(211, 197)), FShared(std::make_shared<TAnswerFrameShared>()) {
    FShared->Tile = this;
    BuildLayout();
    SetUp(student, groupNum, act, content);
}

TAnswerFrame::~TAnswerFrame() {
    FShared->Alive = false;
}

void TAnswerFrame::BuildLayout() {
    StudentBkgRect = Named(new TShape(TShapeKind::Rectangle, this), "StudentBkgRect");
    StudentBkgRect->SetHitTest(false);
    StudentBkgRect->SetStroke(QColor());
    StudentBkgRect->SetCorners(4, 4);
    SetBounds(StudentBkgRect, QRectF(3, 124, 205, 70));

    TruenameLabel = MakeLabel(StudentBkgRect, QStringLiteral("TruenameLabel"), QRectF(13, 5, 170, 28), 22);
    SetAnchors(TruenameLabel, akRight | akBottom);
    IdLabel = MakeLabel(StudentBkgRect, QStringLiteral("IdLabel"), QRectF(14, 36, 170, 26), 20);
    HeadImg = MakeHead(StudentBkgRect);

    ReplyRect = Named(new TShape(TShapeKind::Rectangle, this), "ReplyRect");
    ReplyRect->SetFillColor(QColor(kReplyPlain));
    ReplyRect->SetStroke(QColor(0xFFD3D3D3u));
    ReplyRect->SetCorners(4, 4);
    ReplyRect->SetHitTest(false);
    SetBounds(ReplyRect, QRectF(3, 3, 205, 118));

    AnswerText = Named(new TTextLabel(ReplyRect), "AnswerText");
    AnswerText->SetFontFamily(QStringLiteral("Microsoft YaHei"));
    AnswerText->SetFontSize(10);
    AnswerText->SetFontColor(QColor()); // the style's
    AnswerText->SetWordWrap(true);
    SetBounds(AnswerText, QRectF(4, 4, 197, 110));
    SetAnchors(AnswerText, akAll);

    AnswerImg = Named(new TImageControl(ReplyRect), "AnswerImg");
    AnswerImg->SetHitTest(false);
    SetBounds(AnswerImg, QRectF(4, 4, 197, 110));
    SetAnchors(AnswerImg, akAll);
    AnswerImg->installEventFilter(this);

    OptionRect = Named(new TShape(TShapeKind::Rectangle, this), "OptionRect");
    OptionRect->SetFillColor(QColor(0xFFA0A0A0u));
    OptionRect->SetStroke(QColor(0xFFD3D3D3u));
    OptionRect->SetCorners(4, 4);
    SetBounds(OptionRect, QRectF(3, 3, 205, 48));

    AnswerTimeLabel = Named(new TTextLabel(OptionRect), "AnswerTimeLabel");
    AnswerTimeLabel->SetFontSize(20);
    AnswerTimeLabel->SetBold(true);
    AnswerTimeLabel->SetFontColor(QColor(0xFFFFFFFFu));
    AnswerTimeLabel->SetAlignment(Qt::AlignRight | Qt::AlignVCenter);
    AnswerTimeLabel->SetText(QStringLiteral("00:00:00"));
    // Reaches left over the empty bar: at 20 px bold, "00:00:00" is wider than the 92 units the
    // bar's right end leaves in the CJK fonts the host runs with.
    SetBounds(AnswerTimeLabel, QRectF(8, 24, 192, 21));
    SetAnchors(AnswerTimeLabel, akRight | akBottom);
}

void TAnswerFrame::SetUp(TStudent* student, qint32 groupNum, TAct* act, TContent* content) {
    TModelLock lock;
    if (!content && act) content = act->content.get();
    // The tile shows each kind's own fields: a virtual would move its layout into the model.
    TOptionQuestionContent* choice = content ? content->AsChoice() : nullptr;
    TReplyQuestionContent* reply = content ? content->AsReply() : nullptr;
    // A paper or a group work has no one answer to show: its tile keeps an empty answer box,
    // so the wall of such an activity still shows who is there.
    const bool collection = content && content->AsCollection();
    const bool groupMode = act && act->groupMode == 1;
    if ((groupMode && groupNum <= 0) || (!choice && !reply && !collection)) throw std::runtime_error("");

    TAnswerFrameShared& s = *FShared;
    s.Act = TModelRef<TAct>(act);
    s.Content = TModelRef<TQuestionContent>(choice ? static_cast<TQuestionContent*>(choice) : reply);
    s.Student = TModelRef<TStudent>(student);
    s.GroupNum = groupNum;
    s.Choice = choice != nullptr;
    s.ReplyType = reply ? reply->replyType : 0;
    s.GroupMode = groupMode;

    // Only hidden here, never shown: a show styles the control at once, and a tile of a wall
    // waits to be styled until it comes into view.
    if (s.Choice) {
        ReplyRect->hide();
    } else {
        OptionRect->hide();
        SetBounds(ReplyRect, QRectF(3, 4, 205, 118));
        if (s.ReplyType != omx3::MT_IMAGE) AnswerImg->hide();
        if (s.ReplyType != omx3::MT_TEXT) AnswerText->hide();
    }
    const QRectF upper = Bounds(s.Choice ? OptionRect : ReplyRect);
    const QRectF strip = Bounds(StudentBkgRect);
    const qreal stripY = upper.height() + 6;
    SetBounds(StudentBkgRect, QRectF(strip.x(), stripY, strip.width(), strip.height()));
    SetDesignSize(this, QSizeF(DesignSize(this).width(), stripY + strip.height() + 3));

    const bool groupTile = groupNum > 0;
    if (!groupTile) {
        if (student) {
            IdLabel->SetText(student->account);
            TruenameLabel->SetText(student->truename);
        }
    } else {
        TruenameLabel->hide();
        IdLabel->hide();
        GroupMark = new TGroupMark(this);
        GroupMark->setParent(StudentBkgRect);
        GroupMark->show();
        SetBounds(GroupMark, QRectF((strip.width() - 40) * 0.5, (strip.height() - 40) * 0.5, 40, 40));
        GroupMark->SetText(QString::number(groupNum));
    }
    s.LastPictureAge = -1;
}

void TAnswerFrame::Refresh() {
    Refresh(FShared);
}

void TAnswerFrame::Refresh(const TRefreshHandle& handle) {
    if (!handle) return;
    try {
        const auto& s = handle;
        if (s->GroupNum <= 0) RunStep(s, &TAnswerSteps::Strip);

        TModelRef<TAnswer> answerRef;
        bool answered = false;
        bool complete = false;
        QString path;
        {
            TModelLock lock;
            TAnswer* answer = LookUp(*s);
            answerRef = TModelRef<TAnswer>(answer);
            answered = answer != nullptr;
            if (answer && answer->answerData && s->ReplyType == omx3::MT_IMAGE) {
                complete = answer->answerData->transferState == TTransferState::Complete;
                if (complete) path = answer->answerData->GetFilePath();
            }
        }
        if (s->Choice) {
            RunStep(s, [answerRef](TAnswerFrame& tile) { TAnswerSteps::Choice(tile, answerRef); });
            return;
        }
        if (!answered) return;
        if (s->ReplyType == omx3::MT_TEXT) {
            RunStep(s, [answerRef](TAnswerFrame& tile) { TAnswerSteps::Text(tile, answerRef); });
        } else if (s->ReplyType == omx3::MT_IMAGE && complete) {
            const qint64 age = FileAge(path);
            qint64 last = s->LastPictureAge.load();
            // Stored before the decode is asked for: a file that does not decode is not tried
            // again until it changes, and the tile keeps the picture it had.
            if (age > 0 && age > last && s->LastPictureAge.compare_exchange_strong(last, age))
                RunStep(s, [path](TAnswerFrame& tile) { tile.RequestPicture(path); });
        }
        RunStep(s, &TAnswerSteps::Reply);
    } catch (...) {
        // A refresh on a worker must not end the process; the next one tries again.
    }
}

void TAnswerFrame::NotePictureBox() {
    const QSize box = (QSizeF(AnswerImg->size()) * AnswerImg->devicePixelRatioF()).toSize();
    FShared->PictureBox =
        quint64(quint32(std::max(box.width(), 0))) << 32 | quint32(std::max(box.height(), 0));
}

void TAnswerFrame::RequestPicture(const QString& path) {
    FPicturePath = path;
    NotePictureBox();
    const quint64 request = ++FShared->PictureRequest;
    std::weak_ptr<TAnswerFrameShared> weak = FShared;
    StartTilePicture([weak, request, path] {
        QSize box;
        {
            const auto s = weak.lock();
            if (!s || !s->Alive || s->PictureRequest != request) return;
            const quint64 packed = s->PictureBox;
            box = QSize(int(packed >> 32), int(packed & 0xFFFFFFFFu));
        }
        QSize full;
        QImage picture = ReadFittedPicture(path, box, kMaxPictureSide, &full);
        // A file that does not decode leaves the picture the tile had.
        if (picture.isNull()) return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, request, picture = std::move(picture), full] {
                const auto s = weak.lock();
                TAnswerFrame* tile = s ? s->Tile.data() : nullptr;
                if (!tile || s->PictureRequest != request) return;
                tile->FPictureFull = full;
                tile->AnswerImg->SetBitmap(picture);
                // Laid out larger while it decoded: read it again at the new size.
                if (tile->PictureTooSmall()) tile->RequestPicture(tile->FPicturePath);
            },
            Qt::QueuedConnection);
    });
}

bool TAnswerFrame::PictureTooSmall() const {
    const QImage& shown = AnswerImg->Bitmap();
    if (shown.isNull() || !FPictureFull.isValid()) return false;
    const quint64 packed = FShared->PictureBox;
    QSize box(int(packed >> 32), int(packed & 0xFFFFFFFFu));
    if (box.isEmpty()) return false;
    box = box.boundedTo(QSize(kMaxPictureSide, kMaxPictureSide));
    QSize wanted = FPictureFull;
    if (wanted.width() > box.width() || wanted.height() > box.height())
        wanted = wanted.scaled(box, Qt::KeepAspectRatio);
    // A pixel of rounding is no reason to read the file again.
    return wanted.width() > shown.width() + 1 || wanted.height() > shown.height() + 1;
}

bool TAnswerFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == AnswerImg && event->type() == QEvent::Resize) {
        NotePictureBox();
        if (!FPicturePath.isEmpty() && PictureTooSmall()) RequestPicture(FPicturePath);
    }
    return TFrame::eventFilter(watched, event);
}

TSpinControl* TAnswerFrame::ScoreBox() {
    if (FScoreBox) return FScoreBox;
    // Made on first use: a spin box with a style sheet of its own is the dearest control of a
    // tile, and most walls never score.
    FScoreBox = Named(new TSpinControl(ReplyRect), "ScoreSBox");
    FScoreBox->hide();
    FScoreBox->setRange(0, 5);
    FScoreBox->setValue(5);
    FScoreBox->setCursor(Qt::IBeamCursor);
    FScoreBox->SetDesignFont(QStringLiteral("微软雅黑"), 16, true);
    SetBounds(FScoreBox, QRectF(60, 81, 85, 26));
    return FScoreBox;
}

bool TAnswerFrame::HasAnswer() const {
    TModelLock lock;
    return LookUp(*FShared) != nullptr;
}

void TAnswerFrame::SetSelected(bool selected) {
    if (FShared->Choice) return;
    FSelected = selected && HasAnswer();
    ReplyRect->SetFillColor(QColor(FSelected ? kReplySelected : kReplyPlain));
}

void TAnswerFrame::SetScoreVisible(bool visible) {
    if (FShared->Choice || visible == FScoreMode) return;
    FScoreMode = visible;
    if (!visible) {
        if (FScoreBox) FScoreBox->hide();
        return;
    }
    TSpinControl* box = ScoreBox();
    box->show();
    qint32 score = 0;
    bool answered = false;
    {
        TModelLock lock;
        answered = LookUp(*FShared) != nullptr;
        if (FShared->ReplyType != 0)
            if (TQuestionContent* content = FShared->Content.Get()) score = content->score;
    }
    box->setEnabled(answered);
    box->setMaximum(std::max(0, score));
    box->setValue(answered ? box->maximum() : 0);
}

void TAnswerFrame::CommitScore() {
    if (FShared->Choice) return;
    TModelLock lock;
    TAnswer* answer = LookUp(*FShared);
    if (!answer) return;
    TSpinControl* box = ScoreBox();
    answer->score = box->value();
    answer->markTime = Now();
    box->setEnabled(false);
}

TStudent* TAnswerFrame::Student() const {
    return FShared->Student.Get();
}

qint32 TAnswerFrame::GroupNum() const {
    return FShared->GroupNum;
}

qint64 TAnswerFrame::LastPictureAge() const {
    return FShared->LastPictureAge.load();
}
