// Writes the seed inputs that need the program's own code into <folder>/<target>/:
// configuration files as the program saves them, JPEG 2000 code streams of the program's
// encoder and of pydicom's real files (behind the J2K target's geometry header), bitmaps, and
// pydicom's real images in the syntaxes pydicom has no file of, through the program's converter.
#include "FuzzSupport.h"

#include "Config/CTarnwickConfiguration.h"
#include "Dicom/Network/DcmConverter.h"
#include "Dicom/Settings/DcmCodecParams.h"
#include "djcodecd.h"
#include "djcodece.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>

#include <QImage>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

void Configurations(const fs::path& folder)
{
    CTarnwickConfiguration defaults;
    defaults.Save(QString::fromStdString((folder / "default.xml").string()));
    CTarnwickConfiguration changed;
    changed.language = QStringLiteral("Deutsch");
    changed.lastmanualimportpath = QStringLiteral("/media/cdrom/Studie \u00fc");
    changed.usedicomdir = true;
    changed.modifydicomdata = true;
    changed.modifyprofile = 2;
    changed.Save(QString::fromStdString((folder / "changed.xml").string()));
}

// The J2K target's header: Rows, Columns, then samples, bits allocated, bits stored - 1,
// pixel representation and planar configuration, frames - 1, syntax.
std::string Header(Uint16 rows, Uint16 columns, Uint16 samples, Uint16 bitsAllocated, Uint16 bitsStored,
                   Uint16 pixelRepresentation, Uint16 planar, bool lossy)
{
    // Ten bytes, one a field except Rows and Columns, which take two little-endian bytes each; for
    // example, 300 rows give byte 0 = 44 and byte 1 = 1, since 300 = 256 + 44.
    std::string header(10, '\0');
    header[0] = static_cast<char>(rows & 0xff);
    header[1] = static_cast<char>(rows >> 8);
    header[2] = static_cast<char>(columns & 0xff);
    header[3] = static_cast<char>(columns >> 8);
    // Only three samples set the colour flag; one sample, or any other count, writes 0.
    header[4] = static_cast<char>(samples == 3 ? 1 : 0);
    header[5] = static_cast<char>(bitsAllocated == 16 ? 1 : 0);
    // For example, 12 bits stored give 11. Seed passes 1 in place of 0 so that this byte does not
    // wrap to 0xFF.
    header[6] = static_cast<char>(bitsStored - 1);
    // Bit 0 is the pixel representation and bit 1 the planar configuration; a signed, planar image
    // gives 3.
    header[7] = static_cast<char>((pixelRepresentation & 1) | ((planar & 1) << 1));
    // Frames - 1 is zero, so the seed always declares one frame.
    header[8] = 0;
    // Only EXS_JPEG2000 is flagged lossy; Seed passes false for the lossless-only syntax.
    header[9] = static_cast<char>(lossy ? 1 : 0);
    return header;
}

// Header and first fragment of an encapsulated dataset; empty when it has none.
std::string Seed(DcmDataset& dataset, E_TransferSyntax syntax)
{
    Uint16 rows = 0, columns = 0, samples = 1, bitsAllocated = 8, bitsStored = 8, pixelRepresentation = 0, planar = 0;
    dataset.findAndGetUint16(DCM_Rows, rows);
    dataset.findAndGetUint16(DCM_Columns, columns);
    dataset.findAndGetUint16(DCM_SamplesPerPixel, samples);
    dataset.findAndGetUint16(DCM_BitsAllocated, bitsAllocated);
    dataset.findAndGetUint16(DCM_BitsStored, bitsStored);
    dataset.findAndGetUint16(DCM_PixelRepresentation, pixelRepresentation);
    dataset.findAndGetUint16(DCM_PlanarConfiguration, planar);
    DcmElement* element = nullptr;
    DcmPixelSequence* sequence = nullptr;
    DcmPixelItem* item = nullptr;
    Uint8* bytes = nullptr;
    // Any failing step gives an empty seed: no Pixel Data, no encapsulated representation in this
    // syntax, or no item 1. Item 0 is the basic offset table, so item 1 is the first fragment.
    if (dataset.findAndGetElement(DCM_PixelData, element).bad() ||
        static_cast<DcmPixelData*>(element)->getEncapsulatedRepresentation(syntax, nullptr, sequence).bad() ||
        sequence == nullptr || sequence->getItem(item, 1).bad() || item->getUint8Array(bytes).bad() || bytes == nullptr)
        return {};
    // A BitsStored of 0 is raised to 1 before the header subtracts one.
    return Header(rows, columns, samples, bitsAllocated, bitsStored == 0 ? 1 : bitsStored, pixelRepresentation, planar,
                  syntax == EXS_JPEG2000) +
           std::string(reinterpret_cast<const char*>(bytes), item->getLength());
}

void CodeStreams(const fs::path& folder)
{
    // The encoder registration lets chooseRepresentation below build the JPEG 2000 lossless
    // representation of each generated dataset.
    DJ2KDecoderRegistration::registerCodecs();
    DJ2KEncoderRegistration::registerCodecs();
    struct Spec {
        const char* name;
        Uint16 rows, columns, samples, bitsAllocated, bitsStored, pixelRepresentation;
    };
    // The four seeds are 8-bit grey, signed 12 bits in 16, full 16-bit grey, and 8-bit interleaved
    // RGB, each with a small, non-square size.
    for (const Spec& s : {Spec{"mono8", 16, 12, 1, 8, 8, 0}, Spec{"mono12s", 20, 9, 1, 16, 12, 1},
                          Spec{"mono16", 8, 8, 1, 16, 16, 0}, Spec{"rgb8", 6, 10, 3, 8, 8, 0}}) {
        DcmDataset dataset;
        dataset.putAndInsertUint16(DCM_Rows, s.rows);
        dataset.putAndInsertUint16(DCM_Columns, s.columns);
        dataset.putAndInsertUint16(DCM_SamplesPerPixel, s.samples);
        dataset.putAndInsertUint16(DCM_BitsAllocated, s.bitsAllocated);
        dataset.putAndInsertUint16(DCM_BitsStored, s.bitsStored);
        // HighBit sits one below BitsStored, for example 11 for mono12s.
        dataset.putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(s.bitsStored - 1));
        dataset.putAndInsertUint16(DCM_PixelRepresentation, s.pixelRepresentation);
        dataset.putAndInsertString(DCM_PhotometricInterpretation, s.samples == 3 ? "RGB" : "MONOCHROME2");
        if (s.samples == 3)
            dataset.putAndInsertUint16(DCM_PlanarConfiguration, 0);
        // The count is of samples, not pixels; rgb8 gives 6 * 10 * 3 = 180.
        const std::size_t count = std::size_t(s.rows) * s.columns * s.samples;
        if (s.bitsAllocated == 8) {
            std::vector<Uint8> pixels(count);
            for (std::size_t i = 0; i < count; ++i)
                pixels[i] = static_cast<Uint8>(i * 7 % 251);
            dataset.putAndInsertUint8Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(count));
        } else {
            std::vector<Uint16> pixels(count);
            for (std::size_t i = 0; i < count; ++i)
                pixels[i] = static_cast<Uint16>((i * 977) % (1u << s.bitsStored));
            dataset.putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(count));
        }
        // A spec that cannot be encoded is reported and skipped, so the remaining seeds are still
        // written.
        if (dataset.chooseRepresentation(EXS_JPEG2000LosslessOnly, nullptr).bad()) {
            std::fprintf(stderr, "make-seeds: cannot encode %s\n", s.name);
            continue;
        }
        // The representation just created is read back, so the code stream is the program's
        // encoder output behind the geometry header.
        const std::string seed = Seed(dataset, EXS_JPEG2000LosslessOnly);
        if (!seed.empty())
            fuzzsupport::WriteFile(folder / (std::string(s.name) + ".j2k"), seed);
    }
    // Pydicom's own JPEG 2000 files; a file that is not found or does not load is skipped.
    for (const char* name : {"JPEG2000.dcm", "MR_small_jp2klossless.dcm", "J2K_pixelrep_mismatch.dcm", "693_J2KI.dcm",
                             "GDCMJ2K_TextGBR.dcm"}) {
        DcmFileFormat file;
        const fs::path path = fuzzsupport::PydicomFile(std::string("test_files/") + name);
        if (file.loadFile(path.c_str()).bad())
            continue;
        // The fragments are loaded into memory before Seed reads the first one through a raw
        // pointer.
        file.loadAllDataIntoMemory();
        DcmDataset& dataset = *file.getDataset();
        // The file's own transfer syntax is passed, so a lossy file sets the lossy byte. A file
        // not encapsulated in that syntax gives an empty seed.
        const std::string seed = Seed(dataset, dataset.getOriginalXfer());
        if (!seed.empty())
            fuzzsupport::WriteFile(folder / (fs::path(name).stem().string() + ".j2k"), seed);
    }
}

void Bitmaps(const fs::path& folder)
{
    struct Size {
        int width, height;
    };
    // The 1 x 1 size and the widths 33 and 3, which are not multiples of 8, make the bitmap rows
    // need padding.
    for (const Size& s : {Size{8, 4}, Size{1, 1}, Size{33, 17}, Size{3, 40}}) {
        QImage image(s.width, s.height, QImage::Format_Mono);
        // Index 0 is black and index 1 white, so setPixel's value 1 draws white.
        image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x)
                image.setPixel(x, y, (x == 0 || y == 0 || (x + y) % 3 == 0) ? 1 : 0);
        image.save(QString::fromStdString((folder / ("mono-" + std::to_string(s.width) + "x" +
                                                     std::to_string(s.height) + ".bmp"))
                                              .string()),
                   "BMP");
    }
    QImage grey(5, 5, QImage::Format_Grayscale8);
    grey.fill(128);
    grey.save(QString::fromStdString((folder / "grey.bmp").string()), "BMP");
    QImage colour(4, 3, QImage::Format_RGB888);
    colour.fill(Qt::red);
    colour.save(QString::fromStdString((folder / "colour.bmp").string()), "BMP");
}

// The preview target's frame input of an encapsulated dataset: "FRM0", its geometry header
// and frame 1's fragment; empty when it has none or a syntax the target does not take.
std::string FrameSeed(DcmDataset& dataset)
{
    // Must stay in the same order as kFrameSyntaxes in the preview target. A syntax's index here
    // becomes header byte 8, which WriteFrame reads back modulo 8; JPEGProcess1, for instance, is
    // 1.
    static const E_TransferSyntax syntaxes[] = {EXS_RLELossless,    EXS_JPEGProcess1,   EXS_JPEGProcess2_4,
                                                EXS_JPEGProcess14SV1, EXS_JPEGLSLossless, EXS_JPEGLSLossy,
                                                EXS_JPEG2000LosslessOnly, EXS_JPEG2000};
    const E_TransferSyntax syntax = dataset.getOriginalXfer();
    // When the syntax is not listed, found equals the end, and the check below rejects it.
    const auto* found = std::find(std::begin(syntaxes), std::end(syntaxes), syntax);
    Uint16 rows = 0, columns = 0, samples = 1, bitsAllocated = 8, bitsStored = 8, pixelRepresentation = 0, planar = 0;
    dataset.findAndGetUint16(DCM_Rows, rows);
    dataset.findAndGetUint16(DCM_Columns, columns);
    dataset.findAndGetUint16(DCM_SamplesPerPixel, samples);
    dataset.findAndGetUint16(DCM_BitsAllocated, bitsAllocated);
    dataset.findAndGetUint16(DCM_BitsStored, bitsStored);
    dataset.findAndGetUint16(DCM_PixelRepresentation, pixelRepresentation);
    dataset.findAndGetUint16(DCM_PlanarConfiguration, planar);
    DcmElement* element = nullptr;
    DcmPixelSequence* sequence = nullptr;
    DcmPixelItem* item = nullptr;
    Uint8* bytes = nullptr;
    // Besides a missing first fragment, an unlisted syntax and zero bit depths are rejected,
    // because the header could not encode them.
    if (found == std::end(syntaxes) || bitsAllocated == 0 || bitsStored == 0
        || dataset.findAndGetElement(DCM_PixelData, element).bad()
        || static_cast<DcmPixelData*>(element)->getEncapsulatedRepresentation(syntax, nullptr, sequence).bad()
        || sequence == nullptr || sequence->getItem(item, 1).bad() || item->getUint8Array(bytes).bad() || bytes == nullptr)
        return {};
    std::string seed = "FRM0";
    // These are the twelve header bytes WriteFrame reads. BitsAllocated 8 or 16 gives 0 or 1,
    // which 8 * (1 + h[5] % 4) turns back into 8 or 16. BitsStored 12 gives 11, and 1 + 11 % 16
    // gives 12 back. Frames and fragments bytes of 0 make one frame in one fragment. Bits 2 and 3
    // of byte 7 stay clear, so the photometric interpretation becomes MONOCHROME2 or RGB.
    for (const int value : {rows & 0xff, rows >> 8, columns & 0xff, columns >> 8, samples == 3 ? 1 : 0,
                            bitsAllocated / 8 - 1, bitsStored - 1,
                            (pixelRepresentation & 1) | ((planar & 1) << 1), static_cast<int>(found - std::begin(syntaxes)),
                            0, 0, 0})
        seed += static_cast<char>(value);
    // Only item 1's bytes follow the header.
    return seed + std::string(reinterpret_cast<const char*>(bytes), item->getLength());
}

// Grey and colour real images in JPEG lossless and baseline, JPEG-LS, RLE and JPEG 2000, for the
// preview's frame decoding, as files and as frame inputs; the frames of pydicom's compressed
// images too.
void PreviewImages(const fs::path& folder)
{
    const DcmCodecParams params;
    DcmConverter converter("", &params);
    // Three pydicom images, grey and colour, each converted to six syntaxes.
    for (const char* name : {"MR_small.dcm", "SC_rgb_small_odd.dcm", "CT_small.dcm"}) {
        for (const E_TransferSyntax syntax : {EXS_JPEGProcess14SV1, EXS_JPEGProcess1, EXS_JPEGLSLossless,
                                              EXS_JPEGLSLossy, EXS_RLELossless, EXS_JPEG2000LosslessOnly}) {
            // The file is loaded anew for each syntax, so every conversion starts from the stored
            // file.
            DcmFileFormat file;
            if (file.loadFile(fuzzsupport::PydicomFile(std::string("test_files/") + name).c_str()).bad())
                continue;
            const DcmXfer target(syntax);
            if (converter.ConvertDataset(file.getDataset(), &target).bad())
                continue; // baseline JPEG takes 8 bits only
            // The name joins the stem and the target's transfer syntax UID, so each conversion
            // gets its own files.
            const std::string stem = fs::path(name).stem().string() + "-" + target.getXferID();
            // The file is saved and then read back, so FrameSeed sees the converted syntax as the
            // file's original transfer syntax. The in-memory dataset would still report the source
            // file's syntax.
            file.saveFile((folder / (stem + ".dcm")).c_str(), syntax);
            DcmFileFormat saved;
            if (saved.loadFile((folder / (stem + ".dcm")).c_str()).good()) {
                saved.loadAllDataIntoMemory();
                const std::string seed = FrameSeed(*saved.getDataset());
                if (!seed.empty())
                    fuzzsupport::WriteFile(folder / (stem + ".frame"), seed);
            }
        }
    }
    // Pydicom's files that are already compressed give frame inputs directly. Those in an unlisted
    // syntax, or with no first fragment, give no frame.
    for (const char* name : {"MR_small_RLE.dcm", "SC_rgb_rle.dcm", "SC_rgb_rle_16bit.dcm", "SC_rgb_rle_32bit.dcm",
                             "rtdose_rle_1frame.dcm", "JPEG-lossy.dcm", "JPGExtended.dcm", "SC_rgb_jpeg_dcmtk.dcm",
                             "SC_rgb_small_odd_jpeg.dcm", "MR_small_jpeg_ls_lossless.dcm", "JPEG2000.dcm"}) {
        DcmFileFormat file;
        if (file.loadFile(fuzzsupport::PydicomFile(std::string("test_files/") + name).c_str()).bad())
            continue;
        file.loadAllDataIntoMemory();
        const std::string seed = FrameSeed(*file.getDataset());
        if (!seed.empty())
            fuzzsupport::WriteFile(folder / (fs::path(name).stem().string() + ".frame"), seed);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Exactly one argument is taken, the root folder; anything else exits with code 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_seeds FOLDER\n");
        return 2;
    }
    fuzzsupport::QuietLogs();
    const fs::path root(argv[1]);
    // Each target's folder is created first, since each function below only writes files into its
    // own folder.
    for (const char* target : {"config", "j2k_decoder", "burnin_bitmap", "preview_frame"})
        fs::create_directories(root / target);
    Configurations(root / "config");
    CodeStreams(root / "j2k_decoder");
    Bitmaps(root / "burnin_bitmap");
    PreviewImages(root / "preview_frame");
    return 0;
}
