// The main window as the host's mailbox: the table's messages posted from another thread run
// their actions on the UI thread in post order, seen through the dialogs, a shell
// stand-in on the real IPC and a Python device on the real device server; messages about a
// lesson that has ended are dropped; the course dialog opens once.
#include "ListenerPeers.h"
#include "MainFormFixture.h"

#include "Communal.pb.h"
#include "FormRegistry.h"
#include "Global.h"
#include "TAct.h"
#include "TBaseForm.h"
#include "TDmMain.h"
#include "TDmServer.h"
#include "TDmServerTestHooks.h"
#include "TMarkFormState.h"
#include "TRoomMainForm.h"
#include "TStudentFrame.h"
#include "TStyleBook.h"
#include "TSysConfig.h"
#include "forms/course/TStudentForm.h"
#include "forms/grouping/TGroupForm.h"
#include "forms/marking/TMarkForm.h"
#include "forms/pick/TRouletteForm.h"
#include "forms/push/TPushForm.h"
#include "forms/questions/TAskForm.h"
#include "forms/requests/TApplyForm.h"
#include "forms/wall/TAnswerForm.h"
#include "forms/wall/TOptionChartForm.h"

#include <QApplication>
#include <QBarSet>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QListWidget>
#include <QStackedBarSeries>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

namespace {

class MailboxTest : public TMainFormTest {
protected:
    void PrepareAppDir() override { ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("course"))); }
    void TearDown() override {
        try {
            if (DmMain) DmMain->EndLesson();
        } catch (...) {
        }
        TMainFormTest::TearDown();
    }

    void Start(const QString& name = QStringLiteral("course")) {
        QDir(dir.path()).mkdir(name);
        QString error;
        ASSERT_TRUE(dmMain->StartLesson(MakeCourse(dir.filePath(name), 2), &error)) << error.toStdString();
    }

    // Logs "Name:RefreshList" for every refill of the dialog's list.
    template <class Form> Form* WatchList(Form* dialog, QListWidget* list) {
        QObject::connect(list->model(), &QAbstractItemModel::modelReset, dialog,
                         [this, dialog] { log << dialog->objectName() + QStringLiteral(":RefreshList"); });
        dialog->show();
        return dialog;
    }
    TAskForm* WatchAsks() {
        auto* form = new TAskForm();
        return WatchList(form, form->AskLv);
    }

    // Logs "Name:action" for everything the dialog does for the main window.
    template <class Form> Form* Watch(Form* dialog) {
        QObject::connect(dialog, &TRegistryForm::Acted, dialog,
                         [this, dialog](const QString& what) { log << dialog->objectName() + u':' + what; });
        dialog->show();
        return dialog;
    }

    // The chart of a choice question: each recount refills its bars, option A's first.
    void WatchChart(qint32 act) {
        TAct* chartAct = nullptr;
        {
            TModelLock lock;
            for (const auto& a : CurrentLesson->acts)
                if (a->seq == act) chartAct = a.get();
        }
        TOptionChartForm* chart = OpenOptionChart(nullptr, chartAct);
        ASSERT_NE(chart, nullptr);
        QObject::connect(chart->Series1->barSets().front(), &QBarSet::valueChanged, chart, [this](int index) {
            if (index == 0) log << QStringLiteral("OptionChartForm:Refresh");
        });
    }

    void OpenEveryDialog(qint32 answerAct) {
        WatchAsks();
        auto* apply = new TApplyForm();
        WatchList(apply, apply->ApplyLv);
        Watch(new TAnswerForm(answerAct));
        WatchChart(answerAct);
        // The grouping dialog says nothing of its own: its tiles show the refresh.
        (new TGroupForm())->show();
        auto* pick = new TRouletteForm();
        QObject::connect(pick, &TRouletteForm::Refreshed, pick,
                         [this] { log << QStringLiteral("RouletteForm:Refresh"); });
        pick->show();
        Watch(new TPushForm());
        // The marking dialog shows what it did: one of two students has handed in his marks.
        CreateInSlot<TMarkForm>(MarkForm, nullptr, std::vector<TStudent*>{RosterStudent(2)})->show();
        TModelLock lock;
        MarkFormState.studentMarksByMarker[QStringLiteral("s1")][QStringLiteral("s2")] = 3;
    }

    static qint32 ActStatus(qint32 number) {
        TModelLock lock;
        for (const auto& act : CurrentLesson->acts)
            if (act->seq == number) return act->GetStatus();
        return -1;
    }

    QStringList log;
};

// Posts the messages from a thread of its own, in order, and waits for it.
void PostFromThread(const std::vector<std::tuple<unsigned, quint64, qint64>>& messages) {
    std::thread poster([&] {
        for (const auto& [message, w, l] : messages)
            PostToMainWindow(message, w, l);
    });
    poster.join();
}

} // namespace

TEST_F(MailboxTest, EveryIdPostedFromAThreadRunsOnTheUiThreadInPostOrder) {
    TShellStandIn shell(&log);
    Start();
    TListenerPeers device(server->TcpPort(), 1, 60);
    const std::vector<quint16> ports = device.Ports();
    ASSERT_EQ(ports.size(), 1u);
    ASSERT_TRUE(
        ProcessUntil([&] { return TDmServerTestHooks::BindUser(*server, ports[0], RosterStudent(1)); }));

    for (int i = 0; i < 2; ++i)
        dmMain->CreateAct({.contentType = omx3::OPTION_QUESTION,
                           .name = QStringLiteral("q%1").arg(i),
                           .score = 5,
                           .optionCount = 4,
                           .correctFlags = QStringLiteral("1000")});
    qint32 ask = 0;
    {
        TModelLock lock;
        ask = CurrentLesson->AddAsk(RosterStudent(1), QStringLiteral("老师，这题怎么做？"), QString())->num;
    }
    ProcessUntil([] { return false; }, 400); // the pushes' own posts and the course dialog's timer
    OpenEveryDialog(1);
    // The requests' list fills itself once, a moment after it opened.
    ASSERT_TRUE(ProcessUntil([&] { return log.contains(QStringLiteral("ApplyForm:RefreshList")); }));
    log.clear();
    // Drawn idle when the grouping dialog opened; only a refresh shows the sign-in.
    auto* groupTile = GroupForm->findChild<TStudentFrame*>(QStringLiteral("StudentFrame_0"));
    ASSERT_TRUE(groupTile);
    ASSERT_FALSE(groupTile->HeadImg->isVisibleTo(groupTile));
    {
        TModelLock lock;
        RosterStudent(1)->signinState = SS_SIGNIN;
    }

    const quint64 generation = ModelGeneration();
    std::vector<std::tuple<unsigned, quint64, qint64>> messages;
    for (unsigned id = WM_HOST_FIRST; id <= WM_HOST_LAST; ++id) {
        quint64 w = 0;
        qint64 l = 0;
        if (id == WM_NEW_ASK) std::tie(w, l) = std::pair{quint64(ask), qint64(generation)};
        if (id == WM_ACT_TIME_UP) std::tie(w, l) = std::pair{quint64(1), qint64(generation)};
        if (id == WM_ACT_PUSHED) std::tie(w, l) = std::pair{quint64(2), qint64(generation)};
        messages.emplace_back(id, w, l);
    }
    PostFromThread(messages);
    const QStringList expected = {
        QStringLiteral("shell:2,1"),                      // 1026 the lesson is open
        QStringLiteral("AskForm:RefreshList"),            // 1030
        QStringLiteral("shell:3,1"),                      //
        QStringLiteral("ApplyForm:RefreshList"),          // 1031
        QStringLiteral("shell:5,1"),                      //
        QStringLiteral("AnswerForm:RequestRefresh"),      // 1034
        QStringLiteral("OptionChartForm:Refresh"),        //
        QStringLiteral("RouletteForm:Refresh"),           //
        QStringLiteral("PushForm:RefreshDownloadButton"), //
        QStringLiteral("AnswerForm:RequestRefresh"),      // 1035
        QStringLiteral("OptionChartForm:Refresh"),        //
        QStringLiteral("RouletteForm:Refresh"),           //
        QStringLiteral("PushForm:RefreshDownloadButton"), //
                                                          // 1038: see below
        QStringLiteral("RouletteForm:Refresh"),           // 1039
        QStringLiteral("PushForm:RefreshDownloadButton"), // 1040 after the activity's end
        QStringLiteral("AnswerForm:RequestRefresh"),      //
        QStringLiteral("AnswerForm:RequestRefresh"),      // 1041
        QStringLiteral("PushForm:OpenAnswerForm"),        // 1047
    };
    ASSERT_TRUE(ProcessUntil([&] { return log.size() >= expected.size(); })) << log.join(u'\n').toStdString();
    ProcessUntil([] { return false; }, 300); // nothing more may come
    EXPECT_EQ(log, expected) << log.join(u'\n').toStdString();
    EXPECT_TRUE(groupTile->HeadImg->isVisibleTo(groupTile)) << "1034 refreshed the grouping dialog's tiles";

    auto* marking = qobject_cast<TMarkForm*>(MarkForm.data());
    ASSERT_NE(marking, nullptr);
    EXPECT_EQ(marking->CounterLabel->text(), QStringLiteral("提交:   1  签到:   0  总计:   2"));

    // 1040 ended activity 1 on the UI thread; 1047 handed the running activity 2 to a new wall.
    EXPECT_EQ(ActStatus(1), omx3::AS_CLOSED);
    auto* wall = qobject_cast<TAnswerForm*>(AnswerForm.data());
    ASSERT_NE(wall, nullptr);
    EXPECT_EQ(wall->ActNumber(), 2);
    EXPECT_TRUE(PushForm.isNull() || !PushForm->isVisible());

    // 1027 reached the device as PUSH_SECOND_SIGNIN; the lesson's end closes its connection.
    dmMain->EndLesson();
    const QJsonObject report = device.Report();
    const QJsonObject peer = report[QStringLiteral("devices")].toArray().at(0).toObject();
    EXPECT_TRUE(peer[QStringLiteral("closed")].toBool());
    EXPECT_TRUE(peer[QStringLiteral("countersInOrder")].toBool());
    EXPECT_TRUE(peer[QStringLiteral("pushes")].toArray().contains(int(omx3::PUSH_SECOND_SIGNIN)))
        << QJsonDocument(report).toJson().toStdString();
}

TEST_F(MailboxTest, MessagesAboutAnEndedLessonAreDropped) {
    TShellStandIn shell(&log);
    Start();
    dmMain->CreateAct({.contentType = omx3::OPTION_QUESTION,
                       .name = QStringLiteral("q"),
                       .score = 5,
                       .optionCount = 4,
                       .correctFlags = QStringLiteral("1000")});
    qint32 ask = 0;
    {
        TModelLock lock;
        ask = CurrentLesson->AddAsk(RosterStudent(1), QStringLiteral("?"), QString())->num;
    }
    ProcessUntil([] { return false; }, 400);
    const qint64 old = qint64(ModelGeneration());
    // Posted while the lesson is open, handled after it has ended...
    PostFromThread({{WM_NEW_ASK, ask, old}, {WM_ACT_TIME_UP, 1, old}, {WM_ACT_PUSHED, 1, old}});
    dmMain->EndLesson();
    // ...when the next lesson already has an activity 1 and a question of the same number.
    Start(QStringLiteral("next"));
    dmMain->CreateAct({.contentType = omx3::OPTION_QUESTION,
                       .name = QStringLiteral("n"),
                       .score = 5,
                       .optionCount = 4,
                       .correctFlags = QStringLiteral("1000")});
    {
        TModelLock lock;
        ASSERT_EQ(CurrentLesson->AddAsk(RosterStudent(1), QStringLiteral("!"), QString())->num, ask);
    }
    ProcessUntil([] { return false; }, 300); // the push's own WM_ACT_PUSHED
    WatchAsks();
    Watch(new TPushForm());
    log.clear();
    // Older generations than the post's are as stale as the lesson's end makes them.
    PostFromThread({{WM_NEW_ASK, ask, old - 1}, {WM_ACT_PUSHED, 1, old - 1}});
    ProcessUntil([] { return false; }, 500);
    EXPECT_TRUE(log.isEmpty()) << log.join(u'\n').toStdString();
    EXPECT_EQ(ActStatus(1), omx3::AS_ACTIVE) << "the new lesson's activity 1 was ended";
    ASSERT_FALSE(PushForm.isNull());
    EXPECT_TRUE(PushForm->isVisible());
    // The same messages under the new lesson's generation do act.
    PostFromThread({{WM_NEW_ASK, ask, qint64(ModelGeneration())}});
    EXPECT_TRUE(ProcessUntil([&] { return log.contains(QStringLiteral("AskForm:RefreshList")); }));
}

TEST_F(MailboxTest, TheCourseDialogOpensOnceAndOnlyBetweenLessons) {
    auto studentForms = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TStudentForm*>(w) && w->isVisible()) ++n;
        return n;
    };
    // The fixture's window, made with no course open, opens it after about 300 ms.
    EXPECT_TRUE(ProcessUntil([&] { return studentForms() == 1; }));
    // A main window made while the dialog is open adds none (its dialogs go with it).
    form.reset();
    EXPECT_EQ(studentForms(), 0);
    auto* open = new TStudentForm();
    open->show();
    form = std::make_unique<TRoomMainForm>(appDir);
    ProcessUntil([] { return false; }, 600);
    EXPECT_EQ(studentForms(), 1);
    EXPECT_EQ(StudentForm.data(), open);
    // With a course open, none at all.
    form.reset();
    Start();
    form = std::make_unique<TRoomMainForm>(appDir);
    ProcessUntil([] { return false; }, 600);
    EXPECT_EQ(studentForms(), 0);
}

TEST_F(MailboxTest, TheWindowIsAnInputTransparentLayerOverTheDesktop) {
    const Qt::WindowFlags flags = form->windowFlags();
    EXPECT_TRUE(flags & Qt::FramelessWindowHint);
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(flags & Qt::WindowTransparentForInput);
    EXPECT_TRUE(form->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(form->windowState() & Qt::WindowMaximized);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("RoomMainForm"));
    EXPECT_FALSE(form->VerLabel->isVisible());
}

TEST_F(MailboxTest, TheDialogsReachTheCoresGroupScreenServicesWhileTheCoreRuns) {
    TFormHost* host = TBaseForm::Host();
    ASSERT_EQ(host, static_cast<TFormHost*>(form.get()));
    EXPECT_EQ(host->TeamScreenServices(), &core->TeamScreenServices());
    dmMain = nullptr;
    server = nullptr;
    core.reset();
    EXPECT_EQ(host->TeamScreenServices(), nullptr) << "nothing of the core is left to reach";
}

TEST_F(MailboxTest, StyleFileReplacesTheBuiltInStyle) {
    const QString path = appDir + QStringLiteral("Style.style");
    const QString builtIn = TStyleBook::BuiltIn();
    EXPECT_TRUE(builtIn.contains(QStringLiteral("QPushButton")));
    struct Case {
        const char* what;
        std::function<void()> make;
        bool replaced;
    };
    const QByteArray sheet = "QPushButton { color: #123456; }";
    const Case cases[] = {
        {"no file", [] {}, false},
        {"a style sheet",
         [&] {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(sheet);
         },
         true},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); }, false},
        {"a folder", [&] { ASSERT_TRUE(QDir().mkdir(path)); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(path);
        QDir(path).removeRecursively();
        c.make();
        form.reset();
        form = std::make_unique<TRoomMainForm>(appDir);
        EXPECT_EQ(form->MainStyle->StyleSheet(), c.replaced ? QString::fromUtf8(sheet) : builtIn);
        // The lesson's dialogs take the main window's style.
        auto* ask = new TAskForm();
        EXPECT_EQ(ask->styleSheet(), form->MainStyle->StyleSheet());
        delete ask;
    }
    // Once the main window is gone a dialog wears the built-in style, never a freed window's.
    form.reset();
    auto* alone = new TAskForm();
    EXPECT_EQ(alone->styleSheet(), builtIn);
    EXPECT_EQ(TBaseForm::Host(), nullptr);
    delete alone;
    QFile::remove(path);
    QDir(path).removeRecursively();
}
