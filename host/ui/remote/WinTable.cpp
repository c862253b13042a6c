// The table of the handheld's windows and the window-state records it keeps up to date.
#include "WinTable.h"

#include "FormRegistry.h"
#include "TIconImage.h"
#include "TWinStatState.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QThread>

#include <array>
#include <set>
#include <utility>

Q_LOGGING_CATEGORY(lcWinTable, "omx.host.remote")

namespace {

// The windows whose remote operation answers the handheld with its result.
bool ResultUsed(qint32 win) {
    return win == 5 || win == 8 || win == 11 || win == 12;
}

// Looks the control up by object name at any depth below the form. A missing control answers
// false, just as a disabled one does.
bool ControlEnabled(QWidget& form, const char* control) {
    const QWidget* widget = form.findChild<QWidget*>(QLatin1String(control));
    return widget && widget->isEnabled();
}

void ClickControl(QWidget& form, const char* control) {
    QWidget* widget = form.findChild<QWidget*>(QLatin1String(control));
    // A button gets click(), which Qt ignores while the button is disabled; an image control has
    // its signal emitted directly.
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        button->click();
    else if (auto* image = qobject_cast<TIconImage*>(widget))
        Q_EMIT image->Click(nullptr);
    else
        qCWarning(lcWinTable) << form.objectName() << "has no control" << control;
}

// Fills only the callables the entry left empty, so callers can invoke those without a test. The
// optional fill stays as it came and has to be tested before a call.
TWinEntry WithDefaults(TWinEntry entry, qint32 win) {
    entry.win = win;
    if (!entry.reference) entry.reference = [] { return static_cast<QWidget*>(nullptr); };
    if (!entry.enabled) entry.enabled = ControlEnabled;
    if (!entry.click) entry.click = ClickControl;
    if (!entry.operate) {
        // Without an operation of its own, window 8 answers -1 and window 7 answers 0.
        const qint32 nothing = ResultUsed(win) ? -1 : 0;
        entry.operate = [nothing](QWidget&, const omx3::StartOptReq&) { return nothing; };
    }
    if (!entry.operateLater) entry.operateLater = [](QWidget&, const TWinOptData&) {};
    if (!entry.choice) entry.choice = [](QWidget&) { return std::optional<TChoiceFacts>(); };
    return entry;
}

// Built on the first call. Lookups use the window number as the index, so an entry's position must
// equal the number passed beside it: window 5 has to be the sixth entry.
std::array<TWinEntry, TWinStatState::WindowCount>& Table() {
    static std::array<TWinEntry, TWinStatState::WindowCount> table = {
        WithDefaults(SlideShowWinEntry(), 0),     WithDefaults(LessonWinEntry(), 1),
        WithDefaults(SignInWinEntry(), 2),        WithDefaults(GroupWinEntry(), 3),
        WithDefaults(GroupScoreWinEntry(), 4),    WithDefaults(ApplyWinEntry(), 5),
        WithDefaults(TeamWinEntry(), 6),          WithDefaults(AskWinEntry(), 7),
        WithDefaults(RouletteWinEntry(), 8),      WithDefaults(TeacherMarkWinEntry(), 9),
        WithDefaults(MarkWinEntry(), 10),         WithDefaults(PushWinEntry(), 11),
        WithDefaults(AnswerWinEntry(), 12),       WithDefaults(OptionChartWinEntry(), 13),
        WithDefaults(ImgWinEntry(), 14),          WithDefaults(EditerWinEntry(), 15),
        WithDefaults(AnswerDetailWinEntry(), 16),
    };
    return table;
}

// The dialogs that entered and are not destroyed yet. A dialog on its way out may still be in
// its reference while its destroyed signal runs; it left this set first. UI thread only.
std::set<const QWidget*>& Entered() {
    static std::set<const QWidget*> entered;
    return entered;
}

// Without an application object there is no UI thread to compare with, and the answer is false.
bool OnUiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

const TWinEntry* WinEntryOf(qint32 win) {
    if (win < 0 || win >= TWinStatState::WindowCount) return nullptr;
    // The pointer leads into the table itself, so after a ReplaceWinEntry it shows the new entry.
    return &Table()[std::size_t(win)];
}

TWinEntry ReplaceWinEntry(qint32 win, TWinEntry entry) {
    if (win < 0 || win >= TWinStatState::WindowCount) return {};
    // The old entry comes back with its defaults filled in, so passing it in again restores the
    // window as it was.
    return std::exchange(Table()[std::size_t(win)], WithDefaults(std::move(entry), win));
}

void RefreshWinStat() {
    if (!OnUiThread()) return;
    for (const TWinStatState::TKind& kind : TWinStatState::TestOrder) {
        const TWinEntry& entry = Table()[std::size_t(kind.win)];
        QWidget* form = entry.reference();
        // A form that has not gone through WinStatEnter counts as closed too, even when its
        // reference is already set.
        if (!form || !Entered().count(form)) {
            WinStatState.Set(kind.win, false);
            continue;
        }
        omx3::TWinStat sub;
        if (kind.field) {
            const auto* field = omx3::TWinStat::descriptor()->FindFieldByNumber(kind.field);
            // MutableMessage creates the sub-message, so the record carries this field even when
            // the entry has no fill. A kind whose field is 0 gets an empty record.
            sub.GetReflection()->MutableMessage(&sub, field);
            if (entry.fill) {
                try {
                    entry.fill(*form, sub);
                } catch (const std::exception& e) {
                    // The last good record stays: a report is never built from half a fill.
                    qCWarning(lcWinTable) << entry.name << "window state not filled:" << e.what();
                    continue;
                }
            }
        }
        WinStatState.Set(kind.win, true, sub);
    }
}

void WinStatEnter(QWidget* form) {
    // A dialog already in the set is left alone, so it has one destroyed connection however often
    // it enters.
    if (!form || !OnUiThread() || !Entered().insert(form).second) return;
    QObject::connect(form, &QObject::destroyed, [form] {
        // The form's widget part is gone by now and the pointer serves only as a key. It must
        // leave the set before the refresh, or a reference still set would hand the dying dialog
        // to fill.
        Entered().erase(form);
        RefreshWinStat();
    });
    // Filled once the dialog is built: its constructor may still be running.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { RefreshWinStat(); }, Qt::QueuedConnection);
}
