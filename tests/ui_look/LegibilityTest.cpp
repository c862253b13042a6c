// What the teacher sees of the host's dialogs, as rendered: every visible check box, choice,
// button, label and spin box draws its text at a contrast of at least 3:1 against the face
// behind it and no wider than the control; every box and choice shows its indicator, every spin
// box the arrows it can step by; a group badge's number stands out at 4.5:1. One screen a process
// (OMX_TEST_SCREEN), so CTest runs it at 100 % and 150 %. With OMX_LOOK_SHOTS set to a folder,
// each dialog's picture is written there.
#include "ModalDriver.h"
#include "WallFixture.h"

#include "Fonts.h"
#include "FormRegistry.h"
#include "QtTexts.h"
#include "TGroupMark.h"
#include "TStyleBook.h"
#include "TSysConfigForm.h"
#include "forms/course/TStudentForm.h"
#include "forms/grouping/TGroupForm.h"
#include "forms/marking/TMarkForm.h"
#include "forms/over/TOverForm.h"
#include "forms/pick/TRouletteForm.h"
#include "forms/push/TPushForm.h"
#include "forms/push/TWaitTab.h"
#include "forms/questions/TAskForm.h"
#include "forms/requests/TApplyForm.h"
#include "forms/signin/TSignInForm.h"
#include "forms/teamscreen/TTeamForm.h"
#include "forms/tools/TLessonForm.h"
#include "forms/wall/TCorrectForm.h"
#include "forms/wall/TOptionChartForm.h"

#include <QCheckBox>
#include <QDir>
#include <QPainter>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyleOptionButton>
#include <QStyleOptionSpinBox>
#include <QTextDocument>

#include <cmath>
#include <functional>
#include <map>
#include <tuple>

namespace {

constexpr double kMinContrast = 3.0;
// A badge's number is small text on its own disc.
constexpr double kBadgeContrast = 4.5;

double Luminance(QRgb c) {
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double Contrast(QRgb a, QRgb b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The dialog as the screen shows it, in physical pixels, on white where it is translucent.
QImage Rendered(QWidget* dialog) {
    const QPixmap shot = dialog->grab();
    QImage flat(shot.size(), QImage::Format_RGB32);
    flat.setDevicePixelRatio(shot.devicePixelRatio());
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawPixmap(0, 0, shot);
    return flat;
}

// The physical pixels of a control's logical rectangle (in its own coordinates) that the
// dialog shows: clipped by its parents, inside the picture.
QRect Physical(const QImage& image, QWidget* dialog, QWidget* control, QRect area, bool clip = true) {
    if (clip) area &= control->visibleRegion().boundingRect();
    if (area.isEmpty()) return {};
    const qreal ratio = image.devicePixelRatio();
    const QRectF logical(control->mapTo(dialog, area.topLeft()), area.size());
    const QRect physical(
        QPoint(int(std::ceil(logical.left() * ratio)), int(std::ceil(logical.top() * ratio))),
        QPoint(int(std::floor(logical.right() * ratio)) - 1, int(std::floor(logical.bottom() * ratio)) - 1));
    return physical & image.rect();
}

// The colour most pixels of the area have, those of `apart` aside: the face that text or an
// indicator is drawn on.
QRgb Face(const QImage& image, QRect area, QRect apart = {}) {
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (!apart.contains(x, y)) ++counts[image.pixel(x, y) | 0xFF000000u];
    if (counts.empty()) return image.pixel(area.topLeft());
    return std::max_element(counts.begin(), counts.end(),
                            [](auto& a, auto& b) { return a.second < b.second; })
        ->first;
}

// The strongest contrast of any pixel of the area against the face: the ink drawn there.
double Ink(const QImage& image, QRect area, QRgb face) {
    double best = 1.0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, Contrast(image.pixel(x, y), face));
    return best;
}

QStyleOptionButton ButtonOption(QAbstractButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.state |= button->isChecked() ? QStyle::State_On : QStyle::State_Off;
    return option;
}

// The widest line of a plain text in the control's font.
int TextWidth(const QWidget* control, const QString& text) {
    int widest = 0;
    for (const QString& line : text.split(u'\n'))
        widest = std::max(widest, control->fontMetrics().horizontalAdvance(line));
    return widest;
}

QString Describe(const QWidget* control, const QString& text) {
    return QStringLiteral("%1 %2 \"%3\"")
        .arg(QString::fromLatin1(control->metaObject()->className()), control->objectName(), text);
}

// What is wrong with the look of the dialog's controls, one line each.
QStringList LookProblems(QWidget* dialog) {
    const QImage image = Rendered(dialog);
    QStringList problems;
    auto checkInk = [&](QWidget* control, const QString& text, QRect textArea, const char* what,
                        double least = kMinContrast) {
        const QRect area = Physical(image, dialog, control, textArea);
        // An indicator may fill its control (a switch): its face is what lies around it.
        const bool indicator = qstrcmp(what, "indicator") == 0;
        const QRect around = indicator ? control->rect().adjusted(-3, -3, 3, 3) : control->rect();
        const QRect whole = Physical(image, dialog, control, around, !indicator);
        if (whole.isEmpty() || area.isEmpty()) return;
        const QRgb face = Face(image, whole, indicator ? area : QRect());
        const double ink = Ink(image, area, face);
        if (ink < least)
            problems << QStringLiteral("%1: %2 at %3:1 on %4")
                            .arg(Describe(control, text), QLatin1String(what), QString::number(ink, 'f', 2),
                                 QColor(face).name());
    };
    auto checkWidth = [&](QWidget* control, const QString& text, int room) {
        const int width = TextWidth(control, text);
        if (width > room)
            problems
                << QStringLiteral("%1: text %2 wide in %3").arg(Describe(control, text)).arg(width).arg(room);
    };

    for (QWidget* control : dialog->findChildren<QWidget*>()) {
        if (!control->isVisibleTo(dialog) || control->visibleRegion().isEmpty()) continue;
        if (auto* badge = dynamic_cast<TGroupMark*>(control)) {
            // Against the disc, read inside the number's own box.
            TTextLabel* number = badge->Label();
            const QRect area = Physical(image, dialog, number, number->rect());
            const QRect disc = Physical(image, dialog, badge, badge->rect());
            if (area.isEmpty() || disc.isEmpty() || number->Text().isEmpty()) continue;
            const QRgb face = Face(image, disc);
            const double ink = Ink(image, area, face);
            if (ink < kBadgeContrast)
                problems << QStringLiteral("%1: number at %2:1 on %3")
                                .arg(Describe(badge, number->Text()), QString::number(ink, 'f', 2),
                                     QColor(face).name());
            continue;
        }
        if (auto* spin = qobject_cast<QSpinBox*>(control)) {
            QStyleOptionSpinBox option;
            option.initFrom(spin);
            option.rect = spin->rect();
            option.subControls = QStyle::SC_All;
            option.buttonSymbols = spin->buttonSymbols();
            option.frame = spin->hasFrame();
            const bool enabled = spin->isEnabled();
            option.stepEnabled =
                (enabled && spin->value() < spin->maximum() ? QSpinBox::StepUpEnabled : QSpinBox::StepNone) |
                (enabled && spin->value() > spin->minimum() ? QSpinBox::StepDownEnabled : QSpinBox::StepNone);
            QStyle* style = spin->style();
            const QRect up = style->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, spin);
            const QRect down =
                style->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxDown, spin);
            const QRect field =
                style->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxEditField, spin);
            const QString text = spin->text();
            checkWidth(spin, text, field.width());
            checkInk(spin, text, field, "text");
            // Each arrow it can step by, against its own button, in the button's middle (its
            // edges may carry a frame, which is no arrow).
            auto checkArrow = [&](QRect button, const char* what) {
                const QRect middle = button.adjusted(button.width() / 4, button.height() / 4,
                                                     -button.width() / 4, -button.height() / 4);
                const QRect area = Physical(image, dialog, spin, middle);
                if (button.isEmpty() || area.isEmpty()) {
                    problems << QStringLiteral("%1: no %2").arg(Describe(spin, text), QLatin1String(what));
                    return;
                }
                const double ink = Ink(image, area, Face(image, Physical(image, dialog, spin, button)));
                if (ink < kMinContrast)
                    problems << QStringLiteral("%1: %2 at %3:1")
                                    .arg(Describe(spin, text), QLatin1String(what),
                                         QString::number(ink, 'f', 2));
            };
            if (option.stepEnabled & QSpinBox::StepUpEnabled) checkArrow(up, "up arrow");
            if (option.stepEnabled & QSpinBox::StepDownEnabled) checkArrow(down, "down arrow");
            continue;
        }
        if (auto* label = qobject_cast<QLabel*>(control)) {
            if (label->text().trimmed().isEmpty()) continue;
            QString text = label->text();
            if (Qt::mightBeRichText(text)) {
                QTextDocument document;
                document.setHtml(text);
                text = document.toPlainText();
            } else if (!label->wordWrap()) {
                checkWidth(label, text, label->contentsRect().width());
            }
            checkInk(label, text, label->contentsRect(), "text");
            continue;
        }
        auto* button = qobject_cast<QAbstractButton*>(control);
        if (!button) continue;
        const QStyleOptionButton option = ButtonOption(button);
        QStyle* style = button->style();
        const bool check = qobject_cast<QCheckBox*>(button);
        const bool radio = qobject_cast<QRadioButton*>(button);
        if (check || radio) {
            const QRect indicator = style->subElementRect(
                check ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator, &option, button);
            checkInk(button, button->text(), indicator, "indicator");
            if (button->text().isEmpty()) continue;
            const QRect contents = style->subElementRect(
                check ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents, &option, button);
            checkWidth(button, button->text(), contents.width());
            checkInk(button, button->text(), contents, "text");
        } else if (qobject_cast<QPushButton*>(button) && !button->text().trimmed().isEmpty()) {
            const QRect contents = style->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            checkWidth(button, button->text(), contents.width());
            checkInk(button, button->text(), contents, "text");
        }
    }
    return problems;
}

// Lets the dialog lay out and paint, then reports its look.
QStringList Look(QWidget* dialog) {
    dialog->show();
    ProcessUntil([] { return false; }, 150);
    const QString shots = qEnvironmentVariable("OMX_LOOK_SHOTS");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        // A dialog shown twice (in two states) keeps both pictures: the second gets "-2".
        static std::map<QString, int> shown;
        const int times = ++shown[dialog->objectName()];
        const QString suffix = times > 1 ? QStringLiteral("-%1").arg(times) : QString();
        dialog->grab().save(QStringLiteral("%1/%2%3-%4.png")
                                .arg(shots, dialog->objectName(), suffix)
                                .arg(GetPrimaryMonitor()->Scale));
    }
    return LookProblems(dialog);
}

// Each problem of the dialog on a line of its own.
void Expect(QWidget* dialog, const char* what) {
    const QStringList problems = Look(dialog);
    EXPECT_TRUE(problems.isEmpty()) << what << " at " << GetPrimaryMonitor()->Scale << " %:\n"
                                    << problems.join(u'\n').toStdString();
}

class Legibility : public TWallTest {
protected:
    void SetUp() override {
        TWallTest::SetUp();
        // The faces the host stands in for the design's fonts, before the first dialog opens.
        // Qt's own texts in Chinese, as the programs load them: the message boxes' buttons.
        static const bool fonts = (RegisterFontSubstitutes(), LoadQtChineseTexts(), true);
        (void)fonts;
    }
};

// The dialogs a teacher meets before and in a lesson, each as its opener makes it.
TEST_F(Legibility, EveryDialogDrawsItsTextsAndIndicatorsLegibly) {
    // The main window opens the course dialog itself while no course is open.
    ASSERT_TRUE(ProcessUntil([] { return !StudentForm.isNull(); }));
    Expect(StudentForm.data(), "course dialog");
    {
        TSysConfigForm settings;
        Expect(&settings, "settings dialog");
    }
    Lesson(12, 8);
    {
        // Before any question runs: a new single-choice question with its settings.
        // The dialog opens on the tab of the last push.
        const TActKind last = PushSettings.LastActKind;
        PushSettings.LastActKind = TActKind::SingleChoice;
        QPointer<TPushForm> push = new TPushForm();
        // It turns to that tab 100 ms after it shows, with its new content.
        push->show();
        EXPECT_TRUE(ProcessUntil([&] { return push->WaitTab->ActiveTab() == push->OptionSingleItem; }));
        Expect(push.data(), "push dialog, a new single choice");
        delete push.data();
        PushSettings.LastActKind = last;
        ProcessUntil([] { return false; }, 50);
    }
    TAct* act = Choice(0, 5);
    for (int i = 1; i <= 3; ++i)
        Answer(act, i, QStringLiteral("0100"));
    const struct {
        const char* what;
        std::function<QWidget*()> open;
    } dialogs[] = {
        {"sign-in board", [] { return new TSignInForm(); }},
        {"push dialog on the running question", [] { return new TPushForm(); }},
        {"grouping, dealt at random: every tile shows its group's badge",
         [] {
             auto* form = new TGroupForm();
             form->RandomBtnClick();
             // Its confirmation, a message box with the standard buttons, before the dialog.
             TModalDriver modal;
             modal.Expect([](QWidget* box) {
                 Expect(box, "grouping's confirmation");
                 qobject_cast<QMessageBox*>(box)->button(QMessageBox::Cancel)->click();
             });
             form->OkBtn->click();
             EXPECT_EQ(modal.seen, QStringList{QStringLiteral("OnceBox")});
             return form;
         }},
        {"random pick", [] { return new TRouletteForm(); }},
        {"answer wall", [act] { return OpenWall(act); }},
        {"correct answer", [act] { return new TCorrectForm(nullptr, act); }},
        {"option chart", [act] { return new TOptionChartForm(nullptr, act); }},
        {"marking",
         [] {
             return CreateInSlot<TMarkForm>(MarkForm, nullptr,
                                            std::vector<TStudent*>{RosterStudent(1), RosterStudent(2)});
         }},
        {"more tools", [] { return new TLessonForm(); }},
        {"questions", [] { return new TAskForm(); }},
        {"join requests", [] { return new TApplyForm(); }},
        {"end of class", [] { return new TOverForm(); }},
        {"group screens", [] { return new TTeamForm(); }},
    };
    for (const auto& d : dialogs) {
        QPointer<QWidget> dialog = d.open();
        Expect(dialog.data(), d.what);
        delete dialog.data();
        ProcessUntil([] { return false; }, 50);
    }
}

// Boxes and choices in each of their four states, and spin boxes at and between their limits,
// under the host's own style: each shows its indicator or arrows, and ticked looks unlike not
// ticked.
TEST_F(Legibility, IndicatorsShowInEveryState) {
    QWidget page;
    page.setObjectName(QStringLiteral("IndicatorPage"));
    page.setStyleSheet(TStyleBook::BuiltIn());
    std::map<std::tuple<bool, bool, bool>, QAbstractButton*> buttons; // radio, enabled, checked
    int y = 8;
    for (bool radio : {false, true})
        for (bool enabled : {true, false})
            for (bool checked : {false, true}) {
                QAbstractButton* button =
                    radio ? static_cast<QAbstractButton*>(new QRadioButton(&page)) : new QCheckBox(&page);
                button->setAutoExclusive(false);
                button->setText((radio ? QStringLiteral("文字") : QStringLiteral("限时")) +
                                (checked ? QStringLiteral(" 选中") : QStringLiteral(" 未选")) +
                                (enabled ? QStringLiteral(" 可用") : QStringLiteral(" 不可用")));
                button->setObjectName(button->text());
                button->setChecked(checked);
                button->setEnabled(enabled);
                button->setGeometry(8, y, 240, 24);
                buttons[{radio, enabled, checked}] = button;
                y += 28;
            }
    // Spin boxes in the middle of their range and at each end: the arrows they can step by.
    for (int value : {5, 0, 10}) {
        auto* spin = new QSpinBox(&page);
        spin->setObjectName(QStringLiteral("Spin%1").arg(value));
        spin->setRange(0, 10);
        spin->setValue(value);
        spin->setGeometry(8, y, 90, 32);
        y += 36;
    }
    page.resize(260, y + 8);
    Expect(&page, "boxes, choices and spin boxes");
    const QImage image = Rendered(&page);
    auto indicator = [&](QAbstractButton* button) {
        const QStyleOptionButton option = ButtonOption(button);
        const bool radio = qobject_cast<QRadioButton*>(button);
        const QRect area = button->style()->subElementRect(
            radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option, button);
        return image.copy(Physical(image, &page, button, area));
    };
    for (bool radio : {false, true})
        for (bool enabled : {true, false})
            EXPECT_NE(indicator(buttons[{radio, enabled, false}]), indicator(buttons[{radio, enabled, true}]))
                << (radio ? "choice" : "box") << (enabled ? "" : ", disabled");
}

} // namespace
