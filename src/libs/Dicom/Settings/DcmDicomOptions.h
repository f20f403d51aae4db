/*
 * Holds the AE title the program uses for itself, the maximum PDU size, the request, DIMSE and
 * ACSE timeouts, and switches for the toolkit's parser, each with a plain getter and setter.
 * Copies go through the hand-written assignment in the source file rather than a generated one.
 */
#pragma once
// The program's own side of every association, and the parser switches the toolkit takes
// from the settings.
#include "DcmStation.h"

class DcmDicomOptions {
public:
    DcmDicomOptions();
    DcmDicomOptions(const DcmDicomOptions& other);
    // Copies each member by name. A member added to the class must also be added there, or copies
    // would keep its default instead of the source's value.
    DcmDicomOptions& operator=(const DcmDicomOptions& other);

    const char* GetOwnAeTitle() const { return ownAeTitle; }
    // Keeps at most the first 16 bytes.
    void SetOwnAeTitle(const char* value) { CopyAeTitle(ownAeTitle, value); }
    Sint32 GetMaxPdu() const { return maxPdu; }
    void SetMaxPdu(Sint32 value) { maxPdu = value; }
    Sint32 GetRequestTimeout() const { return requestTimeout; }
    void SetRequestTimeout(Sint32 value) { requestTimeout = value; }
    Sint32 GetDimseTimeout() const { return dimseTimeout; }
    void SetDimseTimeout(Sint32 value) { dimseTimeout = value; }
    Sint32 GetAcseTimeout() const { return acseTimeout; }
    void SetAcseTimeout(Sint32 value) { acseTimeout = value; }
    bool GetCorrectUids() const { return correctUids; }
    void SetCorrectUids(bool value) { correctUids = value; }
    bool GetRequired() const { return required; }
    void SetRequired(bool value) { required = value; }
    bool GetIgnoreParsingErrors() const { return ignoreParsingErrors; }
    void SetIgnoreParsingErrors(bool value) { ignoreParsingErrors = value; }
    bool GetAcceptUnexpectedImplicitEncoding() const { return acceptUnexpectedImplicitEncoding; }
    void SetAcceptUnexpectedImplicitEncoding(bool value) { acceptUnexpectedImplicitEncoding = value; }
    bool GetAutoDetectDatasetXfer() const { return autoDetectDatasetXfer; }
    void SetAutoDetectDatasetXfer(bool value) { autoDetectDatasetXfer = value; }
    bool GetIgnoreFileMetaInformationGroupLength() const { return ignoreFileMetaInformationGroupLength; }
    void SetIgnoreFileMetaInformationGroupLength(bool value) { ignoreFileMetaInformationGroupLength = value; }
    bool GetConvertUndefinedLengthOBOWtoSQ() const { return convertUndefinedLengthOBOWtoSQ; }
    void SetConvertUndefinedLengthOBOWtoSQ(bool value) { convertUndefinedLengthOBOWtoSQ = value; }

    // A fixed-size buffer sized by DcmStation::kAeTitleSize. This class writes it only through
    // CopyAeTitle: in the constructor, the assignment and the setter.
    char ownAeTitle[DcmStation::kAeTitleSize];
    Sint32 maxPdu = 16384;
    // Above 0: the clients set the toolkit's connect timeout to it; 0 leaves the toolkit's.
    Sint32 requestTimeout = 0;
    // 0: blocking.
    Sint32 dimseTimeout = 0;
    Sint32 acseTimeout = 30;
    // Each of the switches from here down defaults to true.
    bool correctUids = true;
    bool required = true;
    bool ignoreParsingErrors = true;
    bool acceptUnexpectedImplicitEncoding = true;
    bool autoDetectDatasetXfer = true;
    bool ignoreFileMetaInformationGroupLength = true;
    bool convertUndefinedLengthOBOWtoSQ = true;
};
