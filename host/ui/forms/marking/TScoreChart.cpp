/*
 * Shows scores as a stacked bar series in which each bar is a set of its own. SetBars keeps a copy
 * of the bars and rebuilds sets, names and, unless SetRange has fixed it, the value axis. The
 * numbers above the bars are not chart items: drawForeground paints them from the kept copy,
 * placing them through the chart's own coordinate mapping. Set order, category order and FBars
 * order must therefore stay the same.
 */
#include "TScoreChart.h"

#include "Fonts.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QLegend>
#include <QStackedBarSeries>
#include <QValueAxis>

#include <array>
#include <cmath>
#include <memory>

namespace {

constexpr int TextPixels = 18;

const std::array<QRgb, 12> Colours = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFFFF00FF, 0xFF00FFFF,
                                      0xFFFFFFFF, 0xFF000000, 0xFF777700, 0xFF007777, 0xFF777777, 0xFF770077};

} // namespace

TScoreChart::TScoreChart(QWidget* parent) : QChartView(parent) {
    setRenderHint(QPainter::Antialiasing);
    QChart* chart = new QChart();
    chart->setTitle(QStringLiteral("得分统计"));
    chart->setTitleFont(PixelFont(TextPixels));
    chart->legend()->setFont(PixelFont(TextPixels));
    chart->legend()->setAlignment(Qt::AlignRight);
    chart->setAnimationOptions(QChart::NoAnimation);
    FSeries = new QStackedBarSeries();
    FSeries->setName(QStringLiteral("Series1"));
    chart->addSeries(FSeries);
    FCategoryAxis = new QBarCategoryAxis();
    FCategoryAxis->setLabelsFont(PixelFont(TextPixels));
    FValueAxis = new QValueAxis();
    FValueAxis->setLabelsFont(PixelFont(TextPixels));
    FValueAxis->setLabelFormat(QStringLiteral("%g"));
    FValueAxis->setRange(0, 1);
    chart->addAxis(FCategoryAxis, Qt::AlignBottom);
    chart->addAxis(FValueAxis, Qt::AlignLeft);
    // An axis can be attached only to a series that is in the same chart, so the series and both
    // axes are added first.
    FSeries->attachAxis(FCategoryAxis);
    FSeries->attachAxis(FValueAxis);
    // The view owns the chart it is given but hands back the one it made for itself.
    std::unique_ptr<QChart> own(this->chart());
    setChart(chart);
}

// The table wraps around: position 12 takes the colour of position 0, position 13 that of position
// 1.
QColor TScoreChart::BarColour(int i) {
    return QColor::fromRgba(Colours[std::size_t(i) % Colours.size()]);
}

// Works in whole hundredths so that the digits come from integers. 1234.5 gives 123450 cents, the
// whole part "1,234" and the fraction 50, whose last zero is dropped: "1,234.5". A value such as
// -0.001 rounds to zero and shows "0" without a sign.
QString TScoreChart::FormatValue(double value) {
    const double rounded = std::round(value * 100.0) / 100.0;
    const bool negative = rounded < 0;
    const auto cents = qint64(std::llround(std::fabs(rounded) * 100.0));
    QString whole = QString::number(cents / 100);
    // Commas go in from the right, so the positions still to come don't shift: "1234567" becomes
    // "1234,567", then "1,234,567".
    for (int at = int(whole.size()) - 3; at > 0; at -= 3)
        whole.insert(at, u',');
    QString text = negative && cents != 0 ? QStringLiteral("-") + whole : whole;
    if (const qint64 fraction = cents % 100; fraction != 0) {
        // Padded to two digits, else 3.05 with its fraction of 5 would read 3.5.
        QString digits = QStringLiteral("%1").arg(fraction, 2, 10, QLatin1Char('0'));
        if (digits.endsWith(u'0')) digits.chop(1);
        text += u'.' + digits;
    }
    return text;
}

// Once called, the range stays: later SetBars calls no longer fit the axis to the values.
void TScoreChart::SetRange(double min, double max) {
    FRange = std::pair{min, max};
    FValueAxis->setRange(min, max);
}

void TScoreChart::SetBars(const std::vector<TScoreBar>& bars) {
    FBars = bars;
    FSeries->clear();
    QStringList labels;
    double top = 0;
    // One set per bar, its value at its own place and nothing elsewhere: a colour per bar, and
    // the names both under the bars and in the legend.
    for (int i = 0; i < int(bars.size()); ++i) {
        auto* set = new QBarSet(bars[std::size_t(i)].label);
        set->setColor(BarColour(i));
        set->setBorderColor(Qt::transparent);
        set->setPen(Qt::NoPen);
        // The zeros keep the stack flat: values 4, 2 and 5 become the sets (4,0,0), (0,2,0) and
        // (0,0,5), so each category shows one colour at its own height.
        for (int j = 0; j < int(bars.size()); ++j)
            set->append(j == i ? bars[std::size_t(i)].value : 0.0);
        FSeries->append(set);
        labels << bars[std::size_t(i)].label;
        top = std::max(top, bars[std::size_t(i)].value);
    }
    FCategoryAxis->clear();
    FCategoryAxis->append(labels);
    // A tenth of headroom leaves space for the number above the highest bar: a top of 5 gives an
    // axis to 5.5. With no bars or only zeros the axis runs to 1, as an axis needs some length.
    if (!FRange) FValueAxis->setRange(0, top > 0 ? top * 1.1 : 1.0);
    // The painted numbers belong to the view's foreground, so the whole viewport is redrawn with
    // them.
    viewport()->update();
}

// Category i is centred on x = i, and half the value is the middle of the bar's height. The point
// passes from chart to scene to view coordinates; an index out of range gives (0, 0).
QPoint TScoreChart::BarCentre(int i) const {
    if (i < 0 || i >= int(FBars.size())) return {};
    const QPointF inChart = chart()->mapToPosition(QPointF(i, FBars[std::size_t(i)].value / 2), FSeries);
    return mapFromScene(chart()->mapToScene(inChart));
}

void TScoreChart::drawForeground(QPainter* painter, const QRectF& rect) {
    QChartView::drawForeground(painter, rect);
    painter->save();
    painter->setFont(PixelFont(TextPixels));
    painter->setPen(Qt::black);
    const QFontMetricsF metrics(painter->font());
    for (int i = 0; i < int(FBars.size()); ++i) {
        const double value = FBars[std::size_t(i)].value;
        // The foreground is painted in scene coordinates, so the bar's top is mapped from the
        // chart to the scene. The text is centred on it, its baseline raised by the font's descent
        // and 2 more so that it clears the bar.
        const QPointF top = chart()->mapToScene(chart()->mapToPosition(QPointF(i, value), FSeries));
        const QString text = FormatValue(value);
        const double width = metrics.horizontalAdvance(text);
        painter->drawText(QPointF(top.x() - width / 2, top.y() - metrics.descent() - 2), text);
    }
    painter->restore();
}
