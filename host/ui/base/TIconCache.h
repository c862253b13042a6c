// The dialogs' icon pictures at one scale set: the logo and three tables indexed by the Tag of
// the image that shows them (window buttons, two-state icons, toggle icons). The process-wide
// cache is decoded once, by the first dialog, and every later dialog, hover and press only
// copies a decoded picture out of it.
#pragma once

#include <QPixmap>
#include <QString>

#include <array>

enum class TIconState { Normal, Over, Click };

class TIconCache {
public:
    // Window-button indexes (the title buttons' Tags).
    static constexpr int CloseIcon = 0, MaxIcon = 1, RestoreIcon = 2, MinIcon = 3;
    static constexpr int WindowIconCount = 4, TwoStateIconCount = 13, ToggleIconCount = 5;

    // Decodes every picture of the set that the scale percent picks ("_10" below 125 %, "_15"
    // below 200 %, "_20" below 300 %, else "_30"). Throws std::runtime_error when one fails.
    explicit TIconCache(int scalePercent);

    QString Suffix() const { return FSuffix; }
    const QPixmap& Logo() const { return FLogo; }
    // A null picture for an index outside its table, or a state the icon does not have.
    const QPixmap& Window(int index, TIconState state) const;
    const QPixmap& TwoState(int index, TIconState state) const;
    const QPixmap& Toggle(int index, TIconState state) const;

private:
    QString FSuffix;
    QPixmap FLogo;
    std::array<std::array<QPixmap, 3>, WindowIconCount> FWindow;
    std::array<std::array<QPixmap, 2>, TwoStateIconCount> FTwoState;
    std::array<std::array<QPixmap, 3>, ToggleIconCount> FToggle;
};

// The process-wide cache at the primary monitor's scale, built on the first call. A build that
// fails leaves nothing behind, so the next dialog tries again. UI thread only.
const TIconCache& BaseIcons();
// How many times the process-wide cache has been built.
int BaseIconBuilds();
