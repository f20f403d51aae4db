/*
 * Stores a transfer's instances and prints its summary for the transfer log.
 */
#include "DcmTransfer.h"

#include "Dicom/Model/DcmUtilities.h"

#include <sstream>

void DcmTransfer::AddInstance(std::unique_ptr<DcmTransferInstance> instance)
{
    // A null pointer is dropped, so every stored entry can be dereferenced.
    if (instance)
        m_instances.push_back(std::move(instance));
}

std::string DcmTransfer::Dump() const
{
    std::ostringstream text;
    text << "ID: " << m_id << '\n'
         << "Destination: " << m_destination.GetDescription(true) << '\n'
         << "SOP Class: " << UidToText(m_sopClassUid.toUtf8().constData()) << '\n'
         << "Transfer Syntax: " << TransferSyntaxToText(m_transferSyntax) << '\n'
         << "Instances: " << m_instances.size();
    return text.str();
}
