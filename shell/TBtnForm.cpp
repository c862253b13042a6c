// The bar's construction, its pictures in four scales and the layout of its buttons.
#include "TBtnForm.h"

#include "Global.h"
#include "Pictures.h"
#include "TZkDisplay.h"
#include "Utils.h"

#include "ipc/AddressableWidget.h"
#include "sys/ReadOnlyRegistry.h"

#include <QDateTime>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

using namespace omx::platform;

// Builds the bar window and decides which buttons show, where they stand and which picture each
// one wears. The constructor wires nine picture widgets to the form's handlers, loads the
// pictures, places the window, lays out the strip and then starts the poll timer. A button's Tag
// links state to picture: other code changes the Tag and calls LayoutButtons, which restacks the
// visible buttons and gives each its normal picture again through ApplyPicture. Pictures and
// corner paths must therefore be loaded before the first layout. BtnForm holds the first bar
// built, until that bar is destroyed.
TBtnForm* BtnForm = nullptr;

namespace {

// Picture stems by picture index (a button's Tag).
constexpr PictureSet ButtonPictureSets[11][3] = {
    {PictureSet("MB_LOGO_{}_NORMAL"), PictureSet("MB_LOGO_{}_OVER"), PictureSet("MB_LOGO_{}_LOCK")},
    {PictureSet("MB_RESTORE_{}_NORMAL"), PictureSet("MB_RESTORE_{}_OVER"), PictureSet("MB_RESTORE_{}_LOCK")},
    {PictureSet("MB_LIVE_{}_NORMAL"), PictureSet("MB_LIVE_{}_OVER"), PictureSet("MB_LIVE_{}_LOCK")},
    {PictureSet("MB_TEAM_{}_NORMAL"), PictureSet("MB_TEAM_{}_OVER"), PictureSet("MB_TEAM_{}_LOCK")},
    {PictureSet("MB_PEN_{}_NORMAL"), PictureSet("MB_PEN_{}_OVER"), PictureSet("MB_PEN_{}_LOCK")},
    {PictureSet("MB_OMX_{}_NORMAL"), PictureSet("MB_OMX_{}_OVER"), PictureSet("MB_OMX_{}_LOCK")},
    {PictureSet("MB_OVER_{}_NORMAL"), PictureSet("MB_OVER_{}_OVER"), PictureSet("MB_OVER_{}_LOCK")},
    {PictureSet("MB_MORE_{}_NORMAL"), PictureSet("MB_MORE_{}_OVER"), PictureSet("MB_MORE_{}_LOCK")},
    {PictureSet("MB_ASK_{}_NORMAL"), PictureSet("MB_ASK_{}_OVER"), PictureSet("MB_ASK_{}_LOCK")},
    {PictureSet("MB_PICK_{}_NORMAL"), PictureSet("MB_PICK_{}_OVER"), PictureSet("MB_PICK_{}_LOCK")},
    {PictureSet("MB_PUSH_{}_NORMAL"), PictureSet("MB_PUSH_{}_OVER"), PictureSet("MB_PUSH_{}_LOCK")},
};
// One picture each instead of three states: Flash alternates it with the button's normal picture.
constexpr PictureSet AskFlashSet("MB_ASK_{}_FLASH");
constexpr PictureSet MoreFlashSet("MB_MORE_{}_FLASH");

// The nine buttons, bottom to top: name, first Tag, y in BkgRect.
struct TButtonDef {
    const char* Name;
    int Tag;
    int Y;
};
// The order must match the accessors in the header, which index FButtons by position. Tags 1 and 6
// are absent because they are second faces: SetCollapsed gives the Logo 1, and ChangeLessonActive
// gives Lesson 6 during a lesson.
constexpr TButtonDef ButtonDefs[9] = {
    {"ImgLogo", 0, 480}, {"ImgLive", 2, 420}, {"ImgTeam", 3, 360}, {"ImgPen", 4, 300}, {"ImgLesson", 5, 240},
    {"ImgMore", 7, 180}, {"ImgAsk", 8, 120},  {"ImgPick", 9, 60},  {"ImgPush", 10, 0},
};

// The picture's rectangle with two of its corners rounded.
QPainterPath RoundPath(QSizeF size, qreal r, bool top) {
    QPainterPath p;
    const qreal w = size.width();
    const qreal h = size.height();
    if (top) {
        p.moveTo(0, h);
        p.lineTo(0, r);
        // Qt measures arc angles counter-clockwise from three o'clock, so starting at 180 with a
        // sweep of -90 runs clockwise from the left edge to the top edge, joining the lines on
        // either side.
        p.arcTo(0, 0, 2 * r, 2 * r, 180, -90);
        p.lineTo(w - r, 0);
        p.arcTo(w - 2 * r, 0, 2 * r, 2 * r, 90, -90);
        p.lineTo(w, h);
    } else {
        p.moveTo(0, 0);
        p.lineTo(w, 0);
        p.lineTo(w, h - r);
        p.arcTo(w - 2 * r, h - 2 * r, 2 * r, 2 * r, 0, -90);
        p.lineTo(r, h);
        p.arcTo(0, h - 2 * r, 2 * r, 2 * r, 270, -90);
    }
    p.closeSubpath();
    return p;
}

// The default clock. It wraps at midnight after 86,400,000 ms, a whole number of seconds, so the
// half-second phase of the flashing does not jump.
qint64 LocalMsOfDay() {
    return QTime::currentTime().msecsSinceStartOfDay();
}

} // namespace

TBarScale BarScaleFor(int s) {
    // The radius is in picture pixels, not logical units, because the corner paths are built at
    // the picture's own size. For example 100 gives 8, 150 gives 12, 200 gives 16 and 300 gives
    // 24.
    const int radius = s < 125 ? 8 : s < 200 ? 12 : s < 300 ? 16 : 24;
    return {PictureScaleSuffix(s), radius};
}

TBarImage::TBarImage(QWidget* parent, const QString& name, int tag, int y) : QWidget(parent), Tag(tag) {
    setObjectName(name);
    setGeometry(0, y, 48, 60);
    // Without tracking, move events come only while a mouse button is held, which is all that
    // dragging needs.
    setMouseTracking(false);
}

void TBarImage::SetPicture(const QImage& picture) {
    FPicture = picture;
    update();
}

void TBarImage::paintEvent(QPaintEvent*) {
    if (FPicture.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(rect(), FPicture);
}

void TBarImage::enterEvent(QEnterEvent*) {
    if (OnMouseEnter) OnMouseEnter(this);
}

void TBarImage::leaveEvent(QEvent*) {
    if (OnMouseLeave) OnMouseLeave(this);
}

void TBarImage::mousePressEvent(QMouseEvent* event) {
    // Pressing another button while the left one is down clears the flag, so that left press no
    // longer ends in a click.
    FPressed = event->button() == Qt::LeftButton;
    if (OnMouseDown) OnMouseDown(event->button(), event->position());
}

void TBarImage::mouseMoveEvent(QMouseEvent* event) {
    if (OnMouseMove) OnMouseMove(event->buttons(), event->position());
}

void TBarImage::mouseReleaseEvent(QMouseEvent* event) {
    const bool click =
        FPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // Cleared before OnClick, because a command handler may wait for the host in a nested event
    // loop, where further mouse events can arrive.
    FPressed = false;
    if (click && OnClick) OnClick();
}

TBtnForm::TBtnForm(QWidget* owner, TClock clock) : QWidget(owner), FOwner(owner), FClock(std::move(clock)) {
    if (!FClock) FClock = LocalMsOfDay;
    setObjectName(QStringLiteral("BtnForm"));
    setWindowTitle(ShellButtonBar.Title());
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // Addressable from creation, not from showing; the object is the form's child, so it
    // stays with it when the bar moves in front of the board.
    FWindow = MakeAddressable(this, ShellButtonBar.Class(), ShellButtonBar.Title(),
                              [this](unsigned m, WParam w, LParam l) { return WndProc(m, w, l); });

    FBkgRect = new QWidget(this);
    FBkgRect->setObjectName(QStringLiteral("BkgRect"));
    // The margin of 8 units on each side leaves room for the glow: 8 + 48 + 8 is BarWidth and 8 +
    // 540 + 8 is BarHeight.
    FBkgRect->setGeometry(8, 8, 48, 540);
    FBkgGlow = new QGraphicsDropShadowEffect(FBkgRect);
    FBkgGlow->setObjectName(QStringLiteral("BkgGlow"));
    FBkgGlow->setOffset(0, 0);
    FBkgGlow->setBlurRadius(8);
    FBkgGlow->setColor(QColor(0x0F, 0x27, 0x5B, 128));
    FBkgRect->setGraphicsEffect(FBkgGlow);

    for (int i = 0; i < 9; ++i) {
        const TButtonDef& d = ButtonDefs[i];
        auto* image = new TBarImage(FBkgRect, QString::fromLatin1(d.Name), d.Tag, d.Y);
        image->OnMouseEnter = [this](TBarImage* b) { ImgLogoMouseEnter(b); };
        image->OnMouseLeave = [this](TBarImage* b) { ImgLogoMouseLeave(b); };
        FButtons[i] = image;
    }
    ImgLogo()->OnClick = [this] { ImgLogoClick(); };
    // Only the Logo reports presses and moves, being the handle the bar is dragged by.
    ImgLogo()->OnMouseDown = [this](Qt::MouseButton b, QPointF at) { ImgLogoMouseDown(b, at); };
    ImgLogo()->OnMouseMove = [this](Qt::MouseButtons b, QPointF at) { ImgLogoMouseMove(b, at); };
    ImgLive()->OnClick = [this] { ImgLiveClick(); };
    ImgTeam()->OnClick = [this] { ImgTeamClick(); };
    ImgPen()->OnClick = [this] { ImgPenClick(); };
    ImgLesson()->OnClick = [this] { ImgLessonClick(); };
    ImgMore()->OnClick = [this] { ImgMoreClick(); };
    ImgAsk()->OnClick = [this] { ImgAskClick(); };
    ImgPick()->OnClick = [this] { ImgPickClick(); };
    ImgPush()->OnClick = [this] { ImgPushClick(); };

    const TDisplayMonitor* primary = GetPrimaryMonitor();
    const int s = primary->Scale;
    LoadPictures(s);

    // The bar's bottom-right corner on the work area's: the position in physical pixels, the
    // size in logical units, which the scale enlarges.
    resize(BarWidth, BarHeight);
    // At 150 percent the bar covers 96 × 834 pixels, so a work area of 1920 × 1040 puts it at
    // 1824, 206.
    SetPhysicalPos(QPoint(primary->WorkRect.Width() - BarWidth * s / 100,
                          primary->WorkRect.Height() - BarHeight * s / 100));

    // Read before the layout, which keeps Live hidden while the version is empty.
    const QString key = QStringLiteral("Software/Tarvix/Brumolive");
    LiveClassVersion = ReadRegistryString(key, QStringLiteral("CurrentVersion"));
    LiveClassPath = ReadRegistryString(key, QStringLiteral("StartShellPath"));

    LayoutButtons();

    FHideTimer = new QTimer(this);
    FHideTimer->setObjectName(QStringLiteral("HideTimer"));
    FHideTimer->setInterval(100);
    connect(FHideTimer, &QTimer::timeout, this, &TBtnForm::HideTimerTimer);
    FHideTimer->start();

    if (!BtnForm) BtnForm = this;
}

TBtnForm::~TBtnForm() {
    if (BtnForm == this) BtnForm = nullptr;
}

void TBtnForm::LoadPictures(int s) {
    const TBarScale scale = BarScaleFor(s);
    FRadius = scale.Radius;
    for (int i = 0; i < 11; ++i) {
        for (int state = 0; state < 3; ++state)
            LoadBitmapFromResource(FButtonPictures[i][state], ButtonPictureSets[i][state].At(s));
    }
    LoadBitmapFromResource(FAskFlashPicture, AskFlashSet.At(s));
    LoadBitmapFromResource(FMoreFlashPicture, MoreFlashSet.At(s));
    // Both corner paths take their size from the Logo's normal picture and serve Lesson and Push
    // as well, so those pictures need the same size.
    const QSizeF size = FButtonPictures[0][BpsNormal].size();
    FTopRoundPath = RoundPath(size, FRadius, true);
    FBottomRoundPath = RoundPath(size, FRadius, false);
}

qreal TBtnForm::Ratio() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

QPoint TBtnForm::PhysicalPos() const {
    // With a ratio of 1 or more a logical position survives the trip to pixels and back, which
    // MoveInFrontOf relies on: at 1.5, 667 becomes 1001, and 1001 / 1.5 rounds to 667.
    const qreal r = Ratio();
    return QPoint(qRound(x() * r), qRound(y() * r));
}

void TBtnForm::SetPhysicalPos(QPoint physical) {
    const qreal r = Ratio();
    move(qRound(physical.x() / r), qRound(physical.y() / r));
}

void TBtnForm::SetPhysicalTop(int top) {
    SetPhysicalPos(QPoint(PhysicalPos().x(), top));
}

void TBtnForm::LayoutButtons() {
    const bool open = !Collapsed;
    for (TBarImage* b : {ImgPush(), ImgPick(), ImgAsk(), ImgMore()})
        b->setVisible(LessonActive && open);
    ImgLesson()->setVisible(open);
    ImgPen()->setVisible(open);
    ImgTeam()->setVisible(open && TeamAvailable);
    ImgLive()->setVisible(open && !LiveClassVersion.isEmpty());
    // The Logo always shows. Walk from the top so the strip ends on the same bottom line.
    int y = 0;
    for (int i = 8; i >= 0; --i) {
        TBarImage* b = FButtons[i];
        // Tests isHidden rather than isVisible, since no button counts as visible until the bar
        // itself is shown, and the first layout runs in the constructor. The Logo is exempt
        // because its visibility is not set above.
        if (b != ImgLogo() && b->isHidden()) continue;
        b->move(b->x(), y);
        // Also brings in the picture of a changed Tag and the rounding for the current lesson
        // state; a hover picture is dropped until the pointer enters again.
        ImgLogoMouseLeave(b);
        y += 60;
    }
    // The bottom edge stays at 548. Folded to the Logo, y is 60 and the strip starts at 488; with
    // five buttons y is 300 and it starts at 248.
    FBkgRect->setGeometry(8, 548 - y, 48, y);
}

void TBtnForm::ImgLogoMouseEnter(TBarImage* sender) {
    ApplyPicture(sender, BpsOver);
}

void TBtnForm::ImgLogoMouseLeave(TBarImage* sender) {
    ApplyPicture(sender, BpsNormal);
}

void TBtnForm::ApplyPicture(TBarImage* image, TBarPictureState state) {
    const int tag = image->Tag;
    const QImage& p = FButtonPictures[tag][state];
    // The buttons that end the strip: Push on top in a lesson, Lesson on top without one,
    // the expanded Logo at the bottom.
    const bool rounded = tag == 0 || tag == 10 || (tag == 5 && !LessonActive);
    // The folded Logo has Tag 1 and takes this path too, so its picture is shown as loaded.
    if (!rounded) {
        image->SetPicture(p);
        return;
    }
    QImage target(p.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents; clearing it keeps the area outside the rounded corners
    // see-through.
    target.fill(Qt::transparent);
    QPainter painter(&target);
    painter.setRenderHint(QPainter::Antialiasing);
    // The picture is the brush, laid from the image's origin, so it keeps its place while the path
    // cuts the corners with smooth edges.
    painter.fillPath(tag == 0 ? FBottomRoundPath : FTopRoundPath, QBrush(p));
    painter.end();
    image->SetPicture(target);
}

LResult TBtnForm::WndProc(unsigned, WParam, LParam) {
    // The second start's broadcast reaches the bar too: the main window acts on it, the bar
    // swallows it like everything else.
    return 0;
}
