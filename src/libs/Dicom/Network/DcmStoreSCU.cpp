#include "DcmStoreSCU.h"
#include "Dicom/Model/TarnwickCondition.h"

#include "Dicom/Settings/DcmCodecParams.h"
#include "DcmConverter.h"
#include "DcmTransfer.h"
#include "Dicom/Model/DcmUtilities.h"
#include "Dicom/Settings/DcmDicomOptions.h"
#include "Tools/TarnwickLog.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/dcmnet/dul.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <new>
#include <iomanip>
#include <sstream>
#include <vector>

namespace {
constexpr unsigned short kStoreFailureCode = 0x910;
constexpr unsigned short kAssociationLostCode = 0x911;
constexpr unsigned short kUnreadableCode = 0x912;

// A broken association is opened again for the next dataset, but a peer that is really gone
// must not cost an attempt (and its timeouts) per instance: after this many failed re-opens
// in a row, this much time spent on failed ones, or this many exchanges in a row that broke
// even on a fresh association, the transfer's remaining datasets fail at once.
constexpr int kMaxFailedReopens = 3;
constexpr auto kMaxFailedReopenTime = std::chrono::seconds(10);
constexpr int kMaxBreaksInRow = 3;
}
const OFConditionConst NET_EC_StoreFailureStatus{OFM_tarnwick, kStoreFailureCode, OF_error, "C-STORE failure status"};

namespace {

constexpr size_t kMaxUidLength = 64;
constexpr T_ASC_PresentationContextID kMainContext = 1;
constexpr T_ASC_PresentationContextID kUncompressedContext = 3;

// Explicit VR in the host's byte order first, then the other one, then Implicit VR.
void UncompressedSyntaxes(const char* syntaxes[3])
{
    if (gLocalByteOrder == EBO_LittleEndian) {
        syntaxes[0] = UID_LittleEndianExplicitTransferSyntax;
        syntaxes[1] = UID_BigEndianExplicitTransferSyntax;
    } else {
        syntaxes[0] = UID_BigEndianExplicitTransferSyntax;
        syntaxes[1] = UID_LittleEndianExplicitTransferSyntax;
    }
    syntaxes[2] = UID_LittleEndianImplicitTransferSyntax;
}

bool IsImageSopClass(const char* uid)
{
    for (int i = 0; i < numberOfDcmImageSOPClassUIDs; ++i)
        if (dcmImageSOPClassUIDs[i] && std::strcmp(dcmImageSOPClassUIDs[i], uid) == 0)
            return true;
    return false;
}

std::string Fixed2(double value)
{
    std::ostringstream out;
    out << std::fixed << std::setprecision(2) << value;
    return out.str();
}

} // namespace

DcmStoreSCU::DcmStoreSCU(Sint32 mediaId, Sint32 transferId) : m_mediaId(mediaId), m_transferId(transferId)
{
    std::ostringstream prefix;
    prefix << "[" << m_mediaId << "] <" << m_transferId << ">: ";
    m_transferPrefix = prefix.str();
}

DcmStoreSCU::~DcmStoreSCU()
{
    // Ends the association by the same rule as Disconnect, before the base would release it.
    if (IsAssociated())
        Disconnect(EC_Normal);
}

std::string DcmStoreSCU::ConnectPrefix() const
{
    std::ostringstream prefix;
    prefix << "<" << m_mediaId << "-" << m_transferId << ">: ";
    return prefix.str();
}

namespace {

// The presentation contexts proposed for a SOP class and a transfer's syntax, in order.
struct ProposedContext {
    T_ASC_PresentationContextID id;
    std::vector<const char*> syntaxes;
};

std::vector<ProposedContext> ProposedContexts(const char* sopClass, const DcmXfer& xfer)
{
    const char* uncompressed[3];
    UncompressedSyntaxes(uncompressed);
    const ProposedContext uncompressedOnly{kMainContext, {uncompressed, uncompressed + 3}};
    const char* first = xfer.getXferID();
    if (IsImageSopClass(sopClass)) {
        if (xfer.getXfer() == EXS_LittleEndianExplicit)
            return {uncompressedOnly};
    } else {
        if (!xfer.isEncapsulated())
            return {uncompressedOnly};
        // Only images have compressed pixel data; anything else may still shrink by deflation.
        first = UID_DeflatedExplicitVRLittleEndianTransferSyntax;
    }
    return {{kMainContext, {first}}, {kUncompressedContext, {uncompressed, uncompressed + 3}}};
}

std::string UidWithName(const char* uid)
{
    const char* name = dcmFindNameOfUID(uid, nullptr);
    return name ? std::string(name) + " (" + uid + ")" : std::string(uid);
}

} // namespace

OFCondition DcmStoreSCU::AddPresentationContexts(T_ASC_Parameters* params)
{
    if (!params || !m_transfer)
        return EC_IllegalParameter;
    WideToChar sopClass(m_transfer->GetSopClassUid());
    if (!sopClass.Get() || !*sopClass.Get())
        return EC_IllegalParameter;
    for (const ProposedContext& context :
         ProposedContexts(sopClass.Get(), DcmXfer(m_transfer->GetTransferSyntax()))) {
        const OFCondition cond =
            ASC_addPresentationContext(params, context.id, sopClass.Get(), const_cast<const char**>(context.syntaxes.data()),
                                       static_cast<int>(context.syntaxes.size()), ASC_SC_ROLE_SCU);
        if (cond.bad())
            return cond;
    }
    return EC_Normal;
}

std::string DcmStoreSCU::DescribeSopClass() const
{
    if (!m_transfer)
        return {};
    WideToChar sopClass(m_transfer->GetSopClassUid());
    return sopClass.Get() ? UidWithName(sopClass.Get()) : std::string();
}

std::string DcmStoreSCU::DescribeOfferedSyntaxes() const
{
    if (!m_transfer)
        return {};
    WideToChar sopClass(m_transfer->GetSopClassUid());
    std::vector<std::string> offered;
    for (const ProposedContext& context :
         ProposedContexts(sopClass.Get() ? sopClass.Get() : "", DcmXfer(m_transfer->GetTransferSyntax())))
        for (const char* uid : context.syntaxes) {
            const DcmXfer xfer(uid);
            const std::string text = std::string(xfer.getXferName()) + " (" + uid + ")";
            if (std::find(offered.begin(), offered.end(), text) == offered.end())
                offered.push_back(text);
        }
    std::string joined;
    for (const std::string& text : offered)
        joined += (joined.empty() ? "" : ", ") + text;
    return joined;
}

OFCondition DcmStoreSCU::Connect(const DcmDicomOptions* options, const DcmTransfer* transfer,
                                 const DcmCodecParams* codecParams)
{
    const std::string prefix = ConnectPrefix();
    if (!options || !transfer || !codecParams) {
        TW_ERROR(prefix << "Cannot connect (illegal parameter)");
        return EC_IllegalParameter;
    }
    m_options = options;
    m_transfer = transfer;
    m_codecParams = codecParams;
    m_broken = EC_Normal;
    m_breaksInRow = 0;
    m_failedReopens = 0;
    m_failedReopenTime = {};
    m_givenUp = EC_Normal;
    SetNetworkParameters(options->GetAcseTimeout(), static_cast<Uint32>(options->GetMaxPdu()));
    if (options->GetRequestTimeout() > 0)
        dcmConnectionTimeout.set(options->GetRequestTimeout());
    return OpenAssociation();
}

OFCondition DcmStoreSCU::OpenAssociation()
{
    const DcmStation station = m_transfer->GetDestination();
    WideToChar host(station.GetHost());
    const char* hostText = host.Get() ? host.Get() : "";
    OFCondition cond = RequestAssociation(m_options->GetOwnAeTitle(), station.GetAeTitle(), hostText, station.GetPort());
    if (cond == DIMSE_NOVALIDPRESENTATIONCONTEXTID)
        TW_ERROR(ConnectPrefix() << "The station " << station.GetAeTitle() << " accepts none of the transfer syntaxes "
                                 << "offered for " << DescribeSopClass() << ": " << DescribeOfferedSyntaxes());
    if (cond.bad())
        TW_ERROR(ConnectPrefix() << "Can not connect to " << station.GetAeTitle() << "@" << hostText << ":"
                                 << station.GetPort() << " (" << cond.text() << ")");
    return cond;
}

OFCondition DcmStoreSCU::Reopen()
{
    const std::string& prefix = m_transferPrefix;
    if (m_givenUp.bad())
        return m_givenUp;
    const OFCondition broken = m_broken;
    // Whatever is left of the broken one is aborted or dropped, never released in order.
    ReleaseAssociation(broken);
    const auto giveUp = [&](const std::string& why) {
        const std::string text = "Association lost, not opened again (" + why + ")";
        TW_ERROR(prefix << text);
        m_givenUp = makeOFCondition(OFM_tarnwick, kAssociationLostCode, OF_error, text.c_str());
        return m_givenUp;
    };
    if (m_breaksInRow >= kMaxBreaksInRow)
        return giveUp(std::to_string(m_breaksInRow) + " exchanges in a row broke off, last: " + broken.text());

    if (StopRequested()) {
        m_broken = NET_EC_StopRequested;
        return NET_EC_StopRequested;
    }
    TW_INFO(prefix << "Opening the association again (" << broken.text() << ")");
    const auto start = std::chrono::steady_clock::now();
    const OFCondition cond = OpenAssociation();
    if (cond.good()) {
        m_broken = EC_Normal;
        m_failedReopens = 0;
        return EC_Normal;
    }
    // Still broken: the next dataset tries again, within the bounds.
    m_broken = cond;
    m_failedReopenTime += std::chrono::steady_clock::now() - start;
    if (++m_failedReopens >= kMaxFailedReopens || m_failedReopenTime >= kMaxFailedReopenTime)
        return giveUp(std::to_string(m_failedReopens) + " attempts failed, last: " + cond.text());
    const std::string text = std::string("Association lost and could not be opened again (") + cond.text() + ")";
    return makeOFCondition(OFM_tarnwick, kAssociationLostCode, OF_error, text.c_str());
}

T_ASC_PresentationContextID DcmStoreSCU::FindAcceptedContext(const char* sopClassUid, const char* transferSyntax) const
{
    T_ASC_Association* association = GetAssociation();
    if (!association || !association->params)
        return 0;
    // An exact match only: the toolkit's own look-up by syntax settles for another one.
    for (int i = 0; i < ASC_countPresentationContexts(association->params); ++i) {
        T_ASC_PresentationContext pc;
        if (ASC_getPresentationContext(association->params, i, &pc).good() && pc.resultReason == ASC_P_ACCEPTANCE
            && std::strcmp(pc.abstractSyntax, sopClassUid) == 0
            && std::strcmp(pc.acceptedTransferSyntax, transferSyntax) == 0)
            return pc.presentationContextID;
    }
    return 0;
}

OFCondition DcmStoreSCU::TransferDataset(DcmDataset* dataset, const std::function<void()>& whileWaiting)
{
    const std::string& prefix = m_transferPrefix;
    m_lastStatus = 0xFFFF;
    m_lastSentSyntax = EXS_Unknown;
    OFCondition cond = EC_Normal;
    if (m_broken.bad()) {
        const OFCondition reopened = Reopen();
        if (reopened.bad())
            return reopened;
    }
    T_ASC_Association* association = GetAssociation();
    if (!association) {
        TW_ERROR(prefix << "Association gone");
        return DIMSE_ILLEGALASSOCIATION;
    }
    if (!dataset) {
        TW_ERROR(prefix << "No dataset to process (NULL)");
        return DIMSE_BADDATA;
    }
    // A medium's large values stay in their file until they are sent. One that cannot be read
    // to its end now (cut short, a bad sector, a medium pulled out) fails this instance before
    // anything of it goes out: neither what the toolkit makes of the missing bytes reaches the
    // peer, nor does a message break off in the middle. The write would load them all anyway.
    cond = dataset->loadAllDataIntoMemory();
    if (cond.bad()) {
        const std::string text = std::string("Cannot read the instance to its end (") + cond.text() + ")";
        TW_ERROR(prefix << text);
        return makeOFCondition(OFM_tarnwick, kUnreadableCode, OF_error, text.c_str());
    }
    const DIC_US messageId = association->nextMsgID++;

    const char* sopClass = nullptr;
    cond = dataset->findAndGetString(DCM_SOPClassUID, sopClass);
    const size_t sopClassLength = sopClass ? std::strlen(sopClass) : 0;
    if (cond.bad() || sopClassLength == 0 || sopClassLength > kMaxUidLength) {
        TW_ERROR(prefix << "Missing or invalid SOP Class UID in dataset");
        TW_DEBUG(prefix << "Current value of SOP Class UID: " << (sopClass ? sopClass : "") << "[" << sopClassLength
                        << "]");
        return cond.bad() ? cond : EC_IllegalParameter;
    }
    const std::string sopClassUid(sopClass);

    DcmXfer usedSyntax(EXS_Unknown);
    DcmXfer fallbackSyntax(EXS_Unknown);
    T_ASC_PresentationContextID presId = 0;
    cond = FindTransferSyntax(dataset, association, sopClassUid.c_str(), usedSyntax, fallbackSyntax, presId);
    if (cond.bad()) {
        TW_ERROR(prefix << "No valid presentation context (" << cond.text() << ")");
        return cond;
    }

    // Pixel data read from an uncompressed file stays uncompressed (the toolkit encodes it in any
    // uncompressed syntax while it writes), so only the other cases need the search through
    // the whole dataset for its representations.
    const E_TransferSyntax loadedSyntax = dataset->getOriginalXfer();
    const bool nativeToNative = loadedSyntax != EXS_Unknown && !DcmXfer(loadedSyntax).isEncapsulated()
                                && !usedSyntax.isEncapsulated();
    if (!nativeToNative && !dataset->hasRepresentation(usedSyntax.getXfer(), nullptr)) {
        bool usedFallback = false;
        {
            // Destroyed before the exchange, so the codecs are not held during it.
            DcmConverter converter(prefix.c_str(), m_codecParams);
            cond = converter.Convert(dataset, &usedSyntax, &fallbackSyntax, &usedFallback, nullptr);
        }
        if (cond.bad()) {
            TW_WARN(prefix << "Conversion of dataset failed (" << cond.text() << ")");
            return cond;
        }
        if (usedFallback) {
            usedSyntax = fallbackSyntax;
            presId = FindAcceptedContext(sopClassUid.c_str(), usedSyntax.getXferID());
            if (presId == 0) {
                TW_ERROR(prefix << "No presentation context ID for fall back found");
                return DIMSE_NOVALIDPRESENTATIONCONTEXTID;
            }
        }
    }

    const char* instance = nullptr;
    dataset->findAndGetString(DCM_SOPInstanceUID, instance);
    std::string instanceUid = instance ? instance : "";
    if (instanceUid.empty() || instanceUid.size() > kMaxUidLength) {
        TW_WARN(prefix << "Missing or invalid SOP Instance UID in dataset (generate new UID)");
        TW_DEBUG(prefix << "Current value of SOP Instance UID: " << instanceUid << "[" << instanceUid.size() << "]");
        cond = replaceInstanceUID(prefix.c_str(), dataset, instanceUid);
        if (cond.bad())
            return cond;
    }

    T_DIMSE_Message request{};
    request.CommandField = DIMSE_C_STORE_RQ;
    T_DIMSE_C_StoreRQ& store = request.msg.CStoreRQ;
    store.MessageID = messageId;
    OFStandard::strlcpy(store.AffectedSOPClassUID, sopClassUid.c_str(), sizeof(store.AffectedSOPClassUID));
    OFStandard::strlcpy(store.AffectedSOPInstanceUID, instanceUid.c_str(), sizeof(store.AffectedSOPInstanceUID));
    store.Priority = DIMSE_PRIORITY_LOW;
    store.DataSetType = DIMSE_DATASET_PRESENT;
    store.opts = 0;

    TW_INFO(prefix << "Transfer syntax is '" << usedSyntax.getXferName() << "' (" << usedSyntax.getXferID() << ")");
    if (tarnwick::Log().isEnabledFor(OFLogger::TRACE_LOG_LEVEL)) {
        OFString dump;
        DIMSE_dumpMessage(dump, store, DIMSE_OUTGOING, nullptr, presId);
        TW_TRACE(prefix << "C-STORE request" << OFendl << dump);
    }

    const auto start = std::chrono::steady_clock::now();
    try {
        cond = DIMSE_sendMessageUsingMemoryData(association, presId, &request, nullptr, dataset, nullptr, nullptr,
                                                nullptr);
    } catch (const std::bad_alloc&) {
        cond = EC_MemoryExhausted;
    } catch (const std::exception& e) {
        // Values still in the file are read while the message is written; a half-sent
        // message leaves the association unusable.
        const std::string text = std::string("Unexpected error (") + e.what() + ")";
        cond = makeOFCondition(OFM_tarnwick, kAssociationLostCode, OF_error, text.c_str());
    }
    T_DIMSE_Message response{};
    DcmDataset* statusDetail = nullptr;
    if (cond.good()) {
        // What the peer received, whatever the file held: the syntax of the context it went in.
        T_ASC_PresentationContext context;
        if (ASC_findAcceptedPresentationContext(association->params, presId, &context).good())
            m_lastSentSyntax = DcmXfer(context.acceptedTransferSyntax).getXfer();
    }
    if (cond.good() && whileWaiting)
        whileWaiting();
    if (cond.good()) {
        // The wait is the client's own, so a stop request or the time limit can end it.
        T_ASC_PresentationContextID responseId = 0;
        cond = ReceiveCommand(EffectiveTimeout(m_options->GetDimseTimeout()), &responseId, &response,
                              &statusDetail);
        if (cond.good()
            && (response.CommandField != DIMSE_C_STORE_RSP
                || response.msg.CStoreRSP.MessageIDBeingRespondedTo != messageId))
            cond = NET_EC_UnexpectedResponse;
    }

    if (cond.good()) {
        if (tarnwick::Log().isEnabledFor(OFLogger::DEBUG_LOG_LEVEL)) {
            // Measuring the dataset walks every element: only for a report that is written.
            const auto elapsed = std::chrono::steady_clock::now() - start;
            const double seconds = std::chrono::duration<double>(elapsed).count();
            const Uint64 bytes = dataset->calcElementLength(usedSyntax.getXfer(), EET_ExplicitLength);
            // A transfer quicker than the clock's step is shown at the rate of one millisecond.
            const double rateSeconds = seconds > 0.001 ? seconds : 0.001;
            TW_DEBUG(prefix << "Transferring the dataset to '" << association->params->DULparams.calledAPTitle
                            << "' took " << Fixed2(seconds) << " seconds for " << bytes << " byte ("
                            << Fixed2(double(bytes) / 1024.0 / rateSeconds) << " KByte/s)");
        }
        if (tarnwick::Log().isEnabledFor(OFLogger::TRACE_LOG_LEVEL)) {
            OFString dump;
            DIMSE_dumpMessage(dump, response.msg.CStoreRSP, DIMSE_INCOMING, statusDetail, presId);
            TW_TRACE(prefix << "C-STORE Response" << OFendl << dump);
        }
        m_breaksInRow = 0;
        m_lastStatus = response.msg.CStoreRSP.DimseStatus;
        // Only success and warnings mean the peer keeps the instance.
        if (!IsSuccessOrWarningStatus(m_lastStatus)) {
            std::ostringstream text;
            text << "C-STORE failure status 0x" << std::hex << std::setw(4) << std::setfill('0') << m_lastStatus
                 << ": " << DU_cstoreStatusString(m_lastStatus);
            cond = makeOFCondition(OFM_tarnwick, kStoreFailureCode, OF_error, text.str().c_str());
        } else if (m_lastStatus != STATUS_Success) {
            TW_WARN(prefix << "C-STORE response status 0x" << std::hex << std::setw(4) << std::setfill('0')
                           << m_lastStatus << ": " << DU_cstoreStatusString(m_lastStatus));
        }
    } else {
        m_broken = cond;
        ++m_breaksInRow;
    }
    if (cond.bad())
        TW_ERROR(prefix << "C-STORE failed (" << cond.text() << ")");
    delete statusDetail;
    return cond;
}

void DcmStoreSCU::Disconnect(OFCondition last)
{
    // What ends the association is its own state: a broken exchange is aborted (or left, when
    // the peer aborted), while an instance that failed here or was refused by status leaves
    // an intact association that is released in order.
    (void)last;
    ReleaseAssociation(m_broken.bad() ? m_broken : OFCondition(EC_Normal));
    m_broken = EC_Normal;
}

OFCondition DcmStoreSCU::replaceInstanceUID(const char* logPrefix, DcmDataset* dataset, std::string& newUid)
{
    if (!dataset)
        return EC_IllegalCall;
    const char* prefix = logPrefix ? logPrefix : "";
    const std::string uid = GenerateUid();
    OFCondition cond = dataset->putAndInsertString(DCM_SOPInstanceUID, uid.c_str(), OFTrue);
    if (cond.good()) {
        newUid = uid;
        TW_INFO(prefix << "Replace SOP Instance UID: " << uid);
    } else {
        TW_ERROR(prefix << "Failed to insert new SOP Instance UID: " << cond.text());
    }
    return cond;
}
