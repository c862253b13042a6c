// The update path against a local HTTPS server whose test authority only the shell's client
// trusts: the version list and the question, lists that are not used, refused addresses and
// certificates, a broken or wrong download, and the hand-over to the installer with the host
// refusing or agreeing to close.
#include "Global.h"
#include "ModalDriver.h"
#include "ShellFixture.h"
#include "SpawnedProcess.h"
#include "TNavMainForm.h"
#include "Utils.h"

#include "ipc/Messaging.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace omx::platform;

namespace {

// A real script, so that a run leaves evidence: it writes the file marker into its working
// directory, where the last test looks for it.
const QByteArray Installer = "#!/bin/sh\necho installed > marker\n";

// Builds the whole expected text, since the tests compare the question word for word. The caller
// passes the detail lines with a "\r\n" after each, the last one included.
QString Question(const QString& server, const QString& lines) {
    return QStringLiteral("发现新版本！是否立刻升级？\n  本地版本号: ") + OwnFileVersion() +
           QStringLiteral("\n  服务器版本号: ") + server + QStringLiteral("\n\n升级详情:\n  ") + lines +
           QStringLiteral(
               "\n\n注意:"
               "如果本软件所在的计算机安装了“磁盘还原”系统，需要关闭“磁盘还原”功能后再运行升级程序！");
}

// One entry of the version list. The optional sha256 is added by the tests that need it.
QJsonObject Version(const QString& v, const QString& detail,
                    const QString& file = QStringLiteral("setup.bin")) {
    return QJsonObject{
        {QStringLiteral("v"), v}, {QStringLiteral("detail"), detail}, {QStringLiteral("file"), file}};
}

// The body travels as hex because routes.json is text: bytes that aren't valid UTF-8, such as the
// lone 0xE9 of the charset test, would not survive in a JSON string. Tests add further keys, such
// as declare, to the object returned.
QJsonObject Route(const QByteArray& body, const QString& type) {
    return QJsonObject{{QStringLiteral("body_hex"), QString::fromLatin1(body.toHex())},
                       {QStringLiteral("type"), type}};
}

// The modal has to be a QMessageBox with a Yes button; the cast doesn't check it.
void Yes(QWidget* modal) {
    static_cast<QMessageBox*>(modal)->button(QMessageBox::Yes)->click();
}
void No(QWidget* modal) {
    static_cast<QMessageBox*>(modal)->button(QMessageBox::No)->click();
}

// The test and its server process talk through files in FServerDir: the test writes routes.json,
// the server leaves ca.pem and requests.log. GoogleTest builds a new fixture for each test, so
// every test has its own server and a log that starts empty, and can compare the log with the full
// list of requests it expects.
class ShellUpgrade : public ::testing::Test {
protected:
    void SetUp() override {
        UsePrivateSession();
        TestApp();
        FServer =
            std::make_unique<SpawnedProcess>(QStringLiteral("/usr/bin/python3"),
                                             QStringList{QStringLiteral(UPDATE_SERVER), FServerDir.path()});
        // The server reports one line of three words, the last two being its https and http ports.
        // Nothing below can be set up before that line has come.
        const QStringList ready = FServer->ReadLine(30000).split(u' ');
        ASSERT_EQ(ready.size(), 3) << FServer->Output().toStdString();
        FHttpsPort = ready[1].toInt();
        FHttpPort = ready[2].toInt();
        FSettings.ListUrl = ListUrl();
        FSettings.ExtraCa = QSslCertificate::fromPath(FServerDir.filePath(QStringLiteral("ca.pem")));
        // fromPath returns an empty list when the file is missing. Checked here, that stops the
        // test at once instead of showing up later as a refused certificate.
        ASSERT_EQ(FSettings.ExtraCa.size(), 1);
    }
    // A test that stops at a failed ASSERT may leave its host running, so any host window still
    // there is asked to exit.
    void TearDown() override {
        if (const WindowHandle h = FindWindow(HostMainWindow.Class(), HostMainWindow.Title()))
            SendMessage(h, WM_SHELL_COMMAND, SC_EXIT, SC_EXIT_LPARAM);
    }

    // Both schemes share host and path; only the port differs, so the http variant names the same
    // list on the server's plain port.
    QUrl ListUrl(const QString& scheme = QStringLiteral("https")) const {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2/app/room/version.json")
                        .arg(scheme)
                        .arg(scheme == u"https" ? FHttpsPort : FHttpPort));
    }
    void SetRoutes(const QJsonObject& routes) {
        QFile f(FServerDir.filePath(QStringLiteral("routes.json")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(routes).toJson());
    }
    // Replaces all routes, so nothing of an earlier case stays. A route for the list inside `more`
    // is overwritten by `list`.
    void SetList(const QJsonArray& list, const QJsonObject& more = {},
                 const QString& type = QStringLiteral("application/json")) {
        QJsonObject routes = more;
        routes[QStringLiteral("/app/room/version.json")] = Route(QJsonDocument(list).toJson(), type);
        SetRoutes(routes);
    }
    // One entry per request, in the form "https GET /path". A log that doesn't exist counts as no
    // requests.
    QStringList Requests() const {
        QFile f(FServerDir.filePath(QStringLiteral("requests.log")));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // Runs a shell in `folder` until `replies` replies have been handled (each handler
    // includes its dialogs), then lets anything it posted run.
    std::unique_ptr<TNavMainForm> Run(const TProgramFolder& folder, int replies,
                                      const TUpgradeSettings& settings) {
        auto shell = std::make_unique<TNavMainForm>(nullptr, folder.Path(), settings);
        auto* http = shell->findChild<QNetworkAccessManager*>();
        int handled = 0;
        // Qt calls slots in the order they were connected. This one is connected after the
        // constructor has run, so the count goes up only once the slots connected there have
        // returned.
        QObject::connect(http, &QNetworkAccessManager::finished, [&] { ++handled; });
        EXPECT_TRUE(WaitUntil([&] { return shell->DeferredStartDone() && handled >= replies; }))
            << handled << " of " << replies << " replies";
        QCoreApplication::processEvents();
        return shell;
    }
    std::unique_ptr<TNavMainForm> Run(const TProgramFolder& folder, int replies) {
        return Run(folder, replies, FSettings);
    }

    // Members are destroyed in reverse order, so the server object goes before the folder it works
    // in.
    QTemporaryDir FServerDir;
    std::unique_ptr<SpawnedProcess> FServer;
    int FHttpsPort = 0;
    int FHttpPort = 0;
    TUpgradeSettings FSettings;
};

const QString ListGet = QStringLiteral("https GET /app/room/version.json");
const QString SetupGet = QStringLiteral("https GET /app/room/setup.bin");

TEST_F(ShellUpgrade, TheQuestionListsEveryNewerVersionNewestFirst) {
    const QString local = OwnFileVersion();
    ASSERT_FALSE(local.isEmpty());
    // In the first case the local version and the older one below it add no line. In the second
    // the list doesn't hold the local version, and all its entries are shown.
    const struct {
        const char* what;
        QJsonArray list;
        QString type;
        QString lines;
    } cases[] = {
        {"newest and middle",
         {Version(QStringLiteral("9.0.0.0"), QStringLiteral("newest")),
          Version(QStringLiteral("8.0.0.0"), QStringLiteral("middle")),
          Version(local, QStringLiteral("local")),
          Version(QStringLiteral("1.0.0.0"), QStringLiteral("older"))},
         QStringLiteral("application/json"),
         QStringLiteral("newest\r\nmiddle\r\n")},
        {"local version absent",
         {Version(QStringLiteral("9.0.0.0"), QStringLiteral("a")),
          Version(QStringLiteral("8.0.0.0"), QStringLiteral("b"))},
         QStringLiteral("application/json"),
         QStringLiteral("a\r\nb\r\n")},
        {"UTF-8 named",
         {Version(QStringLiteral("9.0.0.0"), QStringLiteral("修复了答题卡的显示问题"))},
         QStringLiteral("application/json; charset=utf-8"),
         QStringLiteral("修复了答题卡的显示问题\r\n")},
    };
    for (const auto& c : cases) {
        TProgramFolder folder;
        SetList(c.list, {}, c.type);
        TModalDriver driver;
        // The answer is queued before Run, because the question opens while Run is still waiting.
        driver.Expect(No);
        auto shell = Run(folder, 1);
        EXPECT_EQ(driver.texts, QStringList{Question(QStringLiteral("9.0.0.0"), c.lines)}) << c.what;
        EXPECT_EQ(driver.unexpected, 0) << c.what;
    }
    // No was the answer every time: only the lists were fetched.
    EXPECT_EQ(Requests(), QStringList(3, ListGet));
}

TEST_F(ShellUpgrade, TheListIsDecodedByItsCharset) {
    TProgramFolder folder;
    const QJsonArray list{Version(QStringLiteral("9.0.0.0"), QStringLiteral("café"))};
    // toJson writes é as the two UTF-8 bytes C3 A9. They become the single byte E9, which is é in
    // ISO-8859-1 and invalid as UTF-8, so the expected text appears only if the charset of the
    // reply is used.
    QJsonObject route = Route(QJsonDocument(list).toJson().replace("caf\xc3\xa9", "caf\xe9"),
                              QStringLiteral("application/json;charset=ISO-8859-1"));
    // SetList would write the list as UTF-8, so this route is set directly.
    SetRoutes({{QStringLiteral("/app/room/version.json"), route}});
    TModalDriver driver;
    driver.Expect(No);
    auto shell = Run(folder, 1);
    EXPECT_EQ(driver.texts, QStringList{Question(QStringLiteral("9.0.0.0"), QStringLiteral("café\r\n"))});
}

TEST_F(ShellUpgrade, ListsThatLeadToNothing) {
    const QString local = OwnFileVersion();
    const struct {
        const char* what;
        QByteArray body;
        QString type;
    } cases[] = {
        {"up to date", QJsonDocument(QJsonArray{Version(local, QStringLiteral("x"))}).toJson(),
         QStringLiteral("application/json")},
        {"not JSON", "<html>", QStringLiteral("application/json")},
        {"empty list", "[]", QStringLiteral("application/json")},
        {"no file", R"([{"v": "9.0.0.0", "detail": "x"}])", QStringLiteral("application/json")},
        {"a later entry without v", R"([{"v": "9.0.0.0", "detail": "x", "file": "s"}, {"detail": "y"}])",
         QStringLiteral("application/json")},
        {"not objects", R"(["9.0.0.0"])", QStringLiteral("application/json")},
        {"another type", R"([{"v": "9.0.0.0", "detail": "x", "file": "s"}])", QStringLiteral("text/plain")},
        // Only our own installer request may bring an installer.
        {"an installer unasked", Installer, QStringLiteral("application/octet-stream")},
    };
    for (const auto& c : cases) {
        TProgramFolder folder;
        SetRoutes({{QStringLiteral("/app/room/version.json"), Route(c.body, c.type)}});
        TModalDriver driver;
        auto shell = Run(folder, 1);
        // No answer was queued, and seen has to stay empty: not even an error message may appear.
        EXPECT_EQ(driver.seen, QStringList()) << c.what;
        EXPECT_FALSE(QFileInfo::exists(folder.File(QStringLiteral("upgrade")))) << c.what;
    }
    // One list request per case and none for an installer.
    EXPECT_EQ(Requests(), QStringList(std::size(cases), ListGet));
}

TEST_F(ShellUpgrade, OnlyAVerifiedHttpsServerIsAsked) {
    // The list itself is valid and newer, so a shell that reached it by any of the three ways
    // below would ask its question and be noticed by the driver.
    SetList({Version(QStringLiteral("9.0.0.0"), QStringLiteral("x"))},
            {{QStringLiteral("/redirect"),
              QJsonObject{{QStringLiteral("status"), 302},
                          {QStringLiteral("location"), ListUrl(QStringLiteral("http")).toString()}}}});
    TModalDriver driver;
    {
        // An http address: refused before anything is sent.
        TProgramFolder folder;
        TUpgradeSettings http = FSettings;
        http.ListUrl = ListUrl(QStringLiteral("http"));
        auto shell = std::make_unique<TNavMainForm>(nullptr, folder.Path(), http);
        // Run isn't used here, since it waits for a reply and a refused address brings none. The
        // end of the deferred start is enough.
        ASSERT_TRUE(WaitUntil([&] { return shell->DeferredStartDone(); }));
    }
    {
        // A certificate of an authority nobody gave the client.
        TProgramFolder folder;
        TUpgradeSettings untrusted = FSettings;
        // The failed handshake still ends in a finished reply, so Run can wait for one.
        untrusted.ExtraCa.clear();
        auto shell = Run(folder, 1, untrusted);
    }
    {
        // A redirect from https down to http is not followed.
        TProgramFolder folder;
        TUpgradeSettings redirect = FSettings;
        redirect.ListUrl.setPath(QStringLiteral("/redirect"));
        auto shell = Run(folder, 1, redirect);
    }
    EXPECT_EQ(driver.seen, QStringList());
    // Just the redirect itself was requested. The http address and the untrusted server got no
    // request, and the redirect's target wasn't fetched.
    EXPECT_EQ(Requests(), QStringList{QStringLiteral("https GET /redirect")});
}

TEST_F(ShellUpgrade, ABrokenOrWrongInstallerIsDeletedAndTheTeacherTold) {
    const QByteArray sha = QCryptographicHash::hash(Installer, QCryptographicHash::Sha256).toHex();
    QJsonObject withHash = Version(QStringLiteral("9.0.0.0"), QStringLiteral("x"));
    // Digits are swapped for other hex digits, so the hash keeps its 64 characters and valid form,
    // and the case is about its value.
    withHash[QStringLiteral("sha256")] =
        QString::fromLatin1(QByteArray(sha).replace('0', '1').replace('a', 'b'));
    QJsonObject truncated = Route(Installer, QStringLiteral("application/octet-stream"));
    // The length declared is 100 bytes more than the body, so the transfer ends before it is
    // complete.
    truncated[QStringLiteral("declare")] = Installer.size() + 100;
    const struct {
        const char* what;
        QJsonObject version;
        QJsonObject installer;
        QString told;
    } cases[] = {
        {"body cut short", Version(QStringLiteral("9.0.0.0"), QStringLiteral("x")), truncated,
         QStringLiteral("升级程序下载不完整，已放弃本次升级。")},
        {"hash differs", withHash, Route(Installer, QStringLiteral("application/octet-stream")),
         QStringLiteral("升级程序校验失败，已删除。")},
    };
    for (const auto& c : cases) {
        TProgramFolder folder;
        SetList({c.version}, {{QStringLiteral("/app/room/setup.bin"), c.installer}});
        TModalDriver driver;
        driver.Expect(Yes);
        // The dialogs come in this order: Yes to the question, then Ok to the message that the
        // upgrade failed.
        driver.Expect(TModalDriver::Ok);
        TCloseWatch* closed = nullptr;
        // Two replies, the list and then the installer; the second handler includes the failure
        // message.
        auto shell = Run(folder, 2);
        closed = new TCloseWatch(shell.get());
        ASSERT_EQ(driver.texts.size(), 2) << c.what;
        EXPECT_EQ(driver.texts[1], c.told) << c.what;
        // No file of any name may be left, whatever the download was called on disk.
        EXPECT_EQ(QDir(folder.Path()).entryList(QDir::Files), QStringList()) << c.what;
        EXPECT_EQ(closed->closes, 0) << c.what;
        delete closed;
    }
    // In both cases the installer was requested once, after the list, and not tried again.
    EXPECT_EQ(Requests(), (QStringList{ListGet, SetupGet, ListGet, SetupGet}));
}

TEST_F(ShellUpgrade, TheHostDecidesWhetherTheInstallerRuns) {
    const QByteArray sha = QCryptographicHash::hash(Installer, QCryptographicHash::Sha256).toHex();
    QJsonObject version = Version(QStringLiteral("9.0.0.0"), QStringLiteral("x"));
    // toHex gives lower case. The upper-case hash in the list has to match all the same, or
    // neither mode would get as far as the host.
    version[QStringLiteral("sha256")] = QString::fromLatin1(sha.toUpper());
    SetList({version}, {{QStringLiteral("/app/room/setup.bin"),
                         Route(Installer, QStringLiteral("application/octet-stream"))}});
    for (const char* mode : {"refuse", "agree"}) {
        const bool agree = QByteArray(mode) == "agree";
        // Set before the host starts, because a child process takes its environment at its start.
        qputenv("FAKE_HOST_MODE", mode);
        TProgramFolder folder({QStringLiteral("Ombrix")});
        QString error;
        auto host = ChildProcess::Start(folder.File(QStringLiteral("Ombrix")), {}, folder.Path(), &error);
        ASSERT_TRUE(host) << error.toStdString();
        // The shell may start only when the host's window can be found; otherwise the test would
        // depend on which of the two was faster.
        ASSERT_TRUE(
            WaitUntil([] { return FindWindow(HostMainWindow.Class(), HostMainWindow.Title()) != 0; }));

        TModalDriver driver;
        driver.Expect(Yes);
        // Only a refusal brings a second dialog, the message that the upgrade was cancelled.
        if (!agree) driver.Expect(TModalDriver::Ok);
        // Run isn't used because the close watch has to be in place before any reply is handled:
        // with an agreeing host the shell closes during the second one.
        auto shell = std::make_unique<TNavMainForm>(nullptr, folder.Path(), FSettings);
        TCloseWatch closed(shell.get());
        auto* http = shell->findChild<QNetworkAccessManager*>();
        int handled = 0;
        QObject::connect(http, &QNetworkAccessManager::finished, [&] { ++handled; });
        // The second reply is the installer's. Its handler includes the request to the host and
        // any message, so the outcome can be checked right after.
        ASSERT_TRUE(WaitUntil([&] { return handled >= 2; })) << mode;
        // The host is asked exactly once in both modes; a refusal isn't followed by another
        // request.
        EXPECT_EQ(folder.Count(QStringLiteral("exit-request")), 1) << mode;
        EXPECT_EQ(driver.unexpected, 0) << mode;
        if (agree) {
            EXPECT_EQ(closed.closes, 1);
            // The installer is a process of its own, so its marker may come later than the shell's
            // close. Finding it here also shows that it ran in the program folder.
            ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(folder.File(QStringLiteral("marker"))); }));
            // The download is stored as upgrade, not under the list's name setup.bin, and needs
            // the execute permission to be started.
            EXPECT_TRUE(QFileInfo(folder.File(QStringLiteral("upgrade"))).isExecutable());
            ASSERT_TRUE(host->WaitForExit(15000));
            EXPECT_EQ(host->ExitStatus(), 0); // closed by itself, not killed
        } else {
            ASSERT_EQ(driver.texts.size(), 2);
            EXPECT_EQ(driver.texts[1], QStringLiteral("课堂程序没有退出，本次升级已取消。"));
            EXPECT_EQ(closed.closes, 0);
            // The download was complete and its hash matched, yet it is deleted when the host
            // stays.
            EXPECT_FALSE(QFileInfo::exists(folder.File(QStringLiteral("upgrade"))));
            EXPECT_FALSE(QFileInfo::exists(folder.File(QStringLiteral("marker"))));
            EXPECT_TRUE(host->IsRunning());
            // This host refuses to close, so it is killed. It has to be gone before the next
            // round, whose wait for a host window would otherwise find the old one.
            host->Kill();
            host->WaitForExit(15000);
        }
    }
}

} // namespace
