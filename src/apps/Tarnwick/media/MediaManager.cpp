#include "media/MediaManager.h"

#include "media/MediaThreads.h"
#include "media/WorkerDialogBroker.h"
#include "media/WizardSettingsSink.h"
#include "media/WorkerDialogOpeners.h"

#include "Config/CTarnwickConfiguration.h"
#include "Dicom/Status/MediaStates.h"
#include "Dicom/Status/TarnwickStatus.h"
#include "Language/TarnwickLanguage.h"
#include "AutoPlaySuppression.h"
#include "MediaTray.h"
#include "TarnwickLog.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <new>

namespace tarnwick::app {

CMediaManager::CMediaManager(CTarnwickConfiguration* configuration, CTarnwickLanguage* language, QObject* parent)
    : QObject(parent), m_configuration(configuration), m_language(language)
{
    setObjectName(QStringLiteral("mediaManager"));
    m_wizardSink = std::make_unique<WizardSettingsSink>(m_configuration);
    m_broker = std::make_unique<WorkerDialogBroker>();
    InstallStandardDialogOpeners(m_broker.get(), m_language, m_wizardSink.get());
    m_threads = std::make_unique<MediaThreads>();

    CTarnwickConfiguration* c = m_configuration;
    // A medium's status change goes straight on to whoever shows the rows.
    connect(&m_events, &TarnwickEventAdapter::mediaStatusChanged, this, &CMediaManager::mediumChanged);
    connect(&m_events, &TarnwickEventAdapter::queryWindowSizeChanged, this, [c](int width, int height) {
        c->querywindowsizex = width;
        c->querywindowsizey = height;
    });
    connect(&m_events, &TarnwickEventAdapter::queryWindowMoved, this, [c](int x, int y) {
        c->querywindowposx = x;
        c->querywindowposy = y;
    });
    connect(&m_events, &TarnwickEventAdapter::queryColumnsChanged, this,
            [c](const sColumnList& columns) { c->querycolumnlist = columns; });
    connect(&m_events, &TarnwickEventAdapter::previewEnabled, this, [c](bool on) { c->enablepreview = on; });
    connect(&m_events, &TarnwickEventAdapter::workerStarted, this, [this] {
        ++m_busyWorkers;
        emit busyChanged(m_busyWorkers);
    });
    connect(&m_events, &TarnwickEventAdapter::workerEnded, this, &CMediaManager::OnWorkerEnded);
    connect(&m_events, &TarnwickEventAdapter::mediaScanned, this, [this] {
        ++m_scannedMedia;
        EmitCounters();
    });
    connect(&m_events, &TarnwickEventAdapter::filesTransferred, this, [this](int count) {
        if (count > 0)
            m_transferredFiles += count;
        EmitCounters();
    });
    connect(&m_events, &TarnwickEventAdapter::errorsAdded, this, [this](int count) {
        if (count > 0)
            m_errors += count;
        EmitCounters();
    });
}

CMediaManager::~CMediaManager()
{
    // Nothing may arrive or run once the manager goes: the watcher first, then the workers
    // (waited for; they post to the adapter and ask the broker).
    m_watcher.reset();
    m_threads.reset();
    m_broker.reset();
}

void CMediaManager::OpenDatabase(const QString& databaseFile)
{
    m_databaseFile = databaseFile;
    try {
        m_status = std::make_unique<TarnwickStatus>(m_language, m_configuration);
    } catch (const std::bad_alloc&) {
        TW_FATAL(QFileInfo(QString::fromUtf8(__FILE__)).fileName() << "(" << __LINE__
                                                                    << "): Cannot not initialize database (memory exhausted)");
        return;
    }
    if (m_status->Initialize(m_databaseFile, m_configuration->logdatabase, &m_lastMediaId))
        TW_TRACE("Last media in database is " << m_lastMediaId);
    else
        m_databaseRefusal = QString::fromStdString(m_status->GetRefusal());
}

void CMediaManager::FailAbandonedMedia()
{
    // No worker runs yet: a medium the database shows running was left so by a program that was
    // killed or lost its power. It must not look busy for ever.
    if (!m_status)
        return;
    std::vector<sMediaInfo> media;
    if (!m_status->GetMediaInfos(media, nullptr, nullptr))
        return;
    for (const sMediaInfo& info : media) {
        if (!IsRunningState(info.status))
            continue;
        // Its counters are taken from its transfer rows: a kill between a transfer and the
        // counters' update leaves them behind.
        if (m_status->SetAbandonedMediaFailed(info.mediaId))
            TW_WARN("Media " << info.mediaId << " was left in state " << TarnwickStatus::GetStatusLogName(info.status)
                             << " by an earlier run and is marked FAILED");
        else
            TW_ERROR("Media " << info.mediaId << " was left in state " << TarnwickStatus::GetStatusLogName(info.status)
                              << " by an earlier run and cannot be marked FAILED");
    }
}

void CMediaManager::AdoptWatcher(std::unique_ptr<tarnwick::VolumeWatcher> watcher)
{
    if (!watcher)
        return;
    m_watcher = std::move(watcher);
    ConnectWatcher();
}

void CMediaManager::TakeMountBaseline()
{
    if (m_watcher && m_watcher->IsRunning())
        return;
    m_watcher = std::make_unique<VolumeWatcher>(m_classifier);
    ConnectWatcher();
    m_watcher->TakeBaseline(); // a failure is logged; Start then takes its own look
}

void CMediaManager::ConnectWatcher()
{
    // The watcher reports on its own thread: queued, so admission runs on this one.
    connect(m_watcher.get(), &VolumeWatcher::MediumArrived, this, &CMediaManager::OnMediumArrived,
            Qt::QueuedConnection);
    connect(m_watcher.get(), &VolumeWatcher::MediumMoved, this, &CMediaManager::OnMediumMoved, Qt::QueuedConnection);
}

void CMediaManager::StartWatching(const QString& stateFolder)
{
    if (m_ending)
        return;
    m_autoPlay = std::make_unique<AutoPlaySuppression>(stateFolder);
    // Runs before any suppression of this run: the operations keep the order they were asked in.
    m_autoPlay->RestoreLeftOverAsync(this);
    ApplyDetectionSettings();
}

void CMediaManager::EmitCounters()
{
    emit countersChanged(m_scannedMedia, m_transferredFiles, m_errors);
}

void CMediaManager::ResetCounters()
{
    m_scannedMedia = m_transferredFiles = m_errors = 0;
    EmitCounters();
}

void CMediaManager::OnWorkerEnded(int mediaId)
{
    // The thread may still be destroying the medium's objects: it is freed once it finished.
    const int position = m_threads->Remove(mediaId);
    if (position >= 0)
        TW_TRACE("Thread pool reduced on position " << position << " and Media ID " << mediaId);
    if (m_busyWorkers > 0)
        --m_busyWorkers;
    emit mediumChanged(mediaId);
    emit busyChanged(m_busyWorkers);
}

void CMediaManager::HandleMedia(const QString& path, bool recursive, bool openFolderDialog, bool isCD)
{
    if (m_ending) {
        TW_INFO("Media '" << path << "' not handled: the program is ending");
        return;
    }
    const int mediaId = ++m_lastMediaId;
    if (m_status)
        m_status->AddNewMedia(mediaId, path, recursive);
    const bool eject = isCD && m_configuration->openmediatray;
    const int sendMode = m_configuration->sendmode;
    const bool refused =
        sendMode == -1 || (sendMode >= 0 && sendMode <= 2 && m_configuration->stationlist.GetCount() == 0);
    // Anonymisation switched on without a profile to apply would send the medium with its
    // identity: such a medium is refused like an unusable configuration, and says why.
    DcmAnonymProfile currentProfile;
    const bool anonymisationWithoutProfile = m_configuration->modifydicomdata && m_configuration->modifyprofile == 2 &&
                                             !m_configuration->anonymizeparams.GetCurrentProfile(currentProfile);
    if (refused || anonymisationWithoutProfile) {
        if (anonymisationWithoutProfile)
            TW_ERROR("Anonymisation is switched on but its profile does not exist. Media scan skipped.");
        TW_ERROR("DICOM configuration contains errors. Media scan skipped. Check your configuration, please.");
        if (m_status)
            m_status->SetMediaFailed(mediaId);
        emit mediumAdded(mediaId);
        if (eject)
            OpenTray(path);
        return;
    }
    auto context = std::make_unique<sMediaThreadContext>();
    context->mainWindow = &m_events;
    context->mediaId = mediaId;
    context->databasePath = m_databaseFile;
    context->mediaPath = path;
    context->recursive = recursive;
    context->configuration = *m_configuration;
    context->language = *m_language;
    context->openFolderDialog = openFolderDialog;
    context->eject = eject;
    context->dialogs = m_broker.get();
    if (m_openTray)
        context->openTray = m_openTray;
    else
        context->openTray = [classifier = m_classifier](const QString& medium) {
            tarnwick::OpenMediaTray(medium, true, classifier);
        };
    emit mediumAdded(mediaId);
    m_threads->Start(std::move(context));
}

void CMediaManager::OpenTray(const QString& path)
{
    if (m_openTray)
        m_openTray(path);
    else // the disks service may take many seconds: never on the window thread
        tarnwick::OpenMediaTrayAsync(path, true, this, {}, m_classifier);
}

bool CMediaManager::WaitForBackgroundWork(int msecs)
{
    QDeadlineTimer deadline(msecs);
    bool done = true;
    if (m_autoPlay)
        done = m_autoPlay->WaitForPending(static_cast<int>(deadline.remainingTime())) && done;
    done = tarnwick::WaitForMediaTrays(static_cast<int>(std::max<qint64>(0, deadline.remainingTime()))) && done;
    return done;
}

void CMediaManager::OnMediumArrived(const tarnwick::MediumArrival& medium)
{
    // Arrivals queued before the watching ended are no longer wanted.
    if (m_ending)
        return;
    const CTarnwickConfiguration& c = *m_configuration;
    switch (medium.kind) {
    case MediumKind::Usb:
        if (c.detectusb)
            HandleMedia(medium.root, true, c.openfolderdialog, false);
        else
            TW_INFO("New USB storage media detected but handling is suppressed due to configuration");
        return;
    case MediumKind::Cd:
        if (c.detectcd)
            HandleMedia(medium.root, true, false, true);
        else
            TW_INFO("New CD/DVD media detected but handling is suppressed due to configuration");
        return;
    case MediumKind::None:
        return;
    }
}

void CMediaManager::OnMediumMoved(const tarnwick::MediumMove& move)
{
    // The worker reading it goes on at its old place or fails there; a new one would send the
    // medium twice.
    if (m_ending || move.kind == MediumKind::None)
        return;
    TW_INFO("Media moved from '" << move.from << "' to '" << move.to << "' (" << move.device
                                 << "): not handled again");
}

void CMediaManager::RequestStop(int mediaId)
{
    sMediaThreadContext* context = m_threads->Find(mediaId);
    if (context == nullptr)
        return;
    context->stop = true;
    m_broker->Cancel(mediaId);
}

bool CMediaManager::IsWorkerRunning(int mediaId) const
{
    return m_threads->IsRunning(mediaId);
}

int CMediaManager::RunningWorkers() const
{
    return m_threads->Count();
}

int CMediaManager::WorkerThreads() const
{
    return m_threads->ThreadCount();
}

void CMediaManager::ReloadLastMediaId()
{
    int lastId = 0;
    if (m_status && m_status->GetLastMediaId(&lastId))
        m_lastMediaId = lastId;
    // A medium still being processed keeps its id for itself.
    m_lastMediaId = std::max(m_lastMediaId, m_threads->HighestMediaId());
}

void CMediaManager::SetMediumClassifier(tarnwick::MediumClassifier classifier)
{
    m_classifier = std::move(classifier);
    if (!m_watcher)
        return;
    // The watcher holds its classifier: a new one needs a new watcher.
    const bool watching = m_watcher->IsRunning();
    m_watcher.reset();
    if (watching)
        ApplyDetectionSettings();
}

void CMediaManager::ApplyDetectionSettings()
{
    if (m_ending)
        return;
    const CTarnwickConfiguration& c = *m_configuration;
    // One watcher serves both kinds; each arrival is checked against its own setting. A watcher
    // with a baseline reports at its start what was mounted since.
    if (c.detectusb || c.detectcd) {
        if (!m_watcher) {
            m_watcher = std::make_unique<VolumeWatcher>(m_classifier);
            ConnectWatcher();
        }
        m_watcher->Start(); // a failure is logged; the next options OK tries again
    } else if (m_watcher) {
        m_watcher->Stop();
    }
    if (!m_autoPlay)
        return;
    if (c.suppressautorun)
        m_autoPlay->SuppressAsync(this); // logs "Failed to disable Autorun/Autoplay" when it cannot
    else
        m_autoPlay->RestoreAsync(this);
}

bool CMediaManager::IsWatchingMedia() const
{
    return m_watcher && m_watcher->IsRunning();
}

std::vector<int> CMediaManager::UnfinishedWorkers() const
{
    return m_threads->RunningMediaIds();
}

void CMediaManager::Shutdown()
{
    if (m_ending)
        return;
    m_ending = true;
    if (m_watcher)
        m_watcher->Stop();
    // Restored off the window thread while the workers stop; WaitForBackgroundWork ends it.
    if (m_autoPlay)
        m_autoPlay->RestoreAsync(this);
    StopWorkersForExit();
    m_status.reset();
}

void CMediaManager::StopWaitingForWorkers()
{
    m_threads->EndWaiting();
}

void CMediaManager::StopWorkersForExit()
{
    const std::vector<int> media = m_threads->MediaIds();
    if (media.empty() && m_threads->AllFinished())
        return;
    emit stoppingWorkers();
    if (!media.empty())
        TW_INFO("Stopping " << media.size() << " media worker(s) before exit");
    QElapsedTimer sinceStop;
    sinceStop.start();
    m_threads->RequestStopAll();
    m_broker->CancelAll();
    if (!m_threads->WaitForAll(m_exitWaitMs)) {
        // The wait may have ended before its bound (told again to end): the time it really took.
        const qint64 elapsedMs = sinceStop.elapsed();
        for (const int mediaId : m_threads->RunningMediaIds())
            TW_ERROR("The worker of media " << mediaId << " is still running " << elapsedMs
                                            << " ms after the stop request");
    }
    // Every medium that was being processed ends in a final state, whatever its worker managed.
    if (!m_status)
        return;
    for (const int mediaId : media) {
        sMediaInfo info;
        if (!m_status->GetMediaInfo(mediaId, info, nullptr, nullptr) || !IsRunningState(info.status))
            continue;
        if (m_status->SetMediaFailed(mediaId))
            TW_ERROR("Media " << mediaId << " was still in state " << TarnwickStatus::GetStatusLogName(info.status)
                              << " at exit and is marked FAILED");
        else
            TW_ERROR("Media " << mediaId << " was still in state " << TarnwickStatus::GetStatusLogName(info.status)
                              << " at exit and cannot be marked FAILED");
    }
}

} // namespace tarnwick::app
