#pragma once
// One association's worth of a medium's send plan: the destination, the SOP class and the
// transfer syntax that its instances share. The storage client only reads it.
#include "Dicom/Settings/DcmStation.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <QString>

class DcmTransfer {
public:
    DcmTransfer() = default;
    DcmTransfer(Sint32 id, const DcmStation& destination, const QString& sopClassUid,
                E_TransferSyntax transferSyntax)
        : m_id(id), m_destination(destination), m_sopClassUid(sopClassUid), m_transferSyntax(transferSyntax)
    {
    }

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

private:
    Sint32 m_id = 0;
    DcmStation m_destination;
    QString m_sopClassUid;
    E_TransferSyntax m_transferSyntax = EXS_LittleEndianExplicit;
};
