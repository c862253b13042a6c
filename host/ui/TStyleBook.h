// A style book: one style sheet that several dialogs name as their own. It starts with the
// built-in sheet; a style file replaces it whole.
#pragma once

#include <QObject>
#include <QString>

class TStyleBook : public QObject {
    Q_OBJECT
public:
    explicit TStyleBook(QObject* owner = nullptr);

    // The built-in sheet.
    static QString BuiltIn();

    // Replaces the sheet with the file's text (a Qt style sheet in UTF-8). A file that is not
    // a readable regular file of sane size leaves the sheet as it was and answers false with
    // the reason.
    bool LoadFromFile(const QString& path, QString* error = nullptr);

    const QString& StyleSheet() const { return FStyleSheet; }

    // The largest style file taken.
    static constexpr qint64 MaxFileSize = 4 << 20;

private:
    QString FStyleSheet;
};
