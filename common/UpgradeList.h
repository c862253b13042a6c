// What the shell's and the host's updates share: where updates come from, the update
// server's version list and the question it leads to, and the rules a downloaded installer
// must pass before it may run. Apart from the network client, so that each rule can be
// checked on its own.
#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <functional>

// Where updates come from: none by default. OMX_UPDATE_URL names the version list (https
// only); OMX_UPDATE_CA adds a PEM file of authorities trusted for it alone.
struct TUpgradeSettings {
    QUrl ListUrl;
    QList<QSslCertificate> ExtraCa;
    static TUpgradeSettings FromEnvironment();
    // A request for url that trusts the extra authorities too.
    QNetworkRequest Request(const QUrl& url) const;
};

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

// Reads the list: a JSON array of objects with "v", "detail" and the installer's file name
// under fileKey, newest first. A list that is not such an array, or lacks a key where one is
// read, is Malformed and *error says why. The first object's "sha256", when present, must be
// 64 hex digits.
TUpgradeVerdict ReadUpgradeList(const QString& text, const QString& local, TUpgradeOffer* offer,
                                QString* error, const QString& fileKey = QStringLiteral("file"));

// The question put to the teacher.
QString UpgradeQuestion(const TUpgradeOffer& offer);

// The installer's address on the update server: base's scheme, host and port, then
// "/app/room/" and the file name, percent-encoded (a name cannot reach another path).
QUrl InstallerUrl(const QUrl& base, const QString& file);

enum class TInstallerVerdict { Saved, Incomplete, WriteFailed, ChecksumFailed };

// Writes a downloaded installer under a temporary name beside target, checks that the body is
// complete (as long as declaredLength, which must be given) and, when sha256 is not empty,
// that it matches; only then makes it executable and renames it to target. Whatever fails
// leaves no file behind and *error says why.
TInstallerVerdict SaveInstaller(const QByteArray& body, const QVariant& declaredLength,
                                const QByteArray& sha256, const QString& target, QString* error);

// What the teacher is told when a verdict other than Saved ends an update.
QString InstallerFailureText(TInstallerVerdict verdict, const QString& error);

// The downloaded installer's last steps, the same in both programs: saved and checked
// (SaveInstaller), then started detached from appDir once closeFirst agreed to end the
// program the normal way; a refusal removes it. tell gives the teacher what stopped it.
// True when the installer was started.
bool RunInstaller(const QByteArray& body, const QVariant& declaredLength, const QByteArray& sha256,
                  const QString& appDir, const QString& target, const std::function<bool()>& closeFirst,
                  const std::function<void(const QString&)>& tell, QString* startError);
