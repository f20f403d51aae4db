#include "media/MediaWorker.h"

#include "media/WorkerDialogBroker.h"
#include "media/WorkerMessages.h"

#include "Dicom/Import/DcmMediaScan.h"
#include "Dicom/Import/DcmMediaScanParameter.h"
#include "Dicom/Import/DcmMediaTransfer.h"
#include "Dicom/Import/DcmMediaTransferParameter.h"
#include "Dicom/Model/DcmMediaContent.h"
#include "Dicom/Status/TarnwickStatus.h"
#include "MediaTray.h"
#include "TarnwickLog.h"

#include <dirent.h>

#include <string>

namespace tarnwick::app {

namespace {

// Whether path names a folder (by its full path) that can be listed: a medium that went away (or a folder the
// scan cannot enter) yields nothing, which must not pass for an empty medium.
bool IsReadableFolder(const QString& path)
{
    if (path.isEmpty() || !path.startsWith(u'/'))
        return false;
    DIR* folder = ::opendir(path.toUtf8().constData());
    if (folder == nullptr)
        return false;
    ::closedir(folder);
    return true;
}

// The road of one medium; the objects of the road live on the worker's stack in the order
// they are built and go in reverse order on every way out.
class MediaRoad {
public:
    explicit MediaRoad(sMediaThreadContext& context)
        : m_context(context), m_prefix("[" + std::to_string(context.mediaId) + "] ")
    {
    }

    unsigned int Run();

private:
    void PostStatus() { WorkerMessages::MediumChanged(m_context.mainWindow, m_context.mediaId); }
    bool StopRequested() const { return m_context.stop.load(std::memory_order_acquire); }

    // The tray opens once per road, and only for a medium that asked for it.
    void OpenTray()
    {
        if (!m_context.eject || m_trayOpened)
            return;
        m_trayOpened = true;
        if (m_context.openTray)
            m_context.openTray(m_context.mediaPath);
        else
            OpenMediaTray(m_context.mediaPath, true);
    }

    // A way out before the transfer: the state is written, the tray opened, the row re-read.
    unsigned int Finish(TarnwickStatus& status, TarnwickStatus::eMediaStatus state)
    {
        status.SetMediaStatus(m_context.mediaId, state);
        OpenTray();
        PostStatus();
        return 0;
    }

    // A way out after the scan found patients and before anything was sent: the row names the
    // medium's patients. The tree is recorded again with each level included as the user left
    // it, but with the values read from the medium: changes that were never sent (a reconciled
    // name, an anonymised one) must not hide whose medium it was.
    unsigned int StopBeforeSending(TarnwickStatus& status, DcmMediaContent& content)
    {
        status.AddContent(m_context.mediaId, &content, TarnwickStatus::READ_VALUES);
        return Finish(status, TarnwickStatus::STOPPED);
    }

    // Without a broker nobody can be asked: not available, or cancelled once a stop came.
    template <typename Reply> Reply Nobody() const
    {
        Reply reply{};
        reply.outcome = StopRequested() ? WorkerDialogOutcome::Cancelled : WorkerDialogOutcome::NotAvailable;
        return reply;
    }
    WorkerDialogReply<FolderAnswer> AskFolder(FolderRequest request)
    {
        if (m_context.dialogs == nullptr)
            return Nobody<WorkerDialogReply<FolderAnswer>>();
        return m_context.dialogs->AskFolder(m_context.mediaId, std::move(request), &m_context.stop);
    }
    WorkerDialogReply<DestinationAnswer> AskDestination(DestinationRequest request)
    {
        if (m_context.dialogs == nullptr)
            return Nobody<WorkerDialogReply<DestinationAnswer>>();
        return m_context.dialogs->AskDestination(m_context.mediaId, std::move(request), &m_context.stop);
    }
    WorkerDialogOutcome AskWizard(WizardRequest request)
    {
        if (m_context.dialogs == nullptr)
            return Nobody<WorkerDialogReply<std::monostate>>().outcome;
        return m_context.dialogs->AskWizard(m_context.mediaId, std::move(request), &m_context.stop);
    }
    WorkerDialogOutcome AskQuestion(QuestionRequest request)
    {
        if (m_context.dialogs == nullptr)
            return Nobody<WorkerDialogReply<std::monostate>>().outcome;
        return m_context.dialogs->AskQuestion(m_context.mediaId, std::move(request), &m_context.stop);
    }

    unsigned int Road();
    // The folder dialog; false when the medium ends here (STOPPED).
    bool ChooseFolder(TarnwickStatus& status);
    // The medium's final state after a scan that ended without a failure: some files that
    // could not be taken make it FINISHED ERROR.
    void WriteFinished(TarnwickStatus& status, const DcmMediaScan& scan, bool compareChecked);

    sMediaThreadContext& m_context;
    const std::string m_prefix;
    bool m_trayOpened = false;
};

bool MediaRoad::ChooseFolder(TarnwickStatus& status)
{
    const WorkerDialogReply<FolderAnswer> reply = AskFolder(FolderRequest{m_context.mediaPath, m_context.recursive});
    if (!reply.Accepted())
        return false;
    const FolderAnswer& answer = reply.answer;
    if (!IsReadableFolder(answer.folder)) {
        // Only a folder of the file system can be scanned; anything else is a cancel.
        TW_WARN(m_prefix << "Chosen media path is no folder that can be read: '" << answer.folder << "'");
        return false;
    }
    m_context.mediaPath = answer.folder;
    m_context.recursive = answer.recursive;
    status.SetMediaPath(m_context.mediaId, m_context.mediaPath, m_context.recursive);
    TW_DEBUG(m_prefix << "Media path change due to user selection");
    TW_DEBUG(m_prefix << "New media path is '" << m_context.mediaPath << "'");
    return true;
}

void MediaRoad::WriteFinished(TarnwickStatus& status, const DcmMediaScan& scan, bool compareChecked)
{
    status.SetMediaFinished(m_context.mediaId);
    const bool someInvalid = compareChecked && scan.GetValidFileCount() != scan.GetCheckedFileCount();
    if (someInvalid || scan.GetRejectedFileCount() > 0) {
        if (scan.GetRejectedFileCount() > 0)
            TW_WARN(m_prefix << scan.GetRejectedFileCount() << " DICOM file(s) of the media could not be taken");
        status.SetMediaFinishedError(m_context.mediaId);
    }
}

unsigned int MediaRoad::Run()
{
    WorkerMessages::WorkerStarted(m_context.mainWindow);
    // Everything of the road is gone (the unpacked archives removed) before the main window
    // hears of the end, so it never waits for the thread to tidy up.
    const unsigned int result = Road();
    WorkerMessages::WorkerEnded(m_context.mainWindow, m_context.mediaId);
    return result;
}

unsigned int MediaRoad::Road()
{
    const int mediaId = m_context.mediaId;
    CTarnwickConfiguration& configuration = m_context.configuration;

    TarnwickStatus status(&m_context.language, &configuration);
    // Not checked: a database that cannot be opened makes the status calls fail one by one,
    // each logged, and the medium is still imported.
    status.Initialize(m_context.databasePath, configuration.logdatabase, nullptr);
    status.SetMediaScanning(mediaId);
    PostStatus();

    if (m_context.openFolderDialog && !ChooseFolder(status))
        return Finish(status, TarnwickStatus::STOPPED);

    DcmMediaContent content(mediaId, configuration.GetContentOptions());
    WorkerMessages::MediumScanned(m_context.mainWindow);

    DcmMediaScanParameter scanParameter;
    scanParameter.mainWindow = m_context.mainWindow;
    scanParameter.mediaId = mediaId;
    scanParameter.mediaPath = m_context.mediaPath;
    scanParameter.recursive = m_context.recursive;
    scanParameter.status = &status;
    scanParameter.configuration = &configuration;
    scanParameter.language = &m_context.language;
    scanParameter.content = &content;
    scanParameter.askYesNo = [this](const QString& text) {
        const WorkerDialogOutcome outcome = AskQuestion(QuestionRequest{text});
        if (outcome == WorkerDialogOutcome::NotAvailable)
            return true; // nobody to ask: the DICOMDIR is used, as without the question
        return outcome == WorkerDialogOutcome::Accepted;
    };
    DcmMediaScan scan(&scanParameter);
    unsigned int result = scan.Scan();
    if (result == 0 && content.patients.empty() && !IsReadableFolder(m_context.mediaPath)) {
        // Nothing found because there was nothing to look at: the medium is gone or unreadable.
        TW_ERROR(m_prefix << "Media path cannot be read: '" << m_context.mediaPath << "'");
        result = 1;
    }
    if (result != 0) {
        // The scan writes FAILED or STOPPED itself, except when it could not even start; no
        // row may stay SCANNING.
        sMediaInfo info;
        const bool read = status.GetMediaInfo(mediaId, info, nullptr, nullptr);
        if (!read || (info.status != TarnwickStatus::FAILED && info.status != TarnwickStatus::STOPPED)) {
            if (StopRequested()) {
                status.SetMediaStopped(mediaId);
            } else {
                TW_ERROR(m_prefix << "Media scan failed");
                status.SetMediaFailed(mediaId);
            }
        }
        OpenTray();
        PostStatus();
        WorkerMessages::ErrorsAdded(m_context.mainWindow, 1);
        return result;
    }
    if (content.patients.empty()) {
        // Nothing to send; DICOM files that the tree refused still make it an error.
        WriteFinished(status, scan, false);
        OpenTray();
        PostStatus();
        return 0;
    }

    // From here on the medium has patients, and its row names them however the road ends: a
    // stop, a refusal of every station, or a kill while a dialog waits or an instance is sent.
    status.AddContent(mediaId, &content, TarnwickStatus::READ_VALUES);

    status.SetMediaProcessing(mediaId);
    PostStatus();

    if (IsProcessWizardDue(configuration)) {
        WizardRequest request;
        request.content = &content;
        request.configuration = &configuration;
        request.language = &m_context.language;
        request.mediaId = mediaId;
        const WorkerDialogOutcome outcome = AskWizard(std::move(request));
        if (outcome == WorkerDialogOutcome::NotAvailable) {
            // The wizard may be the only place where the data is anonymised or reconciled:
            // without it nothing of the medium may leave unprocessed.
            TW_ERROR(m_prefix << "Processing wizard is not available - media stopped without sending");
            return StopBeforeSending(status, content);
        }
        if (outcome != WorkerDialogOutcome::Accepted)
            return StopBeforeSending(status, content);
    }

    status.SetMediaSending(mediaId);
    PostStatus();

    DcmMediaTransferParameter transferParameter;
    transferParameter.mainWindow = m_context.mainWindow;
    transferParameter.mediaId = mediaId;
    transferParameter.status = &status;
    transferParameter.configuration = &configuration;
    transferParameter.language = &m_context.language;
    transferParameter.content = &content;
    transferParameter.destination = DcmStation();

    if (configuration.sendmode == 1) {
        DestinationRequest request{configuration.stationlist, {}};
        for (const auto& patient : content.patients) {
            if (patient->GetSelectedInstanceCount() > 0 && !request.patientNames.contains(patient->GetPatientName()))
                request.patientNames << patient->GetPatientName();
        }
        const WorkerDialogReply<DestinationAnswer> reply = AskDestination(std::move(request));
        if (!reply.Accepted())
            return StopBeforeSending(status, content);
        transferParameter.destination = reply.answer.station;
    }

    if (StopRequested()) {
        // Asked for while the destination was chosen, or just before: nothing is sent.
        TW_WARN(m_prefix << "Media stopped by user before the transfer");
        return StopBeforeSending(status, content);
    }

    // The tree as it goes out (new values, the selection), committed before the first instance
    // is sent. The transfer rows and counters record what was sent.
    const bool recorded = status.AddContent(mediaId, &content, TarnwickStatus::NEW_VALUES);

    DcmMediaTransfer transfer(&transferParameter);
    result = transfer.Transfer();

    // The disc goes back to the user as soon as its last instance was sent.
    OpenTray();

    status.SetMediaUpdate(mediaId);
    PostStatus();
    // Only a tree the transfer corrected, or one that could not be recorded whole, is written
    // again (in place of the first).
    if (!recorded || transfer.ContentCorrected())
        status.AddContent(mediaId, &content, TarnwickStatus::NEW_VALUES);

    if (result != 0) {
        // The transfer gives one result for a failure and a stop; a stop the user asked for is
        // no failure.
        if (StopRequested())
            status.SetMediaStopped(mediaId);
        else
            status.SetMediaFailed(mediaId);
    } else {
        WriteFinished(status, scan, true);
    }
    PostStatus();
    return result;
}

} // namespace

bool IsProcessWizardDue(const CTarnwickConfiguration& configuration)
{
    return configuration.selectedindividualstudies ||
           (configuration.modifydicomdata && (configuration.modifyprofile == 1 || configuration.modifyprofile == 2));
}

unsigned int HandleMediaRoad(sMediaThreadContext* context)
{
    if (context == nullptr) {
        TW_ERROR("No context to handle media (internal error)");
        return 1;
    }
    // The scan and the transfer read the stop flag through the thread they run on.
    const StopFlagBinding binding(&context->stop);
    return MediaRoad(*context).Run();
}

CMediaThread::CMediaThread(sMediaThreadContext* context, QObject* parent) : QThread(parent), m_context(context)
{
    setObjectName(QStringLiteral("mediaThread"));
}

CMediaThread::~CMediaThread() = default;

void CMediaThread::run()
{
    m_exitCode = HandleMediaRoad(m_context);
}

} // namespace tarnwick::app
