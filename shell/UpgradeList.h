// The update server's version list and the question it leads to, apart from the network so
// that each rule can be checked on its own.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// What a version list offers against the shell's own version.
struct TUpgradeOffer {
    QString Local;
    QString Server;
    QString File;
    QStringList Details; // newest first, every version newer than Local
    QByteArray Sha256;   // lower-case hex of the installer, empty when the list gives none
};

enum class TUpgradeVerdict { UpToDate, Offer, Malformed };

// The part of a Content-Type before ";" or a blank; empty when there is none.
QString MimeTypeOf(const QByteArray& contentType);
// The body as text in the reply's charset, UTF-8 when it names none or an unknown one.
QString DecodeBody(const QByteArray& body, const QByteArray& contentType);

// Reads the list: a JSON array of objects with "v", "detail" and "file", newest first. A
// list that is not such an array, or lacks a key where one is read, is Malformed and *error
// says why. The first object's "sha256", when present, must be 64 hex digits.
TUpgradeVerdict ReadUpgradeList(const QString& text, const QString& local, TUpgradeOffer* offer,
                                QString* error);

// The question put to the teacher.
QString UpgradeQuestion(const TUpgradeOffer& offer);
