#pragma once
// One association's worth of a medium's send plan: the destination, the SOP class and the
// transfer syntax that its instances share, and the instances themselves. The storage client
// only reads it.
#include "DcmTransferInstance.h"
#include "Dicom/Settings/DcmStation.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <QString>

#include <memory>
#include <string>
#include <vector>

class DcmTransfer {
public:
    using InstanceList = std::vector<std::unique_ptr<DcmTransferInstance>>;

    DcmTransfer() = default;
    DcmTransfer(Sint32 id, const DcmStation& destination, const QString& sopClassUid,
                E_TransferSyntax transferSyntax)
        : m_id(id), m_destination(destination), m_sopClassUid(sopClassUid), m_transferSyntax(transferSyntax)
    {
    }
    // The instances are owned here alone.
    DcmTransfer(const DcmTransfer&) = delete;
    DcmTransfer& operator=(const DcmTransfer&) = delete;
    DcmTransfer(DcmTransfer&&) = default;
    DcmTransfer& operator=(DcmTransfer&&) = default;

    // A copy, so the caller can never change the plan through it.
    DcmStation GetDestination() const { return m_destination; }
    void SetDestination(const DcmStation& destination) { m_destination = destination; }

    Sint32 GetId() const { return m_id; }
    void SetId(Sint32 id) { m_id = id; }

    const QString& GetSopClassUid() const { return m_sopClassUid; }
    void SetSopClassUid(const QString& uid) { m_sopClassUid = uid; }

    // The destination's preferred syntax, or the instances' own when it has none: always a
    // concrete syntax.
    E_TransferSyntax GetTransferSyntax() const { return m_transferSyntax; }
    void SetTransferSyntax(E_TransferSyntax xfer) { m_transferSyntax = xfer; }

    // Appends; a null instance is ignored.
    void AddInstance(std::unique_ptr<DcmTransferInstance> instance);
    const InstanceList& GetInstances() const { return m_instances; }
    std::size_t GetInstanceCount() const { return m_instances.size(); }

    // Five lines for the transfer log: id, destination with host details, SOP class, transfer
    // syntax and the number of instances; the last line has no line feed.
    std::string Dump() const;

private:
    InstanceList m_instances;
    Sint32 m_id = 0;
    DcmStation m_destination;
    QString m_sopClassUid;
    E_TransferSyntax m_transferSyntax = EXS_LittleEndianExplicit;
};
