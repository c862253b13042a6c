/*
 * Runs the Python peer as a child process and turns what it prints into JSON the tests can query.
 * DumpWithOpenpyxl gets its bytes through RunBookPeer, and DumpSheet searches the object that
 * comes back, so a failed run shows up as a recorded test failure and an empty object.
 */
#include "BookPeer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

bool RunBookPeer(const QStringList& args, QByteArray* out) {
    QProcess peer;
    peer.start(QStringLiteral(OMX_PYTHON), QStringList{QStringLiteral(OMX_BOOK_PEER)} + args);
    if (!peer.waitForFinished(60000)) {
        peer.kill();
        // kill() only sends the signal; this waits until the process has really ended before the
        // QProcess is destroyed.
        peer.waitForFinished();
        ADD_FAILURE() << "workbook peer did not finish: " << args.join(QLatin1Char(' ')).toStdString();
        return false;
    }
    const QByteArray err = peer.readAllStandardError();
    // The exit code means something only after a normal exit, so a crash is tested first.
    if (peer.exitStatus() != QProcess::NormalExit || peer.exitCode() != 0) {
        ADD_FAILURE() << "workbook peer failed: " << args.join(QLatin1Char(' ')).toStdString() << "\n"
                      << err.toStdString();
        return false;
    }
    if (out) *out = peer.readAllStandardOutput();
    return true;
}

QJsonObject DumpWithOpenpyxl(const QString& path) {
    QByteArray out;
    if (!RunBookPeer({QStringLiteral("dump"), path}, &out)) return {};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(out, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return doc.object();
}

QJsonObject DumpSheet(const QJsonObject& dump, const QString& name) {
    for (const QJsonValue& sheet : dump.value(QStringLiteral("sheets")).toArray()) {
        if (sheet.toObject().value(QStringLiteral("name")).toString() == name) return sheet.toObject();
    }
    return {};
}
