#pragma once
// Changes the transfer syntax of a dataset in memory through the toolkit's codec registry.
// While any converter exists every codec the program uses is registered; the registrations
// are process-wide, so they are shared between the converters of all threads.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/ofstd/ofcond.h>

class DcmDataset;
struct DcmCodecParams;

// Conditions of the icon check.
extern const OFConditionConst EC_PixelDataSizeCalculationFailed;
extern const OFConditionConst EC_FileCorrectionFailed;

class DcmConverter {
public:
    // logPrefix is written in front of every message and must outlive the converter. Null
    // params: nothing is registered and nothing can be converted.
    DcmConverter(const char* logPrefix, const DcmCodecParams* params);
    ~DcmConverter();
    DcmConverter(const DcmConverter&) = delete;
    DcmConverter& operator=(const DcmConverter&) = delete;

    // Converts to target and, when that fails and a fall-back other than EXS_Unknown is
    // given, to the fall-back. usedFallback and ratio (pixel-data size before / after; 1.0
    // when either is unknown) may be null.
    OFCondition Convert(DcmDataset* dataset, const DcmXfer* target, const DcmXfer* fallback,
                        bool* usedFallback, double* ratio);

    // One attempt to one syntax, with the icon check and the detour through Explicit VR
    // Little Endian between two encapsulated syntaxes. An image a codec is known to mishandle
    // and an exception of the toolkit fail the attempt with the reason in the condition.
    OFCondition ConvertDataset(DcmDataset* dataset, const DcmXfer* target);

    // Turns an icon whose "encapsulated" pixel data are in fact its raw pixels in a single
    // fragment into native pixel data, so the codecs do not fail on it.
    OFCondition CheckIconImageSequence(DcmDataset* dataset);

    // Whether the shared codec set is registered now (for diagnostics and tests).
    static bool CodecsRegistered();

private:
    // ConvertDataset without its guard against the toolkit's exceptions.
    OFCondition ConvertOnce(DcmDataset* dataset, const DcmXfer* target);
    // Called inside a catch block: logs the exception in flight and gives its condition.
    OFCondition FailedByException() const;
    const char* Prefix() const { return m_prefix ? m_prefix : ""; }

    const char* m_prefix;
    const DcmCodecParams* m_params;
    bool m_holdsRegistration = false;
};
