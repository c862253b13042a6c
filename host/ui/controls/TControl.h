// The painted controls the tiles are built from: a base that takes or passes on clicks, the
// frame a tile derives from, a text label with its own text settings, a shape (rectangle,
// ellipse, callout, line) with its fill and outline, and an image. Each paints its design with
// the scale of its tile, so a tile stretched non-uniformly draws stretched. UI thread only.
#pragma once

#include "DesignLayout.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QSpinBox>
#include <QWidget>

#include <functional>
#include <vector>

// A handler of a click or a double click; the sender is the control that raises it.
using TNotifyEvent = std::function<void(QObject* sender)>;

// A control that is hit-tested takes every click on it, raises OnClick when it has one and
// passes nothing on; one that is not leaves the click to its parent, which in these layouts is
// always what lies beneath it.
class TControl : public QWidget, public TDesignHolder {
public:
    explicit TControl(QWidget* parent = nullptr);

    void SetHitTest(bool hitTest);
    bool HitTest() const { return FHitTest; }

    // Styled when it is first shown, not by the request every new widget posts: the controls of
    // root (itself included) that wait hidden out of view cost no style until they come in.
    static void StyleWhenShown(QWidget* root);

    // The text colour the style gives the widget the control sits in.
    QColor StyleTextColor() const;

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // What a click on the control does; the default raises OnClick.
    virtual void Click();

private:
    bool FHitTest = true;
    bool FPressed = false;
    bool FStyleWhenShown = false;
};

// The base of a tile: a hit-tested control with a design size and a scale.
class TFrame : public TControl {
public:
    TFrame(QWidget* owner, const QSizeF& designSize);
    // Draws the tile's design at sx by sy: sizes, places, fonts and clicks.
    void SetScale(qreal sx, qreal sy);
};

// A label that draws its text with its own font, size (pixels) and colour, whatever the style
// sheet around it says. Not hit-tested, like the framework's labels.
class TTextLabel : public TControl {
public:
    explicit TTextLabel(QWidget* parent = nullptr);

    void SetText(const QString& text);
    const QString& Text() const { return FText; }
    void SetFontFamily(const QString& family);
    void SetFontSize(qreal pixels);
    qreal FontSize() const { return FFontSize; }
    void SetBold(bool bold);
    // An invalid colour takes the text colour of the style (StyleTextColor).
    void SetFontColor(const QColor& color);
    QColor FontColor() const;
    void SetAlignment(Qt::Alignment alignment);
    Qt::Alignment Alignment() const { return FAlignment; }
    void SetWordWrap(bool wrap);
    // A ring of the given colour and design width drawn around every glyph: light text on a
    // light face stays legible. An invalid colour draws none.
    void SetOutline(const QColor& color, qreal width);
    // The font as drawn at design size.
    QFont DesignFont() const;
    // The design width and height that the text takes in one line.
    QSizeF TextSize() const;
    // A one-line text wider than the label: drawn cut with an ellipsis, whole as its tooltip.
    bool Cut() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString FText;
    QString FFamily;
    qreal FFontSize = 12;
    bool FBold = false;
    QColor FColor = QColor(0xFF000000u);
    Qt::Alignment FAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    bool FWordWrap = false;
    QColor FOutline;
    qreal FOutlineWidth = 0;
};

enum class TFillKind { None, Solid, Gradient, Bitmap };
enum class TShapeKind { Rectangle, Ellipse, RightCallout, BottomLine };

// A rectangle, ellipse, callout rectangle or line, filled and outlined in design units.
class TShape : public TControl {
public:
    explicit TShape(TShapeKind kind, QWidget* parent = nullptr);

    TShapeKind Kind() const { return FKind; }
    void SetFillColor(const QColor& color);
    QColor FillColor() const { return FFillColor; }
    void SetFillKind(TFillKind kind);
    TFillKind FillKind() const { return FFillKind; }
    // A left-to-right gradient, as stops of (offset, colour).
    void SetGradient(std::vector<std::pair<qreal, QColor>> stops);
    // The bitmap stretched over the shape.
    void SetFillBitmap(const QImage& bitmap);
    const QImage& FillBitmap() const { return FBitmap; }
    // An invalid colour draws no outline.
    void SetStroke(const QColor& color);
    QColor Stroke() const { return FStroke; }
    void SetCorners(qreal rx, qreal ry);
    void SetCallout(qreal width, qreal length);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TShapeKind FKind;
    TFillKind FFillKind = TFillKind::Solid;
    QColor FFillColor = QColor(0xFFE0E0E0u);
    std::vector<std::pair<qreal, QColor>> FGradient;
    QImage FBitmap;
    QColor FStroke = QColor(0xFF000000u);
    qreal FRx = 0;
    qreal FRy = 0;
    qreal FCalloutWidth = 0;
    qreal FCalloutLength = 0;
};

enum class TWrapMode { Fit, Stretch };

// A picture: fitted with its aspect kept and centred, or stretched over the control.
class TImageControl : public TControl {
public:
    explicit TImageControl(QWidget* parent = nullptr);

    void SetBitmap(const QImage& bitmap);
    const QImage& Bitmap() const { return FBitmap; }
    void SetWrapMode(TWrapMode mode);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage FBitmap;
    TWrapMode FWrap = TWrapMode::Fit;
};

// A spin box whose font (family, design pixels, bold) is its own and follows its tile's scale;
// the font colour stays the style's.
class TSpinControl : public QSpinBox, public TDesignHolder {
public:
    explicit TSpinControl(QWidget* parent = nullptr);
    void SetDesignFont(const QString& family, qreal pixels, bool bold);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ApplyFont();
    QString FFamily;
    qreal FPixels = 0;
    bool FBold = false;
    int FApplied = 0;
};
