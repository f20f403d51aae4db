#include "DcmCheckedDecoders.h"
#include "DcmFrameCheck.h"
#include "Dicom/Model/TarnwickCondition.h"

#include "Dicom/Settings/DcmCodecParams.h"
#include "Tools/TarnwickLog.h"

#include <dcmtk/dcmdata/dccodec.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcrleccd.h>
#include <dcmtk/dcmdata/dcrlecp.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcstack.h>
#include <dcmtk/dcmjpeg/djcparam.h>
#include <dcmtk/dcmjpeg/djdecbas.h>
#include <dcmtk/dcmjpeg/djdecext.h>
#include <dcmtk/dcmjpeg/djdeclol.h>
#include <dcmtk/dcmjpeg/djdecpro.h>
#include <dcmtk/dcmjpeg/djdecsps.h>
#include <dcmtk/dcmjpeg/djdecsv1.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Where item lies in its dataset: empty for the dataset itself, else the sequences and item
// numbers down to it ("IconImageSequence item 1").
std::string Place(DcmItem& item)
{
    std::string place;
    const DcmObject* child = &item;
    const DcmObject* parent = item.getParent();
    while (child->ident() == EVR_item && parent && parent->ident() == EVR_SQ) {
        auto* sequence = static_cast<const DcmSequenceOfItems*>(parent);
        unsigned long number = 0;
        for (unsigned long i = 0; i < sequence->card(); ++i)
            if (const_cast<DcmSequenceOfItems*>(sequence)->getItem(i) == child) {
                number = i + 1;
                break;
            }
        const std::string step = DcmTag(sequence->getTag()).getTagName() + std::string(" item ") + std::to_string(number);
        place = place.empty() ? step : step + " > " + place;
        child = parent;
        parent = parent->getParent();
    }
    return place;
}

// One of the toolkit's decoders behind the check; everything else is handed on unchanged.
class CheckedDecoder : public DcmCodec {
public:
    CheckedDecoder(std::unique_ptr<DcmCodec> inner, E_TransferSyntax syntax)
        : m_inner(std::move(inner)), m_syntax(syntax)
    {
    }

    OFCondition decode(const DcmRepresentationParameter* fromRepParam, DcmPixelSequence* pixSeq,
                       DcmPolymorphOBOW& uncompressedPixelData, const DcmCodecParameter* cp, const DcmStack& objStack,
                       OFBool& removeOldRep) const override
    {
        // The stack holds the pixel data on top and the item that describes them below it.
        DcmStack stack(objStack);
        (void)stack.pop();
        DcmObject* holder = stack.pop();
        if (pixSeq && holder && (holder->ident() == EVR_dataset || holder->ident() == EVR_item)) {
            const OFCondition refused = Check(*static_cast<DcmItem*>(holder), *pixSeq, FrameRequest{});
            if (refused.bad())
                return refused;
        }
        return m_inner->decode(fromRepParam, pixSeq, uncompressedPixelData, cp, objStack, removeOldRep);
    }

    OFCondition decodeFrame(const DcmRepresentationParameter* fromParam, DcmPixelSequence* fromPixSeq,
                            const DcmCodecParameter* cp, DcmItem* dataset, Uint32 frameNo, Uint32& startFragment,
                            void* buffer, Uint32 bufSize, OFString& decompressedColorModel) const override
    {
        if (fromPixSeq && dataset) {
            FrameRequest request;
            request.allFrames = false;
            request.frame = frameNo;
            request.startFragment = startFragment;
            const OFCondition refused = Check(*dataset, *fromPixSeq, request);
            if (refused.bad())
                return refused;
        }
        return m_inner->decodeFrame(fromParam, fromPixSeq, cp, dataset, frameNo, startFragment, buffer, bufSize,
                                    decompressedColorModel);
    }

    OFCondition encode(const Uint16* pixelData, const Uint32 length, const DcmRepresentationParameter* toRepParam,
                       DcmPixelSequence*& pixSeq, const DcmCodecParameter* cp, DcmStack& objStack,
                       OFBool& removeOldRep) const override
    {
        return m_inner->encode(pixelData, length, toRepParam, pixSeq, cp, objStack, removeOldRep);
    }

    OFCondition encode(const E_TransferSyntax fromRepType, const DcmRepresentationParameter* fromRepParam,
                       DcmPixelSequence* fromPixSeq, const DcmRepresentationParameter* toRepParam,
                       DcmPixelSequence*& toPixSeq, const DcmCodecParameter* cp, DcmStack& objStack,
                       OFBool& removeOldRep) const override
    {
        return m_inner->encode(fromRepType, fromRepParam, fromPixSeq, toRepParam, toPixSeq, cp, objStack, removeOldRep);
    }

    OFBool canChangeCoding(const E_TransferSyntax oldRepType, const E_TransferSyntax newRepType) const override
    {
        return m_inner->canChangeCoding(oldRepType, newRepType);
    }

    OFCondition determineDecompressedColorModel(const DcmRepresentationParameter* fromParam,
                                                DcmPixelSequence* fromPixSeq, const DcmCodecParameter* cp,
                                                DcmItem* dataset, OFString& decompressedColorModel) const override
    {
        return m_inner->determineDecompressedColorModel(fromParam, fromPixSeq, cp, dataset, decompressedColorModel);
    }

private:
    OFCondition Check(DcmItem& item, DcmPixelSequence& fragments, const FrameRequest& request) const
    {
        std::string reason = CheckFragments(item, fragments, m_syntax, request);
        if (reason.empty())
            return EC_Normal;
        const std::string place = Place(item);
        if (!place.empty())
            reason = "pixel data of " + place + ": " + reason;
        TW_DEBUG("Decoder refuses " << reason);
        return makeOFCondition(OFM_tarnwick, kFrameRefusedCode, OF_error, reason.c_str());
    }

    std::unique_ptr<DcmCodec> m_inner;
    E_TransferSyntax m_syntax; // the toolkit's decoders of one kind take the same checks
};

struct Registered {
    std::unique_ptr<DcmCodecParameter> parameter;
    std::vector<std::unique_ptr<CheckedDecoder>> decoders;
};

Registered g_rle;
Registered g_jpeg;

void Register(Registered& set, std::unique_ptr<DcmCodecParameter> parameter, E_TransferSyntax syntax,
              std::vector<std::unique_ptr<DcmCodec>> decoders)
{
    set.parameter = std::move(parameter);
    for (auto& decoder : decoders) {
        set.decoders.push_back(std::make_unique<CheckedDecoder>(std::move(decoder), syntax));
        DcmCodecList::registerCodec(set.decoders.back().get(), nullptr, set.parameter.get());
    }
}

void Cleanup(Registered& set)
{
    for (const auto& decoder : set.decoders)
        DcmCodecList::deregisterCodec(decoder.get());
    set.decoders.clear();
    set.parameter.reset();
}

} // namespace

void RegisterCheckedDecoders(const DcmCodecParams& p)
{
    if (!g_rle.decoders.empty())
        return;
    std::vector<std::unique_ptr<DcmCodec>> rle;
    rle.push_back(std::make_unique<DcmRLECodecDecoder>());
    Register(g_rle,
             std::make_unique<DcmRLECodecParameter>(p.rleCreateSopInstanceUid, 0, OFTrue, OFFalse,
                                                    p.rleReverseDecompressionByteOrder),
             EXS_RLELossless, std::move(rle));

    // The toolkit's decoder registration with its workarounds for broken encoders off.
    std::vector<std::unique_ptr<DcmCodec>> jpeg;
    jpeg.push_back(std::make_unique<DJDecoderBaseline>());
    jpeg.push_back(std::make_unique<DJDecoderExtended>());
    jpeg.push_back(std::make_unique<DJDecoderSpectralSelection>());
    jpeg.push_back(std::make_unique<DJDecoderProgressive>());
    jpeg.push_back(std::make_unique<DJDecoderP14SV1>());
    jpeg.push_back(std::make_unique<DJDecoderLossless>());
    Register(g_jpeg,
             std::make_unique<DJCodecParameter>(ECC_lossyYCbCr, p.jpegDecompressionCSConversion, p.jpegUidCreation,
                                                p.jpegPlanarConfiguration, OFFalse, OFFalse, OFFalse),
             EXS_JPEGProcess1, std::move(jpeg));
}

void CleanupCheckedDecoders()
{
    Cleanup(g_rle);
    Cleanup(g_jpeg);
}
