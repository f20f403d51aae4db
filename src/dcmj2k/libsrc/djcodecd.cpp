/*
 * Decodes JPEG 2000 pixel sequences with OpenJPEG into native pixels, as a toolkit codec that
 * decodes the whole image, one frame, or one frame at reduced resolution. Each path first reads
 * the image attributes and the frame count the fragment list really holds. It then checks the cost
 * bounds and the code stream's main header against those attributes before allocating anything of
 * image size. A frame's fragments are joined into one code stream, opened, decoded and written
 * into the native buffer in the chosen planar layout. DJ2KDecoderRegistration holds the single
 * registered decoder and its parameters under one mutex.
 */
#include "djcodecd.h"
#include "djdecsize.h"
#include "djfraglist.h"
#include "djplace.h"
#include "djstream.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfcache.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/dcmdata/dcstack.h"
#include "dcmtk/dcmdata/dcswap.h"
#include "dcmtk/dcmdata/dcvrpobw.h"
#include "dcmtk/dcmdata/dcxfer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

using namespace J2kInternals;

namespace {

// The largest even byte count one native Pixel Data element can hold.
constexpr uint64_t kMaxNativeBytes = 0xFFFFFFFEull;

// cond with a text that names the frame (callers compare the module and code, which it keeps).
OFCondition FrameRefusal(const OFCondition& cond, Uint32 frameIndex)
{
    // The frame number in the text is one-based: frameIndex 0 reads as frame 1. Module, code and
    // status are copied, so only the text changes.
    const std::string text = "JPEG 2000 stream of frame " + std::to_string(uint64_t(frameIndex) + 1) + ": " + cond.text();
    return makeOFCondition(cond.module(), cond.code(), cond.status(), text.c_str());
}

bool IsColorTransformed(const OFString& photometric)
{
    // These two photometric interpretations mark components stored through the reversible or
    // irreversible multiple-component transform.
    return photometric == "YBR_RCT" || photometric == "YBR_ICT";
}

// Decoded frames of a code stream with a multiple-component transform hold RGB pixels.
OFString DecodedColorModel(const OFString& photometric)
{
    return IsColorTransformed(photometric) ? OFString("RGB") : photometric;
}

// These deleters let unique_ptr release OpenJPEG objects with OpenJPEG's own destroy functions on
// every early return.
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

// The code stream must describe exactly the image of the dataset before any sample is read.
OFCondition CheckImage(const opj_image_t* image, const DJ2KImageInfo& info, unsigned bytesPerSample,
                       bool afterDecoding)
{
    // The image must start at the origin and be exactly Columns by Rows with Samples per Pixel
    // components. Anything else is EC_J2KImageDataMismatch.
    if (image->x0 != 0 || image->y0 != 0 || image->x1 != info.columns || image->y1 != info.rows
        || image->numcomps != info.samplesPerPixel || image->comps == nullptr)
        return EC_J2KImageDataMismatch;
    for (OPJ_UINT32 c = 0; c < image->numcomps; ++c)
    {
        const opj_image_comp_t& comp = image->comps[c];
        // Each component must be full size, with no subsampling or reduction factor, and its
        // precision must fit the sample width: at 1 byte per sample, prec 9 is refused. Component
        // data is required only when afterDecoding is set.
        if (comp.dx != 1 || comp.dy != 1 || comp.x0 != 0 || comp.y0 != 0 || comp.w != info.columns
            || comp.h != info.rows || comp.prec < 1 || comp.prec > 8 * bytesPerSample
            || comp.factor != 0 || (afterDecoding && comp.data == nullptr))
            return EC_J2KImageDataMismatch;
    }
    return EC_Normal;
}

// Writes the decoded components into one native frame of frameBytes bytes.
void WriteSamples(const opj_image_t* image, const DJ2KImageInfo& info, unsigned bytesPerSample,
                  Uint16 planarConfiguration, Uint8* frame)
{
    // Relies on CheckImage having passed, so each component holds exactly columns times rows
    // values.
    const size_t pixels = size_t(info.columns) * info.rows;
    const size_t samples = info.samplesPerPixel;
    for (size_t c = 0; c < samples; ++c)
    {
        const OPJ_INT32* data = image->comps[c].data;
        // Index of sample i of component c in the frame, in samples.
        const size_t start = (planarConfiguration == 1) ? c * pixels : c;
        // With planar configuration 1, each component is its own block of pixels samples; with 0,
        // components are interleaved. For RGB with configuration 0, component 1 of pixel 2 lands
        // at sample 1 + 2*3 = 7.
        const size_t step = (planarConfiguration == 1) ? 1 : samples;
        if (bytesPerSample == 1)
        {
            Uint8* out = frame + start;
            for (size_t i = 0; i < pixels; ++i, out += step)
                *out = static_cast<Uint8>(data[i] & 0xFF);
        }
        else
        {
            // For two-byte samples, byte offsets are twice the sample offsets.
            Uint8* out = frame + 2 * start;
            for (size_t i = 0; i < pixels; ++i, out += 2 * step)
            {
                const Uint16 value = static_cast<Uint16>(data[i] & 0xFFFF);
                std::memcpy(out, &value, 2); // host order, as the toolkit keeps 16-bit words
            }
        }
    }
}

// A code stream opened by OpenJPEG with its main header read and checked against the dataset.
struct OpenedCodestream
{
    // descriptor points into the caller's code stream vector, so that vector must outlive this
    // struct and must not be resized meanwhile. Members are destroyed in reverse order: image,
    // codec, stream, then descriptor.
    DJ2KMemoryStream descriptor{};
    std::unique_ptr<opj_stream_t, StreamDeleter> stream;
    std::unique_ptr<opj_codec_t, CodecDeleter> codec;
    std::unique_ptr<opj_image_t, ImageDeleter> image;
};

// Reads the main header only, from opened's stream: the geometry the stream claims is compared
// with the attributes before anything of the size of the image is allocated.
OFCondition ReadMainHeader(OPJ_CODEC_FORMAT format, const DJ2KImageInfo& info, unsigned bytesPerSample,
                           OpenedCodestream& opened)
{
    // Fills opened.codec and opened.image. opened.stream must already be set, either by
    // OpenCodestream or, for reduced decoding, by the caller.
    opened.codec.reset(opj_create_decompress(format));
    if (!opened.codec)
        return EC_J2KInvalidCompressedData;
    InstallHandlers(opened.codec.get());

    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(opened.codec.get(), &parameters))
        return EC_CorruptedData;
    // A truncated code stream is an error, not an image with missing parts.
    opj_decoder_set_strict_mode(opened.codec.get(), OPJ_TRUE);

    opj_image_t* rawImage = nullptr;
    // A failed read may still have produced an image. It is destroyed here because it was never
    // handed to opened.image.
    if (!opj_read_header(opened.stream.get(), opened.codec.get(), &rawImage) || rawImage == nullptr)
    {
        opj_image_destroy(rawImage);
        return EC_CorruptedData;
    }
    opened.image.reset(rawImage);
    // With afterDecoding false, component data is not required yet.
    return CheckImage(opened.image.get(), info, bytesPerSample, false);
}

OFCondition OpenCodestream(std::vector<Uint8>& codestream, const DJ2KImageInfo& info, unsigned bytesPerSample,
                           OpenedCodestream& opened)
{
    OPJ_CODEC_FORMAT format = OPJ_CODEC_UNKNOWN;
    // CheckCodestream also sets format, which later chooses the kind of decompressor.
    const OFCondition result = CheckCodestream(codestream, info, format);
    if (result.bad())
        return result;
    // The read stream starts at the first byte of codestream and reads straight from its storage.
    opened.descriptor.data = codestream.data();
    opened.descriptor.pos = codestream.data();
    opened.descriptor.size = codestream.size();
    opened.stream.reset(CreateReadStream(&opened.descriptor));
    if (!opened.stream)
        return EC_MemoryExhausted;
    return ReadMainHeader(format, info, bytesPerSample, opened);
}

OFCondition DecodeCodestream(std::vector<Uint8>& codestream, const DJ2KImageInfo& info,
                             unsigned bytesPerSample, Uint16 planarConfiguration, Uint8* frame,
                             uint64_t frameBytes)
{
    OpenedCodestream opened;
    OFCondition result = OpenCodestream(codestream, info, bytesPerSample, opened);
    if (result.bad())
        return result;
    // Checked after the header and before decoding, so the output bound holds before OpenJPEG
    // writes anything. For example, 512 x 512 x 3 samples at 1 byte each needs 786432 bytes.
    if (uint64_t(info.columns) * info.rows * info.samplesPerPixel * bytesPerSample > frameBytes)
        return EC_J2KImageDataMismatch;

    opj_image_t* image = opened.image.get();
    // Both the decode and the end of decompression must succeed. A failure of either is reported
    // as EC_CorruptedData.
    if (!opj_decode(opened.codec.get(), opened.stream.get(), image)
        || !opj_end_decompress(opened.codec.get(), opened.stream.get()))
        return EC_CorruptedData;

    // OpenJPEG may change the components while decoding: check them again before reading.
    result = CheckImage(image, info, bytesPerSample, true);
    if (result.bad())
        return result;

    WriteSamples(image, info, bytesPerSample, planarConfiguration, frame);
    return EC_Normal;
}

// Up to this size a frame may decode from any number of bytes; above it, at most
// kMaxExpansion times its compressed size. No real image compresses that well, while the few
// bytes of a forged header could otherwise claim gigabytes from the decoder and OpenJPEG.
constexpr uint64_t kFreeFrameBytes = uint64_t(64) << 20;
constexpr uint64_t kMaxExpansion = 1024;

bool FrameCostAllowed(uint64_t frameBytes, uint64_t compressedBytes)
{
    // A 64 MiB frame passes with any number of compressed bytes. A 256 MiB frame needs at least
    // 256 MiB / 1024 = 262144 compressed bytes.
    return frameBytes <= kFreeFrameBytes || frameBytes / kMaxExpansion <= compressedBytes;
}

struct FrameLayout
{
    unsigned bytesPerSample = 1;
    uint64_t frameBytes = 0;
};

OFCondition CheckDepth(const DJ2KImageInfo& info, FrameLayout& layout)
{
    // Only 1 to 16 stored bits, with at most 16 allocated, are decoded.
    if (info.bitsStored == 0 || info.bitsStored > 16 || info.bitsAllocated > 16)
        return EC_J2KUnsupportedBitDepth;
    // Samples of more bits than are allocated would go out two bytes wide where Bits Allocated
    // says one.
    if (info.bitsStored > info.bitsAllocated)
    {
        const std::string text = "Bits Stored (" + std::to_string(info.bitsStored) + ") exceeds Bits Allocated ("
                               + std::to_string(info.bitsAllocated) + ")";
        const OFCondition depth(EC_J2KUnsupportedBitDepth);
        return makeOFCondition(depth.module(), depth.code(), OF_error, text.c_str());
    }
    // More than 8 bits stored or allocated gives 2 bytes per sample. Bits Stored 12 with Bits
    // Allocated 16 gives 2, and a 512 x 512 single-sample frame is then 524288 bytes.
    layout.bytesPerSample = (info.bitsStored > 8 || info.bitsAllocated > 8) ? 2 : 1;
    // The product is taken in 64 bits so large attributes cannot wrap it.
    layout.frameBytes = uint64_t(info.columns) * info.rows * info.samplesPerPixel * layout.bytesPerSample;
    return EC_Normal;
}

Uint32 FrameCount(const DJ2KImageInfo& info, const DcmFragmentList& fragmentList)
{
    const unsigned long items = fragmentList.size();
    // Item 0 of a pixel sequence is the offset table, so only the items after it can carry frames.
    // For example, Number of Frames 10 with 6 items gives 5 frames, and a lone offset table gives
    // 0.
    const Uint32 available = items > 0 ? static_cast<Uint32>(items - 1) : 0;
    return std::min<Uint32>(static_cast<Uint32>(info.numberOfFrames), available);
}

// Image attributes, frame layout and the number of frames the pixel sequence really holds:
// what whole-image and single-frame decoding both check before reading any fragment.
OFCondition ReadFrameGeometry(DcmItem* item, const DcmFragmentList& fragmentList, DJ2KImageInfo& info,
                              FrameLayout& layout, Uint32& frameCount)
{
    OFCondition result = ReadImageInfo(item, info);
    if (result.bad())
        return result;
    result = CheckDepth(info, layout);
    if (result.bad())
        return result;
    frameCount = FrameCount(info, fragmentList);
    // Zero frames, from no fragments or Number of Frames 0, is refused before any fragment is
    // read.
    if (frameCount == 0)
        return EC_J2KCannotComputeNumberOfFragments;
    return EC_Normal;
}

Uint16 EffectivePlanarConfiguration(const DJ2KImageInfo& info, const DJ2KCodecParameter* param)
{
    // A single sample has no planar layout, so the dataset's value is kept. Otherwise the
    // parameter's by-pixel or by-plane choice wins, and any other setting keeps the dataset's
    // value.
    if (info.samplesPerPixel <= 1)
        return info.planarConfiguration;
    switch (param->getPlanarConfiguration())
    {
    case EJ2KPC_colorByPixel: return 0;
    case EJ2KPC_colorByPlane: return 1;
    default: return info.planarConfiguration;
    }
}

// The fragments of one frame from item 'currentItem' on and their bytes; refused when the
// frame would cost more than the bound allows for them.
OFCondition MeasureFrame(const DcmFragmentList& fragmentList, const DJ2KCodecParameter* param,
                         const FrameLayout& layout, Uint32 frameIndex, Uint32 frameCount, Uint32 currentItem,
                         Uint32& fragments, uint64_t& total)
{
    // currentItem is the pixel item where this frame starts. FragmentsOfFrame decides how many
    // items follow, using or ignoring the offset table as the parameter says.
    fragments = FragmentsOfFrame(fragmentList, frameCount, frameIndex, currentItem, param->ignoreOffsetTable());
    if (fragments == 0)
        return EC_J2KCannotComputeNumberOfFragments;
    total = 0;
    for (Uint32 i = 0; i < fragments; ++i)
    {
        DcmPixelItem* item = fragmentList.item(currentItem + i);
        if (item == nullptr)
            return EC_IllegalCall;
        // Lengths are summed in 64 bits, and the bound is checked only after every length is
        // known, before anything is copied.
        total += item->getLength();
    }
    return FrameCostAllowed(layout.frameBytes, total) ? EC_Normal : EC_TooManyBytesRequested;
}

// Joins the fragments of one frame into 'codestream', from item 'currentItem' on, which it
// moves past them. Refused before copying when the frame would cost more than the bound.
OFCondition JoinFrame(const DcmFragmentList& fragmentList, const DJ2KCodecParameter* param, const FrameLayout& layout,
                      Uint32 frameIndex, Uint32 frameCount, Uint32& currentItem, std::vector<Uint8>& codestream)
{
    Uint32 fragments = 0;
    uint64_t total = 0;
    OFCondition result =
        MeasureFrame(fragmentList, param, layout, frameIndex, frameCount, currentItem, fragments, total);
    if (result.bad())
        return result;
    try
    {
        // resize zero-fills total bytes, which the fragments then overwrite. An allocation failure
        // becomes EC_MemoryExhausted instead of an escaping exception.
        codestream.reserve(total + 2);
        codestream.resize(total);
    }
    catch (const std::bad_alloc&)
    {
        return EC_MemoryExhausted;
    }
    // Fragments still in their file are read from there, not loaded into the dataset: a large
    // frame's compressed bytes are then held once here rather than twice.
    size_t offset = 0;
    DcmFileCache cache;
    for (Uint32 i = 0; i < fragments; ++i)
    {
        DcmPixelItem* item = fragmentList.item(currentItem);
        if (item == nullptr)
            return EC_IllegalCall;
        const Uint32 length = item->getLength();
        if (length > 0)
        {
            // Each fragment is copied at the running offset, so the code stream is the fragments'
            // bytes in order. Empty fragments add no bytes but still advance currentItem.
            result = item->getPartialValue(codestream.data() + offset, 0, length, &cache);
            if (result.bad())
                return result;
        }
        offset += length;
        // currentItem ends on the first item after this frame, ready for the next frame.
        ++currentItem;
    }
    return EC_Normal;
}

// Joins the fragments of one frame and decodes them into 'frame'.
OFCondition DecodeOneFrame(const DcmFragmentList& fragmentList, const DJ2KCodecParameter* param,
                           const DJ2KImageInfo& info, const FrameLayout& layout, Uint32 frameIndex, Uint32 frameCount,
                           Uint32& currentItem, Uint8* frame, uint64_t frameBytes)
{
    std::vector<Uint8> codestream;
    OFCondition result = JoinFrame(fragmentList, param, layout, frameIndex, frameCount, currentItem, codestream);
    if (result.bad())
        return result;
    const Uint16 planar = EffectivePlanarConfiguration(info, param);
    result = DecodeCodestream(codestream, info, layout.bytesPerSample, planar, frame, frameBytes);
    // Only 8-bit samples on a big-endian host are swapped, byte pairs treated as 16-bit words.
    // WriteSamples already wrote 16-bit samples in host order.
    if (result.good() && layout.bytesPerSample == 1 && gLocalByteOrder == EBO_BigEndian)
        result = swapIfNecessary(gLocalByteOrder, EBO_LittleEndian, frame, static_cast<Uint32>(layout.frameBytes),
                                 sizeof(Uint16));
    return result;
}

// What the whole image will be allocated for is checked first: every frame's cost against its
// compressed bytes, and the first frame's header against the attributes.
OFCondition CheckBeforeAllocating(const DcmFragmentList& fragmentList, const DJ2KCodecParameter* param,
                                  const DJ2KImageInfo& info, const FrameLayout& layout, Uint32 frameCount)
{
    // Item 0 is skipped. Each measurement moves currentItem by that frame's fragment count, so
    // frame n is measured from where frame n-1 ended.
    Uint32 currentItem = 1;
    for (Uint32 n = 0; n < frameCount; ++n)
    {
        Uint32 fragments = 0;
        uint64_t total = 0;
        const OFCondition measured =
            MeasureFrame(fragmentList, param, layout, n, frameCount, currentItem, fragments, total);
        if (measured.bad())
            return FrameRefusal(measured, n);
        currentItem += fragments;
    }
    // Only the first frame is joined and its header read. opened is destroyed at the end of its
    // block, before codestream, which it reads from.
    currentItem = 1;
    std::vector<Uint8> codestream;
    OFCondition result = JoinFrame(fragmentList, param, layout, 0, frameCount, currentItem, codestream);
    if (result.good())
    {
        OpenedCodestream opened;
        result = OpenCodestream(codestream, info, layout.bytesPerSample, opened);
    }
    // Any refusal from this second step is named as frame 1.
    return result.good() ? result : FrameRefusal(result, 0);
}

const DJ2KCodecParameter* AsParameter(const DcmCodecParameter* cp)
{
    return dynamic_cast<const DJ2KCodecParameter*>(cp);
}

// The fewest resolution levels any component of the code stream's main header has to drop.
Uint32 DroppableLevels(opj_codec_t* codec, unsigned components)
{
    // Returns 0 when the codec gives no code stream info or its component count differs, and the
    // caller then refuses reduction.
    opj_codestream_info_v2_t* info = opj_get_cstr_info(codec);
    if (info == nullptr)
        return 0;
    Uint32 levels = 0;
    const opj_tile_info_v2_t& tile = info->m_default_tile_info;
    if (tile.tccp_info != nullptr && info->nbcomps == components && components > 0)
    {
        // Starts at the maximum and keeps the smallest numresolutions - 1 over all components.
        // Resolutions 6, 6 and 5 give 4 levels.
        levels = UINT32_MAX;
        for (unsigned c = 0; c < components; ++c)
        {
            const Uint32 resolutions = tile.tccp_info[c].numresolutions;
            levels = std::min<Uint32>(levels, resolutions > 0 ? resolutions - 1 : 0);
        }
    }
    // The info is freed on both paths once levels is known.
    opj_destroy_cstr_info(&info);
    return levels;
}

// The decoded components at factor levels dropped must be exactly the reduced image.
OFCondition CheckReducedImage(const opj_image_t* image, const DJ2KImageInfo& reduced, unsigned bytesPerSample,
                              Uint32 factor)
{
    // Like CheckImage, but against the reduced size, with factor equal to the levels dropped and
    // data always required; the image origin is not checked.
    if (image->numcomps != reduced.samplesPerPixel || image->comps == nullptr)
        return EC_J2KImageDataMismatch;
    for (OPJ_UINT32 c = 0; c < image->numcomps; ++c)
    {
        const opj_image_comp_t& comp = image->comps[c];
        if (comp.dx != 1 || comp.dy != 1 || comp.x0 != 0 || comp.y0 != 0 || comp.w != reduced.columns
            || comp.h != reduced.rows || comp.prec < 1 || comp.prec > 8 * bytesPerSample || comp.factor != factor
            || comp.data == nullptr)
            return EC_J2KImageDataMismatch;
    }
    return EC_Normal;
}

} // namespace

OFCondition DJ2KDecodeReduced(DcmItem* dataset, DcmPixelSequence* pixSeq, Uint32 frameNo, Uint32 maxSide,
                              DJ2KReducedFrame& frame)
{
    // A maxSide of 0 could never be reached by halving, so it is refused first.
    if (dataset == nullptr || pixSeq == nullptr || maxSide == 0)
        return EC_IllegalParameter;
    const DcmFragmentList fragmentList(*pixSeq);
    DJ2KImageInfo info;
    FrameLayout layout;
    Uint32 frameCount = 0;
    OFCondition result = ReadFrameGeometry(dataset, fragmentList, info, layout, frameCount);
    if (result.bad())
        return result;
    if (frameNo >= frameCount)
        return EC_IllegalParameter;
    Uint32 wanted = 0;
    // wanted is the fewest halvings that bring the longer side within maxSide. For 2048 x 1536
    // with maxSide 512: 2048 > 512, 2048 > 1024, but not > 2048, so wanted is 2. The shift is done
    // in 64 bits.
    while (std::max(info.columns, info.rows) > (uint64_t(maxSide) << wanted))
        ++wanted;
    // An image already within maxSide gets the same refusal code as one that cannot be reduced.
    if (wanted == 0)
        return EC_J2KCodecUnsupportedValue;

    Uint32 startFragment = 0;
    // This is where the frame's fragments begin. JoinFrame then moves startFragment past them, so
    // firstFragment keeps the beginning.
    result = fragmentList.startFragment(frameNo, static_cast<Sint32>(frameCount), startFragment);
    if (result.bad())
        return result;
    const Uint32 firstFragment = startFragment;
    // A fixed parameter is used: default UID creation, planar restore, and the offset table
    // honoured. The reduced output is written by pixel regardless.
    const DJ2KCodecParameter param(EJ2KUC_default, EJ2KPC_restore, OFFalse);
    // The joined bytes are checked, then let go: OpenJPEG reads the fragments themselves.
    FragmentStream fragments;
    OPJ_CODEC_FORMAT format = OPJ_CODEC_UNKNOWN;
    {
        std::vector<Uint8> codestream;
        result = JoinFrame(fragmentList, &param, layout, frameNo, frameCount, startFragment, codestream);
        if (result.bad())
            return result;
        // joined is the size before CheckCodestream and fragments.size the size after. kept is the
        // part of the checked length no longer than the joined bytes, and tail holds the checked
        // bytes beyond kept. The vector itself is freed at the end of the block.
        const uint64_t joined = codestream.size();
        result = CheckCodestream(codestream, info, format);
        if (result.bad())
            return result;
        fragments.size = codestream.size();
        fragments.kept = std::min<uint64_t>(joined, fragments.size);
        fragments.tail.assign(codestream.begin() + static_cast<ptrdiff_t>(fragments.kept), codestream.end());
    }
    uint64_t start = 0;
    // Each fragment gets one part with its running start offset, in order. Fragments of 1000 and
    // 500 bytes get starts 0 and 1000.
    for (Uint32 i = firstFragment; i < startFragment; ++i)
    {
        DcmPixelItem* item = fragmentList.item(i);
        if (item == nullptr)
            return EC_IllegalCall;
        fragments.parts.push_back({item, start, item->getLength()});
        start += item->getLength();
    }
    OpenedCodestream opened;
    // An OpenJPEG input stream, set to read the parts and tail gathered above instead of a joined
    // copy.
    opened.stream.reset(opj_stream_default_create(OPJ_TRUE));
    if (!opened.stream)
        return EC_MemoryExhausted;
    ReadFrom(opened.stream.get(), fragments);
    result = ReadMainHeader(format, info, layout.bytesPerSample, opened);
    if (result.bad())
        return result;

    // A tile whose own coding style has fewer levels makes the decode fail: whole decoding then.
    const Uint32 factor = std::min(wanted, DroppableLevels(opened.codec.get(), info.samplesPerPixel));
    // Zero droppable levels, or a factor OpenJPEG rejects, gives the same refusal as an image
    // needing no reduction.
    if (factor == 0 || !opj_set_decoded_resolution_factor(opened.codec.get(), factor))
        return EC_J2KCodecUnsupportedValue;
    opj_image_t* image = opened.image.get();
    if (!opj_decode(opened.codec.get(), opened.stream.get(), image)
        || !opj_end_decompress(opened.codec.get(), opened.stream.get()))
        return EC_CorruptedData;

    DJ2KImageInfo reduced = info;
    // reduced keeps every other attribute of info; only the columns and rows shrink by factor
    // levels.
    reduced.columns = static_cast<Uint16>(CeilShift(info.columns, factor));
    reduced.rows = static_cast<Uint16>(CeilShift(info.rows, factor));
    result = CheckReducedImage(image, reduced, layout.bytesPerSample, factor);
    if (result.bad())
        return result;
    // OpenJPEG's copy of the compressed bytes goes before the output comes.
    opened.codec.reset();
    opened.stream.reset();
    const uint64_t bytes = uint64_t(reduced.columns) * reduced.rows * reduced.samplesPerPixel * layout.bytesPerSample;
    try
    {
        // Output is allocated only now, at the reduced size, and zero-filled.
        frame.pixels.assign(static_cast<size_t>(bytes), 0);
    }
    catch (const std::bad_alloc&)
    {
        return EC_MemoryExhausted;
    }
    // Planar configuration 0: the reduced frame is always interleaved.
    WriteSamples(image, reduced, layout.bytesPerSample, 0, frame.pixels.data());
    frame.rows = reduced.rows;
    frame.columns = reduced.columns;
    frame.samplesPerPixel = reduced.samplesPerPixel;
    frame.bytesPerSample = static_cast<Uint16>(layout.bytesPerSample);
    frame.factor = factor;
    // Reports the colour model after any inverse colour transform, not the dataset's value.
    frame.colorModel = DecodedColorModel(info.photometricInterpretation);
    return EC_Normal;
}

namespace {

// A refusal of pixel data in a nested item names their place, as the toolkit's decoders' do;
// the module and code stay, which callers compare.
OFCondition Placed(DcmItem& item, const OFCondition& result)
{
    if (result.good())
        return result;
    const std::string text = WithPixelDataPlace(item, result.text());
    // When WithPixelDataPlace adds nothing, the original condition is returned as it is.
    if (text == result.text())
        return result;
    return makeOFCondition(result.module(), result.code(), result.status(), text.c_str());
}

// The whole image of item decoded into uncompressedPixelData.
OFCondition DecodeWhole(DcmPixelSequence* pixSeq, DcmPolymorphOBOW& uncompressedPixelData,
                        const DJ2KCodecParameter* param, DcmItem* item)
{
    // Its ident decides below whether a new instance may be made. It is the item itself.
    DcmObject* parent = item;

    // Gathered once for the whole image: every frame reads its fragments by number from it.
    const DcmFragmentList fragmentList(*pixSeq);
    DJ2KImageInfo info;
    FrameLayout layout;
    Uint32 frameCount = 0;
    OFCondition result = ReadFrameGeometry(item, fragmentList, info, layout, frameCount);
    if (result.bad())
        return result;

    // A non-empty text refuses the image under EC_TooManyBytesRequested's module and code. The
    // item count passed excludes the offset table.
    const std::string tooLarge =
        DecodedImageTooLarge(*item, fragmentList.size() > 0 ? fragmentList.size() - 1 : 0, layout.bytesPerSample);
    if (!tooLarge.empty())
    {
        const OFCondition tooMany(EC_TooManyBytesRequested);
        return makeOFCondition(tooMany.module(), tooMany.code(), OF_error, tooLarge.c_str());
    }
    const uint64_t totalBytes = layout.frameBytes * frameCount;
    // The native element must have even length. One 3 x 3 single-byte frame gives 9 bytes, rounded
    // to 10, and the pad byte is zeroed below.
    const uint64_t evenBytes = totalBytes + (totalBytes & 1);
    if (evenBytes > kMaxNativeBytes)
        return EC_TooManyBytesRequested;
    result = CheckBeforeAllocating(fragmentList, param, info, layout, frameCount);
    if (result.bad())
        return result;

    Uint16* words = nullptr;
    // Pixel data is allocated as 16-bit words, so 10 bytes become 5 words.
    result = uncompressedPixelData.createUint16Array(static_cast<Uint32>(evenBytes / 2), words);
    if (result.bad())
        return result;
    if (words == nullptr)
        return EC_MemoryExhausted;
    auto* native = reinterpret_cast<Uint8*>(words);
    if (evenBytes > totalBytes)
        native[totalBytes] = 0;

    Uint32 currentItem = 1;
    // Frame n goes at byte offset frameBytes * n. currentItem carries over from frame to frame, so
    // the frames are decoded strictly in order.
    for (Uint32 n = 0; n < frameCount && result.good(); ++n)
    {
        OFLOG_DEBUG(Logger(), "JPEG2000 decoder processes frame " << (n + 1));
        result = DecodeOneFrame(fragmentList, param, info, layout, n, frameCount, currentItem,
                                native + layout.frameBytes * n, layout.frameBytes);
        if (result.bad())
            return FrameRefusal(result, n);
    }

    // Number of Frames is written when it was present or more than one frame was decoded. It holds
    // the count actually decoded, which is lower than the attribute when the fragments run short.
    if (item->tagExists(DCM_NumberOfFrames) || frameCount > 1)
    {
        char text[16];
        OFStandard::snprintf(text, sizeof(text), "%lu", static_cast<unsigned long>(frameCount));
        result = item->putAndInsertString(DCM_NumberOfFrames, text);
    }

    // The pixels now are what they are: RGB after an inverse colour transform, and laid out
    // as the parameter demanded.
    if (result.good() && IsColorTransformed(info.photometricInterpretation))
        result = item->putAndInsertString(DCM_PhotometricInterpretation, "RGB");
    if (result.good() && info.samplesPerPixel > 1)
    {
        const Uint16 planar = EffectivePlanarConfiguration(info, param);
        Uint16 stored = 0;
        const bool present = item->findAndGetUint16(DCM_PlanarConfiguration, stored).good();
        // Written when the layout changed, or when an existing value differs from the layout now
        // held.
        if (planar != info.planarConfiguration || (present && stored != planar))
            result = item->putAndInsertUint16(DCM_PlanarConfiguration, planar);
    }

    // DcmCodec::newInstance runs only for a top-level dataset, never a nested item, and only when
    // UID creation is set to always.
    if (result.good() && parent->ident() == EVR_dataset && param->getUIDCreation() == EJ2KUC_always)
        result = DcmCodec::newInstance(item);
    return result;
}

// Frame frameNo of the image of dataset decoded into buffer.
OFCondition DecodeFrameOf(DcmPixelSequence* fromPixSeq, const DcmCodecParameter* cp, DcmItem* dataset, Uint32 frameNo,
                          Uint32& startFragment, void* buffer, Uint32 bufSize, OFString& decompressedColorModel)
{
    // cp must be a DJ2KCodecParameter, or the call is refused.
    const DJ2KCodecParameter* param = AsParameter(cp);
    if (fromPixSeq == nullptr || param == nullptr || buffer == nullptr)
        return EC_IllegalParameter;

    const DcmFragmentList fragmentList(*fromPixSeq);
    DJ2KImageInfo info;
    FrameLayout layout;
    Uint32 frameCount = 0;
    OFCondition result = ReadFrameGeometry(dataset, fragmentList, info, layout, frameCount);
    if (result.bad())
        return result;
    if (frameNo >= frameCount)
        return EC_IllegalParameter;
    // The caller's buffer must hold one whole frame.
    if (layout.frameBytes > bufSize)
        return EC_J2KImageDataMismatch;

    // A startFragment of 0 means not known, so it is computed from the frame number. A nonzero
    // value is used as given, and DecodeOneFrame moves it past this frame, so the caller can pass
    // it on for frameNo + 1.
    if (startFragment == 0)
    {
        result = fragmentList.startFragment(frameNo, static_cast<Sint32>(frameCount), startFragment);
        if (result.bad())
            return result;
    }
    OFLOG_DEBUG(Logger(), "Starting to decode frame " << frameNo << " with fragment " << startFragment);

    result = DecodeOneFrame(fragmentList, param, info, layout, frameNo, frameCount, startFragment,
                            static_cast<Uint8*>(buffer), bufSize);
    if (result.bad())
        return FrameRefusal(result, frameNo);
    decompressedColorModel = DecodedColorModel(info.photometricInterpretation);
    return result;
}

} // namespace

// ---------------------------------------------------------------------------------------------

DJ2KDecoder::DJ2KDecoder() = default;
DJ2KDecoder::~DJ2KDecoder() = default;

OFCondition DJ2KDecoder::decode(const DcmRepresentationParameter*, DcmPixelSequence* pixSeq,
                                DcmPolymorphOBOW& uncompressedPixelData, const DcmCodecParameter* cp,
                                const DcmStack& objStack, OFBool& removeOldRep) const
{
    // removeOldRep is set before any check, so it is true on every return.
    removeOldRep = OFTrue;
    const DJ2KCodecParameter* param = AsParameter(cp);
    if (pixSeq == nullptr || param == nullptr)
        return EC_IllegalParameter;

    // The copy leaves the caller's stack untouched. Its top is dropped, and the object under it
    // must be a dataset or an item.
    DcmStack localStack(objStack);
    (void)localStack.pop();
    DcmObject* parent = localStack.pop();
    if (parent == nullptr || (parent->ident() != EVR_dataset && parent->ident() != EVR_item))
        return EC_InvalidTag;
    auto* item = dynamic_cast<DcmItem*>(parent);
    if (item == nullptr)
        return EC_IllegalParameter;
    return Placed(*item, DecodeWhole(pixSeq, uncompressedPixelData, param, item));
}

OFCondition DJ2KDecoder::decodeFrame(const DcmRepresentationParameter*, DcmPixelSequence* fromPixSeq,
                                     const DcmCodecParameter* cp, DcmItem* dataset, Uint32 frameNo,
                                     Uint32& startFragment, void* buffer, Uint32 bufSize,
                                     OFString& decompressedColorModel) const
{
    // Without a dataset there is no item to name the place by, so the result is returned as it is.
    if (dataset != nullptr)
        return Placed(*dataset, DecodeFrameOf(fromPixSeq, cp, dataset, frameNo, startFragment, buffer, bufSize,
                                              decompressedColorModel));
    return DecodeFrameOf(fromPixSeq, cp, dataset, frameNo, startFragment, buffer, bufSize, decompressedColorModel);
}

OFCondition DJ2KDecoder::encode(const E_TransferSyntax, const DcmRepresentationParameter*, DcmPixelSequence*,
                                const DcmRepresentationParameter*, DcmPixelSequence*&, const DcmCodecParameter*,
                                DcmStack&, OFBool&) const
{
    // This codec only decodes: both encode overloads refuse.
    return EC_IllegalCall;
}

OFCondition DJ2KDecoder::encode(const Uint16*, const Uint32, const DcmRepresentationParameter*, DcmPixelSequence*&,
                                const DcmCodecParameter*, DcmStack&, OFBool&) const
{
    return EC_IllegalCall;
}

OFBool DJ2KDecoder::canChangeCoding(const E_TransferSyntax oldRepType, const E_TransferSyntax newRepType) const
{
    // Only from the two JPEG 2000 syntaxes, and only to a syntax that is not encapsulated.
    if (oldRepType != EXS_JPEG2000LosslessOnly && oldRepType != EXS_JPEG2000)
        return OFFalse;
    return !DcmXfer(newRepType).isEncapsulated();
}

OFCondition DJ2KDecoder::determineDecompressedColorModel(const DcmRepresentationParameter*, DcmPixelSequence*,
                                                         const DcmCodecParameter*, DcmItem* dataset,
                                                         OFString& decompressedColorModel) const
{
    if (dataset == nullptr)
        return EC_IllegalParameter;
    // Maps YBR_RCT and YBR_ICT to RGB, the same value DecodeWhole writes. A missing attribute
    // returns the failed lookup.
    OFCondition result = dataset->findAndGetOFString(DCM_PhotometricInterpretation, decompressedColorModel);
    if (result.good())
        decompressedColorModel = DecodedColorModel(decompressedColorModel);
    return result;
}

// ---------------------------------------------------------------------------------------------

namespace {
// A function-local static, created on first use, that guards registered_, cp_ and codec_ in all
// three functions.
std::mutex& DecoderRegistrationMutex()
{
    static std::mutex mutex;
    return mutex;
}
} // namespace

bool DJ2KDecoderRegistration::registered_ = false;
DJ2KCodecParameter* DJ2KDecoderRegistration::cp_ = nullptr;
DJ2KDecoder* DJ2KDecoderRegistration::codec_ = nullptr;

void DJ2KDecoderRegistration::registerCodecs(Sint32 uidCreation, Sint32 planarConfiguration,
                                             OFBool ignoreOffsetTable)
{
    std::lock_guard<std::mutex> lock(DecoderRegistrationMutex());
    // A second call while registered does nothing and keeps the first parameters.
    if (registered_)
        return;
    cp_ = new DJ2KCodecParameter(uidCreation, planarConfiguration, ignoreOffsetTable);
    codec_ = new DJ2KDecoder();
    if (DcmCodecList::registerCodec(codec_, nullptr, cp_).good())
    {
        registered_ = true;
        return;
    }
    // When registration fails, both objects are freed and the pointers cleared, so a later call
    // can try again.
    delete codec_;
    delete cp_;
    codec_ = nullptr;
    cp_ = nullptr;
}

void DJ2KDecoderRegistration::cleanup()
{
    std::lock_guard<std::mutex> lock(DecoderRegistrationMutex());
    if (!registered_)
        return;
    // The codec is deregistered before it is deleted, so the codec list never keeps it after
    // deletion.
    DcmCodecList::deregisterCodec(codec_);
    delete codec_;
    delete cp_;
    codec_ = nullptr;
    cp_ = nullptr;
    registered_ = false;
}

bool DJ2KDecoderRegistration::isRegistered()
{
    std::lock_guard<std::mutex> lock(DecoderRegistrationMutex());
    return registered_;
}
