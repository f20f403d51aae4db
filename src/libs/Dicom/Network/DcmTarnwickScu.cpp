/*
 * Implements the association layer's logging and the choice of an accepted context for one stored
 * dataset. Report maps the numeric level to a logger level, formats the message only when that
 * level is enabled, and passes the text to Write. The three association hooks dump the request,
 * acknowledge and rejection parameters at debug level through one helper. FindTransferSyntax picks
 * the first accepted context of the SOP class, may swap JPEG Baseline for JPEG Extended on a deep
 * image, and then asks FindFallbackSyntax for a second accepted syntax of the same class. The
 * status helpers sort C-STORE response codes into success, warning and failure.
 */
#include "DcmTarnwickScu.h"

#include "Tools/TarnwickLog.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
// Room for 39,999 characters plus the terminator; vsnprintf cuts a longer message at that point
// instead of writing past the buffer.
constexpr size_t kReportBufferSize = 40000;
}

DcmTarnwickScu::DcmTarnwickScu() = default;

DcmTarnwickScu::~DcmTarnwickScu()
{
    ReleaseAssociation(EC_Normal);
}

void DcmTarnwickScu::Report(int level, const char* format, ...)
{
    if (!format)
        return;
    // Formatting costs a large buffer per call; a message its level drops is not formatted.
    OFLogger::LogLevel logLevel = OFLogger::OFF_LOG_LEVEL;
    switch (level) {
    case kReportTrace:
        logLevel = OFLogger::TRACE_LOG_LEVEL;
        break;
    case kReportDebug:
        logLevel = OFLogger::DEBUG_LOG_LEVEL;
        break;
    case kReportInfo:
        logLevel = OFLogger::INFO_LOG_LEVEL;
        break;
    case kReportWarn:
        logLevel = OFLogger::WARN_LOG_LEVEL;
        break;
    case kReportError:
        logLevel = OFLogger::ERROR_LOG_LEVEL;
        break;
    case kReportFatal:
        logLevel = OFLogger::FATAL_LOG_LEVEL;
        break;
    default:
        return; // Write logs nothing for other levels
    }
    // Checked before the 40000-byte buffer is allocated, so a suppressed trace or debug message
    // costs only this test.
    if (!tarnwick::Log().isEnabledFor(logLevel))
        return;
    std::vector<char> buffer(kReportBufferSize);
    va_list args;
    va_start(args, format);
    // vsnprintf always terminates within the buffer, so Write receives a complete C string even
    // when the text was cut.
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    va_end(args);
    Write(level, buffer.data());
}

void DcmTarnwickScu::Write(int level, const char* message)
{
    switch (level) {
    case kReportTrace:
        TW_TRACE(message);
        break;
    case kReportDebug:
        TW_DEBUG(message);
        break;
    case kReportInfo:
        TW_INFO(message);
        break;
    case kReportWarn:
        TW_WARN(message);
        break;
    case kReportError:
        TW_ERROR(message);
        break;
    case kReportFatal:
        // __FILE__ and __LINE__ name this statement in this file, not the caller of Report; only
        // FATAL messages carry them.
        TW_FATAL(__FILE__ << "(" << __LINE__ << "): " << message);
        break;
    default:
        break;
    }
}

namespace {

void DumpParameters(DcmTarnwickScu& scu, const char* header, T_ASC_Parameters* params, ASC_associateType type)
{
    // The dump of every presentation context can be long, so it is built only when debug output is
    // on; a null params pointer writes nothing.
    if (!params || !tarnwick::Log().isEnabledFor(OFLogger::DEBUG_LOG_LEVEL))
        return;
    OFString dump;
    ASC_dumpParameters(dump, params, type);
    scu.Report(kReportDebug, "%s\n%s", header, dump.c_str());
}

} // namespace

void DcmTarnwickScu::ReportAssociationRQ(T_ASC_Parameters* params)
{
    DumpParameters(*this, "Request parameter:", params, ASC_ASSOC_RQ);
}

void DcmTarnwickScu::ReportAssociationAC(T_ASC_Parameters* params)
{
    DumpParameters(*this, "Acknowledge parameter:", params, ASC_ASSOC_AC);
}

void DcmTarnwickScu::ReportAssociationRJ(T_ASC_Parameters* params)
{
    DumpParameters(*this, "Rejection parameter:", params, ASC_ASSOC_RJ);
}

OFCondition DcmTarnwickScu::FindTransferSyntax(DcmDataset* dataset, T_ASC_Association* association,
                                               const char* sopClassUid, DcmXfer& transferSyntax,
                                               DcmXfer& fallbackSyntax, T_ASC_PresentationContextID& presId)
{
    // Cleared first so every early return leaves presId at 0, a value no accepted context uses.
    presId = 0;
    if (!association || !association->params || !association->params->DULparams.acceptedPresentationContext
        || !sopClassUid)
        return EC_IllegalParameter;

    // The first accepted context for the SOP class, whatever its syntax; 0 means the peer accepted
    // none for it.
    presId = ASC_findAcceptedPresentationContextID(association, sopClassUid);
    if (presId == 0)
        return DIMSE_NOVALIDPRESENTATIONCONTEXTID;

    T_ASC_PresentationContext context;
    OFCondition cond = ASC_findAcceptedPresentationContext(association->params, presId, &context);
    if (cond.bad())
        return cond;
    transferSyntax = DcmXfer(context.acceptedTransferSyntax);

    Uint16 bitsStored = 0;
    // Baseline JPEG holds 8 bits per sample, so a dataset with BitsStored 12, say, looks for an
    // accepted Extended context of the same class; a null dataset or missing BitsStored keeps
    // Baseline.
    if (transferSyntax.getXfer() == EXS_JPEGProcess1 && dataset
        && dataset->findAndGetUint16(DCM_BitsStored, bitsStored).good() && bitsStored > 8) {
        Report(kReportWarn, "8bit jpeg lossy compression detected for image > 8bit");
        // Only an exact match counts: the toolkit's look-up by syntax falls back to others.
        T_ASC_PresentationContextID extendedId = 0;
        const char* extendedUid = UID_JPEGProcess2_4TransferSyntax;
        for (int i = 0; i < ASC_countPresentationContexts(association->params); ++i) {
            T_ASC_PresentationContext pc;
            if (ASC_getPresentationContext(association->params, i, &pc).good()
                && pc.resultReason == ASC_P_ACCEPTANCE && std::strcmp(pc.abstractSyntax, sopClassUid) == 0
                && std::strcmp(pc.acceptedTransferSyntax, extendedUid) == 0) {
                extendedId = pc.presentationContextID;
                break;
            }
        }
        // When found, presId and transferSyntax both move to the Extended context; otherwise
        // Baseline stays and only a warning is logged.
        if (extendedId != 0) {
            Report(kReportDebug, "Change to 12bit jpeg lossy compression");
            presId = extendedId;
            transferSyntax = DcmXfer(EXS_JPEGProcess2_4);
        } else {
            Report(kReportWarn, "8bit jpeg lossy compression will be used for image > 8bit (proper "
                                "compression not accepted by called entity)");
        }
    }

    Report(kReportDebug, "Check for fall back syntax");
    // Its result is ignored: with no fall-back, or with a null dataset, fallbackSyntax stays as
    // the caller passed it and the chosen context is still returned as a success.
    FindFallbackSyntax(dataset, association->params, sopClassUid, transferSyntax, fallbackSyntax);
    return EC_Normal;
}

OFCondition DcmTarnwickScu::FindFallbackSyntax(DcmDataset* dataset, T_ASC_Parameters* params,
                                               const char* sopClassUid, const DcmXfer& transferSyntax,
                                               DcmXfer& fallbackSyntax)
{
    if (!params || !params->DULparams.acceptedPresentationContext || !dataset || !sopClassUid)
        return EC_IllegalParameter;
    // Takes the first accepted context of the same SOP class whose syntax differs from the chosen
    // one; that context's id is not handed back.
    for (int i = 0; i < ASC_countPresentationContexts(params); ++i) {
        T_ASC_PresentationContext pc;
        if (ASC_getPresentationContext(params, i, &pc).bad())
            continue;
        if (pc.resultReason == ASC_P_ACCEPTANCE && std::strcmp(pc.abstractSyntax, sopClassUid) == 0
            && std::strcmp(pc.acceptedTransferSyntax, transferSyntax.getXferID()) != 0) {
            fallbackSyntax = DcmXfer(pc.acceptedTransferSyntax);
            Report(kReportDebug, "Found fall back syntax '%s' (%s)", fallbackSyntax.getXferName(),
                   fallbackSyntax.getXferID());
            return EC_Normal;
        }
    }
    Report(kReportDebug, "No fall back syntax found");
    return ASC_MISSINGTRANSFERSYNTAX;
}

bool DcmTarnwickScu::IsWarningStatus(Uint16 status)
{
    // The 0xF000 mask tests the top nibble, so 0xB000 and 0xB007 are warnings while 0xA700 is not;
    // 0x0000 counts only in IsSuccessOrWarningStatus.
    return status == 0x0001 || status == 0x0107 || status == 0x0116 || (status & 0xF000) == 0xB000;
}

bool DcmTarnwickScu::IsSuccessOrWarningStatus(Uint16 status)
{
    return status == 0x0000 || IsWarningStatus(status);
}
