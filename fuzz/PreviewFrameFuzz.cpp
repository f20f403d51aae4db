// The preview's decoding of frame 0: the input is a DICOM file as a medium holds it (any
// transfer syntax the preview decodes: uncompressed, RLE, JPEG, JPEG-LS, JPEG 2000). It is
// previewed as it is (frames up to 16 MB decoded are decoded whole), and once more declared
// larger than that, so the reduced road runs too: Rows and Columns raised above 16 MB decoded,
// uncompressed pixels repeated to fill the larger frame, compressed ones left as they are (the
// decoders then meet a stream that does not match the attributes). Neither may end the process;
// a slot never holds an image larger than its area.
#include "FuzzSupport.h"

#include "wizard/PreviewRenderer.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <QRect>
#include <QString>

#include <algorithm>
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
    fuzzsupport::WriteFile(path, data, size);
    Preview(path);
    if (WriteEnlarged(path, enlarged))
        Preview(enlarged);
    return 0;
}
