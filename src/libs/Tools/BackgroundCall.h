#pragma once
// Runs a piece of the platform layer's blocking work (a desktop tool, an eject) on a pool thread
// and hands its result to a callback on a window object's thread, only while that object lives.
// The caller never waits; the work must own everything it touches.
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <utility>

namespace tarnwick {

// Call on context's own thread. done may be empty; context may be null (nobody is told).
template <typename Result, typename Work>
void RunThenCallBack(QThreadPool& pool, QObject* context, Work work, std::function<void(Result)> done)
{
    auto promise = std::make_shared<QPromise<Result>>();
    if (context != nullptr && done) {
        auto* watcher = new QFutureWatcher<Result>(context);
        QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done = std::move(done)] {
            done(watcher->future().result());
            watcher->deleteLater();
        });
        watcher->setFuture(promise->future());
    }
    promise->start();
    pool.start([promise, work = std::move(work)]() mutable {
        promise->addResult(work());
        promise->finish();
    });
}

} // namespace tarnwick
