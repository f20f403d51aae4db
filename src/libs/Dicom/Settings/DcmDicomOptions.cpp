/*
 * Builds the options with a fixed default AE title and copies them member by member.
 */
#include "DcmDicomOptions.h"

DcmDicomOptions::DcmDicomOptions()
{
    CopyAeTitle(ownAeTitle, "TARNWICK");
}

// Members with initializers get their defaults first and are then overwritten by the assignment.
// The title array is filled by CopyAeTitle there.
DcmDicomOptions::DcmDicomOptions(const DcmDicomOptions& other)
{
    *this = other;
}

DcmDicomOptions& DcmDicomOptions::operator=(const DcmDicomOptions& other)
{
    if (this == &other)
        return *this;
    CopyAeTitle(ownAeTitle, other.ownAeTitle);
    maxPdu = other.maxPdu;
    requestTimeout = other.requestTimeout;
    dimseTimeout = other.dimseTimeout;
    acseTimeout = other.acseTimeout;
    correctUids = other.correctUids;
    required = other.required;
    ignoreParsingErrors = other.ignoreParsingErrors;
    acceptUnexpectedImplicitEncoding = other.acceptUnexpectedImplicitEncoding;
    autoDetectDatasetXfer = other.autoDetectDatasetXfer;
    ignoreFileMetaInformationGroupLength = other.ignoreFileMetaInformationGroupLength;
    convertUndefinedLengthOBOWtoSQ = other.convertUndefinedLengthOBOWtoSQ;
    return *this;
}
