// The frame of the host's dialogs: a borderless, translucent, stay-on-top window with a
// taskbar entry of its own, a soft glow around its body, its own title bar (logo, caption,
// minimise, maximise-or-restore and close pictures), dragged by the title bar and resized by
// its edges through the window manager, freed when it closes. Dialogs put their controls into
// ClientRect. It also holds the Tag-driven icon handlers over the process-wide icon cache and
// the two placements on the primary monitor.
#pragma once

#include "BaseFormGeometry.h"
#include "DialogButtons.h"
#include "TFormHost.h"
#include "TFrameRect.h"
#include "TIconCache.h"
#include "TIconImage.h"
#include "ipc/IpcTypes.h"

#include <QDialog>
#include <QPointer>

#include <array>
#include <utility>

class QLabel;
class QVBoxLayout;

// What a dialog's design sets before the base builds it.
struct TBaseDesign {
    QString Name = QStringLiteral("BaseForm"); // the form's object name
    QString Caption;                           // window title and title-bar text
    QSize ClientSize{640, 480};
    bool Minimise = true; // border icons: a dialog with neither shows only the close button
    bool Maximise = true;
    bool Sizeable = true; // border style: only a sizeable dialog is resized by its edges
};

// A dialog of one size with only the close button, as most of the classroom's dialogs are.
inline TBaseDesign FixedDesign(QString name, QString caption, QSize clientSize) {
    return {std::move(name), std::move(caption), clientSize, false, false, false};
}

class TBaseForm : public QDialog {
    Q_OBJECT
public:
    // owner: the dialog goes when the owner goes; it stays a top-level window of its own.
    // Throws when the primary monitor is unknown or, for the first dialog, a picture fails.
    explicit TBaseForm(const TBaseDesign& design, QObject* owner = nullptr);
    ~TBaseForm() override;

    const TBaseDesign& FormDesign() const { return FDesign; }

    // Messages addressed to the dialog's window: the base answers the edge hit test
    // (WM_NCHITTEST, lParam's low and high 16 bits the signed physical screen position) of a
    // sizeable dialog and 0 otherwise. A dialog that other programs address overrides it.
    virtual omx::platform::LResult WndProc(unsigned message, omx::platform::WParam wParam,
                                           omx::platform::LParam lParam);
    // The edge at a physical screen position; HT_PASS on a dialog that is not sizeable.
    THitTest HitTest(QPoint physicalCursor) const;

    // The Tag-driven icon handlers: the picture for the image's Tag put into it.
    void ShowIcon(TIconImage* sender);           // two-state, NORMAL
    void ShowIconOver(TIconImage* sender);       // two-state, OVER
    void ShowToggleIcon(TIconImage* sender);     // toggle: CLICK when selected, else NORMAL
    void ShowToggleIconOver(TIconImage* sender); // toggle: CLICK when selected, else OVER
    void ShowToggleIconDown(TIconImage* sender); // toggle: CLICK
    void IgnoreMouseUp(TIconImage*) {}
    // Wires an image to the two-state or toggle handlers and shows its first picture.
    void UseTwoStateIcon(TIconImage* image);
    void UseToggleIcon(TIconImage* image);
    // The pair of toggles over a tile wall: the one of the view shown (the grid or the
    // stretched tiles) selected, the other not, both redrawn.
    void ShowViewToggles(TIconImage* stretchImg, TIconImage* tileImg, bool tileView);
    // A toggle image's Tag selects it when its counter (Tag / 10000) is odd.
    static bool ToggleSelected(int tag) { return (tag / 10000) % 2 == 1; }

    // A copy of the picture into the image, at the primary monitor's scale.
    static void PutPicture(TIconImage* image, const QPixmap& picture);

    // The main window as the dialogs see it, null while there is none; the main window sets
    // and clears it. UI thread.
    static void SetHost(TFormHost* host);
    static TFormHost* Host();
    // The host's style sheet, the built-in one without a host.
    static QString HostStyleSheet();
    // The host's program folder, the program's own without a host.
    static QString HostAppDir();

    // 520 x 624 beside the shell's button bar, or centred without it.
    void PlaceBesideButtonBar();
    // 80 % by 90 % of the work area, centred.
    void PlaceCentred();

    // The design's controls.
    QWidget* BkgRect;
    TFrameRect* TitleRect;
    TFrameRect* ClientRect;
    TIconImage* CloseImg;
    TIconImage* MaxImg;
    TIconImage* MinImg;
    TIconImage* LogoImg;
    QLabel* TitleLabel;

protected:
    // Published handlers; a dialog's own OnShow and OnResize call these first.
    virtual void FormShow() {}
    virtual void FormResize();

    void TitleRectMouseDown();
    void CloseImgMouseEnter(TIconImage* sender);
    void CloseImgMouseLeave(TIconImage* sender);
    void MinImgMouseDown(TIconImage* sender);
    void MinImgMouseUp(TIconImage* sender);
    void CloseImgClick();
    void MaxImgClick();
    void MinImgClick();

    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PlaceTitleButtons();
    void Apply(const TFormPlacement& placement);

    TBaseDesign FDesign;
    std::array<TIconImage*, 3> FTitleButtons{};
    QVBoxLayout* FFormLayout = nullptr;
    // Without a compositing manager the glow band is painted opaque: a translucent pixel
    // would show black there.
    bool FOpaqueBand = false;
};

// Keeps the dialog in its registry slot (FormRegistry.h) while it exists; when it goes the
// slot is empty and the main window is told (WM_FORM_CLOSED), so the next dialog comes up.
void KeepInSlot(QWidget* form, QPointer<QWidget>& slot);

// Creates a dialog into its registry slot (see KeepInSlot).
template <class Form, class... Args> Form* CreateInSlot(QPointer<QWidget>& slot, Args&&... args) {
    auto* form = new Form(std::forward<Args>(args)...);
    KeepInSlot(form, slot);
    return form;
}
