// A group screen logged in to the real group-screen server from its own loopback address
// (tests/peers/team_status_peer.py), with the display modes it was told, collected as its
// lines arrive (the event loop must run).
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <vector>

// A Python child process plays the screen and prints one JSON object per line, which Read turns
// into the login flag and a growing list of TToldStatus. Commands go the other way through its
// standard input: a line "ask" requests the mode, and closing the channel ends the peer. Nothing
// collected is ever removed, so a test compares against all that arrived since the start.
struct TToldStatus {
    QString Event; // "status" (pushed) or "answer"
    int Mode = 0;
    std::vector<int> Ids;
};

class TStatusPeer {
public:
    TStatusPeer(quint16 port, const QString& address, int num) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PYTHONPATH"), QStringLiteral(OMX_PYTHON_PROTO_DIR));
        FProcess.setProcessEnvironment(env);
        // The peer's errors appear in the test's own error output, which keeps its standard output
        // for the JSON lines alone.
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&FProcess, &QProcess::readyReadStandardOutput, [this] { Read(); });
        FProcess.start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral(OMX_TEST_PEERS_DIR "/team_status_peer.py"), QString::number(port),
                        address, QString::number(num)});
    }
    ~TStatusPeer() { Quit(); }

    void Ask() { FProcess.write("ask\n"); }
    // Ends the peer: it closes its connection.
    void Quit() {
        if (FProcess.state() == QProcess::NotRunning) return;
        // The end of its input tells the peer to leave. One that ignores it for 10 s is killed,
        // and the second wait then collects it; after a normal end that wait returns at once.
        FProcess.closeWriteChannel();
        if (!FProcess.waitForFinished(10000)) FProcess.kill();
        FProcess.waitForFinished(5000);
    }
    bool LoggedIn() const { return FLoggedIn; }
    const std::vector<TToldStatus>& Told() const { return FTold; }
    std::vector<TToldStatus> Pushed() const {
        std::vector<TToldStatus> pushed;
        for (const auto& s : FTold)
            if (s.Event == u"status") pushed.push_back(s);
        return pushed;
    }

private:
    void Read() {
        // One signal may bring several lines or only part of one; an unfinished line stays
        // buffered until the rest arrives.
        while (FProcess.canReadLine()) {
            // A line that is not a JSON object gives an empty object, so its event matches nothing
            // and it is passed over.
            const QJsonObject o = QJsonDocument::fromJson(FProcess.readLine()).object();
            const QString event = o.value(QStringLiteral("event")).toString();
            if (event == u"login") FLoggedIn = true;
            if (event == u"status" || event == u"answer") {
                TToldStatus s{event, o.value(QStringLiteral("mode")).toInt(), {}};
                for (const auto& id : o.value(QStringLiteral("ids")).toArray())
                    s.Ids.push_back(id.toInt());
                FTold.push_back(s);
            }
        }
    }

    QProcess FProcess;
    bool FLoggedIn = false;
    std::vector<TToldStatus> FTold;
};
