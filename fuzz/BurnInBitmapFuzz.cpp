// The disclaimer bitmap: the input is the BMP file the configuration names. Burning it into a
// real image, or making a new image of it, either fails with a condition or keeps the image's
// geometry; nothing is written outside the pixel data.
#include "FuzzSupport.h"

#include "Dicom/Import/DcmBurnInImage.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <QString>

#include <memory>
#include <string>

namespace {

// Loads the reference CT image once, on first use, and keeps it for the whole run. Loading all
// data into memory lets each input copy the dataset without reading the file again.
const DcmDataset& Source()
{
    static const std::unique_ptr<DcmFileFormat> file = [] {
        auto loaded = std::make_unique<DcmFileFormat>();
        const std::string path = fuzzsupport::PydicomFile("test_files/CT_small.dcm").string();
        FUZZ_CHECK(loaded->loadFile(path.c_str()).good(), "cannot load " + path);
        loaded->loadAllDataIntoMemory();
        return loaded;
    }();
    return *file->getDataset();
}

// Returns 0 when the dataset has no pixel data.
unsigned long PixelLength(DcmDataset& dataset)
{
    DcmElement* element = nullptr;
    return dataset.findAndGetElement(DCM_PixelData, element).good() ? element->getLength() : 0;
}

// Returns 0 when the attribute is absent.
Uint16 Value(DcmDataset& dataset, const DcmTagKey& tag)
{
    Uint16 value = 0;
    dataset.findAndGetUint16(tag, value);
    return value;
}

} // namespace

// Loads the source before the first input, so its loading cost is not charged to any input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::QuietLogs();
    Source();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The configuration names a file, so each input is written to the same scratch BMP path.
    static const auto bitmap = fuzzsupport::ScratchDir() / "mark.bmp";
    fuzzsupport::WriteFile(bitmap, data, size);
    // The input size picks the options: size modulo 9 gives a position from 0 to 8, and the next
    // digit's parity picks the scaling. Size 20 gives position 2 and scaling 25.
    const int position = static_cast<int>(size % 9);
    const double scaling = (size / 9) % 2 != 0 ? 100.0 : 25.0;

    DcmDataset image(Source());
    const unsigned long length = PixelLength(image);
    DcmBurnInImage burnIn;
    burnIn.SetDataset(&image);
    // The image is its own reference dataset.
    burnIn.SetReferenceDataset(&image);
    burnIn.SetBitmapPath(QString::fromStdString(bitmap.string()));
    burnIn.SetPosition(position);
    burnIn.SetScaling(scaling);
    if (burnIn.BurnIn(false).good()) {
        // A successful burn-in must leave the 128 x 128 geometry and the pixel data length as they
        // were.
        FUZZ_CHECK(PixelLength(image) == length, "burning in changed the pixel data's length");
        FUZZ_CHECK(Value(image, DCM_Rows) == 128 && Value(image, DCM_Columns) == 128, "burning in changed the size");
    }

    DcmDataset created(Source());
    DcmBurnInImage creator;
    creator.SetDataset(&created);
    creator.SetBitmapPath(QString::fromStdString(bitmap.string()));
    creator.SetPosition(position);
    creator.SetScaling(scaling);
    if (creator.CreateImage().good()) {
        const unsigned long rows = Value(created, DCM_Rows);
        const unsigned long columns = Value(created, DCM_Columns);
        FUZZ_CHECK(rows > 0 && columns > 0, "a new image without size");
        FUZZ_CHECK(Value(created, DCM_BitsAllocated) == 8, "a new image not of 8 bits");
        // 8-bit pixels padded to even length: 3 x 5 = 15 pixels must give 16 bytes.
        FUZZ_CHECK(PixelLength(created) == rows * columns + (rows * columns) % 2, "a new image's pixel data do not fit its size");
    }
    return 0;
}
