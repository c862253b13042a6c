// The update offer both programs make, from the version list's reply to the installer's
// hand-over: the list is read, the teacher asked, the installer fetched, checked and run once
// the program agreed to close. What differs between the programs is handed in: how the
// teacher is asked and told (the boxes of UpgradeBoxes.h), how the program closes, which
// edition's installer it wants and where that is fetched from.
#pragma once

#include "UpgradeList.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkReply;

class TUpgradeClient {
public:
    // Sends a request for url; the reply comes back to ReplyFinished.
    std::function<QNetworkReply*(const QUrl& url)> Get;
    // Puts the question to the teacher; true on Yes.
    std::function<bool(const QString& question)> Ask;
    // Tells the teacher what stopped an update.
    std::function<void(const QString& text)> Tell;
    // Ends the program (or has it ended) the normal way before the installer runs; false
    // when that was refused.
    std::function<bool()> CloseFirst;
    // After CloseFirst agreed, with whether the installer was started.
    std::function<void(bool started)> Closed;
    // The version list's key of this program's installer; empty: nothing is offered.
    std::function<QString()> FileKey = [] { return QStringLiteral("file"); };
    // The address whose server the installer comes from, given the list's; it must be https.
    std::function<QUrl(const QUrl& list)> InstallerBase = [](const QUrl& list) { return list; };
    // The program folder, ending with a separator; the installer is saved there.
    QString AppDir;

    explicit TUpgradeClient(const QLoggingCategory& (*log)()) : FLog(log) {}

    // Every reply of the program's update client, on the UI thread: a version list that
    // offers a newer version leads to the question and, on Yes, to the installer's download;
    // the installer, once it passed its checks, runs after the program closed.
    void ReplyFinished(QNetworkReply* reply);
    // Logs `text` and tells the teacher.
    void TellTeacher(const QString& text);

private:
    void OnUpgradeList(QNetworkReply* reply);
    void OnInstaller(QNetworkReply* reply);

    const QLoggingCategory& (*FLog)();
    // The one installer download asked for, and what its file must hash to (empty when the
    // list gave no hash).
    QPointer<QNetworkReply> FInstallerReply;
    QByteArray FInstallerSha256;
};
