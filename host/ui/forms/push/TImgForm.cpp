#include "TImgForm.h"

#include "FormRegistry.h"
#include "HostMessages.h"
#include "Named.h"
#include "TZkDisplay.h"
#include "Utils.h"
#include "WinStatReport.h"

#include <QCloseEvent>
#include <QImageReader>
#include <QPainter>
#include <QPropertyAnimation>

#include <cmath>
#include <stdexcept>

namespace {

constexpr QSize DesignClient(1000, 700);
constexpr qreal SmallWidth = 320;
constexpr qreal SmallHeight = 178;
constexpr int AnimationMs = 300;
constexpr int TurnButton = 48;
constexpr int TurnButtonFromBottom = 24;

QImage LoadPicture(const QString& fileName) {
    QImageReader reader(fileName);
    const QImage picture = reader.read();
    if (picture.isNull())
        throw std::runtime_error("cannot load picture " + fileName.toStdString() + ": " +
                                 reader.errorString().toStdString());
    return picture;
}

// The primary monitor in logical units, read each time: a monitor may change while the viewer
// is open.
QSize ScreenSize() {
    const TRect r = MonitorLogicalRect(*GetPrimaryMonitor());
    return {r.Width(), r.Height()};
}

bool OnItsSide(qreal angle) {
    return int(std::lround(angle)) % 180 != 0;
}

} // namespace

// ---- TTurnImage ---------------------------------------------------------------------------------

TTurnImage::TTurnImage(QWidget* parent) : TControl(parent) {
    Place();
}

void TTurnImage::SetBitmap(const QImage& bitmap) {
    FBitmap = bitmap;
    update();
}

void TTurnImage::SetSizeWidth(qreal width) {
    FSize.setWidth(width);
    Place();
}

void TTurnImage::SetSizeHeight(qreal height) {
    FSize.setHeight(height);
    Place();
}

void TTurnImage::SetRotationAngle(qreal angle) {
    FAngle = angle;
    Place();
}

void TTurnImage::Place() {
    // Quarter turns only: the turned control covers its size, on its side or upright.
    const QSizeF cover = OnItsSide(FAngle) ? FSize.transposed() : FSize;
    const QWidget* parent = parentWidget();
    const QSizeF room = parent ? QSizeF(parent->size()) : cover;
    const QRectF place(QPointF((room.width() - cover.width()) / 2, (room.height() - cover.height()) / 2),
                       cover);
    setGeometry(place.toAlignedRect());
    update();
}

QRectF TTurnImage::PictureRect() const {
    if (FBitmap.isNull() || FSize.isEmpty()) return {};
    const QSizeF fitted = QSizeF(FBitmap.size()).scaled(FSize, Qt::KeepAspectRatio);
    const QSizeF shown = OnItsSide(FAngle) ? fitted.transposed() : fitted;
    const QPointF centre = QRectF(geometry()).center();
    return QRectF(centre - QPointF(shown.width() / 2, shown.height() / 2), shown);
}

void TTurnImage::paintEvent(QPaintEvent*) {
    if (FBitmap.isNull() || FSize.isEmpty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.translate(QRectF(rect()).center());
    p.rotate(FAngle);
    const QSizeF fitted = QSizeF(FBitmap.size()).scaled(FSize, Qt::KeepAspectRatio);
    p.drawImage(QRectF(QPointF(-fitted.width() / 2, -fitted.height() / 2), fitted), FBitmap);
}

// ---- TImgForm -----------------------------------------------------------------------------------

TImgForm::TImgForm(QObject* owner, const QString& fileName)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    // Before anything exists that would post or report on the way out.
    const QImage picture = LoadPicture(fileName);
    Named(this, "ImgForm");
    setWindowTitle(QStringLiteral("图片浏览"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_TranslucentBackground);
    // A window of its own (no owner's window above it), gone with its owner.
    if (owner) connect(owner, &QObject::destroyed, this, [this] { delete this; });
    resize(DesignClient);
    setWindowState(Qt::WindowFullScreen);

    MainImg = Named(new TTurnImage(this), "MainImg");
    MainImg->SetBitmap(picture);
    MainImg->OnClick = [this](QObject*) { MainImgClick(); };

    FloatAnimation1 = Named(new QPropertyAnimation(MainImg, "SizeHeight", MainImg), "FloatAnimation1");
    FloatAnimation1->setDuration(AnimationMs);
    FloatAnimation2 = Named(new QPropertyAnimation(MainImg, "SizeWidth", MainImg), "FloatAnimation2");
    FloatAnimation2->setDuration(AnimationMs);

    Layout1 = Named(new QWidget(this), "Layout1");
    TrunLeftImg = Named(new TImageControl(Layout1), "TrunLeftImg");
    QImage turn;
    LoadBitmapFromResource(turn, PictureName("ICON_TURN_LEFT"));
    TrunLeftImg->SetBitmap(turn);
    TrunLeftImg->resize(TurnButton, TurnButton);
    TrunLeftImg->OnClick = [this](QObject*) { TrunLeftImgClick(); };
}

TImgForm::~TImgForm() {
    // Out of the slot and the record before anyone is told, so neither the main window's
    // handler of the post nor the report below finds the viewer.
    if (ImgForm.data() == this) ImgForm = nullptr;
    RefreshWinStat();
    PostToMainWindow(WM_FORM_CLOSED);
    PushTState();
}

void TImgForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Layout1: a column in the horizontal centre over the whole height, the button at its foot.
    Layout1->setGeometry((width() - TurnButton) / 2, 0, TurnButton, height());
    TrunLeftImg->move(0, height() - TurnButtonFromBottom - TurnButton);
    MainImg->Place();
}

void TImgForm::StartAnimations(qreal fromHeight, qreal height, qreal width) {
    FloatAnimation1->stop();
    FloatAnimation2->stop();
    // The height always starts from its own value, even on a turned picture whose control is
    // W high at that moment.
    FloatAnimation1->setStartValue(fromHeight);
    FloatAnimation1->setEndValue(height);
    // The width grows or shrinks from where it stands.
    FloatAnimation2->setStartValue(MainImg->SizeWidth());
    FloatAnimation2->setEndValue(width);
    FloatAnimation1->start();
    FloatAnimation2->start();
}

void TImgForm::FormShow() {
    const QSize screen = ScreenSize();
    StartAnimations(SmallHeight, screen.height(), screen.width());
    PushTState();
}

void TImgForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

void TImgForm::MainImgClick() {
    // Bound once: a second click restarts the shrinking, it does not close twice.
    connect(FloatAnimation1, &QAbstractAnimation::finished, this, &TImgForm::FloatAnimation1Finish,
            Qt::UniqueConnection);
    StartAnimations(ScreenSize().height(), SmallHeight, SmallWidth);
}

void TImgForm::FloatAnimation1Finish() {
    // The width started a moment later: it ends too, so the picture stands at its small size
    // before the window goes.
    if (FloatAnimation2->state() != QAbstractAnimation::Stopped)
        FloatAnimation2->setCurrentTime(FloatAnimation2->totalDuration());
    close();
}

void TImgForm::TrunLeftImgClick() {
    MainImg->SetRotationAngle(MainImg->RotationAngle() - 90);
    const QSize screen = ScreenSize();
    const bool side = OnItsSide(MainImg->RotationAngle());
    MainImg->SetSizeWidth(side ? screen.height() : screen.width());
    MainImg->SetSizeHeight(side ? screen.width() : screen.height());
}

void TImgForm::closeEvent(QCloseEvent* event) {
    // However it closes, nothing animates on and no late finish closes it again.
    disconnect(FloatAnimation1, &QAbstractAnimation::finished, this, &TImgForm::FloatAnimation1Finish);
    FloatAnimation1->stop();
    FloatAnimation2->stop();
    if (PushForm) {
        // Hidden, not freed: the push dialog frees the viewer.
        PushForm->show();
        event->ignore();
        hide();
        return;
    }
    event->accept(); // freed on close
}

TImgForm* OpenImgForm(QObject* owner, const QString& fileName) {
    auto* viewer = new TImgForm(owner, fileName);
    ImgForm = viewer;
    WinStatEnter(viewer);
    RefreshWinStat();
    if (PushForm) PushForm->hide();
    viewer->show();
    return viewer;
}
