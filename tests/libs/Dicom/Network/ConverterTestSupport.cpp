/*
 * Test helpers that load pydicom sample files, rearrange native pixel data and round-trip datasets
 * through a file on disk. LoadPydicom and SaveAndLoad both load the whole file into memory, so the
 * result does not depend on the file afterwards. InterleavedPixels reads the image geometry with
 * ReadLayout, checks the pixel buffer length with RawPixels, and copies every frame into
 * colour-by-pixel order. SetPlanarConfiguration starts from that interleaved copy, writes the
 * samples back in the requested order and only then updates the Planar Configuration attribute.
 */
#include "ConverterTestSupport.h"

#include "TestSupport.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcpixel.h>

#include <cstring>

namespace convtest {

// Looks the name up under pydicom's test_files directory and returns null when loading fails.
// Loading all data into memory means no element is read later from the file on disk.
std::unique_ptr<DcmFileFormat> LoadPydicom(const std::string& name)
{
    auto file = std::make_unique<DcmFileFormat>();
    if (file->loadFile(testsupport::PydicomFile("test_files/" + name).c_str()).bad())
        return nullptr;
    file->loadAllDataIntoMemory();
    return file;
}

namespace {

// Geometry of native pixel data. frames defaults to 1. FrameSize is the number of bytes in one
// frame: a 64 x 64 monochrome 16-bit image gives 64*64*1*2 = 8192.
struct Layout {
    Uint64 frames = 1, rows = 0, columns = 0, samples = 0, bytes = 0;
    Uint16 planar = 0;
    Uint64 FrameSize() const { return rows * columns * samples * bytes; }
};

bool ReadLayout(DcmDataset* dataset, Layout& layout)
{
    Uint16 rows = 0, columns = 0, samples = 0, bits = 0;
    // Rows, Columns, Samples per Pixel and Bits Allocated are all required; if any is missing, the
    // layout is refused.
    if (dataset->findAndGetUint16(DCM_Rows, rows).bad() || dataset->findAndGetUint16(DCM_Columns, columns).bad()
        || dataset->findAndGetUint16(DCM_SamplesPerPixel, samples).bad()
        || dataset->findAndGetUint16(DCM_BitsAllocated, bits).bad())
        return false;
    Sint32 frames = 1;
    // A missing, zero or negative Number of Frames counts as a single frame.
    if (dataset->findAndGetSint32(DCM_NumberOfFrames, frames).bad() || frames < 1)
        frames = 1;
    // When the attribute is absent, planar keeps its default of 0, which means colour-by-pixel.
    dataset->findAndGetUint16(DCM_PlanarConfiguration, layout.planar);
    layout.frames = Uint64(frames);
    layout.rows = rows;
    layout.columns = columns;
    layout.samples = samples;
    // Rounds bits up to whole bytes: 8 bits gives 1 byte, 12 or 16 bits give 2.
    layout.bytes = (bits + 7u) / 8u;
    return true;
}

bool RawPixels(DcmDataset* dataset, const Layout& layout, const Uint8*& data)
{
    DcmElement* element = nullptr;
    if (dataset->findAndGetElement(DCM_PixelData, element).bad() || !element)
        return false;
    Uint8* bytes = nullptr;
    if (element->getUint8Array(bytes).bad() || !bytes)
        return false;
    // Refuses pixel data shorter than all declared frames together. A longer buffer, such as one
    // with a padding byte, is accepted.
    if (Uint64(element->getLength()) < layout.FrameSize() * layout.frames)
        return false;
    data = bytes;
    return true;
}

} // namespace

std::vector<Uint8> InterleavedPixels(DcmDataset* dataset)
{
    Layout layout;
    const Uint8* data = nullptr;
    if (!ReadLayout(dataset, layout) || !RawPixels(dataset, layout, data))
        return {};
    std::vector<Uint8> out(layout.FrameSize() * layout.frames);
    const Uint64 pixels = layout.rows * layout.columns;
    for (Uint64 f = 0; f < layout.frames; ++f) {
        const Uint8* frame = data + f * layout.FrameSize();
        Uint8* target = out.data() + f * layout.FrameSize();
        for (Uint64 p = 0; p < pixels; ++p)
            for (Uint64 s = 0; s < layout.samples; ++s) {
                // With planar 1, each sample forms its own plane. For a 2 x 2 RGB 8-bit frame
                // (pixels = 4), green (s = 1) of pixel 2 is read at byte (1*4+2) = 6, and it is
                // written to byte (2*3+1) = 7.
                const Uint64 from = layout.planar == 1 ? (s * pixels + p) * layout.bytes
                                                       : (p * layout.samples + s) * layout.bytes;
                const Uint64 to = (p * layout.samples + s) * layout.bytes;
                for (Uint64 b = 0; b < layout.bytes; ++b)
                    target[to + b] = frame[from + b];
            }
    }
    return out;
}

bool SetPlanarConfiguration(DcmDataset* dataset, Uint16 planar)
{
    std::vector<Uint8> pixels = InterleavedPixels(dataset);
    Layout layout;
    // Fails on unreadable or empty pixel data, and on monochrome images, which have fewer than two
    // samples and so no planar configuration.
    if (pixels.empty() || !ReadLayout(dataset, layout) || layout.samples < 2)
        return false;
    std::vector<Uint8> out(pixels.size());
    const Uint64 count = layout.rows * layout.columns;
    for (Uint64 f = 0; f < layout.frames; ++f)
        for (Uint64 p = 0; p < count; ++p)
            for (Uint64 s = 0; s < layout.samples; ++s) {
                const Uint64 from = (p * layout.samples + s) * layout.bytes;
                // Planar 1 scatters the interleaved samples into one plane per sample. Any other
                // value keeps the interleaved order.
                const Uint64 to = planar == 1 ? (s * count + p) * layout.bytes : from;
                for (Uint64 b = 0; b < layout.bytes; ++b)
                    out[f * layout.FrameSize() + to + b] = pixels[f * layout.FrameSize() + from + b];
            }
    if (layout.bytes == 2) {
        // 16-bit samples are held in host order; put them back as words.
        std::vector<Uint16> words(out.size() / 2);
        std::memcpy(words.data(), out.data(), out.size());
        if (dataset->putAndInsertUint16Array(DCM_PixelData, words.data(), static_cast<unsigned long>(words.size()))
                .bad())
            return false;
    } else if (dataset->putAndInsertUint8Array(DCM_PixelData, out.data(), static_cast<unsigned long>(out.size()))
                   .bad()) {
        return false;
    }
    // The attribute changes only after the new pixel data were stored, so a failed write leaves
    // the old Planar Configuration in place.
    return dataset->putAndInsertUint16(DCM_PlanarConfiguration, planar).good();
}

std::unique_ptr<DcmFileFormat> SaveAndLoad(DcmDataset* dataset, const std::string& path, E_TransferSyntax xfer)
{
    DcmFileFormat out(dataset);
    if (out.saveFile(path.c_str(), xfer).bad())
        return nullptr;
    auto file = std::make_unique<DcmFileFormat>();
    if (file->loadFile(path.c_str()).bad())
        return nullptr;
    // The whole dataset is read now, so callers can drop the temporary file as soon as this
    // returns.
    file->loadAllDataIntoMemory();
    return file;
}

} // namespace convtest
