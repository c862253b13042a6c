/*
 * Decodes the dialogs' pictures for one scale into tables and hands out references to them. The
 * constructor walks three name tables and fills pixmap tables of the same shape; the lookups share
 * one bounds-checked helper. BaseIcons builds the single process-wide instance on demand and
 * returns that same one afterwards, so references taken from it stay valid between calls.
 */
#include "TIconCache.h"

#include "TZkDisplay.h"
#include "Utils.h"

#include <memory>

namespace {

// The names are checked against resources/pictures.list when this file compiles.
constexpr PictureSet kLogo("LOGO_{}_NORMAL");

// Rows follow CloseIcon, MaxIcon, RestoreIcon, MinIcon, and columns follow TIconState; a row or
// column moved here shows the wrong picture without any compile error.
constexpr PictureSet kWindow[TIconCache::WindowIconCount][3] = {
    {"CLOSE_{}_NORMAL", "CLOSE_{}_OVER", "CLOSE_{}_CLICK"},
    {"MAX_{}_NORMAL", "MAX_{}_OVER", "MAX_{}_CLICK"},
    {"RESTORE_{}_NORMAL", "RESTORE_{}_OVER", "RESTORE_{}_CLICK"},
    {"MIN_{}_NORMAL", "MIN_{}_OVER", "MIN_{}_CLICK"},
};

// There is no Click column, so asking for that state yields the null picture.
constexpr PictureSet kTwoState[TIconCache::TwoStateIconCount][2] = {
    {"SUBJECT_NEW_{}_NORMAL", "SUBJECT_NEW_{}_OVER"},
    {"SUBJECT_OPEN_{}_NORMAL", "SUBJECT_OPEN_{}_OVER"},
    {"SCREENSHOT2_{}_NORMAL", "SCREENSHOT2_{}_OVER"},
    {"EDIT2_{}_NORMAL", "EDIT2_{}_OVER"},
    {"SELECT_FILE_{}_NORMAL", "SELECT_FILE_{}_OVER"},
    {"ANSWER_DETAIL_{}_NORMAL", "ANSWER_DETAIL_{}_OVER"},
    {"ACT_HIS_{}_NORMAL", "ACT_HIS_{}_OVER"},
    {"GROUP_{}_NORMAL", "GROUP_{}_OVER"},
    {"SECOND_{}_NORMAL", "SECOND_{}_OVER"},
    {"SIGNIN_{}_NORMAL", "SIGNIN_{}_OVER"},
    {"APPLY_{}_NORMAL", "APPLY_{}_OVER"},
    {"ZOOMOUT_{}_NORMAL", "ZOOMOUT_{}_OVER"},
    {"ZOOMIN_{}_NORMAL", "ZOOMIN_{}_OVER"},
};

constexpr PictureSet kToggle[TIconCache::ToggleIconCount][3] = {
    {"STUDENT_TILE_{}_NORMAL", "STUDENT_TILE_{}_OVER", "STUDENT_TILE_{}_CLICK"},
    {"STUDENT_STRETCH_{}_NORMAL", "STUDENT_STRETCH_{}_OVER", "STUDENT_STRETCH_{}_CLICK"},
    {"SCREENSHOT_{}_NORMAL", "SCREENSHOT_{}_OVER", "SCREENSHOT_{}_CLICK"},
    {"EDIT_{}_NORMAL", "EDIT_{}_OVER", "EDIT_{}_CLICK"},
    {"PREVIEW_{}_NORMAL", "PREVIEW_{}_OVER", "PREVIEW_{}_CLICK"},
};

// Static, because callers receive a reference that must outlive the call.
const QPixmap& NullPixmap() {
    static const QPixmap none;
    return none;
}

// The negative test comes before the cast, which would turn -1 into a huge index. The column count
// comes from the table itself: Click is 2, which fails against the two columns of FTwoState but
// fits the three of FToggle.
template <class Table> const QPixmap& Pick(const Table& table, int index, TIconState state) {
    const auto s = std::size_t(state);
    if (index < 0 || std::size_t(index) >= table.size() || s >= table[0].size()) return NullPixmap();
    return table[std::size_t(index)][s];
}

// Holds an empty pointer until the first BaseIcons call, so no pixmap is created during static
// initialisation, before the GUI application exists.
std::unique_ptr<TIconCache>& ProcessCache() {
    static std::unique_ptr<TIconCache> cache;
    return cache;
}

int Builds = 0;

} // namespace

TIconCache::TIconCache(int scalePercent) : FSuffix(PictureScaleSuffix(scalePercent)) {
    LoadBitmapFromResource(FLogo, kLogo.At(scalePercent));
    for (int i = 0; i < WindowIconCount; ++i)
        for (int s = 0; s < 3; ++s)
            LoadBitmapFromResource(FWindow[i][s], kWindow[i][s].At(scalePercent));
    for (int i = 0; i < TwoStateIconCount; ++i)
        for (int s = 0; s < 2; ++s)
            LoadBitmapFromResource(FTwoState[i][s], kTwoState[i][s].At(scalePercent));
    for (int i = 0; i < ToggleIconCount; ++i)
        for (int s = 0; s < 3; ++s)
            LoadBitmapFromResource(FToggle[i][s], kToggle[i][s].At(scalePercent));
}

const QPixmap& TIconCache::Window(int index, TIconState state) const {
    return Pick(FWindow, index, state);
}

const QPixmap& TIconCache::TwoState(int index, TIconState state) const {
    return Pick(FTwoState, index, state);
}

const QPixmap& TIconCache::Toggle(int index, TIconState state) const {
    return Pick(FToggle, index, state);
}

const TIconCache& BaseIcons() {
    auto& cache = ProcessCache();
    if (!cache) {
        const int scale = GetPrimaryMonitor()->Scale;
        // The scale is read only for this build; a later change of monitor scale does not reload
        // the pictures. If the constructor throws, neither the assignment nor the count happens.
        cache = std::make_unique<TIconCache>(scale);
        ++Builds;
    }
    return *cache;
}

int BaseIconBuilds() {
    return Builds;
}
