#include "common/AsyncTask.h"

namespace tarnwick::app::AsyncTask {

QThreadPool& Pool()
{
    static QThreadPool* const pool = [] {
        auto* created = new QThreadPool;
        created->setObjectName(QStringLiteral("TarnwickBackground"));
        // Queries and echoes mostly wait on a peer: more threads than cores is right here.
        created->setMaxThreadCount(16);
        return created;
    }();
    return *pool;
}

bool WaitForIdle(int msecs) { return Pool().waitForDone(msecs); }

} // namespace tarnwick::app::AsyncTask
