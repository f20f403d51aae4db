// The frame check's reading of JPEG-LS frames (Dicom/Network/DcmFrameCheck, DcmJpegLsWalk), proven
// against the toolkit's JPEG-LS decoder itself. The check refuses, from the header and before the
// toolkit allocates the image, what that decoder would refuse, and a frame whose coded data hold
// fewer bits than its scans code lines (each line costs the decoder a bit at least): the toolkit
// allocates the whole image from the attributes before its decoder reads a byte.
//
// Properties:
//   no false refusal  a frame the toolkit's own decoder (an instance of its own, unchecked)
//                     decodes is passed by the check, unless the check refuses it for samples
//                     deeper than Bits Allocated (which the decoder writes two bytes wide and
//                     sends so);
//   checked decode    the checked road (the converter, to Explicit VR Little Endian) neither ends
//                     the process nor writes outside what it allocated, and a refusal names the
//                     frame ("frame " in its reason).
// The raw decoder is handed each frame with end-of-image markers behind it, as the checked road
// hands a frame that needs them: without them it reads past the end of the frame's data (one
// byte behind a scan that runs to the end, a later scan's header of up to 24 bytes), where the
// verdict would depend on whatever lies there.
//
// The input: two control bytes, then a JPEG-LS stream.
//   byte 0   bits 0-1 the depths the image declares, from the precision P of the stream's first
//            frame header: 0 Bits Allocated P rounded up to 8 or 16, Bits Stored P; 1 Bits
//            Allocated 8, Bits Stored P; 2 Bits Allocated 16, Bits Stored P; 3 Bits Allocated
//            16, Bits Stored 8. Bit 2: labelled near-lossless. Bit 3: two frames (the stream twice).
//   rest     the stream.
// Rows, Columns and Samples per Pixel come from the stream's first frame header (1 or 3 samples),
// so that the size comparisons pass and the deeper checks are reached. Images above 256 x 256
// pixels are only checked, not decoded.
#include "FuzzSupport.h"

#include "Dicom/Network/DcmConverter.h"
#include "Dicom/Network/DcmFrameCheck.h"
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
#include <dcmtk/dcmjpls/djcodecd.h>
#include <dcmtk/dcmjpls/djcparam.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<Uint8>;

constexpr std::uint64_t kMaxDecodedPixels = 256 * 256;
constexpr size_t kEndMarkers = 16;

struct Header {
    unsigned precision = 8;
    unsigned height = 16;
    unsigned width = 16;
    unsigned components = 1;
};

// The first JPEG-LS frame header (FF F7) of the stream, searched byte by byte: the harness does
// not share the check's walk.
Header FirstHeader(const std::uint8_t* data, std::size_t size)
{
    Header header;
    for (std::size_t i = 0; i + 9 < size; ++i) {
        if (data[i] != 0xff || data[i + 1] != 0xf7)
            continue;
        header.precision = data[i + 4];
        header.height = (unsigned{data[i + 5]} << 8) | data[i + 6];
        header.width = (unsigned{data[i + 7]} << 8) | data[i + 8];
        header.components = data[i + 9];
        break;
    }
    if (header.height == 0)
        header.height = 1;
    if (header.width == 0)
        header.width = 1;
    if (header.components != 3)
        header.components = 1;
    return header;
}

struct Image {
    Uint16 rows = 0;
    Uint16 columns = 0;
    Uint16 samples = 1;
    Uint16 bitsAllocated = 8;
    Uint16 bitsStored = 8;
    E_TransferSyntax syntax = EXS_JPEGLSLossless;
    unsigned frames = 1;
};

// An item of pixel data frames (each stream, plus tail bytes), one fragment each.
DcmPixelData* PixelData(const Bytes& stream, unsigned frames, const Bytes& tail, E_TransferSyntax syntax)
{
    Bytes fragment = stream;
    fragment.insert(fragment.end(), tail.begin(), tail.end());
    if (fragment.size() % 2 != 0)
        fragment.push_back(0);
    auto* sequence = new DcmPixelSequence(DCM_PixelSequenceTag);
    sequence->insert(new DcmPixelItem(DCM_PixelItemTag));
    for (unsigned i = 0; i < frames; ++i) {
        auto* item = new DcmPixelItem(DCM_PixelItemTag);
        item->putUint8Array(fragment.data(), static_cast<Uint32>(fragment.size()));
        sequence->insert(item);
    }
    auto* pixelData = new DcmPixelData(DCM_PixelData);
    pixelData->putOriginalRepresentation(syntax, nullptr, sequence);
    return pixelData;
}

std::unique_ptr<DcmDataset> Dataset(const Image& image, const Bytes& stream, const Bytes& tail)
{
    auto dataset = std::make_unique<DcmDataset>();
    dataset->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    dataset->putAndInsertString(DCM_SOPInstanceUID, "1.2.3.4");
    dataset->putAndInsertUint16(DCM_Rows, image.rows);
    dataset->putAndInsertUint16(DCM_Columns, image.columns);
    dataset->putAndInsertUint16(DCM_SamplesPerPixel, image.samples);
    dataset->putAndInsertUint16(DCM_BitsAllocated, image.bitsAllocated);
    dataset->putAndInsertUint16(DCM_BitsStored, image.bitsStored);
    dataset->putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(image.bitsStored > 0 ? image.bitsStored - 1 : 0));
    dataset->putAndInsertUint16(DCM_PixelRepresentation, 0);
    dataset->putAndInsertString(DCM_PhotometricInterpretation, image.samples == 3 ? "RGB" : "MONOCHROME2");
    if (image.samples == 3)
        dataset->putAndInsertUint16(DCM_PlanarConfiguration, 0);
    if (image.frames > 1)
        dataset->putAndInsertString(DCM_NumberOfFrames, std::to_string(image.frames).c_str());
    dataset->insert(PixelData(stream, image.frames, tail, image.syntax), OFTrue);
    return dataset;
}

DcmPixelSequence* Sequence(DcmDataset& dataset, E_TransferSyntax syntax)
{
    DcmElement* element = nullptr;
    DcmPixelSequence* sequence = nullptr;
    if (dataset.findAndGetElement(DCM_PixelData, element).bad())
        return nullptr;
    auto* pixelData = static_cast<DcmPixelData*>(element);
    if (pixelData->getEncapsulatedRepresentation(syntax, nullptr, sequence).bad())
        return nullptr;
    return sequence;
}

// Frame 1 decoded by an unchecked instance of the toolkit's decoder, into a buffer of the size
// the decoder itself takes for it.
bool RawDecodes(const Image& image, const Bytes& stream)
{
    Image one = image;
    one.frames = 1;
    Bytes markers;
    for (size_t i = 0; i < kEndMarkers; ++i) {
        markers.push_back(0xff);
        markers.push_back(0xd9);
    }
    const auto dataset = Dataset(one, stream, markers);
    DcmPixelSequence* sequence = Sequence(*dataset, image.syntax);
    FUZZ_CHECK(sequence != nullptr, "the harness's pixel data");
    const unsigned bytes = image.bitsStored > 8 || image.bitsAllocated > 8 ? 2 : 1;
    std::vector<Uint8> buffer(std::size_t{image.rows} * image.columns * image.samples * bytes + 1);
    const DJLSCodecParameter parameter(EJLSUC_default, EJLSPC_restore, OFFalse, OFFalse);
    const DJLSLosslessDecoder decoder;
    Uint32 start = 1;
    OFString colour;
    return decoder
        .decodeFrame(nullptr, sequence, &parameter, dataset.get(), 0, start, buffer.data(),
                     static_cast<Uint32>(buffer.size() - 1), colour)
        .good();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool ready = [] {
        fuzzsupport::QuietLogs();
        return true;
    }();
    (void)ready;
    static const DcmCodecParams params;
    static DcmConverter converter("", &params); // registers the checked decoders
    if (size < 3)
        return 0;
    const unsigned control = data[0];
    const Bytes stream(data + 1, data + size);
    const Header header = FirstHeader(stream.data(), stream.size());

    Image image;
    image.rows = static_cast<Uint16>(header.height);
    image.columns = static_cast<Uint16>(header.width);
    image.samples = static_cast<Uint16>(header.components);
    const Uint16 precision = static_cast<Uint16>(header.precision);
    switch (control & 3) {
    case 0:
        image.bitsAllocated = precision > 8 ? 16 : 8;
        image.bitsStored = precision;
        break;
    case 1:
        image.bitsAllocated = 8;
        image.bitsStored = precision;
        break;
    case 2:
        image.bitsAllocated = 16;
        image.bitsStored = precision;
        break;
    default:
        image.bitsAllocated = 16;
        image.bitsStored = 8;
        break;
    }
    image.syntax = (control & 4) != 0 ? EXS_JPEGLSLossy : EXS_JPEGLSLossless;
    image.frames = (control & 8) != 0 ? 2 : 1;

    const auto dataset = Dataset(image, stream, {});
    DcmPixelSequence* sequence = Sequence(*dataset, image.syntax);
    FUZZ_CHECK(sequence != nullptr, "the harness's pixel data");
    const DcmFragmentList fragments(*sequence);
    FrameRequest first;
    first.allFrames = false;
    first.startFragment = 1;
    const std::string refused = CheckFragments(*dataset, fragments, image.syntax, first);

    const std::uint64_t pixels = std::uint64_t{image.rows} * image.columns;
    if (pixels > kMaxDecodedPixels)
        return 0;
    if (!refused.empty() && RawDecodes(image, stream))
        FUZZ_CHECK(refused.find("bits allocated") != std::string::npos,
                   "the toolkit's decoder decodes frame 1, which the check refuses: " + refused);

    const DcmXfer native(EXS_LittleEndianExplicit);
    const OFCondition converted = converter.Convert(dataset.get(), &native, nullptr, nullptr, nullptr);
    if (converted.bad())
        FUZZ_CHECK(std::strstr(converted.text(), "frame ") != nullptr,
                   std::string("the conversion's refusal names no frame: ") + converted.text());
    return 0;
}
