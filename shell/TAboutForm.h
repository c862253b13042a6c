// The about box: the versions of the programs installed with the shell, a slogan, a notice
// and the service address. Each menu choice opens a new box; each closes itself after five
// seconds (or by its close picture) and frees itself.
#pragma once

#include "TZkDisplay.h"

#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QTimer;
class QGraphicsDropShadowEffect;

// The box's top-left on the primary work area, in physical pixels: centred, the box being
// 496 × 376 units.
QPoint AboutFormPlace(const TDisplayMonitor& primary);

// The version lines: the shell's own executable, then "Ombrix" and "Quillarc" in the
// program folder when they are there, and the live-class version when it is known.
QStringList AboutVersionLines(const QString& appDir, const QString& shellPath,
                              const QString& liveClassVersion);

// The address the service label opens.
inline constexpr char AboutWebAddress[] = "https://example.com/tolvane/support";

class TAboutForm : public QWidget {
    Q_OBJECT

public:
    // appDir: the program folder, ending with a separator.
    explicit TAboutForm(QWidget* owner, const QString& appDir);
    ~TAboutForm() override;

    QWidget* BkgRect() const { return FBkgRect; }
    QLabel* CloseImage() const { return FCloseImage; }
    QLabel* Label1() const { return FLabel1; }
    QPlainTextEdit* SubVerMemo() const { return FSubVerMemo; }
    QTimer* Timer1() const { return FTimer1; }

    void Button1Click();
    void Label1Click();
    void BkgRectMouseMove(QPointF at);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* FBkgRect = nullptr;
    QGraphicsDropShadowEffect* FGlowEffect1 = nullptr;
    QLabel* FCloseImage = nullptr;
    QLabel* FMainImage = nullptr;
    QLabel* FLabel1 = nullptr;
    QPlainTextEdit* FSubVerMemo = nullptr;
    QTimer* FTimer1 = nullptr;
};

// The box the menu opened last; cleared when that box goes.
extern TAboutForm* AboutForm;
