/*
 * Builds a bar chart of the groups' scores with one close button under it. The constructor lays
 * out the widgets and fills the chart once; nothing here fills it again while the dialog is open.
 * The totals are worked out in the lesson's own team objects under the model lock, then copied
 * into bars, and the chart gets only those copies.
 */
#include "TGroupScoreForm.h"

#include "ModelLock.h"
#include "Named.h"
#include "TAct.h"
#include "TAnswer.h"
#include "TLesson.h"
#include "TQuestionContent.h"
#include "TScoreChart.h"
#include "TTeam.h"
#include "WinStatReport.h"

#include "Communal.pb.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

TBaseDesign Design() {
    TBaseDesign design;
    design.Name = QStringLiteral("GroupScoreForm");
    design.Caption = QStringLiteral("分组得分");
    design.ClientSize = {520, 706};
    return design;
}

} // namespace

TGroupScoreForm::TGroupScoreForm(QObject* owner) : TBaseForm(Design(), owner) {
    PlaceBesideButtonBar();
    auto* client = new QVBoxLayout(ClientRect);
    client->setContentsMargins(10, 10, 10, 0);
    client->setSpacing(0);
    MarkChart = Named(new TScoreChart(ClientRect), "MarkChart");
    client->addWidget(MarkChart, 1);
    Layout2 = Named(new QWidget(ClientRect), "Layout2");
    Layout2->setFixedHeight(48);
    auto* bar = new QHBoxLayout(Layout2);
    // 9 above and 9 below leave 30 of the bar's 48, the button's height.
    bar->setContentsMargins(0, 9, 0, 9);
    bar->addStretch(1);
    CloseBtn =
        DialogButton(Layout2, "CloseBtn", QStringLiteral("关    闭"), QSize(110, 30), TButtonStyle::Second);
    bar->addWidget(CloseBtn);
    client->addWidget(Layout2);
    connect(CloseBtn, &QPushButton::clicked, this, &TGroupScoreForm::CloseBtnClick);
    FillChart();
}

void TGroupScoreForm::FillChart() {
    std::vector<TScoreBar> bars;
    {
        TModelLock lock;
        if (CurrentLesson && CurrentLesson->teams) {
            auto& teams = *CurrentLesson->teams;
            // The totals are kept in the teams, so they start from 0 here; otherwise opening the
            // chart again would add the same answers twice.
            for (auto& [id, team] : teams)
                team->score = 0;
            for (const auto& act : CurrentLesson->acts) {
                if (act->GetStatus() != omx3::AS_CLOSED || act->groupMode <= 0) continue;
                const TContent* content = act->content.get();
                if (!content) continue;
                // Scores of 3 and 4 in two closed group activities give a team 7. A team without
                // an answer adds nothing but still gets its bar.
                for (auto& [id, team] : teams)
                    if (const TAnswer* answer = content->GetTeamAnswer(id)) team->score += answer->score;
            }
            for (const auto& [id, team] : teams)
                bars.push_back({QString::number(id), team->score});
        }
    }
    MarkChart->SetBars(bars);
}

void TGroupScoreForm::FormShow() {
    TBaseForm::FormShow();
    PushTState();
}

void TGroupScoreForm::CloseBtnClick() {
    close();
}
