// The bar chart of the marking dialogs ("得分统计"): one bar per picked student or group, each
// in its own colour of a table of twelve (repeated beyond), its value written above it as
// "#,##0.##", the names on the category axis and in the legend. Texts at 18 pixels. The value
// axis is fixed when a range is given, else it runs from 0 to what the bars need. UI thread.
#pragma once

#include <QChartView>
#include <QColor>

#include <optional>
#include <vector>

class QBarCategoryAxis;
class QStackedBarSeries;
class QValueAxis;

struct TScoreBar {
    QString label;
    double value = 0;
};

class TScoreChart : public QChartView {
    Q_OBJECT
public:
    explicit TScoreChart(QWidget* parent = nullptr);

    // The colour of the bar at position i.
    static QColor BarColour(int i);
    // "#,##0.##": thousands grouped by commas, at most two decimals, none when whole.
    static QString FormatValue(double value);

    void SetRange(double min, double max);
    void SetBars(const std::vector<TScoreBar>& bars);
    const std::vector<TScoreBar>& Bars() const { return FBars; }
    QValueAxis* ValueAxis() const { return FValueAxis; }
    QStackedBarSeries* Series() const { return FSeries; }
    // Where bar i's middle lies in the view, for a look at its pixels.
    QPoint BarCentre(int i) const;

protected:
    void drawForeground(QPainter* painter, const QRectF& rect) override;

private:
    std::vector<TScoreBar> FBars;
    std::optional<std::pair<double, double>> FRange;
    QStackedBarSeries* FSeries;
    QBarCategoryAxis* FCategoryAxis;
    QValueAxis* FValueAxis;
};
