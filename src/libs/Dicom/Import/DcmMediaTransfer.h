#pragma once
// Sends the selected instances of one medium: builds the send plan, opens one association per
// plan record, loads, changes and sends each instance, and records every outcome in the status
// database (a transfers row, the medium's counters) and as posted messages to the main window.
#include "DcmMediaTransferParameter.h"
#include "Dicom/Settings/TarnwickObject.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <string>

class DcmFileFormat;
class DcmTransfer;
class OFCondition;
class DcmTransferInstance;
class DcmUnicodeDataset;

class DcmMediaTransfer : public TarnwickObject {
public:
    // The parameter is not owned; without it Transfer fails at once.
    explicit DcmMediaTransfer(DcmMediaTransferParameter* parameter);
    ~DcmMediaTransfer() override;
    DcmMediaTransfer(const DcmMediaTransfer&) = delete;
    DcmMediaTransfer& operator=(const DcmMediaTransfer&) = delete;

    // 0 when every record was sent without a failed instance, or when there was nothing to
    // send; 1 on any failure or a stop request. Called once.
    unsigned int Transfer();
    // Sends one plan record over one association; true when no instance taken up failed.
    bool TransferToDestination(DcmTransfer* transfer);
    // Takes the instance's file as read into file (whose dataset must be a DcmUnicodeDataset)
    // with the read's result, points dataset at that dataset and makes every planned change.
    // False, with reason set for the transfers row, when the instance must not be sent: it could
    // not be read, a change or the decompression could not be applied, a burn-in failed after it
    // changed the pixels, or the toolkit threw while it parsed the data. A burn-in refused before
    // it touched the image only warns: the instance goes out without the disclaimer.
    bool PrepareInstance(int transferId, DcmTransferInstance* instance, DcmFileFormat& file,
                         const OFCondition& loaded, DcmUnicodeDataset*& dataset, QString& reason);
    // A failed transfers row for every instance of a record that was refused or could not be
    // connected, so that the rows and the failed counter agree.
    void RecordFailedRecord(const DcmTransfer& transfer, const QString& reason);
    // Writes the counters to the medium's row and posts WM_MEDIA_STATUS_UPDATE.
    void UpdateTransferInfo();
    // Posts WM_ERRORS_ADD with the count.
    void PostErrors(int count);

    std::uint64_t GetTotalInstances() const { return m_totalInstances; }
    std::uint64_t GetTransferredInstances() const { return m_transferredInstances; }
    std::uint64_t GetFailedInstances() const { return m_failedInstances; }
    // Whether the transfer corrected the content tree (an instance's UID as its file gives it),
    // so that a tree recorded before the transfer must be recorded again.
    bool ContentCorrected() const { return m_contentCorrected; }

private:
    // The SOP Instance UID of the instance's file as read; when it differs from the planned one
    // (a DICOMDIR record naming another), says so and corrects the content tree.
    QString FileInstanceUid(const std::string& prefix, const DcmTransferInstance& instance, DcmFileFormat& file);
    bool PrepareLoadedInstance(int transferId, DcmTransferInstance* instance, DcmFileFormat& file,
                               const OFCondition& loaded, DcmUnicodeDataset*& dataset, QString& reason);

    DcmMediaTransferParameter* m_parameter;
    std::uint64_t m_totalInstances = 0;
    std::uint64_t m_transferredInstances = 0;
    std::uint64_t m_failedInstances = 0;
    bool m_contentCorrected = false;
    std::string m_logPrefix;
};
