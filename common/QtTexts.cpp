/*
 * Installs Qt's own Chinese texts in the running application, which must exist before the call.
 */
#include "QtTexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QTranslator>

Q_LOGGING_CATEGORY(lcQtTexts, "omx.common.texts")

bool LoadQtChineseTexts() {
    // Installing does not transfer ownership, so the application is the parent and keeps the
    // translator alive after return.
    auto* translator = new QTranslator(QCoreApplication::instance());
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), folder) ||
        !QCoreApplication::installTranslator(translator)) {
        qCWarning(lcQtTexts) << "Qt's Chinese texts not found in" << folder << "(qt6-translations-l10n)";
        delete translator;
        return false;
    }
    return true;
}
