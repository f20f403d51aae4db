// The preview's decoding of frame 0: the input is a DICOM file as a medium holds it (any
// transfer syntax the preview decodes: uncompressed, RLE, JPEG, JPEG-LS, JPEG 2000). It is
// previewed as it is (frames up to 16 MB decoded are decoded whole), and once more declared
// larger than that, so the reduced road runs too: Rows and Columns raised above 16 MB decoded,
// uncompressed pixels repeated to fill the larger frame, compressed ones left as they are (the
// decoders then meet a stream that does not match the attributes). Neither may end the process;
// a slot never holds an image larger than its area.
//
// The toolkit's decoders are not instrumented, so mutations of a whole file seldom reach their
// streams in a useful way. An input that begins with "FRM0" is therefore a frame alone: a
// 12-byte geometry header (Rows, Columns as 16-bit little endian; samples, bits allocated, bits
// stored, pixel representation and planar configuration, syntax, frames, fragments) and the
// bytes of the encapsulated frame, cut into that many fragments. The file made of it takes both
// roads like any other.
#include "FuzzSupport.h"

#include "wizard/PreviewRenderer.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <QRect>
#include <QString>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace {

using tarnwick::app::PreviewRenderer::kDirectFrameBytes;
using tarnwick::app::PreviewRenderer::kMaxFrameBytes;

void Preview(const std::string& path)
{
    const QString name = QString::fromStdString(path);
    const QRect area(0, 0, 48, 40);
    const auto drawn = tarnwick::app::PreviewRenderer::RenderSlots({name}, {area}, 1.0, nullptr);
    FUZZ_CHECK(drawn.size() <= 1, "one file gave " + std::to_string(drawn.size()) + " slots");
    if (!drawn.empty() && !drawn[0].image.isNull())
        FUZZ_CHECK(drawn[0].image.width() <= area.width() && drawn[0].image.height() <= area.height(),
                   "slot image larger than its area");
    (void)tarnwick::app::PreviewRenderer::ImageSize(name, nullptr);
}

// The input declared larger than kDirectFrameBytes a frame; false when it is no image or the
// larger frame would exceed what the preview shows at all.
bool WriteEnlarged(const std::string& input, const std::string& target)
{
    DcmFileFormat file;
    try {
        if (file.loadFile(input.c_str()).bad() || file.loadAllDataIntoMemory().bad())
            return false;
    } catch (...) {
        return false;
    }
    DcmDataset* dataset = file.getDataset();
    Uint16 rows = 0, columns = 0, samples = 1, bitsAllocated = 0;
    if (dataset->findAndGetUint16(DCM_Rows, rows).bad() || dataset->findAndGetUint16(DCM_Columns, columns).bad()
        || dataset->findAndGetUint16(DCM_BitsAllocated, bitsAllocated).bad() || rows == 0 || columns == 0
        || !dataset->tagExists(DCM_PixelData))
        return false;
    if (dataset->findAndGetUint16(DCM_SamplesPerPixel, samples).bad() || samples == 0)
        samples = 1;
    const std::uint64_t bytesPerSample = std::max<std::uint64_t>(1, (bitsAllocated + 7u) / 8u);
    const std::uint64_t newColumns = std::max<std::uint64_t>(columns, 2048);
    const std::uint64_t rowBytes = newColumns * samples * bytesPerSample;
    const std::uint64_t newRows = kDirectFrameBytes / rowBytes + 1;
    const std::uint64_t frameBytes = newRows * rowBytes;
    if (newRows > 8192 || frameBytes > kMaxFrameBytes || frameBytes > (64u << 20))
        return false;
    dataset->putAndInsertUint16(DCM_Rows, static_cast<Uint16>(newRows));
    dataset->putAndInsertUint16(DCM_Columns, static_cast<Uint16>(newColumns));
    const E_TransferSyntax syntax = dataset->getOriginalXfer();
    if (!DcmXfer(syntax).isEncapsulated()) {
        const Uint8* pixels = nullptr;
        unsigned long count = 0;
        if (dataset->findAndGetUint8Array(DCM_PixelData, pixels).bad() || pixels == nullptr)
            return false;
        DcmElement* element = nullptr;
        dataset->findAndGetElement(DCM_PixelData, element);
        count = element != nullptr ? element->getLength() : 0;
        if (count == 0)
            return false;
        std::vector<Uint8> larger((frameBytes + 1) & ~std::uint64_t{1});
        for (std::size_t i = 0; i < larger.size(); i += count)
            std::copy_n(pixels, std::min<std::size_t>(count, larger.size() - i), larger.data() + i);
        delete dataset->remove(DCM_NumberOfFrames);
        if (bitsAllocated > 8)
            dataset->putAndInsertUint16Array(DCM_PixelData, reinterpret_cast<const Uint16*>(larger.data()),
                                             static_cast<unsigned long>(larger.size() / 2));
        else
            dataset->putAndInsertUint8Array(DCM_PixelData, larger.data(), static_cast<unsigned long>(larger.size()));
    }
    try {
        return file.saveFile(target.c_str(), syntax == EXS_Unknown ? EXS_LittleEndianExplicit : syntax).good();
    } catch (...) {
        return false;
    }
}

constexpr char kFrameMagic[] = {'F', 'R', 'M', '0'};
constexpr std::size_t kFrameHeader = sizeof kFrameMagic + 12;

// The syntaxes a frame input may be in, by its syntax byte.
constexpr E_TransferSyntax kFrameSyntaxes[] = {EXS_RLELossless,    EXS_JPEGProcess1,   EXS_JPEGProcess2_4,
                                               EXS_JPEGProcess14SV1, EXS_JPEGLSLossless, EXS_JPEGLSLossy,
                                               EXS_JPEG2000LosslessOnly, EXS_JPEG2000};

bool WriteFrame(const std::uint8_t* data, std::size_t size, const std::string& target)
{
    const std::uint8_t* h = data + sizeof kFrameMagic;
    const Uint16 rows = static_cast<Uint16>(h[0] | (h[1] << 8));
    const Uint16 columns = static_cast<Uint16>(h[2] | (h[3] << 8));
    const Uint16 samples = (h[4] & 1) != 0 ? 3 : 1;
    const Uint16 bitsAllocated = static_cast<Uint16>(8 * (1 + h[5] % 4)); // 8, 16, 24, 32
    const Uint16 bitsStored = static_cast<Uint16>(1 + h[6] % bitsAllocated);
    const E_TransferSyntax syntax = kFrameSyntaxes[h[8] % std::size(kFrameSyntaxes)];
    const int frames = 1 + h[9] % 3;
    const std::size_t fragments = 1 + h[10] % 4;
    if (rows == 0 || columns == 0)
        return false;
    DcmFileFormat file;
    DcmDataset* dataset = file.getDataset();
    dataset->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    dataset->putAndInsertString(DCM_SOPInstanceUID, "1.2.3.4");
    dataset->putAndInsertUint16(DCM_Rows, rows);
    dataset->putAndInsertUint16(DCM_Columns, columns);
    dataset->putAndInsertUint16(DCM_SamplesPerPixel, samples);
    dataset->putAndInsertUint16(DCM_BitsAllocated, bitsAllocated);
    dataset->putAndInsertUint16(DCM_BitsStored, bitsStored);
    dataset->putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(bitsStored - 1));
    dataset->putAndInsertUint16(DCM_PixelRepresentation, h[7] & 1);
    const char* const grey[] = {"MONOCHROME2", "MONOCHROME1"};
    const char* const colour[] = {"RGB", "YBR_FULL_422", "YBR_FULL", "YBR_PARTIAL_420"};
    dataset->putAndInsertString(DCM_PhotometricInterpretation,
                                samples == 3 ? colour[(h[7] >> 2) & 3] : grey[(h[7] >> 2) & 1]);
    if (samples == 3)
        dataset->putAndInsertUint16(DCM_PlanarConfiguration, (h[7] >> 1) & 1);
    dataset->putAndInsertString(DCM_NumberOfFrames, std::to_string(frames).c_str());

    // The stream in fragments of about equal length, each of even length; one fragment a frame
    // at least where there are enough bytes.
    const std::uint8_t* stream = data + kFrameHeader;
    const std::size_t streamSize = size - kFrameHeader;
    auto* sequence = new DcmPixelSequence(DCM_PixelSequenceTag);
    sequence->insert(new DcmPixelItem(DCM_PixelItemTag)); // empty offset table
    const std::size_t count = std::max<std::size_t>(fragments, static_cast<std::size_t>(frames));
    const std::size_t step = std::max<std::size_t>(1, streamSize / count);
    for (std::size_t i = 0, at = 0; i < count; ++i) {
        const std::size_t end = i + 1 == count ? streamSize : std::min(streamSize, at + step);
        std::vector<Uint8> bytes(stream + at, stream + end);
        if (bytes.size() % 2 != 0)
            bytes.push_back(0);
        auto* item = new DcmPixelItem(DCM_PixelItemTag);
        item->putUint8Array(bytes.data(), static_cast<Uint32>(bytes.size()));
        sequence->insert(item);
        at = end;
    }
    auto* pixelData = new DcmPixelData(DCM_PixelData);
    pixelData->putOriginalRepresentation(syntax, nullptr, sequence);
    dataset->insert(pixelData, OFTrue);
    try {
        return file.saveFile(target.c_str(), syntax).good();
    } catch (...) {
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::QuietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = (fuzzsupport::ScratchDir() / "input.dcm").string();
    static const std::string enlarged = (fuzzsupport::ScratchDir() / "enlarged.dcm").string();
    if (size >= kFrameHeader && std::equal(kFrameMagic, kFrameMagic + sizeof kFrameMagic, data)) {
        if (!WriteFrame(data, size, path))
            return 0;
    } else {
        fuzzsupport::WriteFile(path, data, size);
    }
    Preview(path);
    if (WriteEnlarged(path, enlarged))
        Preview(enlarged);
    return 0;
}
