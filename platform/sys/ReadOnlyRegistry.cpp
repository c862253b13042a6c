/*
 * Looks one string up in a system-scope INI file, opening the settings anew on each call; a
 * missing entry gives a null string.
 */
#include "ReadOnlyRegistry.h"

#include <QSettings>

namespace omx::platform {

QString ReadRegistryString(const QString& key, const QString& name) {
    const QSettings settings(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("Tolvane"),
                             QStringLiteral("registry"));
    const QVariant value = settings.value(key + u'/' + name);
    return value.isValid() ? value.toString() : QString();
}

} // namespace omx::platform
