// The bar and the whiteboard: the Pen button on a screen shot, the host's picture for
// annotation and its hand-back, and the end of a lesson.
#include "Global.h"
#include "TBoardForm.h"
#include "TBtnForm.h"
#include "TNavMainForm.h"
#include "Utils.h"

#include "ipc/Messaging.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QGraphicsDropShadowEffect>
#include <QMessageBox>
#include <QTemporaryFile>
#include <QTimer>

#include <cstdio>
#include <stdexcept>

using namespace omx::platform;

namespace {

const QString ExchangeFileName = QStringLiteral("tmp.jpg");

// Writes the file next to its final place, then renames it over: the host never reads a
// half-written picture.
bool WriteAtomically(const QString& path, const std::function<bool(const QString&)>& write) {
    QTemporaryFile temp(path + QStringLiteral(".XXXXXX.jpg"));
    if (!temp.open()) return false;
    temp.close();
    if (!write(temp.fileName())) return false;
    if (std::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return false;
    temp.setAutoRemove(false);
    return true;
}

void PostPlacement(LParam place) {
    const WindowHandle main = FindWindow(ShellMainWindow.Class(), ShellMainWindow.Title());
    if (main != 0) PostMessage(main, WM_SHELL_NOTIFY, SN_PLACE_BAR, place);
}

} // namespace

QString TBtnForm::ExchangeFile() const {
    return (AppDir.isEmpty() ? GetAppDir() : AppDir) + ExchangeFileName;
}

void TBtnForm::ShowError(const QString& text) {
    FLastError = text;
    qCWarning(lcShell) << "bar:" << text;
    // Later, from the event loop: the host may be waiting for the handler that failed.
    QTimer::singleShot(0, this, [this, text] {
        if (!ShowErrors) return;
        auto* box = new QMessageBox(QMessageBox::Warning, ShellButtonBar.Title(), text, QMessageBox::Ok);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
    });
}

void TBtnForm::MoveInFrontOf(QWidget* parent) {
    // A window of its own still, only stacked with its new parent.
    const QPoint at = PhysicalPos();
    setParent(parent, windowFlags());
    SetPhysicalPos(at);
    show();
    raise();
}

bool TBtnForm::TakeScreenShot(const QString& path) {
    FBkgGlow->setEnabled(false);
    FBkgRect->hide();
    // Let the bar leave the screen: the repaint, then a short settle for a compositor.
    QCoreApplication::processEvents();
    QEventLoop settle;
    QTimer::singleShot(ScreenShotSettleMs, &settle, &QEventLoop::quit);
    settle.exec();
    QString error;
    try {
        const QImage shot = CaptureScreen(true);
        if (!WriteAtomically(path, [&shot](const QString& p) { return shot.save(p, "JPG"); }))
            error = QStringLiteral("屏幕截图无法保存");
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
        if (error.isEmpty()) error = QStringLiteral("屏幕截图失败");
    }
    // The background comes back on every path.
    FBkgRect->show();
    FBkgGlow->setEnabled(true);
    if (!error.isEmpty()) {
        ShowError(error);
        return false;
    }
    return true;
}

void TBtnForm::ImgPenClick() {
    if (!BoardForm) return;
    TBoardForm* board = BoardForm;
    QString path;
    if (!board->isVisible()) {
        path = ExchangeFile();
        if (!TakeScreenShot(path)) return;
    }
    const bool visible = !board->isVisible();
    if (visible) {
        board->show();
        board->raise();
        board->activateWindow();
        MoveInFrontOf(board);
        try {
            board->OpenImage(path, true);
        } catch (const std::exception& e) {
            ShowError(QString::fromUtf8(e.what()));
        }
    } else {
        board->hide();
        MoveInFrontOf(FOwner);
        const omx::platform::WindowHandle view = FindWindow(HostAnswerView.Class(), HostAnswerView.Title());
        if (view != 0 && board->IsAnnotatingHostImage()) {
            // The page is written through a temporary file and renamed over "tmp.jpg".
            try {
                if (board->SavePageToFile(ExchangeFile())) PostMessage(view, WM_ANNOTATION_SAVED, 0, 0);
            } catch (const std::exception& e) {
                ShowError(QString::fromUtf8(e.what()));
            }
        }
    }
    PostPlacement(visible ? BP_MONITOR_BOTTOM : BP_WORK_AREA_BOTTOM);
}

void TBtnForm::AnnotateHostImage() {
    if (!BoardForm) return;
    TBoardForm* board = BoardForm;
    board->show();
    board->raise();
    board->activateWindow();
    MoveInFrontOf(board);
    try {
        board->OpenImage(ExchangeFile(), false);
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
    }
    PostPlacement(BP_MONITOR_BOTTOM);
}

void TBtnForm::SetLessonActive(bool lesson) {
    // The poll's count follows the notification, so the next ticks do not turn the lesson
    // state back on (or off) before the host's answers agree.
    FNoLessonPolls = lesson ? 0 : 10;
    if (lesson == LessonActive) return;
    ChangeLessonActive(lesson);
}
