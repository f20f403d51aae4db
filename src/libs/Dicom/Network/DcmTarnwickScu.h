#pragma once
// The association layer with the program's logging and, for the storage client, the choice
// of the accepted presentation context and transfer syntax for one dataset.
#include "DcmBaseSCU.h"

#include <dcmtk/dcmdata/dcxfer.h>

class DcmDataset;

class DcmTarnwickScu : public DcmBaseSCU {
public:
    DcmTarnwickScu();
    // Releases an association that is still open in order, so none outlives its client.
    ~DcmTarnwickScu() override;

    // Formats printf-style (at most 39,999 characters) and writes to the program logger:
    // 0 TRACE, 10000 DEBUG, 20000 INFO, 30000 WARN, 40000 ERROR, 50000 FATAL; other levels
    // write nothing. Texts from outside must only ever be arguments, never the format.
    void Report(int level, const char* format, ...) override
#if defined(__GNUC__)
        __attribute__((format(printf, 3, 4)))
#endif
        ;
    void ReportAssociationRQ(T_ASC_Parameters* params) override;
    void ReportAssociationAC(T_ASC_Parameters* params) override;
    void ReportAssociationRJ(T_ASC_Parameters* params) override;

    // The first accepted context of the SOP class, its transfer syntax (JPEG Extended in
    // place of Baseline for a dataset of more than 8 bits when the peer accepted it) and a
    // fall-back syntax (unchanged when there is none). presId is written in any case.
    OFCondition FindTransferSyntax(DcmDataset* dataset, T_ASC_Association* association,
                                   const char* sopClassUid, DcmXfer& transferSyntax,
                                   DcmXfer& fallbackSyntax, T_ASC_PresentationContextID& presId);

    // Another accepted transfer syntax for the same SOP class, in the association's order.
    OFCondition FindFallbackSyntax(DcmDataset* dataset, T_ASC_Parameters* params,
                                   const char* sopClassUid, const DcmXfer& transferSyntax,
                                   DcmXfer& fallbackSyntax);

    // DIMSE statuses: success 0x0000; warnings 0x0001, 0x0107, 0x0116 and 0xBxxx;
    // everything else (pending aside) is a failure.
    static bool IsWarningStatus(Uint16 status);
    static bool IsSuccessOrWarningStatus(Uint16 status);

protected:
    // The writer behind Report; the message is already complete.
    void Write(int level, const char* message);
};
