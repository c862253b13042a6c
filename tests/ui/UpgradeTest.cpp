// The host's update offer against a local HTTPS server (tests/shell/update_server.py) whose
// test authority only the host's client trusts; the test drives UpgradeHttp as the shell's
// update would. Version lists that offer or do not, the question's text, and the installer:
// run after the normal close when it passed every check, never otherwise.
#include "MainFormFixture.h"
#include "ModalDriver.h"

#include "UpgradeList.h"
#include "Utils.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Drives the main form's upgrade handling over real connections and judges it by what it leaves
// behind: the dialogs shown, the requests the server logged and the files in appDir. A test first
// publishes its answers with SetRoutes or SetList, then queues one answer per expected dialog in a
// TModalDriver, and only then calls Drive. The order matters because the dialogs open while Drive
// is pumping events. Requests empties the log as it reads it, so a loop must call it once per
// case. The Installer script has one effect, creating the file marker, which is how a test tells
// whether it ran.
const QByteArray Installer = "#!/bin/sh\necho installed > marker\n";

// Builds the complete text, so that a test can compare the box exactly. The local version is read
// at run time and needs no upkeep here. The caller ends each detail with \r\n itself: two details
// a and b are passed as "a\r\nb\r\n".
QString Question(const QString& server, const QString& lines) {
    return QStringLiteral("发现新版本！是否立刻升级？\n  本地版本号: ") + OwnFileVersion() +
           QStringLiteral("\n  服务器版本号: ") + server + QStringLiteral("\n\n升级详情:\n  ") + lines +
           QStringLiteral(
               "\n\n注意:"
               "如果本软件所在的计算机安装了“磁盘还原”系统，需要关闭“磁盘还原”功能后再运行升级程序！");
}

// The default file name contains a space on purpose: it must come back from the host as the %20 in
// SetupPath. The file stands under the key "reg", which the cases below pair with the program name
// Ombrix, while "kren" belongs to OmbrixKren.
QJsonObject Version(const QString& v, const QString& detail,
                    const QString& file = QStringLiteral("setup 1.bin")) {
    return QJsonObject{
        {QStringLiteral("v"), v}, {QStringLiteral("detail"), detail}, {QStringLiteral("reg"), file}};
}

// The body travels as hex because routes.json can hold only text, while a body may be any bytes;
// "#!/" becomes "23212f".
QJsonObject Route(const QByteArray& body, const QString& type, int status = 200) {
    return QJsonObject{{QStringLiteral("body_hex"), QString::fromLatin1(body.toHex())},
                       {QStringLiteral("type"), type},
                       {QStringLiteral("status"), status}};
}

// The cast is unchecked, so this answer may only be queued for a QMessageBox that has a Yes
// button.
void Yes(QWidget* modal) {
    static_cast<QMessageBox*>(modal)->button(QMessageBox::Yes)->click();
}
void No(QWidget* modal) {
    static_cast<QMessageBox*>(modal)->button(QMessageBox::No)->click();
}

const QString ListPath = QStringLiteral("/app/room/version.json");
// Kept percent-encoded, since the same string serves as the route's key and as the expected end of
// the log line.
const QString SetupPath = QStringLiteral("/app/room/setup%201.bin");

class UpgradeTest : public TMainFormTest {
protected:
    void SetUp() override {
        TMainFormTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so without this test
        // the code below would go on to use a form that may not exist.
        if (HasFatalFailure()) return;
        FServer.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(UPDATE_SERVER), FServerDir.path()});
        // The first line on standard output is the sign that the server is up. Waiting through
        // ProcessUntil keeps events running, which QProcess needs to receive the output.
        ASSERT_TRUE(ProcessUntil([&] { return FServer.canReadLine(); }, 60000))
            << FServer.readAllStandardError().toStdString();
        // Three words are expected; the second is the HTTPS port and the third the HTTP port. Both
        // must be stored before the first call of Url, which reads them.
        const QStringList ready = QString::fromUtf8(FServer.readLine()).trimmed().split(u' ');
        ASSERT_EQ(ready.size(), 3);
        FHttpsPort = ready[1].toInt();
        FHttpPort = ready[2].toInt();
        FSettings.ListUrl = Url(ListPath);
        FSettings.ExtraCa = QSslCertificate::fromPath(FServerDir.filePath(QStringLiteral("ca.pem")));
        // fromPath gives an empty list when the file is absent or unreadable. Stopping here keeps
        // that from showing up later as failed handshakes in every test.
        ASSERT_EQ(FSettings.ExtraCa.size(), 1);
        form->SetUpgradeSettings(FSettings);
        // This name selects the key looked up in a version entry. The first test changes it for
        // each case; the others rely on this value.
        form->ProgramFile = QStringLiteral("Ombrix");
    }
    void TearDown() override {
        // Runs even when SetUp stopped half-way; killing a process that never started does
        // nothing. The wait makes sure the server is gone before its directory is deleted.
        FServer.kill();
        FServer.waitForFinished(10000);
        TMainFormTest::TearDown();
    }

    QUrl Url(const QString& path, const QString& scheme = QStringLiteral("https")) const {
        // The path has to be the last argument. It may contain "%20", which a later arg call would
        // take for a place marker and replace. The port follows the scheme: anything but https
        // gets the plain one.
        return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                        .arg(scheme)
                        .arg(scheme == u"https" ? FHttpsPort : FHttpPort)
                        .arg(path));
    }
    // Replaces the whole route table, so nothing from an earlier case survives. The ASSERT leaves
    // only this helper; the calling test goes on, with the failure recorded.
    void SetRoutes(const QJsonObject& routes) {
        QFile f(FServerDir.filePath(QStringLiteral("routes.json")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(routes).toJson());
    }
    void SetList(const QJsonArray& list, const QJsonObject& more = {},
                 const QString& type = QStringLiteral("application/json"), int status = 200) {
        // The list is put in after the extra routes, so an entry for ListPath in more would be
        // overwritten.
        QJsonObject routes = more;
        // A 304 carries no body.
        routes[ListPath] = Route(status == 304 ? QByteArray() : QJsonDocument(list).toJson(), type, status);
        SetRoutes(routes);
    }
    // Gives the requests since the last call, oldest first, each as "https GET /path". The log is
    // removed after reading; a missing log means that nothing was asked for and gives an empty
    // list.
    QStringList Requests() {
        QFile f(FServerDir.filePath(QStringLiteral("requests.log")));
        if (!f.open(QIODevice::ReadOnly)) return {};
        const QStringList all = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
        f.close();
        f.remove();
        return all;
    }

    // Asks for url through the host's client, with or without the test authority, and waits
    // until `replies` replies have been handled (each with its dialogs).
    void Drive(const QUrl& url, int replies, bool trusted = true) {
        int handled = 0;
        // Qt calls slots in the order they were connected, so this counter steps after the slots
        // connected before it, and a dialog run inside one of those is already closed when handled
        // grows.
        const auto counter = QObject::connect(form->UpgradeHttp, &QNetworkAccessManager::finished, form.get(),
                                              [&] { ++handled; });
        // Only a copy loses the authority, so the next case finds FSettings unchanged. The
        // handshake then fails, but finished is emitted for a failed reply too, and the wait below
        // still ends.
        TUpgradeSettings settings = FSettings;
        if (!trusted) settings.ExtraCa.clear();
        // Each case on a fresh connection: a kept one would skip the certificate check.
        form->UpgradeHttp->clearConnectionCache();
        form->UpgradeHttp->get(settings.Request(url));
        // At least, not exactly: a surplus reply must not leave the loop waiting for its full
        // minute.
        EXPECT_TRUE(ProcessUntil([&] { return handled >= replies; }, 60000)) << handled << " of " << replies;
        // The lambda holds a reference to the local handled, and the form outlives this call, so
        // the connection must not.
        QObject::disconnect(counter);
        // The condition never holds, so this simply runs events for 100 ms. A further request or
        // dialog that nobody expected gets time to appear before the caller checks.
        ProcessUntil([] { return false; }, 100);
    }

    // Declared before FServer and therefore destroyed after it: the directory outlasts the process
    // that works in it.
    QTemporaryDir FServerDir;
    QProcess FServer;
    int FHttpsPort = 0;
    int FHttpPort = 0;
    TUpgradeSettings FSettings;
};

TEST_F(UpgradeTest, VersionListsThatOfferAndThatDoNot) {
    const QString local = OwnFileVersion();
    // An empty version would make the first two rows meaningless, as both need an entry equal to
    // the local version.
    ASSERT_FALSE(local.isEmpty());
    // The rows expect a list to be read from the top down to the local version. With 9.3.2022.601
    // first and the local one second, only the first detail is shown; with the local one absent,
    // both a and b are. With the local one on top there is no question. A charset after the media
    // type is accepted, another letter case is not.
    const struct {
        const char* what;
        QJsonArray list;
        QString type;
        int status;
        QString program;
        QString question; // empty: no offer
    } cases[] = {
        {"up to date",
         {Version(local, QStringLiteral("x"))},
         QStringLiteral("application/json"),
         200,
         QStringLiteral("Ombrix"),
         QString()},
        {"newer, then ours",
         {Version(QStringLiteral("9.3.2022.601"), QStringLiteral("新版本")),
          Version(local, QStringLiteral("ours"))},
         QStringLiteral("application/json"),
         200,
         QStringLiteral("Ombrix"),
         Question(QStringLiteral("9.3.2022.601"), QStringLiteral("新版本\r\n"))},
        {"older, ours absent: every detail",
         {Version(QStringLiteral("0.2.2022.300"), QStringLiteral("a")),
          Version(QStringLiteral("0.1.0.0"), QStringLiteral("b"))},
         QStringLiteral("application/json; charset=utf-8"),
         200,
         QStringLiteral("Ombrix"),
         Question(QStringLiteral("0.2.2022.300"), QStringLiteral("a\r\nb\r\n"))},
        {"another edition",
         {QJsonObject{{QStringLiteral("v"), QStringLiteral("9.0.0.0")},
                      {QStringLiteral("detail"), QStringLiteral("k")},
                      {QStringLiteral("kren"), QStringLiteral("k.bin")}}},
         QStringLiteral("application/json"),
         200,
         QStringLiteral("OmbrixKren"),
         Question(QStringLiteral("9.0.0.0"), QStringLiteral("k\r\n"))},
        {"no key for our edition",
         {QJsonObject{{QStringLiteral("v"), QStringLiteral("9.0.0.0")},
                      {QStringLiteral("detail"), QStringLiteral("k")},
                      {QStringLiteral("kren"), QStringLiteral("k.bin")}}},
         QStringLiteral("application/json"),
         200,
         QStringLiteral("Ombrix"),
         QString()},
        {"program outside the table",
         {Version(QStringLiteral("9.0.0.0"), QStringLiteral("x"))},
         QStringLiteral("application/json"),
         200,
         QStringLiteral("Ombrix.exe"),
         QString()},
        {"media type in other case",
         {Version(QStringLiteral("9.0.0.0"), QStringLiteral("x"))},
         QStringLiteral("Application/JSON"),
         200,
         QStringLiteral("Ombrix"),
         QString()},
        {"status 404",
         {Version(QStringLiteral("9.0.0.0"), QStringLiteral("x"))},
         QStringLiteral("application/json"),
         404,
         QStringLiteral("Ombrix"),
         QString()},
        {"status 304",
         {Version(QStringLiteral("9.0.0.0"), QStringLiteral("x"))},
         QStringLiteral("application/json"),
         304,
         QStringLiteral("Ombrix"),
         QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetList(c.list, {}, c.type, c.status);
        form->ProgramFile = c.program;
        TModalDriver modals;
        // Rows without an offer queue no answer, so a box that opens there counts as unexpected.
        if (!c.question.isEmpty()) modals.Expect(No);
        Drive(Url(ListPath), 1);
        EXPECT_EQ(modals.texts, c.question.isEmpty() ? QStringList{} : QStringList{c.question});
        EXPECT_EQ(modals.unexpected, 0);
        // No was the answer: nothing but the list was asked for.
        EXPECT_EQ(Requests(), QStringList{QStringLiteral("https GET ") + ListPath});
    }
}

TEST_F(UpgradeTest, AVerifiedInstallerRunsAfterTheNormalCloseAndTheHostEnds) {
    const QByteArray sha = QCryptographicHash::hash(Installer, QCryptographicHash::Sha256).toHex();
    QJsonObject version = Version(QStringLiteral("9.0.0.0"), QStringLiteral("x"));
    version[QStringLiteral("sha256")] = QString::fromLatin1(sha);
    // Both routes must stand before Drive starts: the request for the installer is made by the
    // host, right after Yes, with no chance for the test to step in.
    SetList({version}, {{SetupPath, Route(Installer, QStringLiteral("application/octet-stream"))}});
    form->show();
    TModalDriver modals;
    modals.Expect(Yes);
    // Two replies: the list and, after Yes, the installer.
    Drive(Url(ListPath), 2);
    EXPECT_EQ(modals.unexpected, 0);
    EXPECT_EQ(Requests(), (QStringList{QStringLiteral("https GET ") + ListPath,
                                       QStringLiteral("https GET ") + SetupPath}));
    EXPECT_TRUE(QFileInfo(appDir + QStringLiteral("upgrade")).isExecutable());
    // The script is a process of its own and may finish after the second reply, so its file is
    // polled for. It writes to a relative name, so finding it here also shows that it ran in
    // appDir.
    EXPECT_TRUE(ProcessUntil([&] { return QFileInfo::exists(appDir + QStringLiteral("marker")); }));
    EXPECT_FALSE(form->isVisible()) << "the host did not close";
}

TEST_F(UpgradeTest, NothingRunsWhenACheckFails) {
    const QByteArray sha = QCryptographicHash::hash(Installer, QCryptographicHash::Sha256).toHex();
    QJsonObject wrongHash = Version(QStringLiteral("9.0.0.0"), QStringLiteral("x"));
    // Every 0 becomes 1 and every a becomes b, which keeps the length and the hex form, so only
    // the comparison can reject it. The digest must contain a 0 or an a for this to change it.
    // replace works in place, hence the copy.
    wrongHash[QStringLiteral("sha256")] =
        QString::fromLatin1(QByteArray(sha).replace('0', '1').replace('a', 'b'));
    QJsonObject truncated = Route(Installer, QStringLiteral("application/octet-stream"));
    // The script has 34 bytes and the route declares 134. This row's version carries no sha256, so
    // the missing bytes have to be noticed by length alone.
    truncated[QStringLiteral("declare")] = Installer.size() + 100;
    const QJsonObject good = Route(Installer, QStringLiteral("application/octet-stream"));
    const QJsonObject plain = Version(QStringLiteral("9.0.0.0"), QStringLiteral("x"));
    const struct {
        const char* what;
        QJsonObject version;
        QJsonObject installer;
        QUrl url;     // what the test asks for
        bool trusted; // the client knows the test authority
        // How many finished replies Drive waits for: 2 where the list is accepted and Yes starts
        // the download, 1 where the first reply must lead to nothing.
        int replies;
        QStringList answers; // the teacher's answers, in order
        QString told;        // the last message, empty: none
    } cases[] = {
        {"sha256 differs",
         wrongHash,
         good,
         Url(ListPath),
         true,
         2,
         {"yes", "ok"},
         QStringLiteral("升级程序校验失败，已删除。")},
        {"body cut short",
         plain,
         truncated,
         Url(ListPath),
         true,
         2,
         {"yes", "ok"},
         QStringLiteral("升级程序下载不完整，已放弃本次升级。")},
        {"list over http", plain, good, Url(ListPath, QStringLiteral("http")), true, 1, {}, QString()},
        {"untrusted certificate", plain, good, Url(ListPath), false, 1, {}, QString()},
        {"octet-stream nobody asked for", plain, good, Url(SetupPath), true, 1, {}, QString()},
    };
    form->show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetList({c.version}, {{SetupPath, c.installer}});
        TModalDriver modals;
        // Answers are used in the order they are queued: "yes" goes to the offer, "ok" to the
        // message that reports the failure.
        for (const QString& answer : c.answers)
            modals.Expect(answer == u"yes" ? TModalDriver::Answer(Yes)
                                           : TModalDriver::Answer(TModalDriver::Ok));
        Drive(c.url, c.replies, c.trusted);
        EXPECT_EQ(modals.unexpected, 0);
        if (c.told.isEmpty()) {
            EXPECT_EQ(modals.texts, QStringList{});
        } else {
            // Text 0 is the offer, text 1 the failure message. value gives an empty string when
            // the second box never came, so the check fails instead of crashing.
            EXPECT_EQ(modals.texts.value(1), c.told);
        }
        // The wildcard also finds a partial download kept under a longer name.
        EXPECT_EQ(QDir(appDir).entryList({QStringLiteral("upgrade*"), QStringLiteral("marker")}, QDir::Files),
                  QStringList());
        EXPECT_TRUE(form->isVisible()) << "the host closed";
        // Called only to empty the log before the next row.
        Requests();
    }
}

TEST_F(UpgradeTest, TheTeacherKeepingTheClassCancelsTheUpdate) {
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("course")));
    QString error;
    ASSERT_TRUE(dmMain->StartLesson(MakeCourse(dir.filePath(QStringLiteral("course")), 1), &error));
    // The digest is correct, so the refusal to close is the one reason left for the installer not
    // to run.
    const QByteArray sha = QCryptographicHash::hash(Installer, QCryptographicHash::Sha256).toHex();
    QJsonObject version = Version(QStringLiteral("9.0.0.0"), QStringLiteral("x"));
    version[QStringLiteral("sha256")] = QString::fromLatin1(sha);
    SetList({version}, {{SetupPath, Route(Installer, QStringLiteral("application/octet-stream"))}});
    form->show();
    TModalDriver modals;
    modals.Expect(Yes);
    modals.Expect(TModalDriver::Click("SaveBtn")); // the end-of-class question: keep the class
    modals.Expect(TModalDriver::Ok);
    Drive(Url(ListPath), 2);
    EXPECT_EQ(modals.unexpected, 0);
    EXPECT_EQ(modals.seen.value(1), QStringLiteral("OverForm"));
    // The indexes differ on purpose: seen counts every dialog, so OverForm is its entry 1, while
    // texts has no entry for OverForm and its entry 1 belongs to the third dialog, the message
    // box.
    EXPECT_EQ(modals.texts.value(1), QStringLiteral("课堂程序没有退出，本次升级已取消。"));
    EXPECT_EQ(QDir(appDir).entryList({QStringLiteral("upgrade*"), QStringLiteral("marker")}, QDir::Files),
              QStringList());
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(dmMain->IsLessonOpen());
    dmMain->EndLesson();
}

} // namespace
