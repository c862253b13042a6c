#include "WinStatReport.h"

#include "FormRegistry.h"
#include "ModelLock.h"
#include "TDmServer.h"
#include "TLessonBiz.pb.h"
#include "TTeacher.h"

#include <QCoreApplication>
#include <QThread>

namespace {

// The collector of the switch that runs now, or null. UI thread only.
std::vector<TPushTaskPtr>* Collecting = nullptr;

bool OnUiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

TWinStatCollector::TWinStatCollector(std::vector<TPushTaskPtr>& reports) : FOuter(Collecting) {
    Collecting = &reports;
}

TWinStatCollector::~TWinStatCollector() {
    Collecting = FOuter;
}

void PushTState() {
    const bool ui = OnUiThread();
    if (ui) RefreshWinStat();
    if (!DmServer) return;
    {
        // Nothing is built for a handheld that is not there.
        TModelLock lock;
        if (!CurrentTeacher || !CurrentTeacher->connection) return;
    }
    auto push = std::make_unique<omx3::PushWinStat>();
    TDmServer::FillWinStat(*push->mutable_winstat());
    TPushTaskPtr task;
    {
        // The teacher lives while the lock is held; the engine stamps his push counter.
        TModelLock lock;
        if (!CurrentTeacher || !CurrentTeacher->connection) return;
        task = DmServer->EmitAsync(CurrentTeacher, omx3::PUSH_WIN_STAT, std::move(push));
    }
    if (task && ui && Collecting) Collecting->push_back(task);
}
