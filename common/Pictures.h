// Picture names checked at compile time against resources/pictures.list: a name that is not
// listed there does not compile, so a missing picture never shows up at run time.
#pragma once

#include <QString>

#include <string_view>

namespace omx_pictures {

inline constexpr std::string_view kNames[] = {
#include "OmxPictureNames.inc"
};
inline constexpr int kCount = int(sizeof(kNames) / sizeof(kNames[0]));

// Not constexpr on purpose: reaching it during constant evaluation stops the build, and the
// compiler's message names it.
void PictureNameIsNotInResourcesPicturesList();

consteval int IndexOf(std::string_view name) {
    for (int i = 0; i < kCount; ++i) {
        if (kNames[i] == name) return i;
    }
    PictureNameIsNotInResourcesPicturesList();
    return -1;
}

// The index of pattern's name with "{}" replaced by the two digits of set.
consteval int IndexOfSet(std::string_view pattern, std::string_view set) {
    const auto at = pattern.find("{}");
    if (at == std::string_view::npos) PictureNameIsNotInResourcesPicturesList();
    const std::string_view head = pattern.substr(0, at);
    const std::string_view tail = pattern.substr(at + 2);
    for (int i = 0; i < kCount; ++i) {
        const std::string_view n = kNames[i];
        if (n.size() == head.size() + set.size() + tail.size() && n.starts_with(head) && n.ends_with(tail) &&
            n.substr(head.size(), set.size()) == set)
            return i;
    }
    PictureNameIsNotInResourcesPicturesList();
    return -1;
}

} // namespace omx_pictures

// The four picture sets, by the primary monitor's scale in percent: set 10 below 125 %,
// 15 from 125 %, 20 from 200 % and 30 from 300 %.
int PictureScaleSet(int scalePercent);
// The same choice as the name part that the pictures carry: "_10", "_15", "_20" or "_30".
QString PictureScaleSuffix(int scalePercent);

// A listed picture name, e.g. PictureName("HEAD_DEFAULT").
class PictureName {
public:
    consteval PictureName(const char* name) : FIndex(omx_pictures::IndexOf(name)) {}

    std::string_view Text() const { return omx_pictures::kNames[FIndex]; }
    QString ToString() const { return QString::fromLatin1(Text().data(), qsizetype(Text().size())); }
    // The picture's path in Qt's resource system.
    QString ResourcePath() const {
        return QStringLiteral(":/pictures/") + ToString() + QStringLiteral(".png");
    }

private:
    friend class PictureSet;
    struct FromIndex {};
    constexpr PictureName(FromIndex, int index) : FIndex(index) {}
    int FIndex;
};

// A picture drawn in the four scale sets, named by a pattern in which "{}" stands for the
// set: PictureSet("CLOSE_{}_NORMAL").At(GetPrimaryMonitor()->Scale). All four must be listed.
class PictureSet {
public:
    consteval PictureSet(const char* pattern)
        : FIndex{omx_pictures::IndexOfSet(pattern, "10"), omx_pictures::IndexOfSet(pattern, "15"),
                 omx_pictures::IndexOfSet(pattern, "20"), omx_pictures::IndexOfSet(pattern, "30")} {}

    // The picture for a monitor running at scalePercent.
    PictureName At(int scalePercent) const;

private:
    int FIndex[4];
};
