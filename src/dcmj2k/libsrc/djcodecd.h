#pragma once
// JPEG 2000 decoder for the toolkit's codec registry, and its process-wide registration.
#include "djhelper.h"

#include "dcmtk/dcmdata/dccodec.h"

#include <vector>

class DJ2KDecoder : public DcmCodec
{
public:
    DJ2KDecoder();
    ~DJ2KDecoder() override;

    OFCondition decode(const DcmRepresentationParameter* fromRepParam, DcmPixelSequence* pixSeq,
                       DcmPolymorphOBOW& uncompressedPixelData, const DcmCodecParameter* cp,
                       const DcmStack& objStack, OFBool& removeOldRep) const override;

    OFCondition decodeFrame(const DcmRepresentationParameter* fromParam, DcmPixelSequence* fromPixSeq,
                            const DcmCodecParameter* cp, DcmItem* dataset, Uint32 frameNo,
                            Uint32& startFragment, void* buffer, Uint32 bufSize,
                            OFString& decompressedColorModel) const override;

    OFCondition encode(const E_TransferSyntax fromRepType, const DcmRepresentationParameter* fromRepParam,
                       DcmPixelSequence* fromPixSeq, const DcmRepresentationParameter* toRepParam,
                       DcmPixelSequence*& toPixSeq, const DcmCodecParameter* cp, DcmStack& objStack,
                       OFBool& removeOldRep) const override;

    OFCondition encode(const Uint16* pixelData, const Uint32 length,
                       const DcmRepresentationParameter* toRepParam, DcmPixelSequence*& pixSeq,
                       const DcmCodecParameter* cp, DcmStack& objStack, OFBool& removeOldRep) const override;

    OFBool canChangeCoding(const E_TransferSyntax oldRepType, const E_TransferSyntax newRepType) const override;

    OFCondition determineDecompressedColorModel(const DcmRepresentationParameter* fromParam,
                                                DcmPixelSequence* fromPixSeq, const DcmCodecParameter* cp,
                                                DcmItem* dataset, OFString& decompressedColorModel) const override;
};

// Process-wide registration of the decoder. Registering and cleaning up are serialized by
// an internal lock; a second registration while registered is ignored.
class DJ2KDecoderRegistration
{
public:
    static void registerCodecs(Sint32 uidCreation = EJ2KUC_default,
                               Sint32 planarConfiguration = EJ2KPC_restore,
                               OFBool ignoreOffsetTable = OFFalse);
    static void cleanup();
    static bool isRegistered();

private:
    static bool registered_;
    static DJ2KCodecParameter* cp_;
    static DJ2KDecoder* codec_;
};

// One frame decoded at a reduced resolution.
struct DJ2KReducedFrame
{
    Uint16 rows = 0;
    Uint16 columns = 0;
    Uint16 samplesPerPixel = 0;
    Uint16 bytesPerSample = 0;
    // Resolution levels dropped: each side is halved that often, rounding up.
    Uint32 factor = 0;
    // Of the decoded pixels: RGB after a multiple-component transform.
    OFString colorModel;
    // Colour by pixel, 16-bit samples in host order.
    std::vector<Uint8> pixels;
};

// Decodes frame frameNo of the JPEG 2000 pixel sequence of dataset with as many resolution
// levels dropped as bring its longer side to at most maxSide, or as many as every component of
// the code stream has if that is fewer. Only the code-blocks of the levels kept are decoded, so
// the frame costs about its compressed bytes and the reduced image, never its full size.
// EC_J2KCodecUnsupportedValue when no level can be dropped (the frame fits maxSide already, or
// the code stream has a single resolution): the frame is to be decoded whole instead.
OFCondition DJ2KDecodeReduced(DcmItem* dataset, DcmPixelSequence* pixSeq, Uint32 frameNo, Uint32 maxSide,
                              DJ2KReducedFrame& frame);
