/*
 * Builds the transparent window over the teacher's desktop and turns messages into work on the
 * lesson's dialogs. Messages come through the addressable window or as posted events, and both
 * ways end in WndProc, which passes shell commands to ShellCommand and the host's own range to
 * RunTable. A message carries a number instead of a pointer, so lesson objects are looked up again
 * under the model lock when it is handled. Dialogs are reached through their registry slots and
 * left alone when not open. The window's shape is recomputed whenever it is shown or resized.
 */
#include "TRoomMainForm.h"

#include "Communal.pb.h"
#include "Fonts.h"
#include "FormRegistry.h"
#include "Global.h"
#include "HostMessages.h"
#include "ModelLock.h"
#include "Named.h"
#include "ShellMessages.h"
#include "TAct.h"
#include "TBaseForm.h"
#include "TDmMain.h"
#include "TDmServer.h"
#include "TLesson.h"
#include "TMarkFormState.h"
#include "TStyleBook.h"
#include "TSubject.h"
#include "TTeam.h"
#include "UpgradeClient.h"
#include "Utils.h"
#include "WinStatReport.h"
#include "X11WindowShape.h"
#include "forms/course/TStudentForm.h"
#include "forms/grouping/TGroupForm.h"
#include "forms/marking/TMarkForm.h"
#include "forms/pick/TRouletteForm.h"
#include "forms/push/TPushForm.h"
#include "forms/questions/TAskForm.h"
#include "forms/requests/TApplyForm.h"
#include "forms/wall/TAnswerForm.h"
#include "forms/wall/TOptionChartForm.h"
#include "ipc/AddressableWidget.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QScreen>
#include <QTimer>

Q_LOGGING_CATEGORY(lcMainForm, "omx.host.mainform")

namespace {

// The activity of the current lesson with that number; model lock held.
TAct* LessonAct(qint32 number) {
    // The result points into the current lesson's list, so it may be used only until the caller
    // releases the lock.
    if (!CurrentLesson) return nullptr;
    for (const auto& act : CurrentLesson->acts)
        if (act && act->seq == number) return act.get();
    return nullptr;
}

// A message naming a lesson object is stale once the model generation it was posted under
// has moved on: the object may be freed, or its number taken by the next lesson's.
bool Stale(omx::platform::LParam generation) {
    // The poster puts the generation in lParam: a question posted under generation 7 and handled
    // under 8 is dropped.
    return quint64(generation) != ModelGeneration();
}

// Null both for an empty slot and for a dialog of another class, so callers need a single test.
template <class Form> Form* Open(const QPointer<QWidget>& slot) {
    return qobject_cast<Form*>(slot.data());
}

} // namespace

TRoomMainForm::TRoomMainForm(const QString& appDir, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus),
      FAppDir(appDir.isEmpty() ? GetAppDir() : appDir) {
    const QString caption = HostMainWindow.Title();
    setObjectName(caption);
    setWindowTitle(caption);
    // Nothing of its own shows: only its children (the flying texts) are painted.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // This size remains only when no primary screen is known.
    resize(640, 480);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->geometry());
    setWindowState(Qt::WindowMaximized);

    MainStyle = Named(new TStyleBook(this), "MainStyle");
    // Tests the parameter, not FAppDir: a window made with an empty folder falls back to GetAppDir
    // for its files but loads no style file. The name is appended directly, so the folder must end
    // with a separator.
    if (!appDir.isEmpty()) {
        const QString path = appDir + QStringLiteral("Style.style");
        QString error;
        if (QFileInfo::exists(path) && !MainStyle->LoadFromFile(path, &error))
            qCWarning(lcMainForm).noquote() << "style file" << path << "not used:" << error;
    }

    VerLabel = Named(new QLabel(QStringLiteral("v3.5.x308"), this), "VerLabel");
    VerLabel->setFont(PixelFont(10));
    VerLabel->setStyleSheet(QStringLiteral("color: white;"));
    // Hidden children are left out of the shape that UpdateShape cuts.
    VerLabel->hide();

    FWindow = omx::platform::MakeAddressable(
        this, HostMainWindow.Class(), caption,
        [this](unsigned message, omx::platform::WParam wParam, omx::platform::LParam lParam) {
            return WndProc(message, wParam, lParam);
        });
    // The host's own threads post here (HostMessages.h); their messages reach WndProc.
    SetMainWindowTarget(this);
    RoomMainForm = this;
    TBaseForm::SetHost(this);

    CreateTimers();
    // The constructor only arms this timer, so the course dialog opens from the event loop, once
    // the window is fully built.
    FCourseTimer = new QTimer(this);
    FCourseTimer->setSingleShot(true);
    FCourseTimer->setInterval(300);
    connect(FCourseTimer, &QTimer::timeout, this, &TRoomMainForm::OpenCourseDialog);
    FCourseTimer->start();
}

TRoomMainForm::~TRoomMainForm() {
    JoinMirrorStarts();
    SetMainWindowTarget(nullptr);
    // Cleared only while it still names this window, like the host below, so destroying one window
    // leaves another's registration alone.
    if (RoomMainForm == this) RoomMainForm = nullptr;
    if (TBaseForm::Host() == this) TBaseForm::SetHost(nullptr);
    // The dialogs have no parent: they go with the main window, as they would with the run.
    for (QPointer<QWidget>* slot : FormRegistry)
        delete slot->data();
}

QString TRoomMainForm::StyleSheet() const {
    // Needs no null test: the constructor creates MainStyle before it publishes the window through
    // RoomMainForm and SetHost.
    return MainStyle->StyleSheet();
}

bool TRoomMainForm::event(QEvent* event) {
    if (event->type() != THostMessageEvent::EventType()) return QWidget::event(event);
    const auto* message = static_cast<THostMessageEvent*>(event);
    // A posted message has no sender waiting, so the result is dropped.
    WndProc(message->message, message->wParam, message->lParam);
    return true;
}

omx::platform::LResult TRoomMainForm::WndProc(unsigned message, omx::platform::WParam wParam,
                                              omx::platform::LParam lParam) {
    // A second shell's broadcast is for the running shell: the host swallows it, answering 0
    // and passing it nowhere.
    if (RegisteredMessageId != 0 && message == RegisteredMessageId) return 0;
    // The one branch whose answer can differ from 0.
    if (message == WM_SHELL_COMMAND) return ShellCommand(wParam, lParam);
    if (message >= WM_HOST_FIRST && message <= WM_HOST_LAST && RunTable(message, wParam, lParam)) return 0;
    // No other handler stands behind this window: everything else is answered 0.
    return 0;
}

bool TRoomMainForm::RunTable(unsigned message, omx::platform::WParam wParam, omx::platform::LParam lParam) {
    // Keeps the low 32 bits as a signed number, so 0xFFFFFFFF becomes -1. It is a question's or an
    // activity's number, depending on the message.
    const auto number = qint32(quint32(wParam));
    switch (message) {
    case WM_LESSON_CHANGED:
        LessonBeginEnded();
        return true;
    case WM_SECOND_SIGNIN:
        if (DmServer) DmServer->PushSecondSignin();
        return true;
    case WM_FORM_CLOSED:
        // The state is pushed only when no other dialog is left to bring up.
        if (!BringOpenFormToFront()) PushTState();
        return true;
    case WM_NEW_ASK:
        if (!Stale(lParam)) NewAsk(number);
        return true;
    case WM_NEW_APPLY:
        if (auto* form = Open<TApplyForm>(ApplyForm)) form->RefreshList();
        // Sent whether or not the requests dialog is open.
        SendToShell(int(WM_SHELL_NOTIFY), SN_FLASH_MORE, 1);
        return true;
    // Both messages refresh the same views; only a change of students also redraws the group
    // tiles.
    case WM_STUDENTS_CHANGED:
    case WM_ANSWERS_CHANGED:
        if (auto* form = Open<TAnswerForm>(AnswerForm)) form->RequestRefresh();
        if (auto* form = Open<TOptionChartForm>(OptionChartForm)) form->Refresh();
        if (message == WM_STUDENTS_CHANGED)
            if (auto* form = Open<TGroupForm>(GroupForm)) form->RefreshTiles();
        if (auto* form = Open<TRouletteForm>(RouletteForm)) form->Refresh();
        if (auto* form = Open<TPushForm>(PushForm)) form->RefreshDownloadButton();
        return true;
    case WM_MARKS_CHANGED:
        // Cleared before the marks are read: a mark stored from now on posts again.
        MarkFormState.refreshPosted = false;
        if (auto* form = Open<TMarkForm>(MarkForm)) form->Refresh();
        return true;
    case WM_QUICK_CHANGED:
        if (auto* form = Open<TRouletteForm>(RouletteForm)) form->Refresh();
        return true;
    case WM_ACT_TIME_UP:
        if (!Stale(lParam)) ActTimeUpNumber(number);
        return true;
    // Reads no number, so it needs no stale check: the refresh and the pushed state reflect
    // whatever holds now.
    case WM_ACT_ENDED:
        if (auto* form = Open<TAnswerForm>(AnswerForm)) form->RequestRefresh();
        PushTState();
        return true;
    case WM_ACT_PUSHED:
        if (!Stale(lParam)) ActPushed(number);
        return true;
    default:
        return false;
    }
}

void TRoomMainForm::NewAsk(qint32 askNumber) {
    if (auto* form = Open<TAskForm>(AskForm)) form->RefreshList();
    // Takes the model lock itself to fetch the question's text, so it must be called without
    // relying on a lock held here.
    AddBarrage(askNumber);
    SendToShell(int(WM_SHELL_NOTIFY), SN_FLASH_ASK, 1);
}

void TRoomMainForm::ActPushed(qint32 actNumber) {
    auto* form = Open<TPushForm>(PushForm);
    if (!form) return;
    // Stays -1 when the lesson has no activity of that number, which closes the push dialog like
    // any status other than active.
    qint32 status = -1;
    {
        // Only the status is copied out, so the lock is free again before a dialog opens or
        // closes.
        TModelLock lock;
        if (const TAct* act = LessonAct(actNumber)) status = act->GetStatus();
    }
    if (status == omx3::AS_ACTIVE)
        form->OpenAnswerForm(actNumber);
    else
        form->close();
}

void TRoomMainForm::OpenCourseDialog() {
    // A modal dialog up now (the first run's settings, a broken settings file's message) is
    // answered first: the course dialog, which stays on top, would lie over it and take no
    // input. The 300 ms count starts again once it has returned.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        // A dialog can outlive its run, so its finished signal is the cue; another modal widget
        // has no such signal, and its destruction serves instead. The connection fires once, so
        // running the same dialog again later does not restart the count.
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            connect(dialog, &QDialog::finished, FCourseTimer, qOverload<>(&QTimer::start),
                    Qt::SingleShotConnection);
        else
            connect(modal, &QObject::destroyed, FCourseTimer, qOverload<>(&QTimer::start),
                    Qt::SingleShotConnection);
        return;
    }
    bool courseOpen = false;
    {
        TModelLock lock;
        courseOpen = CurrentSubject != nullptr;
    }
    // The new dialog enters its own slot, which lets the call below find it. That call also runs
    // when a course is already open.
    if (!courseOpen && !StudentForm) (new TStudentForm())->show();
    BringOpenFormToFront();
}

void TRoomMainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    UpdateShape();
}

void TRoomMainForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // While hidden there is nothing to cut; showEvent does it when the window appears.
    if (isVisible()) UpdateShape();
}

void TRoomMainForm::UpdateShape() {
    // Shapes exist only under X11, and winId() would force a native window into being if none had
    // been created yet.
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !testAttribute(Qt::WA_WState_Created))
        return;
    const quintptr window = winId();
    if (X11CompositorRunning()) {
        // Removes a cut made earlier, as a compositing manager may have started since.
        X11ClearWindowShape(window);
        return;
    }
    const qreal scale = devicePixelRatioF();
    QList<QRect> shown;
    for (const QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!child->isVisible()) continue;
        const QRect r = child->geometry();
        // Qt's logical units become device pixels, positions rounded down and sizes up: at scale
        // 1.5, x 5 and width 101 give 7 and 152.
        shown << QRect(qFloor(r.x() * scale), qFloor(r.y() * scale), qCeil(r.width() * scale),
                       qCeil(r.height() * scale));
    }
    X11SetWindowShape(window, shown);
}
