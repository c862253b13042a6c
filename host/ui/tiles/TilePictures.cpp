#include "TilePictures.h"

#include "Named.h"

#include <QCoreApplication>
#include <QImageReader>
#include <QThread>
#include <QThreadPool>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

QImage ReadFittedPicture(const QString& path, QSize box, int maxSide, QSize* full) {
    QImageReader reader(path);
    const QSize own = reader.size();
    if (full) *full = own;
    if (own.isValid()) {
        // A box not laid out yet has no size: the largest a tile shows, then.
        const QSize bound = box.isEmpty()
                                ? QSize(maxSide, maxSide)
                                : QSize(std::min(box.width(), maxSide), std::min(box.height(), maxSide));
        // Only ever smaller: JPEG then decodes at a fraction of its size, which is most of the saving.
        if (own.width() > bound.width() || own.height() > bound.height())
            reader.setScaledSize(own.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    }
    return reader.read();
}

namespace {

QThreadPool* Pool = nullptr;
// The decoders' niceness above the UI thread's: it keeps most of a processor they share (about
// three quarters at 5), and they still have all of it when the UI thread is idle.
constexpr int DecoderNice = 5;

// Runs first in the application object's destructor: decodes not yet started are dropped and
// the running ones finish while the object they post their results to still exists. The pool
// and its idle workers then stay to the process's end: Qt's threads are detached, and deleting
// the pool would leave them dying while the process exits (the leak checker's scan of their
// thread-local blocks crashes on one torn down under it).
void StopPool() {
    if (!Pool) return;
    Pool->clear();
    Pool->waitForDone();
}

} // namespace

QThreadPool* TilePicturePool() {
    if (!Pool) {
        Pool = Named(new QThreadPool, "TilePictures");
        Pool->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        qAddPostRoutine(StopPool);
    }
    return Pool;
}

void StartTilePicture(std::function<void()> work) {
    TilePicturePool()->start([work = std::move(work)] {
        // Per thread (Linux): once for each of the pool's threads, which run nothing else.
        static thread_local const bool lowered = [] {
            return ::setpriority(PRIO_PROCESS, id_t(::gettid()),
                                 ::getpriority(PRIO_PROCESS, 0) + DecoderNice) == 0;
        }();
        (void)lowered;
        work();
    });
}
