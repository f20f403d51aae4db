// The conversion's decoding of every pixel data element of a dataset, nested ones included (an
// icon, any item of any sequence): the input is a DICOM file as a medium holds it, converted to
// Explicit VR Little Endian as a station that takes no compressed syntax needs it. It may fail;
// it may neither end the process nor hang.
//
// Whole files seldom mutate into useful streams below the top level, so an input that begins
// with "ICN0" is an icon alone: the geometry header of the preview target's frame inputs (Rows,
// Columns as 16-bit little endian; samples, bits allocated, bits stored, pixel representation and
// planar configuration, syntax, frames, fragments) and the bytes of its encapsulated stream, cut
// into that many fragments, in the Icon Image Sequence item of a small sound image (itself held
// uncompressed, so the damage lies below the top level alone).
#include "FuzzSupport.h"

#include "Dicom/Network/DcmConverter.h"
#include "Dicom/Settings/DcmCodecParams.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr char kIconMagic[] = {'I', 'C', 'N', '0'};
constexpr std::size_t kIconHeader = sizeof kIconMagic + 12;

// The syntaxes an icon input may be in, by its syntax byte: those of the toolkit's decoders and
// the program's JPEG 2000 decoder.
constexpr E_TransferSyntax kIconSyntaxes[] = {EXS_RLELossless,    EXS_JPEGProcess1,   EXS_JPEGProcess2_4,
                                              EXS_JPEGProcess14SV1, EXS_JPEGLSLossless, EXS_JPEGLSLossy,
                                              EXS_JPEG2000LosslessOnly, EXS_JPEG2000};

void PutImageModule(DcmItem& item, Uint16 rows, Uint16 columns, Uint16 samples, Uint16 bitsAllocated,
                    Uint16 bitsStored, Uint16 representation, const char* photometric)
{
    item.putAndInsertUint16(DCM_Rows, rows);
    item.putAndInsertUint16(DCM_Columns, columns);
    item.putAndInsertUint16(DCM_SamplesPerPixel, samples);
    item.putAndInsertUint16(DCM_BitsAllocated, bitsAllocated);
    item.putAndInsertUint16(DCM_BitsStored, bitsStored);
    item.putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(bitsStored - 1));
    item.putAndInsertUint16(DCM_PixelRepresentation, representation);
    item.putAndInsertString(DCM_PhotometricInterpretation, photometric);
}

// An 8 x 8 grey image, uncompressed, with the icon of the input; null when the input is no icon.
std::unique_ptr<DcmDataset> MakeIconDataset(const std::uint8_t* data, std::size_t size)
{
    const std::uint8_t* h = data + sizeof kIconMagic;
    const Uint16 rows = static_cast<Uint16>(h[0] | (h[1] << 8));
    const Uint16 columns = static_cast<Uint16>(h[2] | (h[3] << 8));
    const Uint16 samples = (h[4] & 1) != 0 ? 3 : 1;
    const Uint16 bitsAllocated = static_cast<Uint16>(8 * (1 + h[5] % 2)); // 8, 16
    const Uint16 bitsStored = static_cast<Uint16>(1 + h[6] % bitsAllocated);
    const E_TransferSyntax syntax = kIconSyntaxes[h[8] % std::size(kIconSyntaxes)];
    const int frames = 1 + h[9] % 3;
    const std::size_t fragments = 1 + h[10] % 4;
    if (rows == 0 || columns == 0 || std::uint64_t{rows} * columns * samples * frames > (4u << 20))
        return nullptr;

    auto dataset = std::make_unique<DcmDataset>();
    dataset->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    dataset->putAndInsertString(DCM_SOPInstanceUID, "1.2.3.4");
    PutImageModule(*dataset, 8, 8, 1, 8, 8, 0, "MONOCHROME2");
    std::vector<Uint8> grey(64);
    for (std::size_t i = 0; i < grey.size(); ++i)
        grey[i] = static_cast<Uint8>(i * 4);
    dataset->putAndInsertUint8Array(DCM_PixelData, grey.data(), static_cast<unsigned long>(grey.size()));

    auto* icon = new DcmItem;
    const char* const grey2[] = {"MONOCHROME2", "MONOCHROME1"};
    const char* const colour[] = {"RGB", "YBR_FULL_422", "YBR_FULL", "YBR_PARTIAL_420"};
    PutImageModule(*icon, rows, columns, samples, bitsAllocated, bitsStored, h[7] & 1,
                   samples == 3 ? colour[(h[7] >> 2) & 3] : grey2[(h[7] >> 2) & 1]);
    if (samples == 3)
        icon->putAndInsertUint16(DCM_PlanarConfiguration, (h[7] >> 1) & 1);
    if (frames > 1)
        icon->putAndInsertString(DCM_NumberOfFrames, std::to_string(frames).c_str());
    const std::uint8_t* stream = data + kIconHeader;
    const std::size_t streamSize = size - kIconHeader;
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
    icon->insert(pixelData);
    auto* icons = new DcmSequenceOfItems(DCM_IconImageSequence);
    icons->insert(icon);
    dataset->insert(icons);
    return dataset;
}

void Convert(DcmDataset& dataset)
{
    // Kept for the whole run (and never destroyed: the toolkit's codec list may be gone by then).
    static const DcmCodecParams params;
    static DcmConverter* const converter = new DcmConverter("", &params);
    const DcmXfer native(EXS_LittleEndianExplicit);
    (void)converter->Convert(&dataset, &native, nullptr, nullptr, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::QuietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size >= kIconHeader && std::equal(kIconMagic, kIconMagic + sizeof kIconMagic, data)) {
        const auto dataset = MakeIconDataset(data, size);
        if (dataset)
            Convert(*dataset);
        return 0;
    }
    static const std::string path = (fuzzsupport::ScratchDir() / "input.dcm").string();
    fuzzsupport::WriteFile(path, data, size);
    DcmFileFormat file;
    try {
        if (file.loadFile(path.c_str()).bad())
            return 0;
    } catch (...) {
        return 0;
    }
    Convert(*file.getDataset());
    return 0;
}
