#include "DcmFrameCheck.h"
#include "DcmJpegLsWalk.h"
#include "DcmJpegWalk.h"
#include "dcmj2k/libsrc/djdecsize.h"
#include "dcmj2k/libsrc/djfraglist.h"

#include <dcmtk/dcmdata/dccodec.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcswap.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr Uint32 kRleHeaderBytes = 64;
constexpr Uint32 kMaxRleSegments = 15;

std::string FrameName(std::uint64_t frame)
{
    return "frame " + std::to_string(frame + 1);
}

std::string Size(std::uint64_t rows, std::uint64_t columns)
{
    return std::to_string(columns) + " x " + std::to_string(rows);
}

// The bytes of fragment index of sequence, loaded; false when there is no such fragment.
bool Fragment(const DcmFragmentList& sequence, unsigned long index, const Uint8*& data, Uint32& length)
{
    DcmPixelItem* item = index == 0 ? nullptr : sequence.item(index);
    Uint8* bytes = nullptr;
    if (!item)
        return false;
    length = item->getLength();
    if (length == 0) {
        data = nullptr;
        return true;
    }
    if (item->getUint8Array(bytes).bad() || !bytes)
        return false;
    data = bytes;
    return true;
}

// What the toolkit's PackBits decoder makes of a segment's bytes, counted without the output: a
// header of 0x80 repeats the next byte 129 times there (the toolkit reads it so, where the
// standard would have it make nothing), and a run cut by the end of the bytes fed makes what of
// it arrived, its rest coming with the next bytes fed. So a byte of padding at the end of a
// segment adds nothing.
class RunCounter {
public:
    void Feed(const Uint8* data, std::uint64_t length)
    {
        std::uint64_t i = 0;
        if (m_literalLeft > 0) {
            const std::uint64_t n = std::min(m_literalLeft, length);
            m_count += n;
            m_literalLeft -= n;
            i = n;
        } else if (m_replicate > 0 && length > 0) {
            m_count += m_replicate;
            m_replicate = 0;
            i = 1;
        }
        while (i < length) {
            const unsigned header = data[i++];
            if (header & 0x80) {
                if (i < length) {
                    m_count += 257 - header;
                    ++i;
                } else {
                    m_replicate = 257 - header;
                }
            } else {
                const std::uint64_t n = std::min<std::uint64_t>(header + 1, length - i);
                m_count += n;
                m_literalLeft = header + 1 - n;
                i += n;
            }
        }
    }
    std::uint64_t Count() const { return m_count; }

private:
    std::uint64_t m_count = 0;
    std::uint64_t m_literalLeft = 0;
    std::uint64_t m_replicate = 0;
};

struct RleImage {
    Uint16 rows = 0;
    Uint16 columns = 0;
    Uint32 segments = 0;
    Sint32 frames = 1;
};

// The RLE header of one frame against the length its segments may span. A segment must start
// behind the header, after the one before it, and hold at least two bytes (a run's header and
// one value): the toolkit's frame decoder reads from each offset on without a bound, and fills
// a stripe from the byte before its output when a segment gave it nothing.
std::string CheckRleHeader(const Uint8* raw, Uint32 length, std::uint64_t frame, Uint32 segmentsExpected,
                           std::uint64_t span, Uint32 (&header)[16])
{
    if (length < kRleHeaderBytes || !raw)
        return "RLE header of " + FrameName(frame) + " is incomplete (fragment of " + std::to_string(length)
             + " bytes)";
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

// One frame's segments from fragment first on, checked and decoded as far as counting what each
// makes: every segment must make Rows x Columns bytes, or one more (a pad byte an encoder may
// leave behind an odd count); the toolkit would fill the declared size from whatever they make.
// alone: the frame lies in fragment first alone (the decoders' reading where there is one
// fragment a frame); otherwise its data run on through the
// fragments as the whole-image decoder walks them, and next is where the frame after it starts.
// rest: the length of the fragments from first to the last one (used when not alone).
std::string CheckRleFrame(const DcmFragmentList& sequence, const RleImage& image, unsigned long first, bool alone,
                          std::uint64_t rest, std::uint64_t frame, unsigned long& next)
{
    const Uint8* data = nullptr;
    Uint32 length = 0;
    if (!Fragment(sequence, first, data, length))
        return FrameName(frame) + " has no fragment";
    const std::uint64_t span = alone ? length : rest;
    Uint32 header[16] = {};
    std::string reason = CheckRleHeader(data, length, frame, image.segments, span, header);
    if (!reason.empty())
        return reason;

    const std::uint64_t expected = std::uint64_t{image.rows} * image.columns;
    unsigned long item = first;
    std::uint64_t fragmentStart = 0; // of fragment item within the frame's data
    // Moves to the next fragment of the frame's data; false at its end.
    const auto advance = [&]() {
        if (alone)
            return false;
        fragmentStart += length;
        return Fragment(sequence, ++item, data, length);
    };
    for (Uint32 s = 0; s < image.segments; ++s) {
        const std::string segment = "RLE segment " + std::to_string(s + 1) + " of " + FrameName(frame);
        std::uint64_t offset = header[s + 1] - fragmentStart; // the header check keeps them ascending
        while (offset > length) {
            offset -= length;
            if (!advance())
                return segment + " starts past the end of its data";
        }
        RunCounter counter;
        if (s + 1 == image.segments) {
            // The last one runs to the end of its fragment, and on while it made too little.
            counter.Feed(data + offset, length - offset);
            while (counter.Count() < expected && advance())
                counter.Feed(data, length);
        } else {
            std::uint64_t input = std::uint64_t{header[s + 2]} - header[s + 1];
            while (input > length - offset) {
                counter.Feed(data + offset, length - offset);
                input -= length - offset;
                offset = 0;
                if (!advance())
                    return segment + " runs past the end of its data";
            }
            counter.Feed(data + offset, input);
        }
        const std::uint64_t made = counter.Count();
        if (made < expected || made > expected + 1)
            return segment + " decodes to " + std::to_string(made) + " bytes, the image declares "
                 + Size(image.rows, image.columns) + " pixels (" + std::to_string(expected) + " bytes a segment)";
    }
    next = item + 1;
    return {};
}

std::string CheckRle(DcmItem& dataset, const DcmFragmentList& sequence, const FrameRequest& request,
                     std::vector<FrameSpan>* spans)
{
    RleImage image;
    Uint16 samples = 0, bitsAllocated = 0;
    if (dataset.findAndGetUint16(DCM_Rows, image.rows).bad() || dataset.findAndGetUint16(DCM_Columns, image.columns).bad()
        || dataset.findAndGetUint16(DCM_SamplesPerPixel, samples).bad()
        || dataset.findAndGetUint16(DCM_BitsAllocated, bitsAllocated).bad() || bitsAllocated < 8
        || bitsAllocated % 8 != 0)
        return {}; // the toolkit's decoders refuse such an image themselves
    image.segments = Uint32{samples} * (bitsAllocated / 8u);
    if (dataset.findAndGetSint32(DCM_NumberOfFrames, image.frames).bad() || image.frames < 1)
        image.frames = 1;
    const std::uint64_t declared = static_cast<std::uint64_t>(image.frames);
    // Every frame declared needs a fragment: the whole-image decoders would drop the frames
    // without one and send the rest as the image, the frame decoders refuse even frame 1.
    const std::uint64_t fragments = sequence.size() > 0 ? sequence.size() - 1 : 0; // item 0: offset table
    if (fragments < declared)
        return FrameName(fragments) + " of " + std::to_string(declared) + " has no fragment";

    if (!request.allFrames) {
        Uint32 start = request.startFragment;
        if (start == 0 && sequence.startFragment(request.frame, image.frames, start).bad())
            return {}; // the toolkit's frame decoder refuses it itself
        // Read as the whole-image decoder reads the frame: in its own fragment where each frame
        // has one, else on through the fragments. The checked decoders hand the frame decoder
        // (which reads one fragment) the frame's fragments joined, so a frame decoded alone, as
        // the preview decodes it, has the pixels the conversion gives it.
        const bool alone = fragments == declared;
        std::uint64_t rest = 0;
        for (unsigned long i = start; !alone && i < sequence.size(); ++i)
            rest += sequence.length(i);
        unsigned long next = start + 1;
        std::string reason = CheckRleFrame(sequence, image, start, alone, rest, request.frame, next);
        if (reason.empty() && spans)
            spans->push_back({start, static_cast<Uint32>(next - 1), false});
        return reason;
    }
    // One fragment a frame: each frame's segments lie in its own fragment. Otherwise the frames
    // are read one after the other through the fragments.
    const bool alone = fragments == declared;
    // rest[i]: the length of fragments i to the last one.
    std::vector<std::uint64_t> rest(sequence.size() + 1, 0);
    if (!alone)
        for (unsigned long i = sequence.size(); i-- > 1;)
            rest[i] = rest[i + 1] + sequence.length(i);
    unsigned long first = 1;
    for (std::uint64_t frame = 0; frame < declared; ++frame) {
        unsigned long next = first + 1;
        const std::string reason =
            CheckRleFrame(sequence, image, first, alone, first < rest.size() ? rest[first] : 0, frame, next);
        if (!reason.empty())
            return reason;
        if (spans)
            spans->push_back({static_cast<Uint32>(first), static_cast<Uint32>(next - 1), false});
        first = next;
    }
    return {};
}

bool IsToolkitJpeg(E_TransferSyntax syntax)
{
    return (syntax >= EXS_JPEGProcess1 && syntax <= EXS_JPEGProcess29) || syntax == EXS_JPEGProcess14SV1;
}

struct JpegImage {
    Uint16 rows = 0;
    Uint16 columns = 0;
    Uint16 samples = 0;
    Uint16 bitsAllocated = 0; // 0: not declared
};

// How often a progressive stream may code one component. Each scan walks every block of its
// components, so a stream of many empty scans (ten bytes each) keeps the decoder busy in
// proportion to its length times the image size: minutes for a 100 KB stream of an 8192 x 8192
// image. A bound on the scans of each component weighs the image size by itself: the work stays
// a number of passes over the blocks the image has anyway. Real encoders code a component in a
// handful of scans (libjpeg's default script 6, the searched scripts of mozjpeg and jpegli about
// 10); 64, a scan for each coefficient of a block, leaves room for unusual scripts, and 64 empty
// passes cost about a quarter of decoding the image (bench/jpeg-scans), whatever the stream's
// length.
constexpr unsigned kMaxProgressiveScans = 64;

// The toolkit's JPEG decoders first walk the markers of a frame's first fragment up to a frame
// header to learn the bit depth, with a walk of their own; it never leaves a TEM marker (FF01)
// and spins for ever. The same walk here, refusing where the toolkit's would stop for good; found
// is the offset of the frame header it takes.
std::string ToolkitFrameHeader(const Uint8* data, Uint32 length, std::uint64_t frame, Uint32& found)
{
    Uint32 offset = 0;
    while (offset + 4 < length) {
        const unsigned marker = (unsigned{data[offset]} << 8) | data[offset + 1];
        const Uint32 segment = ((Uint32{data[offset + 2]} << 8) | data[offset + 3]) + 2;
        if (marker == 0xff01)
            return "JPEG stream of " + FrameName(frame) + " holds a TEM marker before its frame header (offset "
                 + std::to_string(offset) + ")";
        if (marker >= 0xffc0 && marker <= 0xffcf && marker != 0xffc4 && marker != 0xffc8 && marker != 0xffcc) {
            found = offset;
            return {};
        }
        if (marker == 0xffff)
            offset += 1;
        else if ((marker >= 0xffd0 && marker <= 0xffd9) || (marker > 0xff02 && marker <= 0xffbf))
            offset += 2;
        else if (marker >= 0xffc4 && marker <= 0xfffe)
            offset += segment;
        else
            break; // the toolkit stops at an invalid marker
    }
    return "JPEG stream of " + FrameName(frame) + " has no frame header in its first fragment";
}

// Why a frame the decoder reads to its end (or to the end of its data) is not whole, or empty. A
// progressive frame is whole when every coefficient of every component has been coded down to
// its last bit, as the decoder keeps count; a frame that stops earlier decodes without a word to
// a blurred picture. A sequential or lossless frame is whole when each component is coded.
std::string Unfinished(const JpegWalk& walk)
{
    if (walk.scanCount == 0)
        return "holds no scan";
    const std::string stops = "stops after scan " + std::to_string(walk.scanCount) + ": ";
    for (size_t c = 0; c < walk.coefficients.size(); ++c) {
        const auto& bits = walk.coefficients[c];
        const auto from = std::find_if(bits.begin(), bits.end(), [](int bit) { return bit != 0; });
        if (from == bits.end())
            continue;
        const auto to = std::find(from, bits.end(), 0);
        const auto first = from - bits.begin(), last = (to - bits.begin()) - 1;
        const std::string component = " of component " + std::to_string(c + 1);
        if (first == last)
            return stops + "coefficient " + std::to_string(first) + component + " is never coded in full";
        return stops + "coefficients " + std::to_string(first) + " to " + std::to_string(last) + component
             + " are never coded in full";
    }
    for (size_t c = 0; c < walk.scans.size(); ++c)
        if (walk.scans[c] == 0)
            return stops + "component " + std::to_string(c + 1) + " is never coded";
    return {};
}

// What one frame's stream means for the decode that reads it.
struct JpegFrameRead {
    unsigned long last = 0;        // the last fragment the decoder reads of the frame
    bool endMarker = false;        // the frame's data end without an end-of-image marker
};

// One frame's stream from fragment index on, read as the decoder reads it (WalkJpegFrame). Its
// frame header must be the one the toolkit's bit-depth walk finds (the decoder is chosen by it)
// and match the image's size and components: a height of 0 (given later in a DNL marker) is
// refused, as the toolkit's decoder cannot read it, and so is a frame larger than its decoder
// takes; samples deeper than Bits Allocated would go out widened to 16 bits with Bits Stored left
// as declared. A sequential or lossless stream codes each component once, a progressive one at
// most kMaxProgressiveScans times; no scan is cut (JpegWalk::shortScan), and the frame must be
// whole (Unfinished). Its data may end without an end-of-image marker, outside a marker
// segment: the decoder is then shown one there (read.endMarker), so that it judges the data as
// they are instead of asking for more.
std::string CheckJpegFrame(const DcmFragmentList& sequence, unsigned long index, const JpegImage& image,
                           std::uint64_t frame, JpegFrameRead& read)
{
    const Uint8* data = nullptr;
    Uint32 length = 0;
    read.last = index;
    if (!Fragment(sequence, index, data, length))
        return "JPEG stream of " + FrameName(frame) + " would start at fragment " + std::to_string(index)
             + ", past the last of " + std::to_string(sequence.size() > 0 ? sequence.size() - 1 : 0);
    if (!data)
        return "JPEG stream of " + FrameName(frame) + " starts at fragment " + std::to_string(index)
             + ", which is empty";
    Uint32 toolkitHeader = 0;
    std::string reason = ToolkitFrameHeader(data, length, frame, toolkitHeader);
    if (!reason.empty())
        return reason;

    const std::string stream = "JPEG stream of " + FrameName(frame);
    const JpegWalk walk = WalkJpegFrame(sequence, index);
    read.last = walk.lastFragment;
    if (walk.end == JpegWalkEnd::CannotFollow)
        return stream + " " + walk.refusal;
    if (!walk.frameHeader) {
        if (walk.end == JpegWalkEnd::InSegment)
            return stream + " ends inside its " + walk.refusal + ", before its frame header";
        if (walk.end == JpegWalkEnd::DataEnd)
            return stream + " ends before its frame header";
        if (walk.end == JpegWalkEnd::EndOfImage)
            return stream + " reaches its end-of-image marker before its frame header";
        return stream + " " + walk.refusal;
    }
    if (walk.headerFragment != index || walk.headerOffset != toolkitHeader)
        return stream + ": the frame header at offset " + std::to_string(toolkitHeader)
             + " of its first fragment is not the one its decoder reads (fragment " + std::to_string(walk.headerFragment)
             + ", offset " + std::to_string(walk.headerOffset) + ")";
    if (IsArithmeticJpeg(walk.marker))
        return "JPEG frame header of " + FrameName(frame) + " declares arithmetic coding (SOF"
             + std::to_string(walk.marker - 0xffc0) + "), which the decoder does not read";
    if (walk.height == 0)
        return "JPEG frame header of " + FrameName(frame) + " leaves its height to a DNL marker";
    if (walk.width > kMaxJpegDimension || walk.height > kMaxJpegDimension)
        return "JPEG frame header of " + FrameName(frame) + " declares " + Size(walk.height, walk.width)
             + " pixels, more than the decoder takes (" + std::to_string(kMaxJpegDimension) + " a side)";
    if (walk.height != image.rows || walk.width != image.columns || walk.ids.size() != image.samples)
        return stream + " holds " + Size(walk.height, walk.width) + " pixels of " + std::to_string(walk.ids.size())
             + " components, the image declares " + Size(image.rows, image.columns) + " pixels of "
             + std::to_string(image.samples) + " samples";
    if (image.bitsAllocated > 0 && walk.precision > image.bitsAllocated)
        return stream + " holds " + std::to_string(walk.precision) + "-bit samples, the image declares "
             + std::to_string(image.bitsAllocated) + " bits allocated";

    const bool progressive = IsProgressiveJpeg(walk.marker);
    const unsigned allowed = progressive ? kMaxProgressiveScans : 1;
    const char* const kind = progressive ? "progressive" : IsLosslessJpeg(walk.marker) ? "lossless" : "sequential";
    for (size_t c = 0; c < walk.scans.size(); ++c)
        if (walk.scans[c] > allowed)
            return stream + " holds " + std::to_string(walk.scans[c]) + " scans of component " + std::to_string(c + 1)
                 + ", a " + kind + " stream at most " + std::to_string(allowed);
    // Before any decode: the toolkit's decoder would allocate the whole frame first, and its
    // libjpeg decode the frame's every block from what there is, however little (seconds and
    // gigabytes for a stream of a few kilobytes), then report it as damaged.
    if (walk.shortScan != 0) {
        const char* const unit = IsLosslessJpeg(walk.marker) ? "sample" : "block";
        return stream + " is cut: scan " + std::to_string(walk.shortScan) + " of " + std::to_string(walk.shortScanUnits)
             + " " + unit + "s holds " + std::to_string(walk.shortScanBytes) + " bytes of coded data, less than a bit a "
             + unit;
    }

    switch (walk.end) {
    case JpegWalkEnd::DecoderRefuses:
        // Refused here, though the decoder would refuse it too: the toolkit allocates the whole
        // image before its decoder starts, and the decoder may have decoded scans before it.
        return stream + " " + walk.refusal;
    case JpegWalkEnd::InSegment:
        return stream + " ends inside its " + walk.refusal + ", without an end-of-image marker";
    case JpegWalkEnd::DataEnd:
        read.endMarker = true;
        break;
    default:
        break;
    }
    reason = Unfinished(walk);
    return reason.empty() ? reason : stream + " " + reason;
}

std::string CheckJpeg(DcmItem& dataset, const DcmFragmentList& sequence, const FrameRequest& request,
                      std::vector<FrameSpan>* spans)
{
    JpegImage image;
    if (dataset.findAndGetUint16(DCM_Rows, image.rows).bad() || dataset.findAndGetUint16(DCM_Columns, image.columns).bad()
        || dataset.findAndGetUint16(DCM_SamplesPerPixel, image.samples).bad())
        return {}; // the toolkit's decoders refuse such an image themselves
    if (dataset.findAndGetUint16(DCM_BitsAllocated, image.bitsAllocated).bad())
        image.bitsAllocated = 0;
    Sint32 frames = 1;
    if (dataset.findAndGetSint32(DCM_NumberOfFrames, frames).bad() || frames < 1)
        frames = 1;
    if (sequence.size() < 2)
        return {};
    if (!request.allFrames) {
        Uint32 start = request.startFragment;
        if (start == 0) {
            const OFCondition found = sequence.startFragment(request.frame, frames, start);
            if (found.bad())
                return "JPEG stream of " + FrameName(request.frame) + " of " + std::to_string(frames)
                     + " cannot be found among " + std::to_string(sequence.size() - 1) + " fragments"
                     + (found == EC_IllegalCall ? std::string() : std::string(" (") + found.text() + ")");
        }
        JpegFrameRead read;
        std::string reason = CheckJpegFrame(sequence, start, image, request.frame, read);
        if (reason.empty() && spans)
            spans->push_back({start, static_cast<Uint32>(read.last), read.endMarker});
        return reason;
    }
    // The whole-image decoder reads as many frames as the image declares, but no more than there
    // are fragments, one after the other: each from the fragment behind the last one the frame
    // before took.
    const std::uint64_t decoded = std::min<std::uint64_t>(static_cast<std::uint64_t>(frames), sequence.size() - 1);
    unsigned long first = 1;
    for (std::uint64_t frame = 0; frame < decoded; ++frame) {
        if (first >= sequence.size())
            return FrameName(frame) + " of " + std::to_string(decoded) + " has no fragment: the frames before it take all "
                 + std::to_string(sequence.size() - 1);
        JpegFrameRead read;
        const std::string reason = CheckJpegFrame(sequence, first, image, frame, read);
        if (!reason.empty())
            return reason;
        if (spans)
            spans->push_back({static_cast<Uint32>(first), static_cast<Uint32>(read.last), read.endMarker});
        first = read.last + 1;
    }
    return {};
}

// How many fragments from start the toolkit's JPEG-LS decoder reads for frame frameNo of frames
// (limited to the fragments there are), as it counts them: all the rest for the last frame, one
// where each frame has one, else up to the fragment the offset table names for the next frame,
// else up to the next fragment that begins a JPEG-LS stream. 0 where it cannot tell.
Uint32 JpegLsFragmentsOfFrame(const DcmFragmentList& fragments, Sint32 frames, Uint32 frameNo, Uint32 start)
{
    const unsigned long items = fragments.size();
    if (start >= items)
        return 0;
    if (frames <= 1 || frameNo + 1 == static_cast<Uint32>(frames))
        return static_cast<Uint32>(items - start);
    if (static_cast<unsigned long>(frames) + 1 == items)
        return 1;
    DcmPixelItem* table = fragments.item(0);
    Uint8* raw = nullptr;
    if (table && table->getLength() == 4ull * static_cast<Uint32>(frames) && table->getUint8Array(raw).good() && raw) {
        Uint32 offset = 0;
        std::memcpy(&offset, raw + 4ull * (frameNo + 1), sizeof offset);
        swapIfNecessary(gLocalByteOrder, EBO_LittleEndian, &offset, sizeof offset, sizeof offset);
        // It walks from fragment 1 to the first one that begins at that offset (or to the end of
        // the last), and takes it only behind start.
        unsigned long next = offset == 0 ? 0 : fragments.fragmentAtOffset(offset);
        if (next == 0 && offset != 0 && offset == fragments.endOffset())
            next = items;
        if (next > start)
            return static_cast<Uint32>(next - start);
    }
    for (unsigned long next = start + 1; next < items; ++next) {
        DcmPixelItem* item = fragments.item(next);
        Uint8* data = nullptr;
        if (item->getLength() <= 3 || item->getUint8Array(data).bad() || !data)
            return 0;
        // FF D8 FF, then a frame header (F7), a comment or an APPn segment.
        if (data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff
            && (data[3] == 0xf7 || data[3] == 0xfe || (data[3] & 0xf0) == 0xe0))
            return static_cast<Uint32>(next - start);
    }
    return 0;
}

// The JPEG-LS frames the toolkit's decoder reads, as spans: every frame of a whole-image decode
// (request.allFrames), or the one requested. False where it could not tell a frame's fragments
// (it fails there itself).
bool JpegLsSpans(DcmItem& item, const DcmFragmentList& fragments, const FrameRequest& request,
                 std::vector<FrameSpan>& spans)
{
    if (fragments.size() < 2)
        return false;
    const auto frames = static_cast<Sint32>(DecodedFrames(item, fragments));
    const auto add = [&](Uint32 frame, Uint32 start) {
        const Uint32 count = JpegLsFragmentsOfFrame(fragments, frames, frame, start);
        if (count == 0 || start + std::uint64_t{count} > fragments.size())
            return false;
        spans.push_back({start, start + count - 1, false});
        return true;
    };
    if (!request.allFrames) {
        Uint32 start = request.startFragment;
        if (start == 0 && fragments.startFragment(request.frame, frames, start).bad())
            return false;
        return add(request.frame, start);
    }
    Uint32 start = 1;
    for (Sint32 frame = 0; frame < frames; ++frame) {
        if (!add(static_cast<Uint32>(frame), start))
            return false;
        start = spans.back().last + 1;
    }
    return true;
}

bool IsJpegLs(E_TransferSyntax syntax)
{
    return syntax == EXS_JPEGLSLossless || syntax == EXS_JPEGLSLossy;
}

struct JpegLsImage {
    Uint16 rows = 0;
    Uint16 columns = 0;
    Uint16 samples = 0;
    Uint16 bitsAllocated = 0;
    Uint16 bitsStored = 0;
    unsigned bytesPerSample = 1; // as the decoder chooses it (DepthBytesPerSample)
};

const char* InterleaveName(unsigned mode)
{
    switch (mode) {
    case 0:
        return "none";
    case 1:
        return "line";
    case 2:
        return "sample";
    default:
        return "unknown";
    }
}

// One JPEG-LS frame (the fragments of span joined, as the toolkit joins them) against the image,
// refused where the toolkit's decoder or its CharLS would refuse it, from what the decoder reads
// before it decodes a sample: the toolkit allocates the whole image first, so a stream of a few
// hundred bytes with a header it refuses, or too short for what it declares, would still cost the
// image it names. Besides the decoder's own comparisons (size and components; samples of more
// than 8 bits exactly where it takes two bytes a sample), samples deeper than Bits Allocated are
// refused: the decoder writes them two bytes wide and leaves Bits Allocated as declared.
//
// A scan spends at least one bit on each line it codes: a line begins with a sample in regular
// mode (a Golomb code, ending in a set bit) or a run (a bit at least, whether it reaches the end
// of the line or is broken off), and the decoder fails where it needs a bit beyond the coded data
// (it stops at the next marker or at the end of the frame's data). Later scans read on behind the
// first, so a frame whose coded data, from its first scan on, hold fewer bits than its scans code
// lines cannot decode; it is refused before anything is allocated. A scan codes Rows lines a
// component without interleave (a scan each) and with line interleave, Rows lines with sample
// interleave.
std::string CheckJpegLsFrame(const DcmFragmentList& sequence, const JpegLsImage& image, FrameSpan& span,
                             std::uint64_t frame)
{
    const std::string stream = "JPEG-LS stream of " + FrameName(frame);
    const JpegLsWalk walk = WalkJpegLsFrame(sequence, span.first, span.last);
    if (!walk.refusal.empty())
        return stream + " " + walk.refusal;
    if (walk.height != image.rows || walk.width != image.columns || walk.components != image.samples)
        return stream + " holds " + Size(walk.height, walk.width) + " pixels of " + std::to_string(walk.components)
             + " components, the image declares " + Size(image.rows, image.columns) + " pixels of "
             + std::to_string(image.samples) + " samples";
    const unsigned bits = walk.bitsPerSample;
    if (bits > image.bitsAllocated)
        return stream + " holds " + std::to_string(bits) + "-bit samples, the image declares "
             + std::to_string(image.bitsAllocated) + " bits allocated";
    if (image.bytesPerSample == 2 && bits <= 8)
        return stream + " holds " + std::to_string(bits) + "-bit samples, where its decoder takes samples of more than"
             + " 8 bits for the image's " + std::to_string(image.bitsAllocated) + " bits allocated and "
             + std::to_string(image.bitsStored) + " bits stored";
    if (bits < 6 || bits > 16)
        return stream + " holds " + std::to_string(bits) + "-bit samples, which its decoder does not read (6 to 16 bits)";
    if (walk.interleave > 2 || (walk.components == 1 && walk.interleave != 0))
        return stream + " codes " + std::to_string(walk.components) + " components with interleave mode "
             + std::to_string(walk.interleave) + " (" + InterleaveName(walk.interleave)
             + "), which its decoder does not read";
    const bool interleaved = walk.interleave != 0 && walk.components > 1;
    if (walk.colourTransform != 0 && interleaved && bits < 8)
        return stream + " declares colour transform " + std::to_string(walk.colourTransform) + " on "
             + std::to_string(bits) + "-bit samples, which its decoder does not take";

    const std::uint64_t lines = std::uint64_t{walk.height} * (walk.interleave == 2 ? 1 : walk.components);
    const std::uint64_t coded = walk.length - walk.scanData;
    if (lines > 8 * coded)
        return stream + " is cut: it holds " + std::to_string(coded) + " bytes of coded data for "
             + std::to_string(lines) + " lines, less than a bit a line";

    span.endMarker = !walk.endOfImage;
    span.paddedEnd = walk.interleave == 0 && walk.components > 1;
    return {};
}

std::string CheckJpegLs(DcmItem& dataset, const DcmFragmentList& sequence, const FrameRequest& request,
                        std::vector<FrameSpan>* spans)
{
    std::vector<FrameSpan> found;
    if (!JpegLsSpans(dataset, sequence, request, found))
        return {}; // the toolkit's decoder cannot tell the frame's fragments and fails there itself
    JpegLsImage image;
    // The toolkit's decoder refuses such an image before it allocates anything.
    const bool usable = dataset.findAndGetUint16(DCM_Rows, image.rows).good() && image.rows > 0
                     && dataset.findAndGetUint16(DCM_Columns, image.columns).good() && image.columns > 0
                     && dataset.findAndGetUint16(DCM_SamplesPerPixel, image.samples).good()
                     && (image.samples == 1 || image.samples == 3)
                     && dataset.findAndGetUint16(DCM_BitsAllocated, image.bitsAllocated).good()
                     && dataset.findAndGetUint16(DCM_BitsStored, image.bitsStored).good() && image.bitsStored >= 1
                     && image.bitsStored <= 16;
    if (usable) {
        image.bytesPerSample = DepthBytesPerSample(dataset);
        for (size_t i = 0; i < found.size(); ++i) {
            const std::uint64_t frame = request.allFrames ? i : request.frame;
            std::string reason = CheckJpegLsFrame(sequence, image, found[i], frame);
            if (!reason.empty())
                return reason;
        }
    }
    if (spans)
        *spans = std::move(found);
    return {};
}

} // namespace

std::string CheckFragments(DcmItem& item, DcmPixelSequence& fragments, E_TransferSyntax syntax,
                           const FrameRequest& request, std::vector<FrameSpan>* spans)
{
    return CheckFragments(item, DcmFragmentList(fragments), syntax, request, spans);
}

std::string CheckFragments(DcmItem& item, const DcmFragmentList& fragments, E_TransferSyntax syntax,
                           const FrameRequest& request, std::vector<FrameSpan>* spans)
{
    if (syntax == EXS_RLELossless)
        return CheckRle(item, fragments, request, spans);
    if (IsToolkitJpeg(syntax))
        return CheckJpeg(item, fragments, request, spans);
    if (IsJpegLs(syntax))
        return CheckJpegLs(item, fragments, request, spans);
    return {};
}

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
    const bool checked = original == EXS_RLELossless || IsToolkitJpeg(original) || IsJpegLs(original);
    if (!DcmXfer(original).isEncapsulated() || pixelData->hasRepresentation(EXS_LittleEndianExplicit, nullptr))
        return {};
    DcmPixelSequence* sequence = nullptr;
    if (pixelData->getEncapsulatedRepresentation(original, parameter, sequence).bad() || !sequence)
        return checked ? "encapsulated pixel data without fragments" : std::string();
    // Whatever the syntax, as its decoder refuses it.
    const DcmFragmentList fragments(*sequence);
    if (scope == FrameScope::AllFrames) {
        const std::string tooLarge = DecodedSizeRefusal(dataset, fragments, original);
        if (!tooLarge.empty())
            return tooLarge;
    }
    if (!checked)
        return {};
    FrameRequest request;
    if (scope == FrameScope::FirstFrame) {
        request.allFrames = false;
        request.startFragment = 1;
    }
    return CheckFragments(dataset, fragments, original, request);
}

unsigned long DecodedFrames(DcmItem& item, const DcmFragmentList& fragments)
{
    Sint32 declared = 1;
    if (item.findAndGetSint32(DCM_NumberOfFrames, declared).bad() || declared < 1)
        declared = 1;
    const unsigned long available = fragments.size() > 1 ? fragments.size() - 1 : 1;
    return std::min<unsigned long>(static_cast<unsigned long>(declared), available);
}

std::string DecodedSizeRefusal(DcmItem& item, const DcmFragmentList& fragments, E_TransferSyntax syntax)
{
    const unsigned long count = fragments.size() > 0 ? fragments.size() - 1 : 0;
    unsigned bytes = 0;
    if (syntax == EXS_RLELossless) {
        Uint16 bitsAllocated = 0;
        if (item.findAndGetUint16(DCM_BitsAllocated, bitsAllocated).bad() || bitsAllocated < 8 || bitsAllocated % 8 != 0)
            return {};
        bytes = bitsAllocated / 8u;
    } else if (IsToolkitJpeg(syntax)) {
        // Its decoder sizes the image by the precision of the frame header its own walk finds in
        // the first fragment; without one it refuses the image.
        const Uint8* data = nullptr;
        Uint32 length = 0;
        Uint32 header = 0;
        if (!Fragment(fragments, 1, data, length) || !data || !ToolkitFrameHeader(data, length, 0, header).empty())
            return {};
        bytes = data[header + 4] > 8 ? 2 : 1;
    } else {
        bytes = DepthBytesPerSample(item);
        if (bytes == 0)
            return {};
    }
    return DecodedImageTooLarge(item, count, bytes);
}
