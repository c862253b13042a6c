/*
 * Builds a frameless box with version lines that closes by itself after five seconds, or earlier
 * on a click on its close picture, and is deleted on closing. The constructor lays everything out
 * in unscaled units; only the pictures and the position depend on the monitor's scale. Mouse
 * events of the background, the close picture and the link label meet in one event filter, which
 * shows or hides the close picture and carries out the clicks. The destructor clears the global
 * pointer, so its users can tell whether a box is open.
 */
#include "TAboutForm.h"

#include "Global.h"
#include "Pictures.h"
#include "Utils.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimer>
#include <QUrl>

TAboutForm* AboutForm = nullptr;

namespace {

constexpr PictureSet MainPictureSet("ABOUT_MAIN_{}");
constexpr PictureSet ClosePictureSet("ABOUT_CLOSE_{}");

// A font that has the Chinese texts (fonts-noto-cjk).
QFont CjkFont(int pixelSize) {
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    // A size of 0 keeps the font's default, as Qt accepts only positive pixel sizes.
    if (pixelSize > 0) font.setPixelSize(pixelSize);
    return font;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QRect at, int pixelSize,
                  const char* colour, Qt::Alignment align) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(CjkFont(pixelSize));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(QLatin1String(colour)));
    label->setAlignment(align);
    label->setWordWrap(false);
    // A rectangle without width or height gives only the position, and the label takes the size of
    // its text.
    if (at.isEmpty()) {
        label->move(at.topLeft());
        label->adjustSize();
    } else {
        label->setGeometry(at);
    }
    return label;
}

QPixmap Picture(const PictureSet& set, int scale) {
    QPixmap p;
    LoadBitmapFromResource(p, set.At(scale));
    // The ratio makes a larger picture fill the same space in layout units: if the set is 15, the
    // ratio is 1.5 and a picture 132 pixels wide takes 88 units.
    p.setDevicePixelRatio(PictureScaleSet(scale) / 10.0);
    return p;
}

} // namespace

// The result is in physical pixels. For a work area of 1920 by 1040 at scale 150 the box measures
// 744 by 564, which gives (588, 238). The 496 and 376 must stay equal to the size set in the
// constructor.
QPoint AboutFormPlace(const TDisplayMonitor& primary) {
    const int s = primary.Scale;
    return QPoint((primary.WorkRect.Width() - 496 * s / 100) / 2,
                  (primary.WorkRect.Height() - 376 * s / 100) / 2);
}

// The shell's own line always comes first; each of the others appears only when its file exists or
// its version is known. File names are appended directly, so appDir must end with a separator.
QStringList AboutVersionLines(const QString& appDir, const QString& shellPath,
                              const QString& liveClassVersion) {
    QString version;
    QStringList lines;
    GetFileVersionStr(shellPath, version);
    lines << QStringLiteral("TolvaneShell: ") + version;
    const QString host = appDir + QStringLiteral("Ombrix");
    if (QFileInfo::exists(host)) {
        GetFileVersionStr(host, version);
        lines << QStringLiteral("TolvaneClass: ") + version;
    }
    if (!liveClassVersion.isEmpty()) lines << QStringLiteral("Brumolive: ") + liveClassVersion;
    const QString sibling = appDir + QStringLiteral("Quillarc");
    if (QFileInfo::exists(sibling)) {
        GetFileVersionStr(sibling, version);
        lines << QStringLiteral("Quillarc: ") + version;
    }
    return lines;
}

TAboutForm::TAboutForm(QWidget* owner, const QString& appDir) : QWidget(owner) {
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("关于"));
    // Qt::Window keeps the box a top-level window although it has an owner.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    resize(496, 376);
    const TDisplayMonitor& primary = *GetPrimaryMonitor();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    const QPoint at = AboutFormPlace(primary);
    // Qt places windows in device-independent units: at a ratio of 1.5, the physical point (588,
    // 238) becomes (392, 159).
    move(qRound(at.x() / ratio), qRound(at.y() / ratio));

    FTimer1 = new QTimer(this);
    FTimer1->setObjectName(QStringLiteral("Timer1"));
    FTimer1->setSingleShot(true);
    connect(FTimer1, &QTimer::timeout, this, &QWidget::close);
    FTimer1->start(5000);

    FBkgRect = new QWidget(this);
    FBkgRect->setObjectName(QStringLiteral("BkgRect"));
    // Leaves 8 units free on each side (8 + 480 + 8 = 496), the room that the shadow with its blur
    // radius of 8 needs.
    FBkgRect->setGeometry(8, 8, 480, 360);
    FBkgRect->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the border off the child labels, which would take over an unqualified
    // rule.
    FBkgRect->setStyleSheet(QStringLiteral("#BkgRect { background: #F8F8F8; border: 1px solid #CCCCCC; }"));
    // Without tracking, moves would arrive only while a button is held, and the close picture
    // would not appear on hovering.
    FBkgRect->setMouseTracking(true);
    FBkgRect->installEventFilter(this);
    FGlowEffect1 = new QGraphicsDropShadowEffect(FBkgRect);
    FGlowEffect1->setOffset(0, 0);
    FGlowEffect1->setBlurRadius(8);
    FGlowEffect1->setColor(QColor(0, 0, 0, 128));
    FBkgRect->setGraphicsEffect(FGlowEffect1);

    FCloseImage = new QLabel(FBkgRect);
    FCloseImage->setObjectName(QStringLiteral("CloseImage"));
    FCloseImage->setGeometry(436, 0, 44, 30);
    FCloseImage->setPixmap(Picture(ClosePictureSet, primary.Scale));
    FCloseImage->setMouseTracking(true);
    FCloseImage->installEventFilter(this);
    FCloseImage->hide();

    FMainImage = new QLabel(FBkgRect);
    FMainImage->setObjectName(QStringLiteral("MainImage"));
    FMainImage->setGeometry(192, 60, 88, 88);
    FMainImage->setPixmap(Picture(MainPictureSet, primary.Scale));
    // Lets moves over the picture reach the background below, so the hover test goes on working
    // there.
    FMainImage->setAttribute(Qt::WA_TransparentForMouseEvents);

    MakeLabel(FBkgRect, "Label4", QStringLiteral("关于……"), QRect(12, 12, 0, 0), 0, "#333333", Qt::AlignLeft);
    MakeLabel(FBkgRect, "Label2", QStringLiteral("课堂互动，一屏相连"), QRect(96, 152, 280, 29), 24,
              "#333333", Qt::AlignCenter)
        ->setAttribute(Qt::WA_TransparentForMouseEvents);
    MakeLabel(FBkgRect, "Label3", QStringLiteral("本软件受著作权法保护，未经许可不得复制或传播。"),
              QRect(68, 312, 341, 17), 14, "#666666", Qt::AlignCenter)
        ->setAttribute(Qt::WA_TransparentForMouseEvents);
    FLabel1 = MakeLabel(FBkgRect, "Label1", QStringLiteral("服务与支持：example.com/tolvane/support"),
                        QRect(100, 332, 280, 16), 14, "#666666", Qt::AlignCenter);
    FLabel1->setCursor(Qt::PointingHandCursor);
    FLabel1->installEventFilter(this);

    // A child of the form, not of the background, so its coordinates include the 8-unit margin.
    // Being created later, it lies on top.
    FSubVerMemo = new QPlainTextEdit(this);
    FSubVerMemo->setObjectName(QStringLiteral("SubVerMemo"));
    FSubVerMemo->setGeometry(52, 224, 389, 81);
    FSubVerMemo->setReadOnly(true);
    FSubVerMemo->setFont(CjkFont(0));
    FSubVerMemo->setFrameShape(QFrame::NoFrame);
    FSubVerMemo->setStyleSheet(QStringLiteral("background: transparent; color: #333333;"));
    for (const QString& line :
         AboutVersionLines(appDir, QCoreApplication::applicationFilePath(), LiveClassVersion))
        FSubVerMemo->appendPlainText(line);
}

TAboutForm::~TAboutForm() {
    // The test spares the pointer when it already refers to another box.
    if (AboutForm == this) AboutForm = nullptr;
}

void TAboutForm::Button1Click() {
    close();
}

void TAboutForm::Label1Click() {
    // A failure shows nothing.
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(AboutWebAddress)));
}

// Takes a point in the background's coordinates. The close picture receives no mouse events while
// hidden, so its stored rectangle is tested instead: (450, 10) shows it, (450, 40) hides it again.
void TAboutForm::BkgRectMouseMove(QPointF at) {
    FCloseImage->setVisible(FCloseImage->geometry().contains(at.toPoint()));
}

bool TAboutForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseMove) {
        auto* widget = static_cast<QWidget*>(watched);
        // mapTo needs the background to be the widget itself or an ancestor, which holds for the
        // widgets this filter is installed on. A new one must lie inside the background too.
        const QPointF at = widget->mapTo(FBkgRect, static_cast<QMouseEvent*>(event)->position().toPoint());
        BkgRectMouseMove(at);
    } else if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == FCloseImage) {
            // Closing only schedules the deletion for the event loop, so the form still exists
            // when this returns.
            Button1Click();
            return true;
        }
        if (watched == FLabel1) {
            Label1Click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
