// The frame check's walk of a JPEG stream's scans (Dicom/Network/DcmFrameCheck), proven against
// what the toolkit's decoder itself reads. The walk lets a stream through only when no component
// is coded in more scans than a real encoder uses (64 in a progressive frame, one otherwise):
// each scan makes the decoder walk every block of its components. Here every decode the checked
// decoders let through is watched through the decoder's own trace messages, and one that reads a
// component in more scans than that is a finding, whatever trick hid the scans from the walk.
//
// The input: three control bytes, the cut points, then a JPEG stream.
//   byte 0   the transfer syntax the pixel data are labelled with (kSyntaxes, by its value
//            modulo their number)
//   byte 1   the number of frames declared: 1 + (byte & 3)
//   byte 2   the number of cut points: byte & 7
//   then     each cut point, 16-bit little endian, where one fragment ends and the next begins:
//            below 0x8000 a position in the stream (modulo its length + 1), else the position of
//            one of the stream's FF bytes (the low 15 bits modulo their number), so that a cut
//            falls on a marker without the fuzzer hitting its offset; equal points make empty
//            fragments
//   rest     the stream, cut there into fragments (an odd one padded with a zero byte, as a file
//            holds it) behind an empty offset table.
// The image attributes come from the stream's first frame header, so that the frame check's size
// test passes and its scan walk is reached; streams of frames above 256 x 256 pixels are only
// checked, not decoded (the scan logic does not depend on size, the run time does).
//
// Both roads of the program decode it: the whole image through the converter (to Explicit VR
// Little Endian), and frame 1 alone as the preview reads it (its check first, then the toolkit's
// colour-model probe and the frame decode).
//
// Three more properties hold as well:
//   whole frame     a decode that succeeds read all of each frame it decoded: in a progressive
//                   frame every coefficient of every component coded down to its last bit (Al 0),
//                   in any other every component of the frame header in some scan;
//   named refusal   a refused decode says which frame ("frame " in its reason), never the
//                   toolkit's text alone ("Illegal call, perhaps wrong parameters");
//   a bit a block   the frame check lets through no Huffman-coded frame 1 (SOF0 to SOF3) of more
//                   blocks in a component (samples, lossless) than its stream has bits: each
//                   component is coded whole, in a scan of a bit a block at least, so a stream of
//                   a few kilobytes declaring a frame of gigabytes is refused before the toolkit
//                   allocates it. Frames above 65500 a side are refused outright, and so is a
//                   frame 1 its decoder would refuse itself (the walk ends there, or at an
//                   end-of-image marker before any frame header, which the toolkit's bit-depth
//                   walk passes over): the toolkit allocates the frame before its decoder starts.
// (kCheckWholeFrame, kCheckRefusalNamesFrame below; with them off, the words whole-frame and
// named-refusal in TARNWICK_JPEG_SCANS switch them on for a run.)
// Further words in TARNWICK_JPEG_SCANS: "verbose" tells each road's outcome and the scans its
// decoder read; "skip-bad-scan-header" skips streams with a scan header whose length does not fit
// its component count or that runs past the end of the stream, and "skip-short-segment" those
// with a marker segment of length 0 or 1, "skip-soi-fragment" those with a fragment after the
// first that starts with FF D8 (ways past the walk found first), so that a run looks for others
// while they are open.
#include "FuzzSupport.h"

#include "Dicom/Network/DcmConverter.h"
#include "Dicom/Network/DcmFrameCheck.h"
#include "Dicom/Network/DcmJpegWalk.h"
#include "dcmj2k/libsrc/djfraglist.h"
#include "Dicom/Settings/DcmCodecParams.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/oflog/appender.h>
#include <dcmtk/oflog/logger.h>
#include <dcmtk/oflog/spi/logevent.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// See the head of this file.
constexpr bool kCheckWholeFrame = true;
constexpr bool kCheckRefusalNamesFrame = true;

bool Switched(bool compiled, const char* name)
{
    if (compiled)
        return true;
    const char* checks = std::getenv("TARNWICK_JPEG_SCANS");
    return checks != nullptr && std::strstr(checks, name) != nullptr;
}

// The labels the checked JPEG decoders are registered for. Any of them decodes any stream: the
// toolkit's libjpeg goes by the stream's own frame header.
constexpr E_TransferSyntax kSyntaxes[] = {EXS_JPEGProcess1,     EXS_JPEGProcess2_4, EXS_JPEGProcess6_8,
                                          EXS_JPEGProcess10_12, EXS_JPEGProcess14,  EXS_JPEGProcess14SV1};
constexpr std::size_t kMaxPixels = 256 * 256;

bool IsProgressiveMarker(unsigned marker)
{
    return marker == 0xc2 || marker == 0xc6 || marker == 0xca || marker == 0xce;
}

// ---------------------------------------------------------------------------------------------
// What the decoder reads, from its trace. The toolkit's libjpeg (the 8-, 12- and 16-bit builds
// have the same marker reader and messages) reports through DJDecompressIJG*Bit::emitMessage to
// the logger "dcmtk.dcmjpeg", level-1 traces at DEBUG:
//   "Start of Image"                                   a decoder instance starts a stream
//   "Start Of Frame 0x%02x: width=%u, height=%u, components=%d"
//   "    Component %d: %dhx%dv q=%d"                   each component of the frame header
//   "Start Of Scan: %d components"
//   "    Component %d: dc=%d ac=%d"                    each component of the scan, by its id
//   "  Ss=%d, Se=%d, Ah=%d, Al=%d"                     the scan header read whole
// A marker cut by the end of a fragment suspends the reader, which reads the marker again from
// its start with the next fragment and traces it again: a frame header's or scan header's lines
// start anew at its first line, and a scan counts only at its "Ss=" line, which follows the last
// byte of the scan header.

struct DecoderStream {
    unsigned marker = 0;                 // of the frame header; 0 before one
    unsigned declaredComponents = 0;
    std::vector<int> ids;                // component ids of the frame header, in its order
    std::vector<unsigned> scans;         // scans read of each component
    std::vector<std::array<int, 64>> coefBits; // as libjpeg's coef_bits: -1 never coded
    std::vector<int> scanComponents;     // of the scan header being read: indices, -1 unknown id
};

struct Watch {
    const char* road = "";
    std::vector<DecoderStream> streams; // one a decoder instance, since the last Reset
    void Reset(const char* name)
    {
        road = name;
        streams.clear();
    }
};

Watch g_watch;

[[noreturn]] void ScanBoundExceeded(const DecoderStream& s, std::size_t component)
{
    const bool progressive = IsProgressiveMarker(s.marker);
    char text[256];
    std::snprintf(text, sizeof text,
                  "the decoder read %u scans of component %zu (id %d) of a %s frame (SOF 0x%02x) on the %s road; "
                  "the frame check lets through at most %u",
                  s.scans[component], component + 1, s.ids[component], progressive ? "progressive" : "non-progressive",
                  s.marker, g_watch.road, progressive ? 64u : 1u);
    fuzzsupport::Fail(__FILE__, __LINE__, text);
}

void Trace(const char* message)
{
    if (std::strcmp(message, "Start of Image") == 0) {
        g_watch.streams.emplace_back();
        return;
    }
    if (g_watch.streams.empty())
        return;
    DecoderStream& s = g_watch.streams.back();
    unsigned marker = 0, width = 0, height = 0;
    int a = 0, b = 0, c = 0, d = 0;
    if (std::sscanf(message, "Start Of Frame 0x%x: width=%u, height=%u, components=%d", &marker, &width, &height, &a)
        == 4) {
        s.marker = marker;
        s.declaredComponents = a > 0 ? static_cast<unsigned>(a) : 0;
        s.ids.clear();
        return;
    }
    if (std::strstr(message, "hx") != nullptr && std::sscanf(message, "    Component %d: %dhx%dv q=%d", &a, &b, &c, &d) == 4) {
        if (s.ids.size() < s.declaredComponents) {
            s.ids.push_back(a);
            if (s.ids.size() == s.declaredComponents) {
                s.scans.assign(s.ids.size(), 0);
                std::array<int, 64> never;
                never.fill(-1);
                s.coefBits.assign(s.ids.size(), never);
            }
        }
        return;
    }
    if (std::sscanf(message, "Start Of Scan: %d components", &a) == 1) {
        s.scanComponents.clear();
        return;
    }
    if (std::sscanf(message, "    Component %d: dc=%d ac=%d", &a, &b, &c) == 3) {
        // libjpeg takes the first component of the frame header with that id.
        const auto found = std::find(s.ids.begin(), s.ids.end(), a);
        s.scanComponents.push_back(found == s.ids.end() ? -1 : static_cast<int>(found - s.ids.begin()));
        return;
    }
    if (std::sscanf(message, "  Ss=%d, Se=%d, Ah=%d, Al=%d", &a, &b, &c, &d) == 4) {
        const unsigned allowed = IsProgressiveMarker(s.marker) ? 64 : 1;
        for (const int index : s.scanComponents) {
            if (index < 0 || static_cast<std::size_t>(index) >= s.scans.size())
                continue;
            const auto i = static_cast<std::size_t>(index);
            ++s.scans[i];
            if (IsProgressiveMarker(s.marker))
                for (int k = std::max(a, 0); k <= std::min(b, 63); ++k)
                    s.coefBits[i][static_cast<std::size_t>(k)] = d;
            if (s.scans[i] > allowed)
                ScanBoundExceeded(s, i);
        }
        s.scanComponents.clear();
    }
}

namespace log4 = dcmtk::log4cplus;

class TraceAppender : public log4::Appender {
public:
    TraceAppender() = default;
    ~TraceAppender() override { destructorImpl(); }
    void close() override { closed = true; }

protected:
    void append(const log4::spi::InternalLoggingEvent& event) override { Trace(event.getMessage().c_str()); }
};

// After the checked decoders are registered: they put an appender of their own on the logger
// and set its level for the warnings they watch; this one is added beside it and the level
// lowered to DEBUG, which their appender still passes on by its own rule.
void WatchDecoder()
{
    log4::Logger logger = log4::Logger::getInstance("dcmtk.dcmjpeg");
    log4::SharedAppenderPtr appender(new TraceAppender);
    appender->setName("jpeg-scans-fuzz");
    logger.addAppender(appender);
    logger.setLogLevel(log4::DEBUG_LOG_LEVEL);
}

// The whole-frame property over the decoder instances of a decode that succeeded.
void CheckWholeFrames()
{
    for (std::size_t n = 0; n < g_watch.streams.size(); ++n) {
        const DecoderStream& s = g_watch.streams[n];
        const std::string which = "decoder stream " + std::to_string(n + 1) + " of the " + g_watch.road + " road";
        FUZZ_CHECK(!s.scans.empty(), which + " succeeded without a whole frame header");
        for (std::size_t c = 0; c < s.scans.size(); ++c) {
            if (!IsProgressiveMarker(s.marker)) {
                FUZZ_CHECK(s.scans[c] > 0, which + " succeeded, but no scan coded component " + std::to_string(c + 1));
                continue;
            }
            for (std::size_t k = 0; k < 64; ++k)
                FUZZ_CHECK(s.coefBits[c][k] == 0,
                           which + " succeeded, but coefficient " + std::to_string(k) + " of component "
                               + std::to_string(c + 1)
                               + (s.coefBits[c][k] < 0 ? std::string(" was never coded")
                                                       : " was coded down to bit " + std::to_string(s.coefBits[c][k])));
        }
    }
}

// Each road's outcome and the scans its decoder read, on standard error (to see what a kept
// input does).
bool Verbose()
{
    static const bool verbose = Switched(false, "verbose");
    return verbose;
}

void Tell(const OFCondition& result)
{
    if (!Verbose())
        return;
    std::fprintf(stderr, "%s: %s\n", g_watch.road, result.good() ? "decoded" : result.text());
    for (const DecoderStream& s : g_watch.streams) {
        std::fprintf(stderr, "  stream, SOF 0x%02x, scans of each component:", s.marker);
        for (const unsigned n : s.scans)
            std::fprintf(stderr, " %u", n);
        std::fprintf(stderr, "\n");
    }
}

void CheckOutcome(const OFCondition& result)
{
    static const bool wholeFrame = Switched(kCheckWholeFrame, "whole-frame");
    static const bool namedRefusal = Switched(kCheckRefusalNamesFrame, "named-refusal");
    Tell(result);
    if (result.good()) {
        if (wholeFrame)
            CheckWholeFrames();
    } else if (namedRefusal) {
        FUZZ_CHECK(std::strstr(result.text(), "frame ") != nullptr,
                   std::string("the ") + g_watch.road + " road's refusal names no frame: " + result.text());
    }
}

// ---------------------------------------------------------------------------------------------
// The image around the stream.

struct FrameHeader {
    unsigned marker = 0; // 0xc0 ...
    unsigned precision = 0;
    unsigned height = 0;
    unsigned width = 0;
    unsigned components = 0;
    std::vector<unsigned> horizontal; // sampling factors of each component, where the header holds them
    std::vector<unsigned> vertical;
};

// The first frame header, found by the marker walk of the toolkit's bit-depth probe (segments
// skipped by their length); false when there is none.
bool FirstFrameHeader(const std::uint8_t* data, std::size_t size, FrameHeader& header)
{
    std::size_t offset = 0;
    while (offset + 4 < size) {
        const unsigned marker = (unsigned{data[offset]} << 8) | data[offset + 1];
        const std::size_t segment = ((std::size_t{data[offset + 2]} << 8) | data[offset + 3]) + 2;
        if (marker >= 0xffc0 && marker <= 0xffcf && marker != 0xffc4 && marker != 0xffc8 && marker != 0xffcc) {
            if (offset + 9 >= size)
                return false;
            header.marker = marker & 0xff;
            header.precision = data[offset + 4];
            header.height = (unsigned{data[offset + 5]} << 8) | data[offset + 6];
            header.width = (unsigned{data[offset + 7]} << 8) | data[offset + 8];
            header.components = data[offset + 9];
            for (std::size_t i = 0; i < header.components && offset + 11 + 3 * i < size; ++i) {
                header.horizontal.push_back(data[offset + 11 + 3 * i] >> 4);
                header.vertical.push_back(data[offset + 11 + 3 * i] & 15);
            }
            return true;
        }
        if (marker == 0xffff)
            offset += 1;
        else if ((marker >= 0xffd0 && marker <= 0xffd9) || (marker > 0xff02 && marker <= 0xffbf))
            offset += 2;
        else if (marker >= 0xffc4 && marker <= 0xfffe)
            offset += segment;
        else
            return false;
    }
    return false;
}

struct Input {
    E_TransferSyntax syntax = EXS_JPEGProcess1;
    int frames = 1;
    std::vector<std::size_t> cuts;
    const std::uint8_t* stream = nullptr;
    std::size_t streamSize = 0;
    FrameHeader header;
};

bool Parse(const std::uint8_t* data, std::size_t size, Input& in)
{
    if (size < 3)
        return false;
    in.syntax = kSyntaxes[data[0] % std::size(kSyntaxes)];
    in.frames = 1 + (data[1] & 3);
    const std::size_t cuts = data[2] & 7;
    if (size < 3 + 2 * cuts)
        return false;
    in.stream = data + 3 + 2 * cuts;
    in.streamSize = size - 3 - 2 * cuts;
    std::vector<std::size_t> marks; // the stream's FF bytes
    for (std::size_t i = 0; i < in.streamSize; ++i)
        if (in.stream[i] == 0xff)
            marks.push_back(i);
    for (std::size_t i = 0; i < cuts; ++i) {
        const std::size_t value = data[3 + 2 * i] | (std::size_t{data[4 + 2 * i]} << 8);
        if (value & 0x8000)
            in.cuts.push_back(marks.empty() ? 0 : marks[(value & 0x7fff) % marks.size()]);
        else
            in.cuts.push_back(value % (in.streamSize + 1));
    }
    std::sort(in.cuts.begin(), in.cuts.end());
    FrameHeader& h = in.header;
    return FirstFrameHeader(in.stream, in.streamSize, h) && h.height > 0 && h.width > 0
        && (h.components == 1 || h.components == 3) && h.precision >= 2 && h.precision <= 16;
}

bool IsSmall(const Input& in)
{
    return std::size_t{in.header.height} * in.header.width <= kMaxPixels;
}

// Whether a scan header (FF DA, its length, its component count) runs past the end of the stream
// or has a length other than its component count takes.
bool HasBadScanHeader(const std::uint8_t* data, std::size_t size)
{
    for (std::size_t i = 0; i + 1 < size; ++i) {
        if (data[i] != 0xff || data[i + 1] != 0xda)
            continue;
        if (i + 4 >= size || i + 8 + 2 * std::size_t{data[i + 4]} > size
            || ((std::size_t{data[i + 2]} << 8) | data[i + 3]) != 6 + 2 * std::size_t{data[i + 4]})
            return true;
    }
    return false;
}

// Whether a marker that has a length (not SOI, EOI, RSTn, TEM) is followed by a length below 2.
bool HasShortSegment(const std::uint8_t* data, std::size_t size)
{
    for (std::size_t i = 0; i + 3 < size; ++i)
        if (data[i] == 0xff && data[i + 1] >= 0xc0 && data[i + 1] != 0xff && (data[i + 1] < 0xd0 || data[i + 1] > 0xd9)
            && data[i + 2] == 0 && data[i + 3] < 2)
            return true;
    return false;
}

bool IsLosslessSyntax(E_TransferSyntax syntax)
{
    return syntax == EXS_JPEGProcess14 || syntax == EXS_JPEGProcess14SV1;
}

std::unique_ptr<DcmDataset> Image(const Input& in)
{
    auto dataset = std::make_unique<DcmDataset>();
    const FrameHeader& h = in.header;
    dataset->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    dataset->putAndInsertString(DCM_SOPInstanceUID, "1.2.3.4");
    dataset->putAndInsertUint16(DCM_Rows, static_cast<Uint16>(h.height));
    dataset->putAndInsertUint16(DCM_Columns, static_cast<Uint16>(h.width));
    dataset->putAndInsertUint16(DCM_SamplesPerPixel, static_cast<Uint16>(h.components));
    dataset->putAndInsertUint16(DCM_BitsAllocated, h.precision > 8 ? 16 : 8);
    dataset->putAndInsertUint16(DCM_BitsStored, static_cast<Uint16>(h.precision));
    dataset->putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(h.precision - 1));
    dataset->putAndInsertUint16(DCM_PixelRepresentation, 0);
    if (h.components == 1) {
        dataset->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    } else {
        dataset->putAndInsertString(DCM_PhotometricInterpretation, IsLosslessSyntax(in.syntax) ? "RGB" : "YBR_FULL_422");
        dataset->putAndInsertUint16(DCM_PlanarConfiguration, 0);
    }
    if (in.frames > 1)
        dataset->putAndInsertString(DCM_NumberOfFrames, std::to_string(in.frames).c_str());

    auto* sequence = new DcmPixelSequence(DCM_PixelSequenceTag);
    sequence->insert(new DcmPixelItem(DCM_PixelItemTag)); // empty offset table
    std::size_t at = 0;
    std::vector<std::size_t> ends(in.cuts);
    ends.push_back(in.streamSize);
    for (const std::size_t end : ends) {
        std::vector<Uint8> bytes(in.stream + at, in.stream + end);
        if (bytes.size() % 2 != 0)
            bytes.push_back(0);
        auto* item = new DcmPixelItem(DCM_PixelItemTag);
        if (!bytes.empty())
            item->putUint8Array(bytes.data(), static_cast<Uint32>(bytes.size()));
        sequence->insert(item);
        at = end;
    }
    auto* pixelData = new DcmPixelData(DCM_PixelData);
    pixelData->putOriginalRepresentation(in.syntax, nullptr, sequence);
    dataset->insert(pixelData);
    return dataset;
}

DcmConverter& Converter()
{
    // Kept for the whole run (and never destroyed: the toolkit's codec list may be gone by then).
    static const DcmCodecParams params;
    static DcmConverter* const converter = [] {
        auto* made = new DcmConverter("", &params);
        WatchDecoder();
        return made;
    }();
    return *converter;
}

// The a-bit-a-block property (see the head of this file) over the image of in.
void CheckBitPerBlock(const Input& in)
{
    const FrameHeader& h = in.header;
    if (h.marker < 0xc0 || h.marker > 0xc3 || h.horizontal.size() != h.components)
        return;
    const auto dataset = Image(in);
    if (!CheckEncapsulatedFrames(*dataset, FrameScope::AllFrames).empty())
        return;
    FUZZ_CHECK(h.width <= 65500 && h.height <= 65500,
               "the frame check let through a frame of " + std::to_string(h.width) + " x " + std::to_string(h.height)
                   + " pixels, more than the toolkit's libjpeg decodes");
    const std::uint64_t unit = h.marker == 0xc3 ? 1 : 8;
    std::uint64_t hmax = 1, vmax = 1;
    for (std::size_t c = 0; c < h.components; ++c) {
        if (h.horizontal[c] < 1 || h.horizontal[c] > 4 || h.vertical[c] < 1 || h.vertical[c] > 4)
            return; // the decoder refuses it at its first scan
        hmax = std::max<std::uint64_t>(hmax, h.horizontal[c]);
        vmax = std::max<std::uint64_t>(vmax, h.vertical[c]);
    }
    // Every byte of the fragments, a pad byte each included.
    const std::uint64_t bits = 8 * (std::uint64_t{in.streamSize} + in.cuts.size() + 1);
    for (std::size_t c = 0; c < h.components; ++c) {
        const std::uint64_t columns = (std::uint64_t{h.width} * h.horizontal[c] + hmax * unit - 1) / (hmax * unit);
        const std::uint64_t rows = (std::uint64_t{h.height} * h.vertical[c] + vmax * unit - 1) / (vmax * unit);
        if (columns * rows <= bits)
            continue;
        char text[256];
        std::snprintf(text, sizeof text,
                      "the frame check let through frame 1 (SOF 0x%02x, %u x %u) whose component %zu has %llu %s, "
                      "its stream %llu bits",
                      h.marker, h.width, h.height, c + 1, static_cast<unsigned long long>(columns * rows),
                      unit == 1 ? "samples" : "blocks", static_cast<unsigned long long>(bits));
        fuzzsupport::Fail(__FILE__, __LINE__, text);
    }
}

// The whole image, as a conversion for a station that takes no compressed syntax.
void DecodeWhole(const Input& in)
{
    const auto dataset = Image(in);
    if (Verbose()) {
        const std::string reason = CheckEncapsulatedFrames(*dataset, FrameScope::AllFrames);
        std::fprintf(stderr, "frame check of all frames: %s\n", reason.empty() ? "passes" : reason.c_str());
    }
    const DcmXfer native(EXS_LittleEndianExplicit);
    g_watch.Reset("whole-image");
    const OFCondition result = Converter().Convert(dataset.get(), &native, nullptr, nullptr, nullptr);
    CheckOutcome(result);
}

// Frame 1 as the preview reads it: the check of the first frame, then the toolkit's image class
// asks the codec for the decoded colour model (a decode of frame 1 of its own) and reads the frame.
void DecodeFirstFrame(const Input& in)
{
    const auto dataset = Image(in);
    g_watch.Reset("frame-1");
    const std::string refused = CheckEncapsulatedFrames(*dataset, FrameScope::FirstFrame);
    if (!refused.empty()) {
        CheckOutcome(makeOFCondition(0, 1, OF_error, refused.c_str()));
        return;
    }
    DcmElement* element = nullptr;
    if (dataset->findAndGetElement(DCM_PixelData, element).bad() || !element)
        return;
    auto* pixelData = static_cast<DcmPixelData*>(element);
    g_watch.Reset("colour-model");
    OFString colour;
    Tell(pixelData->getDecompressedColorModel(dataset.get(), colour));

    Uint32 frameSize = 0;
    if (pixelData->getUncompressedFrameSize(dataset.get(), frameSize).bad() || frameSize == 0)
        return;
    const Uint32 bufferSize = (frameSize + 1) & ~Uint32{1};
    std::unique_ptr<Uint8[]> buffer(new (std::nothrow) Uint8[bufferSize]);
    if (!buffer)
        return;
    Uint32 startFragment = 0;
    OFString decoded;
    g_watch.Reset("frame-1");
    const OFCondition result =
        pixelData->getUncompressedFrame(dataset.get(), 0, startFragment, buffer.get(), bufferSize, decoded, nullptr);
    CheckOutcome(result);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::QuietLogs();
    (void)Converter();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool skipBadScanHeader = Switched(false, "skip-bad-scan-header");
    static const bool skipShortSegment = Switched(false, "skip-short-segment");
    static const bool skipSoiFragment = Switched(false, "skip-soi-fragment");
    Input in;
    if (!Parse(data, size, in) || (skipBadScanHeader && HasBadScanHeader(in.stream, in.streamSize))
        || (skipShortSegment && HasShortSegment(in.stream, in.streamSize)))
        return 0;
    if (skipSoiFragment)
        for (const std::size_t cut : in.cuts)
            if (cut > 0 && cut + 1 < in.streamSize && in.stream[cut] == 0xff && in.stream[cut + 1] == 0xd8)
                return 0;
    CheckBitPerBlock(in);
    if (IsSmall(in)) {
        DecodeWhole(in);
        DecodeFirstFrame(in);
    }
    g_watch.Reset("");
    return 0;
}
