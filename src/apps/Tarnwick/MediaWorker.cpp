/*
 * Decides whether the process wizard is due, and runs media handling on its own QThread: run
 * stores the result of HandleMediaRoad in m_exitCode, which is 1 for a null context and 0
 * otherwise.
 */
#include "MediaWorker.h"

#include "TarnwickLog.h"

namespace tarnwick::app {

bool IsProcessWizardDue(const CTarnwickConfiguration& configuration)
{
    // Profiles other than 1 and 2 never make it due.
    return configuration.selectedindividualstudies ||
           (configuration.modifydicomdata && (configuration.modifyprofile == 1 || configuration.modifyprofile == 2));
}

unsigned int HandleMediaRoad(sMediaThreadContext* context)
{
    if (context == nullptr) {
        TW_ERROR("No context to handle media (internal error)");
        return 1;
    }
    return 0;
}

CMediaThread::CMediaThread(sMediaThreadContext* context, QObject* parent) : QThread(parent), m_context(context)
{
}

CMediaThread::~CMediaThread() = default;

void CMediaThread::run()
{
    m_exitCode = HandleMediaRoad(m_context);
}

} // namespace tarnwick::app
