// The teacher's screen copied into the exchange picture "tmp.jpg" of the program folder, for
// the push dialog: the whole monitor, or an area the teacher selects. The picture is written
// under a temporary name and renamed, so a reader never sees half a file.
#include "TRoomMainForm.h"

#include "FormRegistry.h"
#include "Utils.h"
#include "forms/push/TPushForm.h"
#include "forms/push/TScreenShotForm.h"

#include <QGuiApplication>
#include <QSaveFile>
#include <QScopeGuard>

#include <stdexcept>

namespace {

void SaveJpeg(const QImage& picture, const QString& path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !picture.save(&file, "JPG") || !file.commit())
        throw std::runtime_error("cannot write " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
}

// Hides the push dialog, when it is up, for as long as it lives: the dialog is not part of
// the picture. A dialog hidden before stays hidden.
class TPushDialogAside {
public:
    TPushDialogAside() : FPush(PushForm) {
        if (!FPush || !FPush->isVisible()) return;
        FPush->hide();
        FHidden = true;
        QGuiApplication::sync(); // gone from the screen before it is copied
    }
    ~TPushDialogAside() {
        if (FHidden && FPush) FPush->show();
    }
    TPushDialogAside(const TPushDialogAside&) = delete;
    TPushDialogAside& operator=(const TPushDialogAside&) = delete;

private:
    QPointer<QWidget> FPush;
    bool FHidden = false;
};

} // namespace

QString TRoomMainForm::TakeScreenshot(bool whole) {
    const QString path = FAppDir + QStringLiteral("tmp.jpg");
    QImage picture;
    {
        // The push dialog's hide and show below are ours, not its own.
        ++ScreenCopiesUnderWay;
        const auto done = qScopeGuard([] { --ScreenCopiesUnderWay; });
        TPushDialogAside aside;
        if (whole) {
            picture = CaptureScreen(true);
        } else {
            QPointer<TScreenShotForm> form = new TScreenShotForm(this);
            ScreenShotForm = form.data();
            form->exec();
            QString error;
            if (form) {
                picture = form->Result();
                error = form->SnapshotError();
            }
            delete form.data();
            if (!error.isEmpty()) throw std::runtime_error(error.toStdString());
        }
    }
    // The area dialog closed without a selection: the last picture stays as it was.
    if (picture.isNull()) return {};
    SaveJpeg(picture, path);
    return path;
}
