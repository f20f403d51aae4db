#include "DcmMediaTransfer.h"

#include "Config/CTarnwickConfiguration.h"
#include "DcmBurnInImage.h"
#include "DcmMediaScan.h"
#include "DcmTransferList.h"
#include "Dicom/Model/DcmMediaContent.h"
#include "Dicom/Model/DcmUnicodeDataset.h"
#include "Dicom/Network/DcmConverter.h"
#include "Dicom/Network/DcmStoreSCU.h"
#include "Dicom/Network/DcmTransferInstance.h"
#include "Dicom/Status/TarnwickStatus.h"
#include "Tools/TarnwickLog.h"
#include "Tools/TarnwickMessages.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <chrono>
#include <cstdio>

namespace {

// Values longer than this stay in the file until they are sent, so that only one instance's
// pixel data is in memory at a time.
constexpr Uint32 kMaxReadLength = 4096;

// A path as the file-system library quotes it: in double quotes, backslashes and quotes escaped.
std::string QuotedPath(const QString& path)
{
    std::string quoted = "\"";
    for (const char c : path.toStdString()) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string RecordPrefix(const std::string& logPrefix, Sint32 id)
{
    return logPrefix + "<" + std::to_string(id) + ">";
}

const char* SyntaxUid(E_TransferSyntax syntax)
{
    if (syntax == EXS_Unknown)
        return "";
    const char* uid = DcmXfer(syntax).getXferID();
    return uid != nullptr ? uid : "";
}

// The changes address the top level of the dataset; under anonymisation the same attributes
// inside sequence items (an institution in a beam, a name in a referenced item) are identity
// too and are removed there.
void RemoveNestedOccurrences(DcmItem& top, const std::vector<DcmTransferChange>& changes)
{
    for (unsigned long i = 0; i < top.card(); ++i) {
        DcmElement* element = top.getElement(i);
        if (element == nullptr || element->ident() != EVR_SQ)
            continue;
        auto* sequence = static_cast<DcmSequenceOfItems*>(element);
        for (unsigned long j = 0; j < sequence->card(); ++j) {
            DcmItem* item = sequence->getItem(j);
            for (const DcmTransferChange& change : changes) {
                const DcmTagKey& tag = change.GetTag();
                if (item == nullptr || tag == DCM_SpecificCharacterSet || tag == DcmTagKey(0xffff, 0xffff)
                    || (change.GetAction() != DcmTransferChange::MODIFY
                        && change.GetAction() != DcmTransferChange::DELETE_ATTRIBUTE))
                    continue;
                while (item->findAndDeleteElement(tag, OFTrue, OFTrue).good()) {
                }
            }
        }
    }
}

} // namespace

DcmMediaTransfer::DcmMediaTransfer(DcmMediaTransferParameter* transferParameter) : parameter(transferParameter)
{
    if (parameter != nullptr)
        logPrefix = "[" + std::to_string(parameter->mediaId) + "] ";
}

DcmMediaTransfer::~DcmMediaTransfer() = default;

void DcmMediaTransfer::PostErrors(int count)
{
    if (parameter != nullptr)
        tarnwick::PostMessage(parameter->mainWindow, tarnwick::WM_ERRORS_ADD, 0, count);
}

void DcmMediaTransfer::UpdateTransferInfo()
{
    if (parameter == nullptr)
        return;
    if (parameter->status != nullptr)
        parameter->status->SetTransferInfo(parameter->mediaId, static_cast<int>(totalInstances),
                                           static_cast<int>(transferredInstances), static_cast<int>(failedInstances));
    tarnwick::PostMessage(parameter->mainWindow, tarnwick::WM_MEDIA_STATUS_UPDATE, 0, parameter->mediaId);
}

unsigned int DcmMediaTransfer::Transfer()
{
    if (parameter == nullptr || parameter->configuration == nullptr || parameter->content == nullptr
        || parameter->status == nullptr) {
        TW_ERROR(logPrefix << "Internal error (invalid or missing parameter)");
        PostErrors(1);
        return 1;
    }
    TarnwickStatus& status = *parameter->status;
    const int mediaId = parameter->mediaId;

    if (parameter->content->GetSelectedInstanceCount() == 0) {
        TW_INFO(logPrefix << "No files on media or none selected (nothing to do)");
        status.SetMediaFinished(mediaId);
        UpdateTransferInfo();
        return 0;
    }

    DcmTransferList plan(parameter);
    bool built = plan.BuildTransferList();
    if (built && plan.empty()) {
        TW_WARN(logPrefix << "Transfer list is empty");
        built = false;
    }
    if (!built) {
        status.SetMediaFailed(mediaId);
        UpdateTransferInfo();
        PostErrors(1);
        return 1;
    }

    TW_DEBUG(logPrefix << "Transfer list contains " << plan.size() << " transfer(s)");
    TW_DEBUG(logPrefix << "Dump media transfer list:\n" << plan.Dump());
    TW_TRACE(logPrefix << "Media transfer initialized");

    totalInstances = plan.GetInstanceCount();
    UpdateTransferInfo();

    std::size_t succeeded = 0;
    for (const auto& transfer : plan) {
        const std::string prefix = RecordPrefix(logPrefix, transfer->GetId());
        const QString alias = transfer->GetDestination().GetAlias();
        TW_TRACE(prefix << " Start transfer to '" << alias << "'");
        if (TransferToDestination(transfer.get())) {
            ++succeeded;
            TW_TRACE(prefix << " Transfer to '" << alias << "' finished successfully");
        } else {
            TW_ERROR(prefix << " Transfer to '" << alias << "' failed");
        }
    }

    if (IsStopRequested()) {
        TW_WARN(logPrefix << "Media transfer stopped by user");
        status.SetMediaStopped(mediaId);
        return 1;
    }
    if (succeeded < plan.size()) {
        status.SetMediaFailed(mediaId);
        return 1;
    }
    return 0;
}

bool DcmMediaTransfer::TransferToDestination(DcmTransfer* transfer)
{
    if (transfer == nullptr) {
        if (parameter != nullptr && parameter->status != nullptr)
            parameter->status->SetMediaFailed(parameter->mediaId);
        UpdateTransferInfo();
        PostErrors(1);
        return false;
    }
    const std::string prefix = RecordPrefix(logPrefix, transfer->GetId());
    const DcmStation station = transfer->GetDestination();
    const int count = static_cast<int>(transfer->GetInstanceCount());

    bool refused = false;
    if (!station.IsStorageScp()) {
        TW_ERROR(prefix << " DICOM destination '" << station.GetAlias() << "' is not a configured as storage destination");
        refused = true;
    } else if (transfer->GetSopClassUid().isEmpty()) {
        TW_ERROR(prefix << " Empty SOP Class UID");
        refused = true;
    } else if (count == 0) {
        TW_ERROR(prefix << " No files");
        refused = true;
    }
    if (refused) {
        failedInstances += static_cast<std::uint64_t>(count);
        PostErrors(count);
        TW_ERROR(prefix << " Transfer failed");
        UpdateTransferInfo();
        return false;
    }

    const CTarnwickConfiguration& config = *parameter->configuration;
    DcmStoreSCU scu(parameter->mediaId, transfer->GetId());
    OFCondition last = scu.Connect(&config.dicomoptions, transfer, &config.codecParams);
    if (last.bad()) {
        failedInstances += static_cast<std::uint64_t>(count);
        TW_ERROR(prefix << " Transfer failed");
        UpdateTransferInfo();
        PostErrors(count);
        scu.Disconnect(last);
        return false;
    }

    bool anyFailed = false;
    int takenUp = 0;
    for (const auto& instance : transfer->GetInstances()) {
        if (IsStopRequested())
            break;
        const auto start = std::chrono::steady_clock::now();
        const QString path = instance->GetFilePath();
        QString reason;
        bool sent = false;
        {
            // Released before the next instance: one instance's data in memory at a time. The
            // file is read straight into the program's dataset class, so no copy is made.
            DcmFileFormat file(new DcmUnicodeDataset(), OFFalse);
            DcmUnicodeDataset* dataset = nullptr;
            if (!PrepareInstance(transfer->GetId(), instance.get(), file, dataset, reason)) {
                if (reason.isEmpty())
                    reason = QStringLiteral("Failed to prepare instance (see log file)");
            } else {
                last = scu.TransferDataset(dataset);
                if (last.good()) {
                    sent = true;
                } else {
                    reason = QString::fromUtf8(last.text());
                    TW_ERROR(prefix << " Instance not transferred (file: " << QuotedPath(path) << ", error: "
                                    << last.text() << ")");
                }
            }
        }
        if (sent) {
            tarnwick::PostMessage(parameter->mainWindow, tarnwick::WM_TRANSFERREDFILES_ADD, 0, 1);
            ++transferredInstances;
            TW_TRACE(prefix << " Instance transferred (file: " << QuotedPath(path) << ")");
            if (tarnwick::Log().isEnabledFor(OFLogger::TRACE_LOG_LEVEL)) {
                const double seconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - start)
                                           .count()
                                       / 1000.0;
                char elapsed[32];
                std::snprintf(elapsed, sizeof(elapsed), "%.2f", seconds);
                TW_TRACE(prefix << " Transfer took " << elapsed << "seconds");
            }
        } else {
            PostErrors(1);
            ++failedInstances;
            anyFailed = true;
        }
        // The database logs its own failures only while database logging is on; a lost record of
        // an instance is always worth an error line.
        if (!parameter->status->AddTransfer(parameter->mediaId, instance->GetSOPInstanceUID(), station,
                                            SyntaxUid(instance->GetTransferSyntax()), sent ? QString() : reason,
                                            sent ? 1 : 0))
            TW_ERROR(prefix << " Transfer of instance " << instance->GetSOPInstanceUID() << " ("
                            << (sent ? "sent" : "failed") << ") could not be recorded in the status database");
        if (++takenUp % 2 == 0)
            UpdateTransferInfo();
    }
    UpdateTransferInfo();
    scu.Disconnect(last);
    return !anyFailed;
}

bool DcmMediaTransfer::PrepareInstance(int transferId, DcmTransferInstance* instance, DcmFileFormat& file,
                                       DcmUnicodeDataset*& dataset, QString& reason)
{
    if (instance == nullptr || parameter == nullptr || parameter->configuration == nullptr)
        return false;
    const std::string prefix = logPrefix + "<" + std::to_string(transferId) + "> ";
    const QString path = instance->GetFilePath();
    TW_TRACE(prefix << "Prepare instance for transfer (file: " << path << ")");

    const QByteArray localPath = path.toUtf8();
    const OFCondition loaded = file.loadFile(OFFilename(localPath.constData()), EXS_Unknown, EGL_noChange,
                                             kMaxReadLength, ERM_autoDetect);
    if (loaded.bad()) {
        TW_ERROR(prefix << "Cannot load instance (" << loaded.text() << ")");
        return false;
    }
    // The changes work on the program's dataset class, which the caller's file was given to
    // load into; large values still stay in the file.
    dataset = dynamic_cast<DcmUnicodeDataset*>(file.getDataset());
    if (dataset == nullptr) {
        TW_ERROR(prefix << "Cannot load instance (internal error)");
        return false;
    }

    const OFCondition changed = instance->ApplyChanges(dataset);
    if (changed.bad()) {
        // Never sent half-changed: a change list that did not go through fails the instance.
        TW_ERROR(prefix << "Changes could not be applied, instance not sent (" << changed.text() << ")");
        reason = QString::fromUtf8(changed.text());
        return false;
    }

    if (instance->IsAnonymising())
        RemoveNestedOccurrences(*dataset, instance->GetChanges());

    const CTarnwickConfiguration& config = *parameter->configuration;
    if (config.modifyattributes) {
        const DcmAttributeList actions = config.attributeactionlist;
        DcmUnicodeDataset* target = dataset;
        (void)actions.ProcessActionsOnDataset(&target);
    }

    // An object without pixel data (a report, a plan) has nothing to burn the disclaimer into.
    if (config.insertdisclaimer && config.disclaimertype == 1 && !dataset->tagExists(DCM_PixelData)) {
        TW_TRACE(prefix << "No pixel data, no disclaimer to burn in");
    } else if (config.insertdisclaimer && config.disclaimertype == 1) {
        if (DcmXfer(dataset->getOriginalXfer()).isEncapsulated()) {
            TW_TRACE(prefix << "Original transfer syntax is encapsulated (decompress for disclaimer)");
            const DcmXfer target(EXS_LittleEndianExplicit);
            DcmConverter converter(prefix.c_str(), &config.codecParams);
            const OFCondition converted = converter.Convert(dataset, &target, nullptr, nullptr, nullptr);
            if (converted.bad()) {
                TW_WARN(prefix << "Conversion of dataset failed (" << converted.text() << ")");
                reason = QStringLiteral("Conversion of dataset failed (%1)").arg(QString::fromUtf8(converted.text()));
                return false;
            }
        }
        DcmBurnInImage burnIn;
        burnIn.SetDataset(dataset);
        burnIn.SetBitmapPath(config.disclaimerimagefilepath);
        burnIn.SetPosition(config.disclaimerposition);
        burnIn.SetScaling(config.disclaimerscaling);
        const OFCondition burned = burnIn.BurnIn(false);
        if (burned.bad()) {
            // Every sent image must carry the disclaimer, and a failed burn-in may have left
            // the pixels half-written: the instance fails instead.
            TW_WARN(prefix << "Failed to burn-in disclaimer in instance (" << burned.text() << ")");
            reason = QStringLiteral("Failed to burn-in disclaimer in instance (%1)")
                         .arg(QString::fromUtf8(burned.text()));
            return false;
        }
        TW_TRACE(prefix << "Disclaimer burned-in");
    }
    return true;
}
