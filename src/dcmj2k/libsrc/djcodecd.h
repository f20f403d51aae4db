#pragma once
// JPEG 2000 decoder for the toolkit's codec registry, and its process-wide registration.
#include "djhelper.h"

#include "dcmtk/dcmdata/dccodec.h"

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
