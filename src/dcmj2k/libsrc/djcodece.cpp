/*
 * Turns uncompressed pixel data into JPEG 2000 code streams, one per frame, stored as fragments of
 * a new pixel sequence, and registers the lossless-only and the lossy encoder process-wide.
 * encode() finds the item that holds the pixel data through the object stack. It then chooses the
 * raw path, which reads samples straight from the pixel buffer, or the cooked path, which reads
 * them from a DicomImage; each path hands the other any image it cannot take. Both paths build one
 * OpenJPEG image per frame and pass it to encodeFrame, which appends the code stream and adds up
 * the compressed bytes for the achieved ratio. For a top-level dataset, encode() then updates UIDs
 * and the lossy-compression attributes; registration shares one mutex and three static pointers.
 */
#include "djcodece.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcovlay.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/dcmdata/dcstack.h"
#include "dcmtk/dcmdata/dcxfer.h"
#include "dcmtk/dcmimage/diregist.h" // colour images for cooked encoding
#include "dcmtk/dcmimgle/dcmimage.h"
#include "dcmtk/ofstd/ofstd.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>

using namespace J2kInternals;

namespace {

// The deleters let unique_ptr release OpenJPEG objects on every early return in the encoding
// functions below.
struct CodecDeleter
{
    void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct StreamDeleter
{
    void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct ImageDeleter
{
    void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};
using ImagePtr = std::unique_ptr<opj_image_t, ImageDeleter>;

// Photometric interpretations the cooked path accepts; any other colour model has to be coded by
// the raw path.
bool IsRenderable(const OFString& photometric)
{
    return photometric == "MONOCHROME1" || photometric == "MONOCHROME2" || photometric == "RGB"
           || photometric == "YBR_FULL";
}

// MONOCHROME1 and MONOCHROME2 both map to grey; any value not listed gives OPJ_CLRSPC_UNSPECIFIED.
OPJ_COLOR_SPACE ColorSpaceOf(const OFString& photometric)
{
    if (photometric == "MONOCHROME1" || photometric == "MONOCHROME2")
        return OPJ_CLRSPC_GRAY;
    if (photometric == "RGB")
        return OPJ_CLRSPC_SRGB;
    if (photometric == "YBR_FULL")
        return OPJ_CLRSPC_SYCC;
    return OPJ_CLRSPC_UNSPECIFIED;
}

// Uses one quality layer with distortion allocation by rate. Lossless uses the reversible
// transform and a rate of 0, which leaves the rate unconstrained; lossy uses the irreversible
// transform and the ratio as the rate of that layer. The loop removes levels until the smallest
// side survives numresolution-1 halvings. For example, starting at 6 with a smallest side of 16,
// 16>>5 is 0 so it drops to 5, where 16>>4 is 1 and it stops.
void BuildCodingParameters(opj_cparameters_t& parameters, Sint32 ratio, bool lossless, Uint16 columns, Uint16 rows)
{
    opj_set_default_encoder_parameters(&parameters);
    parameters.cp_disto_alloc = 1;
    parameters.tcp_numlayers = 1;
    if (lossless)
    {
        parameters.irreversible = 0;
        parameters.tcp_rates[0] = 0;
    }
    else
    {
        parameters.irreversible = 1;
        parameters.tcp_rates[0] = static_cast<float>(ratio);
    }
    parameters.cod_format = 0; // raw code stream
    // OpenJPEG refuses more decomposition levels than the image is wide or high; small
    // images (icons, tiny test images) get fewer.
    const unsigned smallest = std::min(columns, rows);
    while (parameters.numresolution > 1 && (smallest >> (parameters.numresolution - 1)) == 0)
        --parameters.numresolution;
}

// Every component has full resolution (dx = dy = 1), origin 0, precision depth and the dataset's
// signedness. At most three component descriptions are filled. The image bounds are set after
// creation, and only when creation succeeded; a null result is returned to the caller.
ImagePtr CreateImage(Uint16 samples, Uint16 columns, Uint16 rows, unsigned depth, bool isSigned,
                     const OFString& photometric)
{
    opj_image_cmptparm_t components[3] = {};
    for (unsigned c = 0; c < samples && c < 3; ++c)
    {
        components[c].dx = 1;
        components[c].dy = 1;
        components[c].w = columns;
        components[c].h = rows;
        components[c].x0 = 0;
        components[c].y0 = 0;
        components[c].prec = depth;
        components[c].sgnd = isSigned ? 1 : 0;
    }
    ImagePtr image(opj_image_create(samples, components, ColorSpaceOf(photometric)));
    if (image)
    {
        image->x0 = 0;
        image->y0 = 0;
        image->x1 = columns;
        image->y1 = rows;
    }
    return image;
}

// Formats with a precision of 5 and uppercase exponent.
std::string FormatRatio(double ratio)
{
    char text[64];
    OFStandard::ftoa(text, sizeof(text), ratio, OFStandard::ftoa_uppercase, 0, 5);
    return text;
}

// Puts the new text first and keeps any earlier description in brackets. Text longer than 1024
// characters is cut to 1020 and closed with "...]", which makes exactly 1024. The
// lossy-compression code item is added only if storing the description worked.
OFCondition UpdateDerivationDescription(DcmItem* item, double ratio)
{
    std::string description = "JPEG 2000 irreversible (lossy), factor " + FormatRatio(ratio);
    OFString old;
    if (item->findAndGetOFString(DCM_DerivationDescription, old).good() && !old.empty())
    {
        description += " [";
        description += old.c_str();
        description += "]";
    }
    if (description.size() > 1024)
        description = description.substr(0, 1020) + "...]";
    OFCondition result = item->putAndInsertString(DCM_DerivationDescription, description.c_str());
    if (result.good())
        result = DcmCodec::insertCodeSequence(item, DCM_DerivationCodeSequence, "DCM", "113040", "Lossy Compression");
    return result;
}

// Returns 0 for an absent or zero-length element, otherwise its value multiplicity.
unsigned long ValueCount(DcmItem* item, const DcmTagKey& key)
{
    DcmElement* element = nullptr;
    if (item->findAndGetElement(key, element).good() && element != nullptr && element->getLength() > 0)
        return element->getVM();
    return 0;
}

// Appends this ratio to any existing ratios, then pads the method list so that the new method
// lands at the same position. For example, with ratios "10\5" and no method, the ratio count
// becomes 3 and the loop runs for n = 1 and 2, giving "\\ISO_15444_1": three values, the last one
// aligned.
OFCondition UpdateLossyAttributes(DcmItem* item, double ratio)
{
    OFCondition result = item->putAndInsertString(DCM_LossyImageCompression, "01");
    if (result.bad())
        return result;

    std::string ratioText;
    OFString old;
    if (item->findAndGetOFStringArray(DCM_LossyImageCompressionRatio, old).good() && !old.empty())
        ratioText = std::string(old.c_str()) + "\\";
    ratioText += FormatRatio(ratio);
    result = item->putAndInsertString(DCM_LossyImageCompressionRatio, ratioText.c_str());
    if (result.bad())
        return result;

    // The method gets as many values as the ratio, so that both lists line up.
    const unsigned long ratioCount = ValueCount(item, DCM_LossyImageCompressionRatio);
    std::string method;
    unsigned long methodCount = 0;
    old.clear();
    if (item->findAndGetOFStringArray(DCM_LossyImageCompressionMethod, old).good() && !old.empty())
    {
        method = std::string(old.c_str()) + "\\";
        methodCount = ValueCount(item, DCM_LossyImageCompressionMethod);
    }
    for (unsigned long n = methodCount + 1; n < ratioCount; ++n)
        method += "\\";
    method += "ISO_15444_1";
    return item->putAndInsertString(DCM_LossyImageCompressionMethod, method.c_str());
}

// Overlays kept in spare bits of the pixel data would be lost with those bits: give each its
// own Overlay Data element first.
OFCondition MoveEmbeddedOverlays(DicomImage& image, DcmItem* item)
{
    // Planes that already have a group,3000 element are skipped. For the rest, the overlay bits
    // are copied out as words (bytes/2), the buffer is freed here, and Overlay Bits Allocated is
    // set to 1 and Overlay Bit Position to 0. The element is deleted only if filling it failed.
    // The first failure stops the loop.
    const unsigned int planes = image.getOverlayCount();
    for (unsigned int plane = 0; plane < planes; ++plane)
    {
        const Uint16 group = static_cast<Uint16>(image.getOverlayGroupNumber(plane));
        const DcmTagKey dataTag(group, 0x3000);
        if (item->tagExists(dataTag))
            continue;
        Uint8* buffer = nullptr;
        unsigned int width = 0;
        unsigned int height = 0;
        unsigned long frames = 0;
        const unsigned long bytes = image.create6xxx3000OverlayData(buffer, plane, width, height, frames);
        if (bytes == 0 || buffer == nullptr)
        {
            delete[] buffer;
            return EC_IllegalCall;
        }
        auto* element = new DcmOverlayData(DcmTag(dataTag, EVR_OW));
        OFCondition result = element->putUint16Array(reinterpret_cast<Uint16*>(buffer), bytes / 2);
        delete[] buffer;
        if (result.good())
            result = item->insert(element, OFTrue);
        else
            delete element;
        if (result.good())
            result = item->putAndInsertUint16(DcmTagKey(group, 0x0100), 1);
        if (result.good())
            result = item->putAndInsertUint16(DcmTagKey(group, 0x0102), 0);
        if (result.bad())
            return result;
    }
    return EC_Normal;
}

// Widens each sample to OpenJPEG's 32-bit component type; the sign follows T.
template <typename T>
void FillComponent(OPJ_INT32* out, const T* in, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<OPJ_INT32>(in[i]);
}

// Null when cp is absent or of another type; encode() turns that into EC_IllegalParameter.
const DJ2KCodecParameter* AsParameter(const DcmCodecParameter* cp)
{
    return dynamic_cast<const DJ2KCodecParameter*>(cp);
}

} // namespace

// ---------------------------------------------------------------------------------------------

DJ2KEncoderBase::DJ2KEncoderBase() = default;
// The encoder only compresses, so every decoding entry point returns EC_IllegalCall.
DJ2KEncoderBase::~DJ2KEncoderBase() = default;

OFCondition DJ2KEncoderBase::decode(const DcmRepresentationParameter*, DcmPixelSequence*, DcmPolymorphOBOW&,
                                    const DcmCodecParameter*, const DcmStack&, OFBool&) const
{
    return EC_IllegalCall;
}

OFCondition DJ2KEncoderBase::decodeFrame(const DcmRepresentationParameter*, DcmPixelSequence*,
                                         const DcmCodecParameter*, DcmItem*, Uint32, Uint32&, void*, Uint32,
                                         OFString&) const
{
    return EC_IllegalCall;
}

OFCondition DJ2KEncoderBase::encode(const E_TransferSyntax, const DcmRepresentationParameter*, DcmPixelSequence*,
                                    const DcmRepresentationParameter*, DcmPixelSequence*&,
                                    const DcmCodecParameter*, DcmStack&, OFBool&) const
{
    return EC_IllegalCall;
}

// Allows only unencapsulated input, coded into the single transfer syntax of the subclass.
OFBool DJ2KEncoderBase::canChangeCoding(const E_TransferSyntax oldRepType, const E_TransferSyntax newRepType) const
{
    return !DcmXfer(oldRepType).isEncapsulated() && newRepType == supportedTransferSyntax();
}

OFCondition DJ2KEncoderBase::determineDecompressedColorModel(const DcmRepresentationParameter*, DcmPixelSequence*,
                                                             const DcmCodecParameter*, DcmItem*, OFString&) const
{
    return EC_IllegalCall;
}

// The top of the stack is the pixel data element; the element below it is the dataset or item that
// owns it. A missing or non-J2K representation parameter means ratio 1, which means lossless. The
// empty first item of the sequence holds the offset table. On a failed coding the sequence is
// deleted together with that item; once pixSeq is set, the sequence goes to the caller.
OFCondition DJ2KEncoderBase::encode(const Uint16* pixelData, const Uint32 length,
                                    const DcmRepresentationParameter* toRepParam, DcmPixelSequence*& pixSeq,
                                    const DcmCodecParameter* cp, DcmStack& objStack, OFBool& removeOldRep) const
{
    removeOldRep = OFTrue;
    pixSeq = nullptr;
    const DJ2KCodecParameter* param = AsParameter(cp);
    if (param == nullptr)
        return EC_IllegalParameter;
    Sint32 ratio = 1;
    if (const auto* rep = dynamic_cast<const DJ2KRepresentationParameter*>(toRepParam))
        ratio = rep->getRatio();

    DcmStack localStack(objStack);
    (void)localStack.pop();
    DcmObject* parent = localStack.pop();
    if (parent == nullptr || (parent->ident() != EVR_dataset && parent->ident() != EVR_item))
        return EC_InvalidTag;
    auto* item = dynamic_cast<DcmItem*>(parent);
    if (item == nullptr)
        return EC_IllegalParameter;
    double achievedRatio = 0.0;

    auto* sequence = new (std::nothrow) DcmPixelSequence(DCM_PixelSequenceTag);
    auto* offsetTable = new (std::nothrow) DcmPixelItem(DCM_PixelItemTag);
    if (sequence == nullptr || offsetTable == nullptr)
    {
        delete sequence;
        delete offsetTable;
        return EC_MemoryExhausted;
    }
    sequence->insert(offsetTable);

    DcmOffsetList offsets;
    const bool lossless = supportedTransferSyntax() == EXS_JPEG2000LosslessOnly || ratio == 1;
    OFCondition result;
    // Lossless coding goes straight to the buffer unless cooked encoding is preferred. Any lossy
    // coding takes the cooked path first, which may hand over to the raw path.
    if (lossless && !param->getPreferCookedEncoding())
        result = encodeRaw(pixelData, length, item, ratio, sequence, offsets, param, achievedRatio);
    else
        result = encodeCooked(pixelData, length, item, ratio, sequence, offsets, param, achievedRatio);
    if (result.bad())
    {
        delete sequence;
        return result;
    }

    pixSeq = sequence;
    if (param->getCreateOffsetTable())
        result = offsetTable->createOffsetTable(offsets);
    if (result.bad())
        return result;

    // Attributes are updated only for a top-level dataset. Lossless coding gets a new instance
    // only on conversion or UID creation "always"; lossy coding gets one unless creation is
    // "never", and its image type, description and lossy attributes are also updated.
    if (parent->ident() == EVR_dataset)
    {
        if (lossless)
        {
            if (param->getConvertToSC() || param->getUIDCreation() == EJ2KUC_always)
                result = DcmCodec::newInstance(item, "DCM", "121320", "Uncompressed predecessor");
        }
        else
        {
            if (param->getConvertToSC() || param->getUIDCreation() != EJ2KUC_never)
                result = DcmCodec::newInstance(item, "DCM", "121320", "Uncompressed predecessor");
            if (result.good())
                result = DcmCodec::updateImageType(item);
            if (result.good())
                result = UpdateDerivationDescription(item, achievedRatio);
            if (result.good())
                result = UpdateLossyAttributes(item, achievedRatio);
        }
        if (result.good() && param->getConvertToSC())
            result = DcmCodec::convertToSecondaryCapture(item);
    }
    return result;
}

// Handles 8 and 16 bits allocated. Other widths go to the cooked path when it can render them, and
// are rejected otherwise.
OFCondition DJ2KEncoderBase::encodeRaw(const Uint16* pixelData, Uint32 length, DcmItem* item, Sint32 ratio,
                                       DcmPixelSequence* pixSeq, DcmOffsetList& offsets,
                                       const DJ2KCodecParameter* param, double& achievedRatio) const
{
    DJ2KImageInfo info;
    OFCondition result = ReadImageInfo(item, info);
    if (result.bad())
        return result;

    unsigned bytesPerSample = 0;
    if (info.bitsAllocated == 8)
        bytesPerSample = 1;
    else if (info.bitsAllocated == 16)
        bytesPerSample = 2;
    else if (IsRenderable(info.photometricInterpretation))
        return encodeCooked(pixelData, length, item, ratio, pixSeq, offsets, param, achievedRatio);
    else
        return EC_J2KUnsupportedImageType;
    if (info.columns == 0 || info.rows == 0 || info.samplesPerPixel == 0)
        return EC_J2KUnsupportedImageType;

    // Buffer size check: one frame needs columns*rows*samples*bytesPerSample bytes, and the frames
    // lie one after another.
    const uint64_t pixels = uint64_t(info.columns) * info.rows;
    const uint64_t frameSamples = pixels * info.samplesPerPixel;
    const uint64_t frameBytes = frameSamples * bytesPerSample;
    const uint64_t frames = static_cast<uint64_t>(info.numberOfFrames);
    if (pixelData == nullptr || uint64_t(length) < frameBytes * frames)
        return EC_J2KUncompressedBufferTooSmall;

    const bool lossless = supportedTransferSyntax() == EXS_JPEG2000LosslessOnly || ratio == 1;
    opj_cparameters_t parameters;
    BuildCodingParameters(parameters, ratio, lossless, info.columns, info.rows);

    uint64_t totalBytes = 0;
    for (uint64_t f = 0; f < frames && result.good(); ++f)
    {
        ImagePtr image = CreateImage(info.samplesPerPixel, info.columns, info.rows, info.bitsAllocated,
                                     info.isSigned, info.photometricInterpretation);
        if (!image)
            return EC_IllegalCall;
        const uint64_t frameStart = f * frameSamples; // in samples
        for (unsigned c = 0; c < info.samplesPerPixel; ++c)
        {
            OPJ_INT32* out = image->comps[c].data;
            // With planar configuration 1, component c is a block that starts c*pixels samples
            // into the frame. Otherwise the samples are interleaved. For RGB, pixel i of component
            // c is sample frameStart + c + 3i.
            const uint64_t first = frameStart + (info.planarConfiguration == 1 ? c * pixels : c);
            const uint64_t step = info.planarConfiguration == 1 ? 1 : info.samplesPerPixel;
            uint64_t s = first;
            if (bytesPerSample == 1)
            {
                // Sample i lies in word i/2, low byte first, whatever the host's byte order.
                for (uint64_t i = 0; i < pixels; ++i, s += step)
                {
                    // For example, sample 5 is the high byte of word 2. A signed value is
                    // sign-extended through Sint8.
                    const Uint8 byte = static_cast<Uint8>(pixelData[s >> 1] >> ((s & 1) * 8));
                    out[i] = info.isSigned ? OPJ_INT32(static_cast<Sint8>(byte)) : OPJ_INT32(byte);
                }
            }
            else
            {
                for (uint64_t i = 0; i < pixels; ++i, s += step)
                {
                    const Uint16 word = pixelData[s];
                    out[i] = info.isSigned ? OPJ_INT32(static_cast<Sint16>(word)) : OPJ_INT32(word);
                }
            }
        }
        OFLOG_DEBUG(Logger(), "JPEG-2000 encoder processes frame " << (f + 1) << " of " << frames);
        // The loop stops at the first frame that fails, and totalBytes covers only the frames that
        // were stored.
        result = encodeFrame(pixSeq, image.get(), &parameters, offsets, param, totalBytes);
    }
    // Uncompressed bytes, counted from bits allocated, divided by compressed bytes. For example,
    // one 512x512 frame at 16 bits is 524288 bytes; at 131072 compressed bytes the ratio is 4.0.
    if (result.good() && totalBytes > 0)
        achievedRatio = double(frameSamples) * info.bitsAllocated * double(frames) / 8.0 / double(totalBytes);
    return result;
}

OFCondition DJ2KEncoderBase::encodeCooked(const Uint16* pixelData, Uint32 length, DcmItem* item, Sint32 ratio,
                                          DcmPixelSequence* pixSeq, DcmOffsetList& offsets,
                                          const DJ2KCodecParameter* param, double& achievedRatio) const
{
    DJ2KImageInfo info;
    OFCondition result = ReadImageInfo(item, info);
    if (result.bad())
        return result;
    // The cooked path renders only the colour models listed in IsRenderable.
    if (!IsRenderable(info.photometricInterpretation))
    {
        // Only the raw path can code other colour models. Guard against handing the job back
        // and forth when the raw path cannot take it either.
        if (info.bitsAllocated != 8 && info.bitsAllocated != 16)
            return EC_J2KUnsupportedImageType;
        return encodeRaw(pixelData, length, item, ratio, pixSeq, offsets, param, achievedRatio);
    }

    // The flags keep raw stored values: the absolute pixel range, no modality rescale and no YCbCr
    // to RGB conversion.
    std::unique_ptr<DicomImage> image(new (std::nothrow) DicomImage(
        item, EXS_LittleEndianImplicit,
        CIF_UseAbsolutePixelRange | CIF_IgnoreModalityTransformation | CIF_KeepYCbCrColorModel, 0, 0));
    if (!image)
        return EC_MemoryExhausted;
    if (image->getStatus() != EIS_Normal)
        return EC_IllegalCall;
    return encodeCookedImage(*image, item, ratio, pixSeq, offsets, param, achievedRatio);
}

OFCondition DJ2KEncoderBase::encodeCookedImage(DicomImage& image, DcmItem* item, Sint32 ratio,
                                               DcmPixelSequence* pixSeq, DcmOffsetList& offsets,
                                               const DJ2KCodecParameter* param, double& achievedRatio) const
{
    DJ2KImageInfo info;
    OFCondition result = ReadImageInfo(item, info);
    if (result.bad())
        return result;

    // Overlays are moved out before coding, because the coded bits may not include the overlay
    // bits.
    result = MoveEmbeddedOverlays(image, item);
    if (result.bad())
        return result;

    const int depth = image.getDepth();
    if (depth < 1 || depth > 16)
        return EC_J2KUnsupportedBitDepth;
    const unsigned long width = image.getWidth();
    const unsigned long height = image.getHeight();
    const unsigned long frames = image.getFrameCount();
    if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF || frames == 0)
        return EC_J2KUnsupportedImageType;
    const auto columns = static_cast<Uint16>(width);
    const auto rows = static_cast<Uint16>(height);

    // One plane points straight to its samples; three planes point to an array of three plane
    // pointers. The plane count has to equal Samples per Pixel.
    const DiPixel* inter = image.getInterData();
    if (inter == nullptr)
        return EC_IllegalCall;
    const int planes = inter->getPlanes();
    const void* data = inter->getData();
    if ((planes != 1 && planes != 3) || data == nullptr || planes != info.samplesPerPixel)
        return EC_IllegalCall;
    const EP_Representation representation = inter->getRepresentation();
    bool representationSigned = false;
    switch (representation)
    {
    case EPR_Uint8:
    case EPR_Uint16: break;
    case EPR_Sint8:
    case EPR_Sint16: representationSigned = true; break;
    default: return EC_J2KUnsupportedBitDepth;
    }
    // The components carry the dataset's signedness; values of the other kind would change.
    if (representationSigned != info.isSigned)
        return EC_J2KUnsupportedPixelRepresentation;

    const uint64_t pixels = uint64_t(columns) * rows;
    // The count is samples per plane across all frames, so frame f starts f*pixels into each
    // plane.
    if (uint64_t(inter->getCount()) < pixels * frames)
        return EC_J2KUncompressedBufferTooSmall;

    const void* planeData[3] = {data, nullptr, nullptr};
    if (planes == 3)
    {
        const void* const* array = static_cast<const void* const*>(data);
        for (int c = 0; c < 3; ++c)
        {
            planeData[c] = array[c];
            if (planeData[c] == nullptr)
                return EC_IllegalCall;
        }
    }

    const bool lossless = supportedTransferSyntax() == EXS_JPEG2000LosslessOnly || ratio == 1;
    opj_cparameters_t parameters;
    BuildCodingParameters(parameters, ratio, lossless, columns, rows);

    uint64_t totalBytes = 0;
    for (unsigned long f = 0; f < frames && result.good(); ++f)
    {
        ImagePtr opjImage = CreateImage(static_cast<Uint16>(planes), columns, rows, static_cast<unsigned>(depth),
                                        info.isSigned, info.photometricInterpretation);
        if (!opjImage)
            return EC_IllegalCall;
        const uint64_t start = uint64_t(f) * pixels;
        for (int c = 0; c < planes; ++c)
        {
            OPJ_INT32* out = opjImage->comps[c].data;
            switch (representation)
            {
            case EPR_Uint8: FillComponent(out, static_cast<const Uint8*>(planeData[c]) + start, pixels); break;
            case EPR_Sint8: FillComponent(out, static_cast<const Sint8*>(planeData[c]) + start, pixels); break;
            case EPR_Uint16: FillComponent(out, static_cast<const Uint16*>(planeData[c]) + start, pixels); break;
            case EPR_Sint16: FillComponent(out, static_cast<const Sint16*>(planeData[c]) + start, pixels); break;
            default: return EC_J2KUnsupportedBitDepth;
            }
        }
        OFLOG_DEBUG(Logger(), "JPEG-2000 encoder processes frame " << (f + 1) << " of " << frames);
        result = encodeFrame(pixSeq, opjImage.get(), &parameters, offsets, param, totalBytes);
    }
    if (result.bad())
        return result;

    // The dataset now describes the coded depth. For example, depth 12 gives Bits Allocated 16,
    // Bits Stored 12 and High Bit 11; depth 8 gives 8, 8 and 7.
    const auto bits = static_cast<Uint16>(depth);
    result = item->putAndInsertUint16(DCM_BitsAllocated, bits <= 8 ? 8 : 16);
    if (result.good())
        result = item->putAndInsertUint16(DCM_BitsStored, bits);
    if (result.good())
        result = item->putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(bits - 1));
    // Uses the coded depth rather than bits allocated. For example, three planes of 256x256 at
    // depth 8 are 196608 bytes.
    if (result.good() && totalBytes > 0)
        achievedRatio = double(planes) * depth * double(pixels) * double(frames) / 8.0 / double(totalBytes);
    return result;
}

OFCondition DJ2KEncoderBase::encodeFrame(DcmPixelSequence* pixSeq, opj_image_t* image,
                                         const opj_cparameters_t* parameters, DcmOffsetList& offsets,
                                         const DJ2KCodecParameter* param, uint64_t& totalBytes) const
{
    if (pixSeq == nullptr || image == nullptr || param == nullptr || parameters == nullptr)
        return EC_IllegalParameter;

    // A new compressor is built for each frame.
    std::unique_ptr<opj_codec_t, CodecDeleter> codec(opj_create_compress(OPJ_CODEC_J2K));
    if (!codec)
        return EC_J2KCodecInvalidParameters;
    InstallHandlers(codec.get());

    // OpenJPEG takes a non-const parameter block; each frame gets its own copy.
    opj_cparameters_t frameParameters = *parameters;
    if (!opj_setup_encoder(codec.get(), &frameParameters, image))
        return EC_J2KCodecInvalidParameters;

    DJ2KWriteBuffer* buffer = nullptr;
    std::unique_ptr<opj_stream_t, StreamDeleter> stream(CreateWriteStream(buffer));
    if (!stream || buffer == nullptr)
        return EC_J2KCodecInvalidParameters;

    // An empty result counts as invalid compressed data, just as a failed OpenJPEG step does.
    if (!opj_start_compress(codec.get(), image, stream.get()) || !opj_encode(codec.get(), stream.get())
        || !opj_end_compress(codec.get(), stream.get()) || buffer->end == 0)
        return EC_J2KInvalidCompressedData;
    // The length has to fit the Uint32 passed to storeCompressedFrame.
    if (buffer->end > 0xFFFFFFF0u)
        return EC_TooManyBytesRequested;

    // Splits the stream into fragments of the configured size and records its offset. The byte
    // total grows only when storing succeeds.
    OFCondition result = pixSeq->storeCompressedFrame(offsets, buffer->start, static_cast<Uint32>(buffer->end),
                                                      param->getFragmentSize());
    if (result.good())
        totalBytes += buffer->end;
    return result;
}

// The lossless-only syntax makes every coding lossless, whatever the ratio.
E_TransferSyntax DJ2KEncoderLossLessOnly::supportedTransferSyntax() const
{
    return EXS_JPEG2000LosslessOnly;
}

E_TransferSyntax DJ2KEncoder::supportedTransferSyntax() const
{
    return EXS_JPEG2000;
}

// ---------------------------------------------------------------------------------------------

namespace {
// A function-local static is built on first use, so registration does not depend on the order of
// static initialisation.
std::mutex& EncoderRegistrationMutex()
{
    static std::mutex mutex;
    return mutex;
}
} // namespace

// The parameter block is shared by both encoders. All four statics change only under the
// registration mutex.
bool DJ2KEncoderRegistration::registered_ = false;
DJ2KCodecParameter* DJ2KEncoderRegistration::cp_ = nullptr;
DJ2KEncoderLossLessOnly* DJ2KEncoderRegistration::losslessEncoder_ = nullptr;
DJ2KEncoder* DJ2KEncoderRegistration::encoder_ = nullptr;

// Both encoders are registered with the same parameter block. Registration is all or nothing:
// registered_ becomes true only when both registrations succeed.
void DJ2KEncoderRegistration::registerCodecs(OFBool preferCookedEncoding, Uint32 fragmentSize,
                                             OFBool createOffsetTable, Sint32 uidCreation, OFBool convertToSC)
{
    std::lock_guard<std::mutex> lock(EncoderRegistrationMutex());
    if (registered_)
        return;
    cp_ = new DJ2KCodecParameter(preferCookedEncoding, fragmentSize, createOffsetTable, uidCreation, convertToSC);
    losslessEncoder_ = new DJ2KEncoderLossLessOnly();
    encoder_ = new DJ2KEncoder();
    const bool first = DcmCodecList::registerCodec(losslessEncoder_, nullptr, cp_).good();
    const bool second = DcmCodecList::registerCodec(encoder_, nullptr, cp_).good();
    if (first && second)
    {
        registered_ = true;
        return;
    }
    // Never leave one half registered with objects about to be deleted.
    if (first)
        DcmCodecList::deregisterCodec(losslessEncoder_);
    if (second)
        DcmCodecList::deregisterCodec(encoder_);
    delete losslessEncoder_;
    delete encoder_;
    delete cp_;
    losslessEncoder_ = nullptr;
    encoder_ = nullptr;
    cp_ = nullptr;
}

// The encoders are taken out of the codec list before they and their parameter block are deleted,
// and the pointers are reset so that registerCodecs can run again.
void DJ2KEncoderRegistration::cleanup()
{
    std::lock_guard<std::mutex> lock(EncoderRegistrationMutex());
    if (!registered_)
        return;
    DcmCodecList::deregisterCodec(losslessEncoder_);
    DcmCodecList::deregisterCodec(encoder_);
    delete losslessEncoder_;
    delete encoder_;
    delete cp_;
    losslessEncoder_ = nullptr;
    encoder_ = nullptr;
    cp_ = nullptr;
    registered_ = false;
}

// Read under the lock, so a caller never sees the flag while registration or cleanup is halfway
// done.
bool DJ2KEncoderRegistration::isRegistered()
{
    std::lock_guard<std::mutex> lock(EncoderRegistrationMutex());
    return registered_;
}
