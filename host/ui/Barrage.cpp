// Students' questions flying across the teacher's screen: labels on the main window, which
// is a transparent layer over the desktop. Without a compositing manager the window is cut
// to its labels, so they show and nothing else of it paints over the desktop.
#include "TRoomMainForm.h"

#include "Fonts.h"
#include "ModelLock.h"
#include "Named.h"
#include "TLesson.h"
#include "TRandom.h"
#include "TSysConfig.h"

#include <QLabel>
#include <QTimer>

namespace {

// The flying texts' Windows face. Fontconfig maps nothing to that name by itself: the CJK
// face of fonts-noto-cjk stands in for it.
const QString BarrageFace = QStringLiteral("黑体");

void SubstituteBarrageFace() {
    static const bool done = [] {
        QFont::insertSubstitution(BarrageFace, QStringLiteral("Noto Sans CJK SC"));
        return true;
    }();
    (void)done;
}

} // namespace

void TRoomMainForm::AddBarrage(qint32 askNumber) {
    QString text;
    {
        TModelLock lock;
        if (CurrentLesson)
            for (const auto& ask : CurrentLesson->asks)
                if (ask && ask->num == askNumber) text = ask->text;
    }
    auto* label = Named(new QLabel(text, this), "BarrageLabel");
    // Its own look, not the style book's.
    SubstituteBarrageFace();
    label->setFont(PixelFont(48, BarrageFace));
    label->setStyleSheet(QStringLiteral("color: #FF0000; background: transparent;"));
    label->setWordWrap(false);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->adjustSize();
    TRandom& random = FRandom ? *FRandom : ProcessRandom();
    const qint32 r = random.Between(10, 59);
    // A height from 10 % to 59 % of the window, the product in integers.
    const double y = double(height() * r) / 100;
    label->move(width(), int(y));
    FBarrages[label] = random.Between(4, 6);
    label->show();
    UpdateShape();
}

void TRoomMainForm::BarrageTimerTimer() {
    if (FBarrages.empty()) return;
    const bool allowed = SysConfig && SysConfig->barrage;
    for (auto it = FBarrages.begin(); it != FBarrages.end();) {
        QLabel* label = it->first;
        label->move(label->x() - it->second, label->y());
        if (label->x() + label->width() < 0 || !allowed) {
            delete label;
            it = FBarrages.erase(it);
        } else {
            ++it;
        }
    }
    UpdateShape();
}
