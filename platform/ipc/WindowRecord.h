// A window as the session lists it (handle, class, caption), and the lookup rule of
// FindWindow: ASCII case-insensitive, a null QString matching anything.
#pragma once

#include "IpcTypes.h"

#include <QString>

namespace omx::platform::detail {

struct WindowRecord {
    WindowHandle handle = 0;
    QString cls;
    QString caption;
};

inline bool AsciiEqualNoCase(const QString& a, const QString& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= 'A' && x <= 'Z') x = char16_t(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char16_t(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

inline bool Matches(const QString& cls, const QString& caption, const QString& wantCls,
                    const QString& wantCaption) {
    return (wantCls.isNull() || AsciiEqualNoCase(cls, wantCls)) &&
           (wantCaption.isNull() || AsciiEqualNoCase(caption, wantCaption));
}

} // namespace omx::platform::detail
