/*
 * Holds one file of a medium: its path, UIDs, instance number, transfer syntax and flags, read
 * once from the source item; a temporary instance deletes its file when destroyed.
 */
#include "DcmInstance.h"

#include <dcmtk/dcmdata/dcdeftag.h>

#include <QFile>

DcmInstance::DcmInstance(tarnwick::ContentOptionsPtr options, const QString& path, DcmItem* source,
                         E_TransferSyntax xfer, bool isSelected, bool isTemporary)
    : DcmMediaContentItem(std::move(options)), filePath(path), transferSyntax(xfer), selected(isSelected), temporary(isTemporary)
{
    // Without a source the UIDs stay empty and the number stays kNoInstanceNumber.
    if (source == nullptr)
        return;
    (void)::FindAndGetUnicodeString(*source, DCM_SOPInstanceUID, SOPInstanceUID);
    (void)::FindAndGetUnicodeString(*source, DCM_SOPClassUID, SOPClassUID);
    // Missing or not a number: 0, as the toolkit's read leaves it.
    Sint32 number = 0;
    if (source->findAndGetSint32(DCM_InstanceNumber, number).bad())
        number = 0;
    InstanceNumber = number;
}

DcmInstance::~DcmInstance()
{
    if (temporary && !filePath.isEmpty())
        QFile::remove(filePath);
}

void DcmInstance::IncrementInstanceNumber()
{
    // Numbers at or below the marker are left alone; a source without a number gave 0, which does
    // increment.
    if (InstanceNumber <= kNoInstanceNumber)
        return;
    ++InstanceNumber;
    SetNewValue(DCM_InstanceNumber, QString::number(InstanceNumber));
}
