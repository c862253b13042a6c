// The option statistics chart ("答题统计") of one choice question: the stem and the option
// tiles on the left; on the right a chart with two views switched by two toggles, the number
// of students per option as bars ("选项统计") and the right and wrong answers as a pie
// ("正确统计"). The main window recounts it as answers arrive; the handheld switches its views,
// closes it and reads which view shows. It holds the question through a model reference, so
// a lesson that ends under it leaves it nothing to read.
#pragma once

#include "ModelLock.h"
#include "TBaseForm.h"

#include <vector>

class QBarCategoryAxis;
class QChart;
class QChartView;
class QPieSeries;
class QPlainTextEdit;
class QPushButton;
class QStackedBarSeries;
class QValueAxis;
class TAct;
class TOptionQuestionContent;
namespace omx3 {
class PiePb;
}

class TOptionChartForm : public TBaseForm {
    Q_OBJECT
public:
    // Charts content when it is given (the caller makes sure it is a choice question), else
    // the choice question of act; throws std::runtime_error with an empty message when there
    // is neither, before any dialog exists. Takes the model lock; act and content must be
    // current. Fills OptionChartForm; the caller shows it.
    TOptionChartForm(QObject* owner, TAct* act, TOptionQuestionContent* content = nullptr);
    ~TOptionChartForm() override;

    // Recounts the answers and refills both views (the pie only while CorrectBtn is enabled).
    // Nothing once the question is gone.
    void Refresh();
    // The two views; the handheld's operations call them too.
    void CntBtnClick();
    void CorrectBtnClick();
    void CloseBtnClick();

    // The handheld's part of the window state: countType 1 in the option counts view, else 2.
    void FillWinStat(omx3::PiePb& pb) const;

    QWidget* FileImg;
    QChartView* OptionChart;
    // One set per option, option A first: the set of option i holds its count at category i
    // and 0 elsewhere, so the legend shows every letter in its colour.
    QStackedBarSeries* Series1;
    // The wrong slice, then the right one.
    QPieSeries* Series2;
    QWidget* OptionLayout;
    QWidget* ToolBar1;
    QPushButton* CntBtn;
    QPushButton* CorrectBtn;
    QPlainTextEdit* ContentMemo;
    QWidget* BtnLayout;
    QPushButton* CloseBtn;

protected:
    void FormShow() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TChosen {};
    TOptionChartForm(QObject* owner, TAct* act, TOptionQuestionContent* question, TChosen);

    void BuildChart(int optionCount);
    void ShowStem();
    void BuildOptionTiles();
    void ShowView(bool counts);
    void PlaceControls();
    void FillBars(const std::vector<int>& counts);
    void FillPie(int wrong, int right);
    void ShowLegend();

    TModelRef<TAct> FAct;
    TModelRef<TOptionQuestionContent> FOptionQuestion;
    std::vector<int> FCounts; // the bars' values of the last refresh
    QBarCategoryAxis* FCategories = nullptr;
    QValueAxis* FValues = nullptr;
    bool FPieFilled = false; // the pie has slices to show
    int FStemHeight = 0;     // of ContentMemo and FileImg when the dialog was built
    int FFormHeight = 0;     // of the dialog then
};

// Creates the chart of the question as TOptionChartForm does and shows it; null, and no
// dialog, when there is no choice question to chart. UI thread.
TOptionChartForm* OpenOptionChart(QObject* owner, TAct* act, TOptionQuestionContent* content = nullptr);
