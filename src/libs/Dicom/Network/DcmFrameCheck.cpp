#include "DcmFrameCheck.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfcache.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>

#include <cstdint>

namespace {

constexpr Uint32 kRleHeaderBytes = 64;
constexpr Uint32 kMaxRleSegments = 15;
// The toolkit keeps a decoded image in one element: its length is a 32-bit count.
constexpr std::uint64_t kMaxDecodedBytes = 0xfffffffeull;

std::string FrameName(std::uint64_t frame)
{
    return "frame " + std::to_string(frame + 1);
}

// The RLE header of one frame against the length its segments may span. A segment must start
// behind the header, after the one before it, and hold at least two bytes (a run's header and
// one value): the toolkit's frame decoder reads from each offset on without a bound, and fills
// a stripe from the byte before its output when a segment gave it nothing.
std::string CheckRleHeader(DcmPixelItem& fragment, std::uint64_t frame, Uint32 segmentsExpected, std::uint64_t span)
{
    const Uint32 length = fragment.getLength();
    if (length < kRleHeaderBytes)
        return "RLE header of " + FrameName(frame) + " is incomplete (fragment of " + std::to_string(length)
             + " bytes)";
    Uint8 raw[kRleHeaderBytes];
    DcmFileCache cache;
    if (fragment.getPartialValue(raw, 0, kRleHeaderBytes, &cache).bad())
        return "RLE header of " + FrameName(frame) + " cannot be read";
    Uint32 header[16];
    for (size_t i = 0; i < 16; ++i)
        header[i] = Uint32{raw[4 * i]} | (Uint32{raw[4 * i + 1]} << 8) | (Uint32{raw[4 * i + 2]} << 16)
                  | (Uint32{raw[4 * i + 3]} << 24);
    const Uint32 segments = header[0];
    if (segments != segmentsExpected || segments < 1 || segments > kMaxRleSegments)
        return "RLE header of " + FrameName(frame) + " declares " + std::to_string(segments) + " segments, the image has "
             + std::to_string(segmentsExpected);
    for (Uint32 i = 0; i < segments; ++i) {
        const std::uint64_t offset = header[i + 1];
        const std::uint64_t end = i + 1 < segments ? std::uint64_t{header[i + 2]} : span;
        const std::string segment = "segment " + std::to_string(i + 1) + " of " + FrameName(frame);
        if (offset < kRleHeaderBytes)
            return "RLE " + segment + " starts inside the header (offset " + std::to_string(offset) + ")";
        if (offset >= span)
            return "RLE " + segment + " starts past the end of its data (offset " + std::to_string(offset) + " of "
                 + std::to_string(span) + " bytes)";
        if (end <= offset)
            return "RLE segment offsets of " + FrameName(frame) + " are not ascending";
        if (end - offset < 2)
            return "RLE " + segment + " is empty";
    }
    return {};
}

std::string CheckRle(DcmItem& dataset, DcmPixelSequence& sequence, FrameScope scope)
{
    Uint16 rows = 0, columns = 0, samples = 0, bitsAllocated = 0;
    if (dataset.findAndGetUint16(DCM_Rows, rows).bad() || dataset.findAndGetUint16(DCM_Columns, columns).bad()
        || dataset.findAndGetUint16(DCM_SamplesPerPixel, samples).bad()
        || dataset.findAndGetUint16(DCM_BitsAllocated, bitsAllocated).bad() || bitsAllocated < 8
        || bitsAllocated % 8 != 0)
        return {}; // the toolkit's decoders refuse such an image themselves
    const Uint32 segmentsExpected = Uint32{samples} * (bitsAllocated / 8u);
    Sint32 declared = 1;
    if (dataset.findAndGetSint32(DCM_NumberOfFrames, declared).bad() || declared < 1)
        declared = 1;
    const std::uint64_t frames = scope == FrameScope::FirstFrame ? 1 : static_cast<std::uint64_t>(declared);
    // Every frame declared needs a fragment: the whole-image decoders would drop the frames
    // without one and send the rest as the image, the frame decoders refuse even frame 1.
    const std::uint64_t fragments = sequence.card() > 0 ? sequence.card() - 1 : 0; // item 0: offset table
    if (fragments < static_cast<std::uint64_t>(declared))
        return FrameName(fragments) + " of " + std::to_string(declared) + " has no fragment";
    if (scope == FrameScope::AllFrames
        && std::uint64_t{rows} * columns * segmentsExpected * frames > kMaxDecodedBytes)
        return "decoded image of " + std::to_string(frames) + " frames would exceed 4 GB";

    // One fragment a frame: each frame's segments lie in its own fragment. Otherwise (frames split
    // over fragments) only the whole-image decoder walks them, and it checks the walk itself.
    const bool fragmentPerFrame = scope == FrameScope::FirstFrame || fragments == frames;
    std::uint64_t span = 0;
    if (!fragmentPerFrame)
        for (unsigned long i = 1; i < sequence.card(); ++i) {
            DcmPixelItem* item = nullptr;
            if (sequence.getItem(item, i).good() && item)
                span += item->getLength();
        }
    for (std::uint64_t frame = 0; frame < (fragmentPerFrame ? frames : 1); ++frame) {
        DcmPixelItem* fragment = nullptr;
        if (sequence.getItem(fragment, static_cast<unsigned long>(frame + 1)).bad() || !fragment)
            return FrameName(frame) + " has no fragment";
        const std::string reason =
            CheckRleHeader(*fragment, frame, segmentsExpected, fragmentPerFrame ? fragment->getLength() : span);
        if (!reason.empty())
            return reason;
    }
    return {};
}

bool IsToolkitJpeg(E_TransferSyntax syntax)
{
    return (syntax >= EXS_JPEGProcess1 && syntax <= EXS_JPEGProcess29) || syntax == EXS_JPEGProcess14SV1;
}

// The toolkit's JPEG decoders first walk the markers of the first fragment up to the frame
// header to learn the bit depth; that walk never leaves a TEM marker (FF01) and spins for ever.
// The same walk here, refusing where the toolkit's would stop for good.
std::string CheckJpegMarkers(DcmPixelSequence& sequence)
{
    DcmPixelItem* fragment = nullptr;
    Uint8* data = nullptr;
    if (sequence.card() < 2 || sequence.getItem(fragment, 1).bad() || !fragment
        || fragment->getUint8Array(data).bad() || !data)
        return {}; // the toolkit refuses a frame without data itself
    const Uint32 length = fragment->getLength();
    Uint32 offset = 0;
    while (offset + 4 < length) {
        const unsigned marker = (unsigned{data[offset]} << 8) | data[offset + 1];
        const Uint32 segment = ((Uint32{data[offset + 2]} << 8) | data[offset + 3]) + 2;
        if (marker == 0xff01)
            return "JPEG stream of frame 1 holds a TEM marker before its frame header (offset "
                 + std::to_string(offset) + ")";
        if ((marker >= 0xffc0 && marker <= 0xffcf && marker != 0xffc4 && marker != 0xffc8 && marker != 0xffcc))
            return {}; // the frame header: the walk ends
        if (marker == 0xffff)
            offset += 1;
        else if ((marker >= 0xffd0 && marker <= 0xffd9) || (marker > 0xff02 && marker <= 0xffbf))
            offset += 2;
        else if (marker >= 0xffc4 && marker <= 0xfffe)
            offset += segment;
        else
            return {}; // the toolkit stops at an invalid marker
    }
    return {};
}

} // namespace

std::string CheckEncapsulatedFrames(DcmItem& dataset, FrameScope scope)
{
    DcmElement* element = nullptr;
    if (dataset.findAndGetElement(DCM_PixelData, element, OFFalse).bad() || !element)
        return {};
    auto* pixelData = dynamic_cast<DcmPixelData*>(element);
    if (!pixelData)
        return {};
    E_TransferSyntax original = EXS_Unknown;
    const DcmRepresentationParameter* parameter = nullptr;
    pixelData->getOriginalRepresentationKey(original, parameter);
    if ((original != EXS_RLELossless && !IsToolkitJpeg(original))
        || pixelData->hasRepresentation(EXS_LittleEndianExplicit, nullptr))
        return {};
    DcmPixelSequence* sequence = nullptr;
    if (pixelData->getEncapsulatedRepresentation(original, parameter, sequence).bad() || !sequence)
        return "encapsulated pixel data without fragments";
    return original == EXS_RLELossless ? CheckRle(dataset, *sequence, scope) : CheckJpegMarkers(*sequence);
}
