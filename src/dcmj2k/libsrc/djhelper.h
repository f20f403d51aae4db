#pragma once
// Shared parts of the JPEG 2000 codec: condition codes, codec and representation parameters,
// the image attributes read from a dataset, OpenJPEG message handlers and memory streams.
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dccodec.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/oflog/oflog.h"
#include "dcmtk/ofstd/ofcond.h"
#include "dcmtk/ofstd/ofstring.h"

#include <openjpeg.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// Condition module of the JPEG 2000 codec.
const unsigned short OFM_dcmj2k = 1024;

extern const OFConditionConst EC_J2KUncompressedBufferTooSmall;          // 1
extern const OFConditionConst EC_J2KCompressedBufferTooSmall;            // 2
extern const OFConditionConst EC_J2KCodecUnsupportedImageType;           // 3
extern const OFConditionConst EC_J2KCodecInvalidParameters;              // 4
extern const OFConditionConst EC_J2KCodecUnsupportedValue;               // 5
extern const OFConditionConst EC_J2KInvalidCompressedData;               // 6
extern const OFConditionConst EC_J2KUnsupportedBitDepthForTransform;     // 7
extern const OFConditionConst EC_J2KUnsupportedColorTransform;           // 8
extern const OFConditionConst EC_J2KUnsupportedBitDepth;                 // 9
extern const OFConditionConst EC_J2KCannotComputeNumberOfFragments;      // 10
extern const OFConditionConst EC_J2KImageDataMismatch;                   // 11
extern const OFConditionConst EC_J2KUnsupportedPhotometricInterpretation; // 12
extern const OFConditionConst EC_J2KUnsupportedPixelRepresentation;      // 13
extern const OFConditionConst EC_J2KUnsupportedImageType;                // 14
extern const OFConditionConst EC_J2KTooMuchCompressedData;               // 15

// SOP Instance UID handling of the codecs.
enum J2K_UIDCreation : Sint32
{
    EJ2KUC_default = 0, // new UID for lossy compression only
    EJ2KUC_always = 1,
    EJ2KUC_never = 2
};

// Layout of decoded colour frames.
enum J2K_PlanarConfiguration : Sint32
{
    EJ2KPC_restore = 0,      // keep the dataset's (or the SOP class's) layout
    EJ2KPC_auto = 1,         // same as restore
    EJ2KPC_colorByPixel = 2,
    EJ2KPC_colorByPlane = 3
};

class DJ2KCodecParameter : public DcmCodecParameter
{
public:
    // Decoder form.
    DJ2KCodecParameter(Sint32 uidCreation, Sint32 planarConfiguration, OFBool ignoreOffsetTable);
    // Encoder form.
    DJ2KCodecParameter(OFBool preferCookedEncoding, Uint32 fragmentSize, OFBool createOffsetTable,
                       Sint32 uidCreation, OFBool convertToSC);
    DJ2KCodecParameter(const DJ2KCodecParameter&) = default;
    ~DJ2KCodecParameter() override;

    DcmCodecParameter* clone() const override;
    const char* className() const override;

    Uint32 getFragmentSize() const { return fragmentSize_; }
    OFBool getCreateOffsetTable() const { return createOffsetTable_; }
    OFBool getPreferCookedEncoding() const { return preferCookedEncoding_; }
    Sint32 getUIDCreation() const { return uidCreation_; }
    OFBool getConvertToSC() const { return convertToSC_; }
    Sint32 getPlanarConfiguration() const { return planarConfiguration_; }
    OFBool ignoreOffsetTable() const { return ignoreOffsetTable_; }

private:
    Uint32 fragmentSize_;
    OFBool createOffsetTable_;
    OFBool preferCookedEncoding_;
    Sint32 uidCreation_;
    OFBool convertToSC_;
    Sint32 planarConfiguration_;
    OFBool ignoreOffsetTable_;
};

class DJ2KRepresentationParameter : public DcmRepresentationParameter
{
public:
    // ratio 1 is lossless
    explicit DJ2KRepresentationParameter(Sint32 ratio = 1);
    DJ2KRepresentationParameter(const DJ2KRepresentationParameter&) = default;
    ~DJ2KRepresentationParameter() override;

    DcmRepresentationParameter* clone() const override;
    const char* className() const override;
    OFBool operator==(const DcmRepresentationParameter& arg) const override;

    Sint32 getRatio() const { return ratio_; }

private:
    Sint32 ratio_;
};

// Image attributes of a dataset, read before every decoding or encoding.
struct DJ2KImageInfo
{
    Uint16 columns = 0;
    Uint16 rows = 0;
    Uint16 samplesPerPixel = 0;
    Uint16 bitsAllocated = 0;
    Uint16 bitsStored = 0;
    Uint16 highBit = 0;
    Uint16 planarConfiguration = 0;
    Sint32 numberOfFrames = 1;
    bool isSigned = false;
    OFString photometricInterpretation;
};

namespace J2kInternals {

// The codec's own toolkit logger "dcmtk.dcm2k".
OFLogger& Logger();

// Reads the image attributes of an item; EC_InvalidTag for a sample count other than 1 or 3
// or an empty image.
OFCondition ReadImageInfo(DcmItem* item, DJ2KImageInfo& info);

// OpenJPEG message handlers; they log to the codec's logger.
void J2kErrorCallback(const char* msg, void* clientData);
void J2kWarningCallback(const char* msg, void* clientData);
void J2kInfoCallback(const char* msg, void* clientData);
void InstallHandlers(opj_codec_t* codec);

// Read-only view of a code stream for OpenJPEG.
struct DJ2KMemoryStream
{
    const OPJ_BYTE* data = nullptr;
    const OPJ_BYTE* pos = nullptr;
    OPJ_SIZE_T size = 0;
};

// Growing output buffer of an encoder stream; owned by the stream.
struct DJ2KWriteBuffer
{
    OPJ_BYTE* start = nullptr;
    OPJ_SIZE_T end = 0;       // bytes written (high-water mark)
    OPJ_SIZE_T pos = 0;       // write position
    OPJ_SIZE_T allocated = 0;
};

// A stream reading the descriptor's bytes; the descriptor must outlive the stream.
opj_stream_t* CreateReadStream(DJ2KMemoryStream* descriptor);
// A stream writing into a new buffer that the stream owns and frees when destroyed;
// 'buffer' points to it while the stream lives.
opj_stream_t* CreateWriteStream(DJ2KWriteBuffer*& buffer);

// Makes sure a code stream ends with the EOC marker (FF D9): drops a padding byte after it,
// or appends it when the stream's last tile part shows where the data ends.
OFCondition RepairEndOfCodestream(std::vector<Uint8>& stream);

} // namespace J2kInternals
