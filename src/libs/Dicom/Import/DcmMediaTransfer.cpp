#include "DcmMediaTransfer.h"

#include "Config/CTarnwickConfiguration.h"
#include "DcmBurnInImage.h"
#include "DcmInstanceCompleteness.h"
#include "DcmMediaScan.h"
#include "DcmTransferList.h"
#include "Dicom/Model/DcmMediaContent.h"
#include "Dicom/Model/DcmUnicodeDataset.h"
#include "Dicom/Model/DcmUtilities.h"
#include "Dicom/Model/TarnwickCondition.h"
#include "Dicom/Network/DcmConverter.h"
#include "Dicom/Network/DcmStoreSCU.h"
#include "Dicom/Network/DcmTransferInstance.h"
#include "Dicom/Status/TarnwickStatus.h"
#include "Language/TarnwickLanguage.h"
#include "Tools/TarnwickLog.h"
#include "Tools/TarnwickMessages.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmnet/dimse.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <new>
#include <optional>

namespace {

// Values longer than this stay in the file until they are sent, so that only one instance's
// pixel data is in memory at a time.
constexpr Uint32 kMaxReadLength = 4096;
// A file no larger than this is read whole: keeping its values in the file would save little
// memory and cost a second open and read of the file when it is sent.
constexpr Uint32 kReadWholeFileSize = 1024 * 1024;

// A C++ exception thrown by the toolkit while it parsed a medium's data, as the failure of that
// one instance.
OFCondition ExceptionCondition(const char* what)
{
    const std::string text = std::string("Unexpected error (") + (what != nullptr ? what : "unknown exception") + ")";
    return makeOFCondition(OFM_tarnwick, 0x401, OF_error, text.c_str());
}

// An instance's file read into the program's dataset class, so the changes need no copy. A
// damaged file that makes the toolkit throw is a failed read, never the end of the program.
std::unique_ptr<DcmFileFormat> ReadInstanceFile(const QByteArray& path, OFCondition& result)
{
    try {
        auto file = std::make_unique<DcmFileFormat>(new DcmUnicodeDataset(), OFFalse);
        struct stat info {};
        const bool small = ::stat(path.constData(), &info) == 0 && info.st_size <= kReadWholeFileSize;
        result = file->loadFile(OFFilename(path.constData()), EXS_Unknown, EGL_noChange,
                                small ? kReadWholeFileSize : kMaxReadLength, ERM_autoDetect);
        return file;
    } catch (const std::bad_alloc&) {
        result = EC_MemoryExhausted;
    } catch (const std::exception& e) {
        result = ExceptionCondition(e.what());
    } catch (...) {
        result = ExceptionCondition(nullptr);
    }
    // Whatever the throw left half-read is gone with its file; an empty one stands in.
    return std::make_unique<DcmFileFormat>(new DcmUnicodeDataset(), OFFalse);
}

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

std::string RecordPrefix(const std::string& mediaPrefix, Sint32 id)
{
    return mediaPrefix + "<" + std::to_string(id) + ">";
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
    for (DcmElement* element : ElementsOf(top)) {
        if (element->ident() != EVR_SQ)
            continue;
        for (DcmItem* item : ItemsOf(*static_cast<DcmSequenceOfItems*>(element))) {
            for (const DcmTransferChange& change : changes) {
                const DcmTagKey& tag = change.GetTag();
                if (tag == DCM_SpecificCharacterSet || tag == DcmTagKey(0xffff, 0xffff)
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

DcmMediaTransfer::DcmMediaTransfer(DcmMediaTransferParameter* transferParameter) : m_parameter(transferParameter)
{
    if (m_parameter != nullptr)
        m_logPrefix = "[" + std::to_string(m_parameter->mediaId) + "] ";
}

DcmMediaTransfer::~DcmMediaTransfer() = default;

void DcmMediaTransfer::PostErrors(int count)
{
    if (m_parameter != nullptr)
        tarnwick::PostMessage(m_parameter->mainWindow, tarnwick::WM_ERRORS_ADD, 0, count);
}

void DcmMediaTransfer::UpdateTransferInfo()
{
    if (m_parameter == nullptr)
        return;
    if (m_parameter->status != nullptr)
        m_parameter->status->SetTransferInfo(m_parameter->mediaId, static_cast<int>(m_totalInstances),
                                           static_cast<int>(m_transferredInstances), static_cast<int>(m_failedInstances));
    tarnwick::PostMessage(m_parameter->mainWindow, tarnwick::WM_MEDIA_STATUS_UPDATE, 0, m_parameter->mediaId);
}

unsigned int DcmMediaTransfer::Transfer()
{
    if (m_parameter == nullptr || m_parameter->configuration == nullptr || m_parameter->content == nullptr
        || m_parameter->status == nullptr) {
        TW_ERROR(m_logPrefix << "Internal error (invalid or missing parameter)");
        PostErrors(1);
        return 1;
    }
    TarnwickStatus& status = *m_parameter->status;
    const int mediaId = m_parameter->mediaId;

    if (m_parameter->content->GetSelectedInstanceCount() == 0) {
        TW_INFO(m_logPrefix << "No files on media or none selected (nothing to do)");
        status.SetMediaFinished(mediaId);
        UpdateTransferInfo();
        return 0;
    }

    DcmTransferList plan(m_parameter);
    bool built = plan.BuildTransferList();
    if (built && plan.empty()) {
        TW_WARN(m_logPrefix << "Transfer list is empty");
        built = false;
    }
    if (!built) {
        status.SetMediaFailed(mediaId);
        UpdateTransferInfo();
        PostErrors(1);
        return 1;
    }

    TW_DEBUG(m_logPrefix << "Transfer list contains " << plan.size() << " transfer(s)");
    TW_DEBUG(m_logPrefix << "Dump media transfer list:\n" << plan.Dump());
    TW_TRACE(m_logPrefix << "Media transfer initialized");

    m_totalInstances = plan.GetInstanceCount();
    UpdateTransferInfo();

    std::size_t succeeded = 0;
    for (const auto& transfer : plan) {
        const std::string prefix = RecordPrefix(m_logPrefix, transfer->GetId());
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
        TW_WARN(m_logPrefix << "Media transfer stopped by user");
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
        if (m_parameter != nullptr && m_parameter->status != nullptr)
            m_parameter->status->SetMediaFailed(m_parameter->mediaId);
        UpdateTransferInfo();
        PostErrors(1);
        return false;
    }
    const std::string prefix = RecordPrefix(m_logPrefix, transfer->GetId());
    const DcmStation station = transfer->GetDestination();
    const int count = static_cast<int>(transfer->GetInstanceCount());

    QString refusal;
    if (!station.IsStorageScp()) {
        TW_ERROR(prefix << " DICOM destination '" << station.GetAlias() << "' is not a configured as storage destination");
        refusal = QStringLiteral("Destination '%1' is not a storage destination").arg(station.GetAlias());
    } else if (transfer->GetSopClassUid().isEmpty()) {
        TW_ERROR(prefix << " Empty SOP Class UID");
        refusal = QStringLiteral("Empty SOP Class UID");
    } else if (count == 0) {
        TW_ERROR(prefix << " No files");
        refusal = QStringLiteral("No files");
    }
    if (!refusal.isEmpty()) {
        m_failedInstances += static_cast<std::uint64_t>(count);
        PostErrors(count);
        TW_ERROR(prefix << " Transfer failed");
        RecordFailedRecord(*transfer, refusal);
        UpdateTransferInfo();
        return false;
    }

    const CTarnwickConfiguration& config = *m_parameter->configuration;
    DcmStoreSCU scu(m_parameter->mediaId, transfer->GetId());
    OFCondition last = scu.Connect(&config.dicomoptions, transfer, &config.codecParams);
    if (last.bad()) {
        m_failedInstances += static_cast<std::uint64_t>(count);
        TW_ERROR(prefix << " Transfer failed");
        QString reason;
        if (last == DIMSE_NOVALIDPRESENTATIONCONTEXTID) {
            // The station answered but took none of the contexts: say what it was offered.
            const QString key = QStringLiteral("transfer_nosyntaxaccepted");
            reason = (m_parameter->language != nullptr ? m_parameter->language->GetText(key)
                                                       : CTarnwickLanguage().GetText(key))
                         .arg(QString::fromStdString(scu.DescribeSopClass()),
                              QString::fromStdString(scu.DescribeOfferedSyntaxes()));
        } else {
            reason = QStringLiteral("Association failed (%1)").arg(QString::fromUtf8(last.text()));
        }
        RecordFailedRecord(*transfer, reason);
        UpdateTransferInfo();
        PostErrors(count);
        scu.Disconnect(last);
        return false;
    }

    bool anyFailed = false;
    int takenUp = 0;
    const DcmTransfer::InstanceList& instances = transfer->GetInstances();
    // The next instance's file is read while the peer works on the current one: the toolkit's
    // parse is the larger part of an instance's time, and the wait leaves the thread idle. It
    // is read on this thread: a reading thread of its own cost more processor time in hand-overs
    // and allocator traffic than it saved, and lost the overlap whenever the machine was busy.
    std::optional<std::size_t> nextIndex;
    std::unique_ptr<DcmFileFormat> nextFile;
    OFCondition nextLoaded;

    // The row of an instance is committed while the peer works on the next one, so its sync
    // costs no time of its own; it is written at the latest before anything of the next
    // instance is reported, and before the next one after that is sent.
    struct Record {
        QString uid;
        std::string syntax;
        QString reason;
        bool sent = false;
        bool withCounters = false;
        TarnwickStatus::sTransferCounters counters;
    };
    std::optional<Record> pending;
    const auto writeRecord = [&] {
        if (!pending)
            return;
        const Record record = std::move(*pending);
        pending.reset();
        // The database logs its own failures only while database logging is on; a lost record
        // of an instance is always worth an error line.
        if (!m_parameter->status->AddTransfer(m_parameter->mediaId, record.uid, station, record.syntax.c_str(),
                                            record.reason, record.sent ? 1 : 0,
                                            record.withCounters ? &record.counters : nullptr))
            TW_ERROR(prefix << " Transfer of instance " << record.uid << " (" << (record.sent ? "sent" : "failed")
                            << ") could not be recorded in the status database");
        if (record.withCounters)
            tarnwick::PostMessage(m_parameter->mainWindow, tarnwick::WM_MEDIA_STATUS_UPDATE, 0, m_parameter->mediaId);
    };
    for (std::size_t index = 0; index < instances.size(); ++index) {
        if (IsStopRequested())
            break;
        const auto& instance = instances[index];
        const auto start = std::chrono::steady_clock::now();
        const QString path = instance->GetFilePath();
        QString reason;
        bool sent = false;
        QString recordedUid = instance->GetSOPInstanceUID();
        {
            // Freed before the next instance is sent: one instance's data in memory at a time,
            // beside the next one's file as read so far (its large values stay in the file).
            OFCondition loaded;
            std::unique_ptr<DcmFileFormat> file;
            if (nextIndex == index) {
                file = std::move(nextFile);
                loaded = nextLoaded;
            }
            nextIndex.reset();
            if (file == nullptr)
                file = ReadInstanceFile(path.toUtf8(), loaded);
            bool readingNext = false;
            const auto readNext = [&] {
                // No read for an instance a stop request will leave untouched.
                if (!readingNext && index + 1 < instances.size() && !IsStopRequested()) {
                    nextFile = ReadInstanceFile(instances[index + 1]->GetFilePath().toUtf8(), nextLoaded);
                    nextIndex = index + 1;
                }
                readingNext = true;
            };
            // The row records the instance that was read and sent: the file's own UID, which a
            // DICOMDIR record may name differently.
            if (loaded.good())
                recordedUid = FileInstanceUid(prefix, *instance, *file);
            DcmUnicodeDataset* dataset = nullptr;
            if (!PrepareInstance(transfer->GetId(), instance.get(), *file, loaded, dataset, reason)) {
                if (reason.isEmpty())
                    reason = QStringLiteral("Failed to prepare instance (see log file)");
            } else {
                try {
                    last = scu.TransferDataset(dataset, [&] {
                        readNext();
                        writeRecord();
                    });
                } catch (const std::exception& e) {
                    // Values left in the file are read while the dataset is written out.
                    last = ExceptionCondition(e.what());
                } catch (...) {
                    last = ExceptionCondition(nullptr);
                }
                if (last.good()) {
                    sent = true;
                } else {
                    reason = QString::fromUtf8(last.text());
                    TW_ERROR(prefix << " Instance not transferred (file: " << QuotedPath(path) << ", error: "
                                    << last.text() << ")");
                }
            }
            // An instance that never went out still has the next file read and its row written.
            readNext();
            writeRecord();
            file.reset();
        }
        if (sent) {
            tarnwick::PostMessage(m_parameter->mainWindow, tarnwick::WM_TRANSFERREDFILES_ADD, 0, 1);
            ++m_transferredInstances;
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
            ++m_failedInstances;
            anyFailed = true;
        }
        // Every second instance the medium's counters go into the same commit as its row.
        Record record;
        record.uid = recordedUid;
        // The syntax the file lies in on the medium; the one it went out in is in the storage
        // client's log line.
        record.syntax = SyntaxUid(instance->GetTransferSyntax());
        record.reason = sent ? QString() : reason;
        record.sent = sent;
        record.withCounters = ++takenUp % 2 == 0;
        record.counters = {static_cast<int>(m_totalInstances), static_cast<int>(m_transferredInstances),
                           static_cast<int>(m_failedInstances)};
        pending = std::move(record);
    }
    writeRecord();
    UpdateTransferInfo();
    scu.Disconnect(last);
    return !anyFailed;
}

QString DcmMediaTransfer::FileInstanceUid(const std::string& prefix, const DcmTransferInstance& instance,
                                          DcmFileFormat& file)
{
    const QString planned = instance.GetSOPInstanceUID();
    OFString own;
    if (file.getDataset() == nullptr || file.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, own).bad())
        return planned;
    while (!own.empty() && (own.back() == ' ' || own.back() == '\0'))
        own.erase(own.length() - 1);
    const QString fileUid = QString::fromLatin1(own.c_str());
    if (fileUid.isEmpty() || fileUid == planned)
        return planned;
    TW_WARN(prefix << " SOP Instance UID of the file differs from the one its DICOMDIR record names (file: "
                   << QuotedPath(instance.GetFilePath()) << ", record: " << planned << ", file's own: " << fileUid
                   << ") - the file's own is recorded");
    // The medium's content tree, recorded again after the transfer, describes the file that was sent.
    if (m_parameter != nullptr && m_parameter->content != nullptr)
        for (const auto& patient : m_parameter->content->patients)
            for (const auto& study : *patient)
                for (const auto& series : *study)
                    for (const auto& item : *series)
                        if (item->GetFilePath() == instance.GetFilePath() && item->GetSOPInstanceUID() == planned) {
                            item->SetSOPInstanceUID(fileUid);
                            m_contentCorrected = true;
                        }
    return fileUid;
}

void DcmMediaTransfer::RecordFailedRecord(const DcmTransfer& transfer, const QString& reason)
{
    if (m_parameter == nullptr || m_parameter->status == nullptr)
        return;
    const DcmStation station = transfer.GetDestination();
    for (const auto& instance : transfer.GetInstances()) {
        if (!m_parameter->status->AddTransfer(m_parameter->mediaId, instance->GetSOPInstanceUID(), station,
                                            SyntaxUid(instance->GetTransferSyntax()), reason, 0))
            TW_ERROR(RecordPrefix(m_logPrefix, transfer.GetId())
                     << " Transfer of instance " << instance->GetSOPInstanceUID()
                     << " (failed) could not be recorded in the status database");
    }
}

bool DcmMediaTransfer::PrepareInstance(int transferId, DcmTransferInstance* instance, DcmFileFormat& file,
                                       const OFCondition& loaded, DcmUnicodeDataset*& dataset, QString& reason)
{
    // The changes, the decompression and the burn-in parse the medium's data once more: an
    // exception out of the toolkit fails this instance alone, which is never sent half-changed.
    try {
        return PrepareLoadedInstance(transferId, instance, file, loaded, dataset, reason);
    } catch (const std::exception& e) {
        reason = QString::fromUtf8(ExceptionCondition(e.what()).text());
    } catch (...) {
        reason = QString::fromUtf8(ExceptionCondition(nullptr).text());
    }
    TW_ERROR(m_logPrefix << "<" << transferId << "> Instance not prepared (" << reason << ")");
    dataset = nullptr;
    return false;
}

bool DcmMediaTransfer::PrepareLoadedInstance(int transferId, DcmTransferInstance* instance, DcmFileFormat& file,
                                             const OFCondition& loaded, DcmUnicodeDataset*& dataset, QString& reason)
{
    if (instance == nullptr || m_parameter == nullptr || m_parameter->configuration == nullptr)
        return false;
    const std::string prefix = m_logPrefix + "<" + std::to_string(transferId) + "> ";
    TW_TRACE(prefix << "Prepare instance for transfer (file: " << instance->GetFilePath() << ")");

    if (loaded.bad()) {
        TW_ERROR(prefix << "Cannot load instance (" << loaded.text() << ") (file: " << instance->GetFilePath() << ")");
        // A small file is read whole, so one cut short fails here rather than in the check below.
        reason = QStringLiteral("Cannot load instance (%1)").arg(QString::fromUtf8(loaded.text()));
        return false;
    }
    // The changes work on the program's dataset class, which the caller's file was given to
    // load into; large values still stay in the file.
    dataset = dynamic_cast<DcmUnicodeDataset*>(file.getDataset());
    if (dataset == nullptr) {
        TW_ERROR(prefix << "Cannot load instance (internal error) (file: " << instance->GetFilePath() << ")");
        return false;
    }
    // A file cut short loads under the lenient parsing switches; it must never go out as if whole.
    const std::string incomplete = FindIncompleteness(file, instance->GetFilePath().toUtf8().constData());
    if (!incomplete.empty()) {
        TW_ERROR(prefix << "Instance is incomplete, not sent (file: " << instance->GetFilePath() << ", " << incomplete
                        << ")");
        reason = QString::fromStdString(incomplete);
        return false;
    }

    const OFCondition changed = instance->ApplyChanges(dataset);
    if (changed.bad()) {
        // Never sent half-changed: a change list that did not go through fails the instance.
        TW_ERROR(prefix << "Changes could not be applied, instance not sent (" << changed.text() << ") (file: "
                        << instance->GetFilePath() << ")");
        reason = QString::fromUtf8(changed.text());
        return false;
    }

    if (instance->IsAnonymising())
        RemoveNestedOccurrences(*dataset, instance->GetChanges());

    const CTarnwickConfiguration& config = *m_parameter->configuration;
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
                TW_WARN(prefix << "Conversion of dataset failed (" << converted.text() << ") (file: " << instance->GetFilePath() << ")");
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
            TW_WARN(prefix << "Failed to burn-in disclaimer in instance (" << burned.text() << ") (file: "
                           << instance->GetFilePath() << ")");
            // A burn-in refused before it touched the image leaves the instance as it was, and
            // it goes out without the disclaimer; one that failed after the pixels were changed
            // may have left them half-written or without a new identity, so the instance fails.
            if (burnIn.ImageChanged()) {
                reason = QStringLiteral("Failed to burn-in disclaimer in instance (%1)")
                             .arg(QString::fromUtf8(burned.text()));
                return false;
            }
        } else {
            TW_TRACE(prefix << "Disclaimer burned-in");
        }
    }
    return true;
}
