/*
 * Shows how a class answered a choice question: the stem and option tiles on the left, a chart on
 * the right that switches between a bar per option and a wrong/right pie. The constructor settles
 * which question to show, builds the chart, stem and tiles, places them and then counts the
 * answers through Refresh. Model data is read under TModelLock into plain structs or counters, and
 * widgets are filled after the lock is released. FCounts fixes how many options are tallied, so
 * BuildChart must size it before Refresh runs. Both series stay in one chart, and ShowView decides
 * which of them is visible.
 */
#include "TOptionChartForm.h"

#include "Communal.pb.h"
#include "Fonts.h"
#include "FormRegistry.h"
#include "Named.h"
#include "OptionStatistics.h"
#include "TAct.h"
#include "TAnswer.h"
#include "TDataResource.h"
#include "TLessonBiz.pb.h"
#include "TOptionQuestionContent.h"
#include "WinStatReport.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QButtonGroup>
#include <QChart>
#include <QChartView>
#include <QEvent>
#include <QGraphicsLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLoggingCategory>
#include <QPainter>
#include <QPieSeries>
#include <QPieSlice>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedBarSeries>
#include <QValueAxis>

#include <cmath>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcOptionChart, "omx.host.chart")

namespace {

// The layout's design size of ClientRect: the form's 1000 x 700 without the frame and title.
constexpr int DesignWidth = 990;
constexpr int DesignHeight = 648;
// The stem's height is the form's height less these, with option tiles and without.
constexpr int StemGapWithOptions = 324;
constexpr int StemGapWithoutOptions = 112;

// Opaque ARGB values taken by option index modulo 12, so a thirteenth option starts again with the
// first colour.
constexpr QRgb BarColours[12] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFFFF00FF, 0xFF00FFFF,
                                 0xFFFFFFFF, 0xFF000000, 0xFF777700, 0xFF007777, 0xFF777777, 0xFF770077};
constexpr QRgb WrongColour = 0xFFFF0000;
constexpr QRgb RightColour = 0xFF00FF00;

TBaseDesign Design() {
    TBaseDesign design;
    design.Name = QStringLiteral("OptionChartForm");
    design.Caption = QStringLiteral("答题统计");
    design.ClientSize = {1000, 700};
    return design;
}

// "A. " .. "L. " for options 1 to 12; later options carry no prefix.
QString OptionPrefix(qint32 seq) {
    // The sequence number counts from 1: 3 gives 'A' + 2, hence "C. ".
    if (seq < 1 || seq > 12) return {};
    return QString(QChar(char16_t(u'A' + seq - 1))) + QStringLiteral(". ");
}

// Prefers the question handed in and otherwise takes the activity's choice content. It throws when
// neither exists, and because it runs as an argument of the delegated constructor, that happens
// before the base form or any widget is built.
TOptionQuestionContent* ChooseQuestion(TAct* act, TOptionQuestionContent* content) {
    if (content) return content;
    TModelLock lock;
    if (TOptionQuestionContent* question = act && act->content ? act->content->AsChoice() : nullptr)
        return question;
    throw std::runtime_error("");
}

// What the dialog shows of a resource, copied out under the model lock.
struct TShownResource {
    qint32 kind = 0;
    bool ready = false; // a short text, or a local file that has completely arrived
    QString text;       // for text kinds
    QString path;       // for pictures
};

// Model lock held.
TShownResource Shown(const TDataResource* resource, bool readText) {
    // The kind is filled in even when the content is not ready, so a caller can already pick the
    // right control for a resource still on its way. A null resource leaves kind 0 and not ready.
    TShownResource shown;
    if (!resource) return shown;
    shown.kind = resource->mimeType;
    shown.ready =
        resource->storageType == omx3::SHORT_TEXT ||
        (resource->storageType == omx3::LOCAL_FILE && resource->transferState == TTransferState::Complete);
    if (!shown.ready) return shown;
    if (readText) {
        try {
            // A failed read leaves the text empty but ready stays true: the dialog then opens with
            // a blank text instead of failing as a whole.
            shown.text = resource->ReadText();
        } catch (const std::exception& e) {
            qCWarning(lcOptionChart) << "text not shown:" << e.what();
        }
    } else {
        shown.path = resource->GetFilePath();
    }
    return shown;
}

bool IsTextKind(qint32 kind) {
    return kind == omx3::MT_TEXT || kind == omx3::MT_H5;
}

// A picture fitted into the control, its proportions kept.
class TFitImage : public QWidget {
public:
    explicit TFitImage(QWidget* parent) : QWidget(parent) {}
    void Load(const QString& path) {
        // A file that cannot be decoded gives a null image, which paints nothing and reports an
        // empty size. With the automatic transform on, a photo stored sideways is turned upright
        // first, so PictureSize gives the upright dimensions.
        QImageReader reader(path);
        reader.setAutoTransform(true);
        FImage = reader.read();
        update();
    }
    QSize PictureSize() const { return FImage.size(); }

protected:
    void paintEvent(QPaintEvent*) override {
        if (FImage.isNull()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Small pictures are enlarged as well as large ones reduced. A 200 x 100 picture in a 100
        // x 100 control becomes 100 x 50, placed at (0, 25).
        const QSize fitted = FImage.size().scaled(size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        p.drawImage(target, FImage);
    }

private:
    QImage FImage;
};

// The option tiles in cells of one size, filling each column top to bottom before the next.
class TOptionGrid : public QWidget {
public:
    explicit TOptionGrid(QWidget* parent) : QWidget(parent) {}
    void SetCell(QSize cell) {
        FCell = cell;
        Place();
    }

protected:
    void resizeEvent(QResizeEvent*) override { Place(); }

private:
    void Place() {
        // At least one row, or a cell taller than the grid would make the divisor below zero. With
        // a height of 193 and cells 64 high there are 3 rows, and the tile with k = 4 lands in
        // column 4 / 3 = 1, row 4 % 3 = 1.
        const int rows = std::max(1, height() / FCell.height());
        int k = 0;
        // Direct children only: the letter and picture inside a panel belong to that panel's own
        // layout and must not be placed as tiles.
        for (QWidget* tile : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            tile->setGeometry(k / rows * FCell.width(), k % rows * FCell.height(), FCell.width(),
                              FCell.height());
            ++k;
        }
    }

    QSize FCell{128, 64};
};

// The chart with the bars' value marks drawn over it: Qt's own marks leave out zero bars, and
// every option's count shows, 0 included.
class TBarChartView : public QChartView {
public:
    TBarChartView(QChart* chart, QWidget* parent) : QChartView(chart, parent) {}
    // The series whose coordinates position the marks; while it is null or hidden, as in the pie
    // view, no marks are drawn.
    QAbstractSeries* bars = nullptr;
    std::vector<int> counts;

protected:
    void drawForeground(QPainter* painter, const QRectF& rect) override {
        QChartView::drawForeground(painter, rect);
        if (!bars || !bars->isVisible()) return;
        painter->save();
        painter->setFont(PixelFont(16));
        painter->setPen(Qt::black);
        const QPointF origin = chart()->pos();
        for (std::size_t i = 0; i < counts.size(); ++i) {
            // Category i lies at x = i on the bar axis, and its stack is counts[i] high, so this
            // point is the middle of the bar's top. mapToPosition answers in the chart's
            // coordinates, hence the added chart position. The text box is 80 wide around that
            // point and ends 2 pixels above it (-26 + 24).
            const QPointF top = origin + chart()->mapToPosition(QPointF(qreal(i), counts[i]), bars);
            painter->drawText(QRectF(top.x() - 40, top.y() - 26, 80, 24), Qt::AlignHCenter | Qt::AlignBottom,
                              QString::number(counts[i]));
        }
        painter->restore();
    }
};

// The value axis: whole numbers from 0, up to the tallest bar (1 when every bar is 0).
void FitValueAxis(QValueAxis* axis, int tallest) {
    // Rounding up keeps the axis to ten intervals at most, and the top is the next multiple of the
    // step. A tallest bar of 25 gives step 34 / 10 = 3 and top 27 / 3 * 3 = 27; a tallest of 0
    // gives step 1 and top 1, so the range is never empty.
    const int step = std::max(1, (tallest + 9) / 10);
    const int top = std::max(1, (tallest + step - 1) / step * step);
    axis->setTickAnchor(0);
    axis->setTickInterval(step);
    axis->setRange(0, top);
}

} // namespace

// The question is resolved first and passed on; the TChosen argument merely selects the other
// constructor.
TOptionChartForm::TOptionChartForm(QObject* owner, TAct* act, TOptionQuestionContent* content)
    : TOptionChartForm(owner, act, ChooseQuestion(act, content), TChosen{}) {}

TOptionChartForm::TOptionChartForm(QObject* owner, TAct* act, TOptionQuestionContent* question, TChosen)
    : TBaseForm(Design(), owner) {
    PlaceCentred();
    KeepInSlot(this, OptionChartForm);
    qint32 optionCount = 0;
    {
        TModelLock lock;
        // Kept as references, because the lesson may free the question while the chart is open;
        // later reads call Get() under the lock and give up on null.
        FAct = TModelRef<TAct>(act);
        FOptionQuestion = TModelRef<TOptionQuestionContent>(question);
        optionCount = std::max(question->optionNum, 0);
    }

    ContentMemo = Named(new QPlainTextEdit(ClientRect), "ContentMemo");
    // Plain text only: a stem written as a web page shows as its text and runs nothing.
    ContentMemo->setReadOnly(true);
    ContentMemo->setFont(PixelFont(24));
    ContentMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    auto* image = new TFitImage(ClientRect);
    FileImg = Named(image, "FileImg");
    OptionLayout = Named(new TOptionGrid(ClientRect), "OptionLayout");

    ToolBar1 = Named(new QWidget(ClientRect), "ToolBar1");
    CntBtn = DialogButton(ToolBar1, "CntBtn", QStringLiteral("选项统计"), QRect(150, 4, 100, 28));
    // Side by side as one control: rounded on the outer corners only.
    CntBtn->setStyleSheet(QStringLiteral("border-top-right-radius: 0; border-bottom-right-radius: 0;"));
    CorrectBtn = DialogButton(ToolBar1, "CorrectBtn", QStringLiteral("正确统计"), QRect(250, 4, 100, 28));
    CorrectBtn->setStyleSheet(
        QStringLiteral("border-top-right-radius: 4px; border-bottom-right-radius: 4px;"));
    auto* views = new QButtonGroup(this);
    // In an exclusive group a click on the button already pressed leaves it pressed, so one of the
    // two views is always chosen.
    for (QPushButton* button : {CntBtn, CorrectBtn}) {
        button->setCheckable(true);
        views->addButton(button);
    }
    views->setExclusive(true);
    CntBtn->setChecked(true);

    BtnLayout = Named(new QWidget(ClientRect), "BtnLayout");
    CloseBtn = DialogButton(BtnLayout, "CloseBtn", QStringLiteral("关    闭"), QRect(868, 8, 110, 30),
                            TButtonStyle::Second);

    // The order matters. BuildChart ends in ShowView, which sets both view buttons, so they must
    // exist by now. ShowStem then sets the heights that PlaceControls uses, and the resize filter
    // goes in once the controls it moves have been created.
    BuildChart(optionCount);
    ShowStem();
    BuildOptionTiles();
    ClientRect->installEventFilter(this);
    PlaceControls();

    connect(CntBtn, &QPushButton::clicked, this, &TOptionChartForm::CntBtnClick);
    connect(CorrectBtn, &QPushButton::clicked, this, &TOptionChartForm::CorrectBtnClick);
    connect(CloseBtn, &QPushButton::clicked, this, &TOptionChartForm::CloseBtnClick);
    // Last, because it fills the series and enables a button made above.
    Refresh();
}

TOptionChartForm::~TOptionChartForm() = default;

void TOptionChartForm::BuildChart(int optionCount) {
    auto* chart = new QChart();
    chart->setTitle(QStringLiteral("选项统计"));
    chart->setTitleFont(PixelFont(18));
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setBackgroundRoundness(0);
    chart->setDropShadowEnabled(false);
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    QLegend* legend = chart->legend();
    legend->setFont(PixelFont(18));
    legend->setBackgroundVisible(false);
    legend->setBorderColor(Qt::transparent);

    Series1 = new QStackedBarSeries();
    Series1->setName(QStringLiteral("OptionSeries"));
    QStringList letters;
    for (int i = 0; i < optionCount; ++i) {
        const QString letter(QChar(char16_t(u'A' + i)));
        letters << letter;
        // One set per option, with a value for each category that stays 0 except at the option's
        // own place: for three options, B holds 0, n, 0. Stacked, this draws a single full-width
        // bar per category, while each option keeps its own colour and legend entry.
        auto* set = new QBarSet(letter);
        set->setColor(QColor::fromRgba(BarColours[i % 12]));
        set->setPen(Qt::NoPen);
        for (int j = 0; j < optionCount; ++j)
            set->append(0);
        Series1->append(set);
    }
    chart->addSeries(Series1);
    FCategories = new QBarCategoryAxis();
    FCategories->append(letters);
    FValues = new QValueAxis();
    FValues->setLabelFormat(QStringLiteral("%d"));
    // Dynamic ticks make the axis follow the anchor and interval that FitValueAxis sets.
    FValues->setTickType(QValueAxis::TicksDynamic);
    FitValueAxis(FValues, 0);
    for (QAbstractAxis* axis :
         {static_cast<QAbstractAxis*>(FCategories), static_cast<QAbstractAxis*>(FValues)})
        axis->setLabelsFont(PixelFont(18));
    chart->addAxis(FCategories, Qt::AlignBottom);
    chart->addAxis(FValues, Qt::AlignLeft);
    // Qt attaches an axis only to a series of the same chart, so both were added to the chart
    // before this.
    Series1->attachAxis(FCategories);
    Series1->attachAxis(FValues);

    Series2 = new QPieSeries();
    Series2->setName(QStringLiteral("CorrectSeries"));
    // Room beside the pie for its labels at 18.
    Series2->setPieSize(0.55);
    // Wrong first, then right: FillPie addresses the slices by these positions.
    for (QRgb colour : {WrongColour, RightColour}) {
        auto* slice = new QPieSlice(QString(), 0);
        slice->setColor(QColor::fromRgba(colour));
        slice->setLabelFont(PixelFont(18));
        Series2->append(slice);
    }
    chart->addSeries(Series2);

    auto* view = new TBarChartView(chart, ClientRect);
    view->bars = Series1;
    view->setFrameShape(QFrame::NoFrame);
    view->setRenderHint(QPainter::Antialiasing);
    OptionChart = Named(view, "OptionChart");
    // The length set here is the number of options that Refresh tallies.
    FCounts.assign(std::size_t(optionCount), 0);
    // FillPie and ShowView both reach the legend through OptionChart, so they come after it is
    // assigned.
    FillPie(0, 0);
    ShowView(true);
}

void TOptionChartForm::ShowStem() {
    TShownResource stem;
    bool hasOptions = false;
    {
        TModelLock lock;
        const TOptionQuestionContent* question = FOptionQuestion.Get();
        if (!question) return;
        const TDataResource* resource = question->dataResource.get();
        // Read under the lock, since the resource belongs to the model; the widgets below work on
        // the copy.
        stem = Shown(resource, resource && IsTextKind(resource->mimeType));
        hasOptions = question->options && !question->options->empty();
    }
    const bool text = IsTextKind(stem.kind);
    const bool picture = stem.kind == omx3::MT_IMAGE;
    // Visibility follows the kind, not readiness: a stem that has not arrived yet shows its
    // control empty.
    ContentMemo->setVisible(text);
    FileImg->setVisible(picture);
    if (stem.ready && text) ContentMemo->setPlainText(stem.text);
    if (stem.ready && picture) static_cast<TFitImage*>(FileImg)->Load(stem.path);
    // The height the stem was measured at; PlaceControls adds later growth of the form to the
    // picture. At a form height of 700 the stem gets 700 - 324 = 376 with options, or 588 without.
    FFormHeight = height();
    FStemHeight = FFormHeight - (hasOptions ? StemGapWithOptions : StemGapWithoutOptions);
    OptionLayout->setVisible(hasOptions);
}

// Copies the options out under the lock, builds a tile for each and remembers the widest and
// tallest need, because the grid gives all tiles one cell size.
void TOptionChartForm::BuildOptionTiles() {
    struct TOptionShown {
        qint32 seq = 0;
        TShownResource resource;
    };
    std::vector<TOptionShown> options;
    {
        TModelLock lock;
        const TOptionQuestionContent* question = FOptionQuestion.Get();
        if (!question || !question->options) return;
        for (const auto& [key, item] : *question->options) {
            if (!item) continue;
            const TDataResource* resource = item->dataResource.get();
            options.push_back({item->seq, Shown(resource, resource && IsTextKind(resource->mimeType))});
        }
    }
    if (options.empty()) return;
    // Deleted at once rather than later, as the grid places whatever direct children it finds.
    qDeleteAll(OptionLayout->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    const QFont font = PixelFont(16, QStringLiteral("微软雅黑"));
    const QFontMetricsF metrics(font);
    double widest = 0;
    double tallest = 0;
    for (const TOptionShown& option : options) {
        const QString prefix = OptionPrefix(option.seq);
        if (IsTextKind(option.resource.kind)) {
            auto* label = new QLabel(prefix + option.resource.text, OptionLayout);
            label->setFont(font);
            label->setWordWrap(true);
            // Measured as a single line with 8 pixels to spare: an advance of 103.6 asks for 103 +
            // 8 = 111. Word wrap takes over if the final cell is narrower.
            widest = std::max(widest, std::trunc(metrics.horizontalAdvance(label->text())) + 8);
            tallest = std::max(tallest, 44.0);
            continue;
        }
        auto* panel = new QFrame(OptionLayout);
        SetStyleLookup(panel, "pushpanel");
        auto* letter = new QLabel(prefix, panel);
        letter->setFont(font);
        auto* picture = new TFitImage(panel);
        if (option.resource.ready) picture->Load(option.resource.path);
        auto* row = new QHBoxLayout(panel);
        row->setContentsMargins(2, 2, 2, 2);
        row->setSpacing(0);
        letter->setFixedWidth(20);
        row->addWidget(letter);
        row->addWidget(picture, 1);
        const QSize pixels = picture->PictureSize();
        // The 20 is the letter's fixed width and each 4 is the two margins of 2, so a 200 x 100
        // picture asks for 224 x 104. These sums must change together with the layout values
        // above.
        widest = std::max(widest, std::trunc(pixels.width() + 20.0 + 4));
        tallest = std::max(tallest, pixels.height() + 4.0);
    }
    // Setting the cell also places the tiles, which were added without any resize of the grid.
    static_cast<TOptionGrid*>(OptionLayout)->SetCell(OptionCellSize(widest, tallest));
}

bool TOptionChartForm::eventFilter(QObject* watched, QEvent* event) {
    // The filter only watches: the event still goes on to the base class.
    if (watched == ClientRect && event->type() == QEvent::Resize) PlaceControls();
    return TBaseForm::eventFilter(watched, event);
}

void TOptionChartForm::PlaceControls() {
    // Design places at a ClientRect of 990 x 648, moved with the edges each control is
    // anchored to.
    const int w = ClientRect->width();
    const int h = ClientRect->height();
    // The differences may be negative for a smaller client area. At 1090 x 748 both are 100: the
    // chart moves to x = 597 and grows to 637 high, while the option grid drops to y = 496 and
    // widens to 580.
    const int dw = w - DesignWidth;
    const int dh = h - DesignHeight;
    ContentMemo->setGeometry(10, 10, 479, FStemHeight);
    FileImg->setGeometry(10, 10, 480 + dw, FStemHeight + (height() - FFormHeight));
    OptionLayout->setGeometry(10, 396 + dh, 480 + dw, 193);
    OptionChart->setGeometry(497 + dw, 10, 484, 537 + dh);
    ToolBar1->setGeometry(496 + dw, 552 + dh, 485, 46);
    BtnLayout->setGeometry(0, h - 50, w, 50);
}

void TOptionChartForm::Refresh() {
    TOptionCounts counts;
    bool scored = false;
    {
        // One hold: connection threads record answers into the same map.
        TModelLock lock;
        const TOptionQuestionContent* question = FOptionQuestion.Get();
        // A question already freed leaves the last figures on display.
        if (!question) return;
        // Sized from the chart rather than from the question, so the tally matches the bars that
        // were built.
        counts.options.assign(FCounts.size(), 0);
        if (question->studentAnswers)
            for (const auto& [number, answer] : *question->studentAnswers)
                if (answer && answer->answerData)
                    CountChoice(counts, answer->answerData->data, question->corrects);
        scored = question->score > 0;
    }
    FillBars(counts.options);
    // Without a score there is no right or wrong to show: the pie keeps its earlier content and
    // its button is disabled.
    CorrectBtn->setEnabled(scored);
    if (scored) FillPie(counts.wrong, counts.right);
}

void TOptionChartForm::FillBars(const std::vector<int>& counts) {
    const QList<QBarSet*> sets = Series1->barSets();
    int tallest = 0;
    for (std::size_t i = 0; i < counts.size() && i < std::size_t(sets.size()); ++i) {
        // Set i holds its count at category i, the diagonal laid out in BuildChart; its other
        // values remain 0.
        sets[qsizetype(i)]->replace(qsizetype(i), counts[i]);
        tallest = std::max(tallest, counts[i]);
    }
    FitValueAxis(FValues, tallest);
    FCounts = counts;
    // The view draws its marks from its own copy, so it must be updated with the bars or the
    // numbers would disagree with them.
    static_cast<TBarChartView*>(OptionChart)->counts = counts;
    OptionChart->viewport()->update();
}

void TOptionChartForm::FillPie(int wrong, int right) {
    const int total = wrong + right;
    const QList<QPieSlice*> slices = Series2->slices();
    // With no answers both values are 0 and the labels empty, so the label functions are never
    // asked for a share of zero. With 1 wrong and 3 right, both are given the total 4.
    const bool any = total >= 1;
    slices[0]->setValue(any ? wrong : 0);
    slices[1]->setValue(any ? right : 0);
    slices[0]->setLabel(any ? WrongSliceLabel(wrong, total) : QString());
    slices[1]->setLabel(any ? RightSliceLabel(right, total) : QString());
    for (QPieSlice* slice : slices)
        slice->setLabelVisible(any && slice->value() > 0);
    // Set before ShowLegend, which reads it.
    FPieFilled = any;
    ShowLegend();
}

void TOptionChartForm::ShowLegend() {
    // The legend names the shown series only; an empty pie shows nothing, in the plot or there.
    for (QLegendMarker* marker : OptionChart->chart()->legend()->markers(Series1))
        marker->setVisible(Series1->isVisible());
    for (QLegendMarker* marker : OptionChart->chart()->legend()->markers(Series2))
        marker->setVisible(Series2->isVisible() && FPieFilled);
}

// The visibility of the series is set before ShowLegend, which copies it to the markers. An
// exclusive group ignores unchecking its pressed button, so when switching to the pie the first
// setChecked does nothing and the second releases CntBtn. Neither call emits clicked, so the click
// handlers are not entered again.
void TOptionChartForm::ShowView(bool counts) {
    Series1->setVisible(counts);
    Series2->setVisible(!counts);
    FCategories->setVisible(counts);
    FValues->setVisible(counts);
    CntBtn->setChecked(counts);
    CorrectBtn->setChecked(!counts);
    ShowLegend();
    OptionChart->viewport()->update();
}

void TOptionChartForm::CntBtnClick() {
    ShowView(true);
    // Pushed after the switch, because FillWinStat reads the view from the buttons.
    PushTState();
}

void TOptionChartForm::CorrectBtnClick() {
    ShowView(false);
    PushTState();
}

void TOptionChartForm::CloseBtnClick() {
    close();
}

void TOptionChartForm::FormShow() {
    TBaseForm::FormShow();
    PushTState();
}

void TOptionChartForm::FillWinStat(omx3::PiePb& pb) const {
    // 1 stands for the option counts and 2 for the wrong/right pie.
    pb.set_counttype(CntBtn->isChecked() ? 1 : 2);
}

// Opens the chart without letting a standard exception out: when there is no choice question to
// show, the failure is logged and the caller gets null, so the result must be tested before use.
TOptionChartForm* OpenOptionChart(QObject* owner, TAct* act, TOptionQuestionContent* content) {
    TOptionChartForm* form = nullptr;
    try {
        form = new TOptionChartForm(owner, act, content);
    } catch (const std::exception& e) {
        qCWarning(lcOptionChart) << "no chart opened:" << e.what();
        return nullptr;
    }
    form->show();
    return form;
}
