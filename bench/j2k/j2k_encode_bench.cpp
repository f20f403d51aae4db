// JPEG 2000 lossless encoding of one 512 x 512 slice of 12 bits in 16 through our codec, the
// way the converter calls it. Writes the same pixels as a PGM for opj_compress.
#include "djcodecd.h"
#include "djcodece.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/oflog/oflog.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Builds a 512 x 512 slice from the CT file's 128 x 128 pixels, writes it as a PGM, then times
// `iterations` JPEG 2000 lossless encodings and prints the median. It exits with 2 on a usage
// error and with 1 when reading, writing or encoding fails.
int main(int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf(stderr, "usage: %s <CT_small.dcm> <out.pgm> <iterations>\n", argv[0]);
        return 2;
    }
    OFLog::configure(OFLogger::WARN_LOG_LEVEL);
    // atoi gives 0 for text that is not a number, and max raises that to one pass, so `times` is
    // never empty when the median is read.
    const int iterations = std::max(1, std::atoi(argv[3]));

    // Real CT texture: the 128 x 128 slice tiled 4 x 4, shifted into 12 unsigned bits.
    DcmFileFormat source;
    if (source.loadFile(argv[1]).bad())
    {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const Uint16* ct = nullptr;
    unsigned long count = 0;
    // The tiling below reads indexes up to 128 * 128 - 1, so at least that many values are
    // required.
    if (source.getDataset()->findAndGetUint16Array(DCM_PixelData, ct, &count).bad() || count < 128 * 128)
    {
        std::fprintf(stderr, "no pixels in %s\n", argv[1]);
        return 1;
    }
    const unsigned size = 512;
    std::vector<Uint16> pixels(size * size);
    for (unsigned y = 0; y < size; ++y)
        for (unsigned x = 0; x < size; ++x)
        {
            // Each value is read as signed, then 1024 is added, then 3 for each tile step. For
            // example, at x = 300 and y = 10 the tile offset is (2 + 0) * 3 = 6, so a stored
            // 0xFC18 (-1000) becomes 24 + 6 = 30.
            const int value = static_cast<Sint16>(ct[(y % 128) * 128 + (x % 128)]) + 1024 + int((x / 128 + y / 128) * 3);
            // The result is clamped into the 12 stored bits, 0 to 4095.
            pixels[y * size + x] = static_cast<Uint16>(std::clamp(value, 0, 4095));
        }

    FILE* pgm = std::fopen(argv[2], "wb");
    // This exit gives no message, unlike the others.
    if (!pgm)
        return 1;
    // A maximum value above 255 makes each PGM sample two bytes, most significant first, which is
    // the byte order written below.
    std::fprintf(pgm, "P5\n%u %u\n4095\n", size, size);
    for (Uint16 v : pixels)
    {
        const unsigned char bytes[2] = {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v & 0xFF)};
        std::fwrite(bytes, 1, 2, pgm);
    }
    std::fclose(pgm);

    DcmDataset slice;
    char uid[100];
    slice.putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
    slice.putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid));
    slice.putAndInsertUint16(DCM_Rows, size);
    slice.putAndInsertUint16(DCM_Columns, size);
    slice.putAndInsertUint16(DCM_SamplesPerPixel, 1);
    slice.putAndInsertUint16(DCM_BitsAllocated, 16);
    slice.putAndInsertUint16(DCM_BitsStored, 12);
    slice.putAndInsertUint16(DCM_HighBit, 11);
    slice.putAndInsertUint16(DCM_PixelRepresentation, 0);
    slice.putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    slice.putAndInsertUint16Array(DCM_PixelData, pixels.data(), size * size);
    // The slice starts out uncompressed, so the encoder has a native representation to encode
    // from.
    slice.chooseRepresentation(EXS_LittleEndianExplicit, nullptr);

    DJ2KDecoderRegistration::registerCodecs();
    DJ2KEncoderRegistration::registerCodecs(OFTrue, 0, OFTrue, EJ2KUC_default, OFFalse);

    std::vector<double> times;
    Uint32 compressed = 0;
    for (int i = 0; i < iterations; ++i)
    {
        // Each pass works on a fresh copy, so it encodes from the uncompressed slice instead of
        // finding the encoded representation of an earlier pass.
        DcmDataset copy(slice);
        const auto start = std::chrono::steady_clock::now();
        const OFCondition result = copy.chooseRepresentation(EXS_JPEG2000LosslessOnly, nullptr);
        const auto end = std::chrono::steady_clock::now();
        if (result.bad())
        {
            std::fprintf(stderr, "encoding failed: %s\n", result.text());
            return 1;
        }
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        // Only the encoded representation is kept, so the length below measures the compressed
        // dataset.
        copy.removeAllButCurrentRepresentations();
        DcmElement* element = nullptr;
        // `compressed` keeps the length from the last pass, and stays 0 if the pixel data is not
        // found.
        if (copy.findAndGetElement(DCM_PixelData, element).good())
            compressed = copy.calcElementLength(EXS_JPEG2000LosslessOnly, EET_ExplicitLength);
    }
    std::sort(times.begin(), times.end());
    // With an even count this takes the upper middle value: with 4 runs it reads index 2, the
    // third smallest.
    std::printf("ours: %.2f ms (median of %d, %u bytes of dataset)\n", times[times.size() / 2], iterations, compressed);

    DJ2KEncoderRegistration::cleanup();
    DJ2KDecoderRegistration::cleanup();
    return 0;
}
