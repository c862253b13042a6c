// The machine's read-only registry values that other installed programs leave for us. They
// live in an INI file of the system scope (QSettings, organisation "Tolvane", application
// "registry"), keys under their registry paths with "/" between the parts. Tests point
// QSettings' system path at a folder of their own. Nothing is ever written.
#pragma once

#include <QString>

namespace omx::platform {

// The string value `name` under `key` (such as "Software/Tarvix/Brumolive"); empty when the
// key or the value does not exist.
QString ReadRegistryString(const QString& key, const QString& name);

} // namespace omx::platform
