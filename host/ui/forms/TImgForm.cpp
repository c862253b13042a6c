/*
 * Loads a picture first, then builds a frameless window over the primary monitor that a click on
 * the picture closes. Showing and destroying the viewer both push the state.
 */
#include "TImgForm.h"

#include "FormRegistry.h"
#include "HostMessages.h"
#include "TControl.h"
#include "TZkDisplay.h"
#include "WinStatReport.h"

#include <QCloseEvent>
#include <QImage>
#include <QVBoxLayout>

#include <stdexcept>

namespace {

QImage LoadPicture(const QString& fileName) {
    QImage picture(fileName);
    if (picture.isNull()) throw std::runtime_error("cannot load picture " + fileName.toStdString());
    return picture;
}

} // namespace

TImgForm::TImgForm(QWidget* owner, const QString& fileName)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    const QImage picture = LoadPicture(fileName); // before anything exists that would report
    setObjectName(QStringLiteral("ImgForm"));
    setWindowTitle(QStringLiteral("图片浏览"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_TranslucentBackground);
    MainImg = new TImageControl(this);
    MainImg->setObjectName(QStringLiteral("MainImg"));
    MainImg->SetBitmap(picture);
    MainImg->OnClick = [this](QObject*) { close(); };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(MainImg);
    // A monitor lookup that throws does not fail the viewer: it opens at 1000 by 700 instead.
    try {
        setGeometry(MonitorLogicalRect(*GetPrimaryMonitor()).ToQRect());
    } catch (const std::exception&) {
        resize(1000, 700);
    }
}

// The slot is emptied by hand before the notices go out, since a QPointer clears itself only in
// ~QObject, after this body. The comparison leaves a newer viewer's slot alone.
TImgForm::~TImgForm() {
    if (ImgForm.data() == this) ImgForm = nullptr;
    PostToMainWindow(WM_FORM_CLOSED);
    PushTState();
}

void TImgForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    PushTState();
}

void TImgForm::closeEvent(QCloseEvent* event) {
    if (PushForm) {
        PushForm->show();
        // An ignored close keeps WA_DeleteOnClose from acting, so the hidden viewer stays alive
        // and its destructor's notices wait.
        event->ignore();
        hide();
        return;
    }
    event->accept();
}
