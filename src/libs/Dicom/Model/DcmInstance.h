#pragma once
// One DICOM file of a medium.
#include "DcmMediaContentItem.h"

#include <dcmtk/dcmdata/dcxfer.h>

class DcmInstance : public DcmMediaContentItem {
public:
    // Instance number of an instance made without a source item.
    static constexpr Sint32 kNoInstanceNumber = -9999;

    DcmInstance(tarnwick::ContentOptionsPtr options, const QString& filePath, DcmItem* source,
                E_TransferSyntax transferSyntax, bool selected, bool temporary);
    // A temporary instance removes its file; a file already gone is fine.
    ~DcmInstance() override;

    void SetSelected(bool value) { selected = value; }
    bool IsSelected() const { return selected; }
    bool IsTemporary() const { return temporary; }

    QString GetFilePath() const { return filePath; }
    QString GetSOPInstanceUID() const { return SOPInstanceUID; }
    QString GetSOPClassUID() const { return SOPClassUID; }
    Sint32 GetInstanceNumber() const { return InstanceNumber; }
    E_TransferSyntax GetTransferSyntax() const { return transferSyntax; }
    void SetSOPInstanceUID(const QString& value) { SOPInstanceUID = value; }
    void SetSOPClassUID(const QString& value) { SOPClassUID = value; }
    // Adds 1 and sets the number as new value of (0020,0013); nothing for -9999.
    void IncrementInstanceNumber();

private:
    QString filePath;
    QString SOPInstanceUID;
    QString SOPClassUID;
    Sint32 InstanceNumber = kNoInstanceNumber;
    E_TransferSyntax transferSyntax;
    bool selected;
    bool temporary;
};
