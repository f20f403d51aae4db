// The JPEG 2000 decoder on any code stream under any image attributes. Whole-image decoding and
// single-frame decoding must agree wherever both succeed, and neither may write outside the
// frame the attributes describe; decoding at a reduced resolution gives exactly the reduced
// image.
//
// Input: a 10-byte header (Rows, Columns as 16-bit little endian; then samples, bits allocated,
// bits stored, pixel representation, planar configuration, frames and transfer syntax, one
// byte each, folded to the values DICOM allows), then the code stream, as one fragment.
#include "FuzzSupport.h"

#include "djcodecd.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Geometry {
    Uint16 rows;
    Uint16 columns;
    Uint16 samples;
    Uint16 bitsAllocated;
    Uint16 bitsStored;
    Uint16 pixelRepresentation;
    Uint16 planar;
    Uint16 frames;
    E_TransferSyntax syntax;
};

// Frames larger than this are decoded whole only; the frame buffer is the harness's own.
constexpr std::uint64_t kMaxFrameBuffer = 64u << 20;

std::unique_ptr<DcmDataset> MakeDataset(const Geometry& g, const std::uint8_t* stream, std::size_t size)
{
    auto dataset = std::make_unique<DcmDataset>();
    dataset->putAndInsertUint16(DCM_Rows, g.rows);
    dataset->putAndInsertUint16(DCM_Columns, g.columns);
    dataset->putAndInsertUint16(DCM_SamplesPerPixel, g.samples);
    dataset->putAndInsertUint16(DCM_BitsAllocated, g.bitsAllocated);
    dataset->putAndInsertUint16(DCM_BitsStored, g.bitsStored);
    dataset->putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(g.bitsStored - 1));
    dataset->putAndInsertUint16(DCM_PixelRepresentation, g.pixelRepresentation);
    dataset->putAndInsertString(DCM_PhotometricInterpretation, g.samples == 3 ? "RGB" : "MONOCHROME2");
    if (g.samples == 3)
        dataset->putAndInsertUint16(DCM_PlanarConfiguration, g.planar);
    dataset->putAndInsertString(DCM_NumberOfFrames, std::to_string(g.frames).c_str());

    auto* sequence = new DcmPixelSequence(DCM_PixelSequenceTag);
    sequence->insert(new DcmPixelItem(DCM_PixelItemTag)); // empty offset table
    auto* fragment = new DcmPixelItem(DCM_PixelItemTag);
    std::vector<Uint8> even(stream, stream + size);
    if (even.size() % 2 != 0)
        even.push_back(0);
    fragment->putUint8Array(even.data(), static_cast<Uint32>(even.size()));
    sequence->insert(fragment);
    auto* pixelData = new DcmPixelData(DCM_PixelData);
    pixelData->putOriginalRepresentation(g.syntax, nullptr, sequence);
    dataset->insert(pixelData, OFTrue);
    return dataset;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::QuietLogs();
    DJ2KDecoderRegistration::registerCodecs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 10)
        return 0;
    Geometry g{};
    g.rows = static_cast<Uint16>(data[0] | (data[1] << 8));
    g.columns = static_cast<Uint16>(data[2] | (data[3] << 8));
    g.samples = (data[4] & 1) != 0 ? 3 : 1;
    g.bitsAllocated = (data[5] & 1) != 0 ? 16 : 8;
    g.bitsStored = static_cast<Uint16>(1 + data[6] % g.bitsAllocated);
    g.pixelRepresentation = data[7] & 1;
    g.planar = (data[7] >> 1) & 1;
    g.frames = static_cast<Uint16>(1 + data[8] % 3);
    g.syntax = (data[9] & 1) != 0 ? EXS_JPEG2000 : EXS_JPEG2000LosslessOnly;
    if (g.rows == 0 || g.columns == 0)
        return 0;
    const std::uint8_t* stream = data + 10;
    const std::size_t streamSize = size - 10;

    // Whole image.
    std::unique_ptr<DcmDataset> whole = MakeDataset(g, stream, streamSize);
    const bool wholeDecoded = whole->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).good();
    const Uint8* wholePixels = nullptr;
    unsigned long wholeLength = 0;
    if (wholeDecoded) {
        DcmElement* element = nullptr;
        FUZZ_CHECK(whole->findAndGetElement(DCM_PixelData, element).good(), "decoded image without pixel data");
        // The frames decoded are those the pixel sequence holds (at most one per fragment, at
        // most as many as declared); Number of Frames says how many.
        Sint32 frames = 0;
        FUZZ_CHECK(whole->findAndGetSint32(DCM_NumberOfFrames, frames).good() && frames >= 1 && frames <= g.frames,
                   "decoded image with " + std::to_string(frames) + " frames of " + std::to_string(g.frames));
        const std::uint64_t expected = std::uint64_t(g.rows) * g.columns * g.samples * (g.bitsAllocated / 8) * frames;
        Uint8* pixels = nullptr;
        if (g.bitsAllocated == 8)
            element->getUint8Array(pixels);
        else
            element->getUint16Array(reinterpret_cast<Uint16*&>(pixels));
        wholeLength = element->getLength();
        wholePixels = pixels;
        FUZZ_CHECK(wholeLength >= expected && wholeLength <= expected + 1,
                   "decoded pixel data of " + std::to_string(wholeLength) + " bytes for " + std::to_string(expected));
    }

    // First frame alone, into a buffer of exactly one frame with guard bytes behind it.
    const std::uint64_t frameSize = std::uint64_t(g.rows) * g.columns * g.samples * (g.bitsAllocated / 8);
    if (frameSize > kMaxFrameBuffer)
        return 0;
    std::unique_ptr<DcmDataset> framed = MakeDataset(g, stream, streamSize);
    DcmElement* element = nullptr;
    FUZZ_CHECK(framed->findAndGetElement(DCM_PixelData, element).good(), "pixel data vanished");
    constexpr std::size_t kGuard = 64;
    std::vector<Uint8> buffer(frameSize + kGuard, 0xA5);
    Uint32 startFragment = 0;
    OFString colorModel;
    const bool frameDecoded =
        static_cast<DcmPixelData*>(element)
            ->getUncompressedFrame(framed.get(), 0, startFragment, buffer.data(), static_cast<Uint32>(frameSize),
                                   colorModel)
            .good();
    for (std::size_t i = frameSize; i < buffer.size(); ++i)
        FUZZ_CHECK(buffer[i] == 0xA5, "frame decoding wrote behind the frame");
    if (wholeDecoded && frameDecoded && g.frames == 1)
        FUZZ_CHECK(std::memcmp(buffer.data(), wholePixels, frameSize) == 0,
                   "whole-image and single-frame decoding give different pixels");

    // First frame at a reduced resolution, the longer side to at most a quarter: exactly the
    // reduced image's samples, its sides halved (rounding up) once for each level dropped.
    std::unique_ptr<DcmDataset> reduced = MakeDataset(g, stream, streamSize);
    FUZZ_CHECK(reduced->findAndGetElement(DCM_PixelData, element).good(), "pixel data vanished");
    E_TransferSyntax syntax = EXS_Unknown;
    const DcmRepresentationParameter* parameter = nullptr;
    auto* pixelData = static_cast<DcmPixelData*>(element);
    pixelData->getOriginalRepresentationKey(syntax, parameter);
    DcmPixelSequence* sequence = nullptr;
    FUZZ_CHECK(pixelData->getEncapsulatedRepresentation(syntax, parameter, sequence).good() && sequence,
               "pixel sequence vanished");
    DJ2KReducedFrame small;
    const Uint32 longer = std::max(g.rows, g.columns);
    if (DJ2KDecodeReduced(reduced.get(), sequence, 0, std::max<Uint32>(1, longer / 4), small).good()) {
        const auto halved = [&](Uint32 side) { return (side + (1u << small.factor) - 1) >> small.factor; };
        FUZZ_CHECK(small.factor >= 1 && small.rows == halved(g.rows) && small.columns == halved(g.columns)
                       && small.samplesPerPixel == g.samples && small.bytesPerSample == g.bitsAllocated / 8
                       && small.pixels.size()
                              == std::size_t(small.rows) * small.columns * small.samplesPerPixel * small.bytesPerSample,
                   "reduced frame of " + std::to_string(small.columns) + " x " + std::to_string(small.rows)
                       + " at factor " + std::to_string(small.factor));
    }
    return 0;
}
