#pragma once
// What a media worker hands to the scan of its medium.
#include "DcmZipUnpacker.h"
#include "Dicom/Settings/TarnwickObject.h"

#include <QString>

#include <functional>

class QObject;
class TarnwickStatus;
class CTarnwickConfiguration;
class CTarnwickLanguage;
class DcmMediaContent;

class DcmMediaScanParameter : public TarnwickObject {
public:
    DcmMediaScanParameter() = default;
    ~DcmMediaScanParameter() override = default;

    // Receiver of the posted progress messages; may be null (nothing is posted then).
    QObject* mainWindow = nullptr;
    int mediaId = 0;
    // The folder or mount point to scan.
    QString mediaPath;
    bool recursive = false;
    // None of the pointers is owned.
    TarnwickStatus* status = nullptr;
    CTarnwickConfiguration* configuration = nullptr;
    CTarnwickLanguage* language = nullptr;
    DcmMediaContent* content = nullptr;
    // Asks the user a yes/no question (the DICOMDIR question) and waits for the answer; the
    // worker routes it to the user-interface thread. Without it the answer is Yes.
    std::function<bool(const QString& text)> askYesNo;
    // Set by the scan: DICOM files of the medium that the content tree could not take. Any such
    // file means the medium cannot end FINISHED: part of it was not sent.
    int rejectedFiles = 0;
    // What one zip archive of the medium may unpack.
    DcmZipLimits zipLimits;
};
