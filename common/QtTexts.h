// Qt's own texts (the standard buttons of message boxes, the folder picker) in Chinese, as the
// rest of both programs' windows are, whatever the desktop's language.
#pragma once

// Installs Qt's Chinese translation (qtbase_zh_CN.qm from the system's Qt translations,
// Debian's qt6-translations-l10n) into the running application. False, with a warning in the
// log, when it is missing: Qt's texts then stay English. Call once, after the application.
bool LoadQtChineseTexts();
