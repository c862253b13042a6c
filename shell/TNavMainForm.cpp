#include "TNavMainForm.h"

#include "BoardResources.h"
#include "Global.h"
#include "ShellGeometry.h"
#include "TAboutForm.h"
#include "TBoardForm.h"
#include "TBtnForm.h"
#include "TZkDisplay.h"
#include "UpgradeBoxes.h"
#include "Utils.h"

#include "ipc/AddressableWidget.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

using namespace omx::platform;

TNavMainForm* NavMainForm = nullptr;

namespace {

// The tray icon's mouse messages, as the window procedure knows them.
constexpr LParam WM_LBUTTONDOWN = 0x201;
constexpr LParam WM_LBUTTONDBLCLK = 0x203;
constexpr LParam WM_RBUTTONDOWN = 0x204;

} // namespace

TNavMainForm::TNavMainForm(QWidget* parent, const QString& appDir, const TUpgradeSettings& upgrade)
    : QWidget(parent), FAppDir(appDir.isEmpty() ? GetAppDir() : appDir), FUpgrade(upgrade),
      FUpgradeClient(lcShell) {
    if (!FAppDir.endsWith(u'/')) FAppDir += u'/';
    setObjectName(ShellMainWindow.Title());
    setWindowTitle(ShellMainWindow.Title());
    // A tool window that is never shown: no taskbar button, nothing in the task switcher.
    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool);
    setAttribute(Qt::WA_TranslucentBackground);
    resize(640, 480);

    // Addressable from creation on, not from showing: the host looks for it right away.
    FWindow = MakeAddressable(this, ShellMainWindow.Class(), ShellMainWindow.Title(),
                              [this](unsigned m, WParam w, LParam l) { return WndProc(m, w, l); });

    FTrayMenu = new QMenu(this);
    FTrayMenu->setObjectName(QStringLiteral("TrayMenu"));
    FAboutMi = FTrayMenu->addAction(QStringLiteral("关于..."), this, &TNavMainForm::AboutMiClick);
    FAboutMi->setObjectName(QStringLiteral("AboutMi"));
    FExitMi = FTrayMenu->addAction(QStringLiteral("退出"), this, &TNavMainForm::ExitMiClick);
    FExitMi->setObjectName(QStringLiteral("ExitMi"));
    AddTrayIcon();

    FUpgradeHttp = new QNetworkAccessManager(this);
    FUpgradeHttp->setTransferTimeout(60000);
    // Redirects are followed, but never from https down to http.
    FUpgradeHttp->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    FUpgradeClient.Get = [this](const QUrl& url) { return Get(url); };
    FUpgradeClient.Ask = &AskUpgradeQuestion;
    FUpgradeClient.Tell = &ShowUpgradeMessage;
    FUpgradeClient.CloseFirst = [this] { return CloseHostForUpgrade(); };
    // The host closed (it may ask the teacher first): the shell ends too, so the installer
    // can replace it; a refusal keeps everything as it was.
    FUpgradeClient.Closed = [this](bool) {
        qCInfo(lcShell) << "update: the host closed for the installer, the shell ends";
        close();
    };
    FUpgradeClient.AppDir = FAppDir;
    connect(FUpgradeHttp, &QNetworkAccessManager::finished, this,
            [this](QNetworkReply* reply) { FUpgradeClient.ReplyFinished(reply); });

    InitDisplayMonitors();
    // On the primary monitor's top-left corner (its whole rectangle, not the work area).
    if (QScreen* primary = QGuiApplication::primaryScreen()) move(primary->geometry().topLeft());

    // The whiteboard: its resources, "Board" folder and Tolvane.bin, then the one board form,
    // hidden unless the settings say otherwise; then the button bar. Their errors end the
    // construction.
    LoadBoardResources();
    auto* board = new TBoardForm(this, GetPrimaryMonitor());
    auto* bar = new TBtnForm(this);
    bar->AppDir = FAppDir;
    // The board's Close does what the Pen button does (and hands a host picture back).
    board->PenButtonHandler = [bar] { bar->ImgPenClick(); };

    // Runs once the message loop does.
    QTimer::singleShot(10, this, &TNavMainForm::DeferredStart);
}

TNavMainForm::~TNavMainForm() {
    // The bar first: it may stand in front of the board as the board's child.
    delete BtnForm;
    delete BoardForm;
    if (FTrayIcon) FTrayIcon->hide();
    if (NavMainForm == this) NavMainForm = nullptr;
}

void TNavMainForm::setVisible(bool visible) {
    if (!visible) QWidget::setVisible(false);
}

void TNavMainForm::closeEvent(QCloseEvent* event) {
    // As the main form, its closing ends the message loop and with it the shell.
    event->accept();
    QCoreApplication::quit();
}

void TNavMainForm::AddTrayIcon() {
    // A new icon replaces the one of an earlier start of the form.
    delete FTrayIcon;
    QPixmap icon;
    LoadBitmapFromResource(icon, "TRAY_ICON");
    FTrayIcon = new QSystemTrayIcon(QIcon(icon), this);
    FTrayIcon->setToolTip(QStringLiteral("Tolvane"));
    connect(FTrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        switch (reason) {
        case QSystemTrayIcon::Trigger:
            WndProc(WM_TRAY_NOTIFY, 1, WM_LBUTTONDOWN);
            break;
        case QSystemTrayIcon::DoubleClick:
            WndProc(WM_TRAY_NOTIFY, 1, WM_LBUTTONDBLCLK);
            break;
        case QSystemTrayIcon::Context:
            WndProc(WM_TRAY_NOTIFY, 1, WM_RBUTTONDOWN);
            break;
        default:
            break;
        }
    });
    FTrayIcon->show();
}

void TNavMainForm::DeferredStart() {
    if (FDeferredStartDone) return;
    FDeferredStartDone = true;
    if (BtnForm) BtnForm->show();
    StartHost();
    if (!FUpgrade.ListUrl.isEmpty()) RequestUpgradeList();
}

void TNavMainForm::AboutMiClick() {
    // Each click opens another box; each closes and frees itself.
    AboutForm = new TAboutForm(nullptr, FAppDir);
    AboutForm->show();
}

LResult TNavMainForm::WndProc(unsigned message, WParam wParam, LParam lParam) {
    if (RegisteredMessageId != 0 && message == RegisteredMessageId) {
        OnSecondStart();
        return 0;
    }
    switch (message) {
    case WM_TRAY_NOTIFY:
        OnTrayNotify(lParam);
        return 0;
    case WM_SHELL_NOTIFY:
        OnShellNotify(wParam, lParam);
        return 0;
    default:
        return 0;
    }
}

void TNavMainForm::OnSecondStart() {
    qCInfo(lcShell) << "second start: the running shell reacts";
    // Expands a collapsed bar, or does what its Lesson button does when no lesson runs.
    if (!BtnForm) return;
    if (BtnForm->Collapsed)
        BtnForm->SetCollapsed(false);
    else if (!BtnForm->LessonActive)
        BtnForm->ImgLessonClick();
}

void TNavMainForm::OnTrayNotify(LParam mouseMessage) {
    // A left click or double click brings the hidden window forward on Windows so that the
    // menu closes when the teacher clicks elsewhere; Qt's popup menus do that by themselves.
    if (mouseMessage != WM_RBUTTONDOWN || !FTrayMenu) return;
    const TDisplayMonitor* primary = nullptr;
    try {
        primary = GetPrimaryMonitor();
    } catch (const std::exception&) {
        return;
    }
    // The cursor's x in physical pixels; the monitors' rectangles are physical too.
    QScreen* screen = QGuiApplication::primaryScreen();
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    const QPoint physical = TrayMenuPoint(qRound(QCursor::pos().x() * ratio), *primary);
    FTrayMenu->popup(QPoint(qRound(physical.x() / ratio), qRound(physical.y() / ratio)));
}

void TNavMainForm::OnShellNotify(WParam wParam, LParam lParam) {
    qCInfo(lcShell) << "notify" << wParam << lParam;
    // All of them act on the bar, nothing before it exists.
    if (!BtnForm) return;
    switch (wParam) {
    case SN_PLACE_BAR: {
        int top = 0;
        const TDisplayMonitor* primary = GetPrimaryMonitor();
        if (BarTopFor(lParam, TBtnForm::BarHeight, *primary, &top)) BtnForm->SetPhysicalTop(top);
        break;
    }
    case SN_ANNOTATE:
        BtnForm->AnnotateHostImage();
        break;
    case SN_LESSON:
        BtnForm->SetLessonActive(lParam != 0);
        break;
    case SN_FLASH_ASK:
        BtnForm->FlashAsk = lParam != 0;
        break;
    case SN_FLASH_MORE:
        BtnForm->FlashMore = lParam != 0;
        break;
    default:
        break;
    }
}
