/*
 * A frameless dialog that draws its own title bar, buttons and glow, and does its own moving,
 * resizing and placing. The constructor nests a title and a client frame inside a layout whose
 * margins leave the glow's band free; FormResize drops those margins when maximised, and
 * paintEvent reads them to decide whether to draw. Mouse events in the band go through HitTest to
 * a system resize, while presses on the title bar reach the event filter and start a system move.
 * Pictures are chosen by an image's Tag and pass through PutPicture. The host pointer shared by
 * the dialogs supplies the style sheet and directory, with fallbacks when unset.
 */
#include "TBaseForm.h"

#include "Fonts.h"
#include "FormRegistry.h"
#include "GlowRings.h"
#include "HostMessages.h"
#include "Named.h"
#include "SharedNames.h"
#include "TFrameRect.h"
#include "TIconImage.h"
#include "TStyleBook.h"
#include "Utils.h"
#include "X11WindowShape.h"
#include "ipc/Messaging.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// Serves as layout margin and as number of glow rings, and equals the hit test's border of 5, so
// the resize grip lies on the glow. Change them together.
constexpr int Margin = 5;
constexpr int TitleHeight = 42;
constexpr int TitleButton = 42;
// The title buttons' distances from the bar's right end: close, maximise, minimise.
constexpr int TitleButtonOffset[3] = {0, 42, 82};
const QColor GlowColour(0x0F, 0x27, 0x5B);
const QColor BandColour(0xE4, 0xE8, 0xF0);

// A hit on no edge gives empty flags, which mousePressEvent reads as false and leaves to QDialog.
Qt::Edges EdgesOf(THitTest hit) {
    switch (hit) {
    case HT_LEFT:
        return Qt::LeftEdge;
    case HT_RIGHT:
        return Qt::RightEdge;
    case HT_TOP:
        return Qt::TopEdge;
    case HT_BOTTOM:
        return Qt::BottomEdge;
    case HT_TOPLEFT:
        return Qt::TopEdge | Qt::LeftEdge;
    case HT_TOPRIGHT:
        return Qt::TopEdge | Qt::RightEdge;
    case HT_BOTTOMLEFT:
        return Qt::BottomEdge | Qt::LeftEdge;
    case HT_BOTTOMRIGHT:
        return Qt::BottomEdge | Qt::RightEdge;
    default:
        return {};
    }
}

Qt::CursorShape CursorOf(THitTest hit) {
    switch (hit) {
    case HT_LEFT:
    case HT_RIGHT:
        return Qt::SizeHorCursor;
    case HT_TOP:
    case HT_BOTTOM:
        return Qt::SizeVerCursor;
    case HT_TOPLEFT:
    case HT_BOTTOMRIGHT:
        return Qt::SizeFDiagCursor;
    case HT_TOPRIGHT:
    case HT_BOTTOMLEFT:
        return Qt::SizeBDiagCursor;
    default:
        return Qt::ArrowCursor;
    }
}

// A toggle's Tag is its picture index, plus 10000 while selected: 1 and 10001 both give index 1.
int ToggleIndex(int tag) {
    return tag % 10000;
}

// Not owned. While it is null, HostStyleSheet and HostAppDir use their built-in answers.
TFormHost* FormHost = nullptr; // UI thread only

} // namespace

// Builds the widgets from the outside in, then connects the title buttons and gives them their
// pictures. The design's size is applied last, once the layout and the button array that
// PlaceTitleButtons walks exist.
TBaseForm::TBaseForm(const TBaseDesign& design, QObject* owner)
    : QDialog(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), FDesign(design) {
    // The monitor and, for the first dialog, every picture: either failing fails the dialog.
    const TIconCache& icons = BaseIcons();

    setObjectName(design.Name);
    setWindowTitle(design.Caption);
    // Leaves the band outside the frames see-through, so the glow fades into whatever lies behind
    // the window.
    setAttribute(Qt::WA_TranslucentBackground);
    // Closing also destroys the dialog, so it must be created with new, and a pointer kept past
    // the close has to be a guarded one.
    setAttribute(Qt::WA_DeleteOnClose);
    // Without tracking, moves with no button held would not arrive and the resize cursor could not
    // follow the pointer.
    setMouseTracking(true);
    // The main window's style book is every dialog's: "Style.style" restyles them all.
    setStyleSheet(HostStyleSheet());
    // Not the owner's child: a window of its own with its own taskbar entry, gone with it.
    if (owner) connect(owner, &QObject::destroyed, this, [this] { delete this; });

    FFormLayout = new QVBoxLayout(this);
    FFormLayout->setContentsMargins(Margin, Margin, Margin, Margin);
    FFormLayout->setSpacing(0);
    BkgRect = Named(new QWidget(this), "BkgRect");
    FFormLayout->addWidget(BkgRect);
    auto* bkgLayout = new QVBoxLayout(BkgRect);
    bkgLayout->setContentsMargins(0, 0, 0, 0);
    bkgLayout->setSpacing(0);

    TitleRect = Named(
        new TFrameRect(BkgRect, QColor(0x02, 0x20, 0x60), QColor(0, 0, 0, 0x7B), 4, TFrameRect::TopCorners),
        "TitleRect");
    TitleRect->setFixedHeight(TitleHeight);
    // The title frame receives its own presses and resizes; the filter lets this dialog act on
    // both without another subclass.
    TitleRect->installEventFilter(this);
    bkgLayout->addWidget(TitleRect);
    ClientRect =
        Named(new TFrameRect(BkgRect, Qt::white, QColor(0, 0, 0, 0x7B), 4, TFrameRect::BottomCorners),
              "ClientRect");
    bkgLayout->addWidget(ClientRect, 1);

    LogoImg = Named(new TIconImage(TitleRect), "LogoImg", QRect(8, 0, TitleButton, TitleButton));
    TitleLabel = Named(new QLabel(QStringLiteral("Tolvane"), TitleRect), "TitleLabel", QRect(52, 9, 325, 28));
    TitleLabel->setFont(PixelFont(20));
    TitleLabel->setStyleSheet(QStringLiteral("color: white; background: transparent;"));

    CloseImg = new TIconImage(TitleRect, TIconCache::CloseIcon);
    MaxImg = new TIconImage(TitleRect, TIconCache::MaxIcon);
    MinImg = new TIconImage(TitleRect, TIconCache::MinIcon);
    // The order close, maximise, minimise must match TitleButtonOffset and the names below, which
    // are read with the same index.
    FTitleButtons = {CloseImg, MaxImg, MinImg};
    const char* names[3] = {"CloseImg", "MaxImg", "MinImg"};
    for (int i = 0; i < 3; ++i) {
        TIconImage* button = FTitleButtons[std::size_t(i)];
        Named(button, names[i]);
        button->resize(TitleButton, TitleButton);
        // The three buttons share these handlers, which find the right picture through the
        // sender's Tag.
        connect(button, &TIconImage::MouseEnter, this, &TBaseForm::CloseImgMouseEnter);
        connect(button, &TIconImage::MouseLeave, this, &TBaseForm::CloseImgMouseLeave);
        connect(button, &TIconImage::MouseDown, this,
                [this](TIconImage* sender) { MinImgMouseDown(sender); });
        connect(button, &TIconImage::MouseUp, this, [this](TIconImage* sender) { MinImgMouseUp(sender); });
    }
    connect(CloseImg, &TIconImage::Click, this, &TBaseForm::CloseImgClick);
    connect(MaxImg, &TIconImage::Click, this, &TBaseForm::MaxImgClick);
    connect(MinImg, &TIconImage::Click, this, &TBaseForm::MinImgClick);

    PutPicture(LogoImg, icons.Logo());
    // A hidden button keeps its place: without maximise, the minimise button does not move up to
    // the close button.
    MaxImg->setVisible(design.Maximise);
    MinImg->setVisible(design.Minimise);
    for (TIconImage* button : FTitleButtons)
        PutPicture(button, icons.Window(button->Tag, TIconState::Normal));
    TitleLabel->setText(design.Caption);

    // The size covers the whole window: the margins and title bar come out of it, leaving the
    // client frame 10 units less in width and 52 less in height.
    resize(design.ClientSize);
    // The layout may still change the title bar's width; the event filter then places the buttons
    // again.
    PlaceTitleButtons();
}

TBaseForm::~TBaseForm() = default;

// Marks a copy of the picture with the monitor's scale and leaves the cached one as it was. At 150
// % a picture 63 pixels wide then takes 42 units. A null image is ignored.
void TBaseForm::PutPicture(TIconImage* image, const QPixmap& picture) {
    if (!image) return;
    QPixmap copy = picture;
    copy.setDevicePixelRatio(GetPrimaryMonitor()->Scale / 100.0);
    image->setPixmap(copy);
}

// ---- icon handlers --------------------------------------------------------------------------

void TBaseForm::ShowIcon(TIconImage* sender) {
    if (sender) PutPicture(sender, BaseIcons().TwoState(sender->Tag, TIconState::Normal));
}

void TBaseForm::ShowIconOver(TIconImage* sender) {
    if (sender) PutPicture(sender, BaseIcons().TwoState(sender->Tag, TIconState::Over));
}

void TBaseForm::ShowToggleIcon(TIconImage* sender) {
    if (!sender) return;
    // A selected toggle shows its pressed picture at rest. ShowToggleIconOver makes the same
    // choice, so hovering does not hide the selection.
    const auto state = ToggleSelected(sender->Tag) ? TIconState::Click : TIconState::Normal;
    PutPicture(sender, BaseIcons().Toggle(ToggleIndex(sender->Tag), state));
}

void TBaseForm::ShowToggleIconOver(TIconImage* sender) {
    if (!sender) return;
    const auto state = ToggleSelected(sender->Tag) ? TIconState::Click : TIconState::Over;
    PutPicture(sender, BaseIcons().Toggle(ToggleIndex(sender->Tag), state));
}

void TBaseForm::ShowToggleIconDown(TIconImage* sender) {
    if (sender) PutPicture(sender, BaseIcons().Toggle(ToggleIndex(sender->Tag), TIconState::Click));
}

// Makes the two view buttons exclusive by rewriting both Tags: tile view gives 10000 for tile and
// 1 for stretch, the other view 0 and 10001. Both images must exist, as their Tags are written
// before any null check.
void TBaseForm::ShowViewToggles(TIconImage* stretchImg, TIconImage* tileImg, bool tileView) {
    tileImg->Tag = tileView ? 10000 : 0;
    stretchImg->Tag = tileView ? 1 : 10001;
    ShowToggleIcon(stretchImg);
    ShowToggleIcon(tileImg);
}

// Set the image's Tag first, because its normal picture is shown at once. Call it once per image:
// a second call would connect the handlers again.
void TBaseForm::UseTwoStateIcon(TIconImage* image) {
    connect(image, &TIconImage::MouseEnter, this, &TBaseForm::ShowIconOver);
    connect(image, &TIconImage::MouseLeave, this, &TBaseForm::ShowIcon);
    ShowIcon(image);
}

// No release handler is connected: the pressed picture stays until the pointer leaves or
// ShowToggleIcon is called, as ShowViewToggles does after a change of Tags.
void TBaseForm::UseToggleIcon(TIconImage* image) {
    connect(image, &TIconImage::MouseEnter, this, &TBaseForm::ShowToggleIconOver);
    connect(image, &TIconImage::MouseLeave, this, &TBaseForm::ShowToggleIcon);
    connect(image, &TIconImage::MouseDown, this, [this](TIconImage* sender) { ShowToggleIconDown(sender); });
    ShowToggleIcon(image);
}

// ---- title bar --------------------------------------------------------------------------------

void TBaseForm::CloseImgMouseEnter(TIconImage* sender) {
    PutPicture(sender, BaseIcons().Window(sender->Tag, TIconState::Over));
}

void TBaseForm::CloseImgMouseLeave(TIconImage* sender) {
    PutPicture(sender, BaseIcons().Window(sender->Tag, TIconState::Normal));
}

void TBaseForm::MinImgMouseDown(TIconImage* sender) {
    PutPicture(sender, BaseIcons().Window(sender->Tag, TIconState::Click));
}

void TBaseForm::MinImgMouseUp(TIconImage* sender) {
    // The pointer normally still rests on the button after a click, so the over picture follows
    // rather than the normal one.
    CloseImgMouseEnter(sender);
}

void TBaseForm::CloseImgClick() {
    close();
}

void TBaseForm::MaxImgClick() {
    // Only the window state is switched here; the margins and the button's picture follow in
    // FormResize, once the change is announced.
    if (windowState() & Qt::WindowMaximized)
        showNormal();
    else
        showMaximized();
}

void TBaseForm::MinImgClick() {
    showMinimized();
}

void TBaseForm::TitleRectMouseDown() {
    // The window manager moves the window until the button is released.
    if (QWindow* window = windowHandle()) window->startSystemMove();
}

// Brings margins and the maximise button in line with the window state. It runs after resizes and
// after state changes, so it must stay harmless when repeated.
void TBaseForm::FormResize() {
    MaxImg->Tag = TIconCache::MaxIcon;
    const Qt::WindowStates state = windowState();
    // Tested first because a window minimised from the maximised state carries both flags.
    if (state & Qt::WindowMinimized) {
        // margins as they were
    } else if (state & Qt::WindowMaximized) {
        // Zero margins let the body fill the screen and also tell paintEvent to leave the glow
        // out.
        FFormLayout->setContentsMargins(0, 0, 0, 0);
        MaxImg->Tag = TIconCache::RestoreIcon;
    } else {
        FFormLayout->setContentsMargins(Margin, Margin, Margin, Margin);
    }
    PutPicture(MaxImg, BaseIcons().Window(MaxImg->Tag, TIconState::Normal));
}

// Counts from the right end: in a bar 510 wide, close goes to 468, maximise to 426 and minimise to
// 386.
void TBaseForm::PlaceTitleButtons() {
    const int right = TitleRect->width();
    for (int i = 0; i < 3; ++i)
        FTitleButtons[std::size_t(i)]->move(right - TitleButton - TitleButtonOffset[i], 0);
}

// ---- the window -----------------------------------------------------------------------------

omx::platform::LResult TBaseForm::WndProc(unsigned message, omx::platform::WParam,
                                          omx::platform::LParam lParam) {
    constexpr unsigned WM_NCHITTEST = 0x84;
    if (message != WM_NCHITTEST) return 0;
    // The low 16 bits hold x and the next 16 hold y. Going through qint16 keeps the sign, so
    // 0xFFF6 becomes -10 on a monitor left of the primary one.
    const auto x = qint16(quint16(quint64(lParam) & 0xFFFF));
    const auto y = qint16(quint16((quint64(lParam) >> 16) & 0xFFFF));
    return HitTest(QPoint(x, y));
}

// Only the corner is converted to physical pixels; the size goes in as logical units because
// BaseFormHitTest scales it itself. A dialog of fixed size has no edges, so presses and moves take
// the ordinary path.
THitTest TBaseForm::HitTest(QPoint physicalCursor) const {
    if (!FDesign.Sizeable) return HT_PASS;
    const TDisplayMonitor& monitor = *GetPrimaryMonitor();
    return BaseFormHitTest(physicalCursor, LogicalToPhysical(geometry().topLeft(), monitor), size(),
                           monitor.Scale);
}

void TBaseForm::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && !(windowState() & Qt::WindowMaximized)) {
        const QPoint cursor = LogicalToPhysical(event->globalPosition().toPoint(), *GetPrimaryMonitor());
        const Qt::Edges edges = EdgesOf(HitTest(cursor));
        // The window may not exist natively yet, and the platform may refuse the resize; in both
        // cases the press goes on to QDialog.
        if (edges && windowHandle() && windowHandle()->startSystemResize(edges)) {
            event->accept();
            return;
        }
    }
    QDialog::mousePressEvent(event);
}

void TBaseForm::mouseMoveEvent(QMouseEvent* event) {
    // While the left button is held the cursor stays as it is, so it does not flicker during a
    // drag.
    if (!(event->buttons() & Qt::LeftButton)) {
        const QPoint cursor = LogicalToPhysical(event->globalPosition().toPoint(), *GetPrimaryMonitor());
        const bool edge = !(windowState() & Qt::WindowMaximized) && HitTest(cursor) != HT_PASS;
        setCursor(edge ? CursorOf(HitTest(cursor)) : Qt::ArrowCursor);
    }
    QDialog::mouseMoveEvent(event);
}

bool TBaseForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == TitleRect) {
        if (event->type() == QEvent::Resize) PlaceTitleButtons();
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            TitleRectMouseDown();
            // The press is consumed, since from here the window manager handles the drag.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool TBaseForm::event(QEvent* event) {
    // This dialog stays on top: a modal window that blocks it and does not would open beneath
    // it, and the teacher would face a dialog that takes no input over the one to answer. The
    // modal window is not mapped yet when its blocking is announced, so it opens on top.
    if (event->type() == QEvent::WindowBlocked) {
        QWindow* modal = QGuiApplication::modalWindow();
        if (modal && modal != windowHandle() && !(modal->flags() & Qt::WindowStaysOnTopHint))
            modal->setFlags(modal->flags() | Qt::WindowStaysOnTopHint);
    }
    return QDialog::event(event);
}

void TBaseForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Decided at each show, as a compositor may have started or stopped since the last one.
    // Platforms other than xcb are taken to support translucency.
    FOpaqueBand = QGuiApplication::platformName() == QLatin1String("xcb") && !X11CompositorRunning();
    FormShow();
}

void TBaseForm::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    FormResize();
}

void TBaseForm::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // A state change need not bring a resize event with it, so the margins and picture are updated
    // from here too.
    if (event->type() == QEvent::WindowStateChange) FormResize();
}

void TBaseForm::keyPressEvent(QKeyEvent* event) {
    // A dialog of the host is closed by its buttons, not by Escape.
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Fills the band when there is no compositor, then draws the glow if the repaint touches it. The
// fill comes first because the glow is blended over that same colour.
void TBaseForm::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    // Nothing translucent without a compositor: the band and the frames' rounded corners in a
    // light tint of the glow's colour.
    if (FOpaqueBand) p.fillRect(rect(), BandColour);
    const QMargins m = FFormLayout->contentsMargins();
    if (m.isNull()) return;
    const QRect inner = rect().marginsRemoved(m);
    // The rings lie in the band outside the body, and inside it only in its corners (their arcs,
    // pen and smoothing within Margin + 5 of the body's corner). A repaint that meets neither (a
    // tile's picture arriving) leaves them out: its clip would drop every pixel of them anyway.
    const int reach = Margin + 5;
    QRegion rings = QRegion(rect()) - QRegion(inner);
    // QRect's right and bottom are the last pixels inside, hence reach - 1: a body from 5 to 514
    // gets a corner square from 505 to 514.
    for (const QPoint corner :
         {inner.topLeft(), inner.topRight() - QPoint(reach - 1, 0), inner.bottomLeft() - QPoint(0, reach - 1),
          inner.bottomRight() - QPoint(reach - 1, reach - 1)})
        rings += QRect(corner, QSize(reach, reach));
    if (!event->region().intersects(rings)) return;
    // The glow: rings round the body, fading outwards, over the band's fill or none.
    PaintGlowRings(p, size(), inner, TGlow{Margin, GlowColour},
                   FOpaqueBand ? BandColour : QColor(Qt::transparent));
}

// Only the position needs converting, as a placement's size is already logical. The window has no
// system frame, so its geometry is the whole window.
void TBaseForm::Apply(const TFormPlacement& placement) {
    const QPoint pos = PhysicalToLogical(placement.Pos, *GetPrimaryMonitor());
    setGeometry(QRect(pos, placement.Size));
}

// Keeps the bare pointer: the host must outlive its use by the dialogs, or null must be set before
// it goes.
void TBaseForm::SetHost(TFormHost* host) {
    FormHost = host;
}

TFormHost* TBaseForm::Host() {
    return FormHost;
}

QString TBaseForm::HostStyleSheet() {
    return FormHost ? FormHost->StyleSheet() : TStyleBook::BuiltIn();
}

QString TBaseForm::HostAppDir() {
    return FormHost ? FormHost->AppDir() : GetAppDir();
}

// Looks the bar up by window class and title at each call, so its present position counts. If it
// is not found or its rectangle cannot be read, the dialog is centred.
void TBaseForm::PlaceBesideButtonBar() {
    const TDisplayMonitor& monitor = *GetPrimaryMonitor();
    std::optional<TRect> bar;
    const omx::platform::WindowHandle window =
        omx::platform::FindWindow(ShellButtonBar.Class(), ShellButtonBar.Title());
    QRect r;
    if (window && omx::platform::GetWindowRect(window, &r)) bar = TRect::FromQRect(r);
    Apply(PlaceBesideBar(monitor, bar));
}

void TBaseForm::PlaceCentred() {
    Apply(PlaceCentredOn(*GetPrimaryMonitor()));
}

// Stores the form in the slot and reports its end to the main window. The slot is captured by
// reference, so it must outlive the form. If a newer dialog has taken the slot meanwhile, it is
// left there, though the message is still posted.
void KeepInSlot(QWidget* form, QPointer<QWidget>& slot) {
    slot = form;
    WinStatEnter(form);
    QObject::connect(form, &QObject::destroyed, [form, &slot] {
        // A widget says it goes before its weak pointers clear: empty the slot first, so the
        // main window's handler of the post finds it empty.
        if (slot.data() == form) slot = nullptr;
        PostToMainWindow(WM_FORM_CLOSED);
    });
}
