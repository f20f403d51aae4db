#pragma once
// What a media worker hands to the transfer of its medium, and the transfer on to the send
// plan and the legal-disclaimer series. Built on the worker's stack; nothing pointed to is
// owned here.
#include "Dicom/Settings/DcmStation.h"
#include "Tools/PrivateTempFolder.h"

#include <memory>

class QObject;
class TarnwickStatus;
class CTarnwickConfiguration;
class CTarnwickLanguage;
class DcmMediaContent;

struct DcmMediaTransferParameter {
    // Receiver of the posted progress and counter messages; may be null (nothing is posted).
    QObject* mainWindow = nullptr;
    int mediaId = 0;
    TarnwickStatus* status = nullptr;
    CTarnwickConfiguration* configuration = nullptr;
    CTarnwickLanguage* language = nullptr;
    DcmMediaContent* content = nullptr;
    // The station the user picked when the send mode asks for it; empty alias otherwise.
    DcmStation destination;
    // The private folder of the medium's new first images, made when the first is written and
    // removed with everything in it when the worker lets go of the parameter.
    mutable std::shared_ptr<tarnwick::PrivateTempFolder> temporaryFolder;
};
