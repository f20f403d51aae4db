/*
 * Declares the JPEG 2000 encoder classes that plug into the toolkit's DcmCodec interface, and a
 * static holder that registers them. DJ2KEncoderBase overrides the whole DcmCodec interface,
 * decode entry points included, and leaves supportedTransferSyntax as its one pure virtual. The
 * two concrete encoders override nothing else. The private helpers share one shape: each takes a
 * DJ2KCodecParameter, a target pixel sequence and an offset list, and returns its size result
 * through a reference (achievedRatio or totalBytes). The registration keeps the shared parameter,
 * both encoder instances and a registered flag in static members.
 */
#pragma once
// JPEG 2000 encoders for the toolkit's codec registry (lossless only, and lossless or lossy by
// the compression ratio), and their process-wide registration.
#include "djhelper.h"

#include "dcmtk/dcmdata/dccodec.h"
#include "dcmtk/dcmdata/dcofsetl.h"

// Forward declaration only: DicomImage is used by reference, in encodeCookedImage.
class DicomImage;

class DJ2KEncoderBase : public DcmCodec
{
public:
    DJ2KEncoderBase();
    ~DJ2KEncoderBase() override;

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

    // An overload that works from bare 16-bit words and their length, not from a pixel sequence of
    // another representation.
    OFCondition encode(const Uint16* pixelData, const Uint32 length,
                       const DcmRepresentationParameter* toRepParam, DcmPixelSequence*& pixSeq,
                       const DcmCodecParameter* cp, DcmStack& objStack, OFBool& removeOldRep) const override;

    OFBool canChangeCoding(const E_TransferSyntax oldRepType, const E_TransferSyntax newRepType) const override;

    OFCondition determineDecompressedColorModel(const DcmRepresentationParameter* fromParam,
                                                DcmPixelSequence* fromPixSeq, const DcmCodecParameter* cp,
                                                DcmItem* dataset, OFString& decompressedColorModel) const override;

    // The only pure virtual. DJ2KEncoderLossLessOnly and DJ2KEncoder each supply it, and they
    // differ in nothing else shown here.
    virtual E_TransferSyntax supportedTransferSyntax() const = 0;

private:
    // encodeRaw and encodeCooked take the same parameters. The Sint32 ratio has the type of
    // DJ2KRepresentationParameter's ratio_, and the ratio reached comes back through
    // achievedRatio.
    OFCondition encodeRaw(const Uint16* pixelData, Uint32 length, DcmItem* item, Sint32 ratio,
                          DcmPixelSequence* pixSeq, DcmOffsetList& offsets, const DJ2KCodecParameter* param,
                          double& achievedRatio) const;
    OFCondition encodeCooked(const Uint16* pixelData, Uint32 length, DcmItem* item, Sint32 ratio,
                             DcmPixelSequence* pixSeq, DcmOffsetList& offsets, const DJ2KCodecParameter* param,
                             double& achievedRatio) const;
    OFCondition encodeCookedImage(DicomImage& image, DcmItem* item, Sint32 ratio, DcmPixelSequence* pixSeq,
                                  DcmOffsetList& offsets, const DJ2KCodecParameter* param,
                                  double& achievedRatio) const;
    // This is the one helper that takes OpenJPEG types (an opj_image_t and its opj_cparameters_t).
    // Its byte count is 64-bit, so a sum over many frames does not wrap.
    OFCondition encodeFrame(DcmPixelSequence* pixSeq, opj_image_t* image, const opj_cparameters_t* parameters,
                            DcmOffsetList& offsets, const DJ2KCodecParameter* param, uint64_t& totalBytes) const;
};

class DJ2KEncoderLossLessOnly : public DJ2KEncoderBase
{
public:
    E_TransferSyntax supportedTransferSyntax() const override;
};

class DJ2KEncoder : public DJ2KEncoderBase
{
public:
    E_TransferSyntax supportedTransferSyntax() const override;
};

// Process-wide registration of both encoders. Registering and cleaning up are serialized by
// an internal lock; a second registration while registered is ignored.
class DJ2KEncoderRegistration
{
public:
    // The parameters follow the order and types of DJ2KCodecParameter's encoder constructor. The
    // defaults are cooked encoding, fragment size 0, an offset table, the default UID mode and no
    // conversion to Secondary Capture.
    static void registerCodecs(OFBool preferCookedEncoding = OFTrue, Uint32 fragmentSize = 0,
                               OFBool createOffsetTable = OFTrue, Sint32 uidCreation = EJ2KUC_default,
                               OFBool convertToSC = OFFalse);
    static void cleanup();
    static bool isRegistered();

private:
    // These are class-wide statics, so there is one registration per process whichever code calls
    // registerCodecs.
    static bool registered_;
    static DJ2KCodecParameter* cp_;
    static DJ2KEncoderLossLessOnly* losslessEncoder_;
    static DJ2KEncoder* encoder_;
};
