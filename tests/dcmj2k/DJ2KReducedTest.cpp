// Decoding one frame at a reduced resolution: the same pixels as OpenJPEG's own decoder gives
// at that reduction, the reduction bounded by the code stream's levels, and refusal where no
// level can be dropped.
#include "J2kTestHelpers.h"
#include "TestSupport.h"

#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <ostream>

using namespace j2ktest;
using testsupport::TempDir;

namespace {

DcmPixelSequence* Sequence(DcmDataset* dataset)
{
    DcmElement* element = nullptr;
    if (dataset->findAndGetElement(DCM_PixelData, element).bad())
        return nullptr;
    DcmPixelSequence* sequence = nullptr;
    auto* pixelData = static_cast<DcmPixelData*>(element);
    if (pixelData->getEncapsulatedRepresentation(dataset->getOriginalXfer(), nullptr, sequence).bad())
        return nullptr;
    return sequence;
}

// The samples of a binary PGM or PPM as opj_decompress writes them (a comment line after the
// magic; 16-bit samples big endian), in host order; empty when it cannot be read.
std::vector<Uint8> ReadPnm(const std::string& path, unsigned& width, unsigned& height)
{
    const std::string bytes = testsupport::ReadFileBytes(path);
    size_t pos = 0;
    std::vector<unsigned long> fields; // magic digit, width, height, largest value
    while (fields.size() < 4 && pos < bytes.size())
    {
        if (bytes[pos] == '#')
            pos = bytes.find('\n', pos);
        else if (std::isspace(static_cast<unsigned char>(bytes[pos])) || bytes[pos] == 'P')
            ++pos;
        else
        {
            size_t end = pos;
            while (end < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[end])))
                ++end;
            if (end == pos)
                return {};
            fields.push_back(std::stoul(bytes.substr(pos, end - pos)));
            pos = end;
        }
    }
    if (fields.size() < 4 || pos >= bytes.size())
        return {};
    ++pos; // the single blank before the samples
    width = static_cast<unsigned>(fields[1]);
    height = static_cast<unsigned>(fields[2]);
    const size_t samples = size_t(width) * height * (fields[0] == 6 ? 3 : 1);
    const size_t bytesPerSample = fields[3] > 255 ? 2 : 1;
    if (bytes.size() < pos + samples * bytesPerSample)
        return {};
    std::vector<Uint8> out(samples * bytesPerSample);
    for (size_t i = 0; i < samples; ++i)
    {
        if (bytesPerSample == 1)
        {
            out[i] = static_cast<Uint8>(bytes[pos + i]);
            continue;
        }
        const Uint16 value = static_cast<Uint16>((Uint8(bytes[pos + 2 * i]) << 8) | Uint8(bytes[pos + 2 * i + 1]));
        std::memcpy(out.data() + 2 * i, &value, 2);
    }
    return out;
}

struct ReducedCase
{
    const char* name;
    ImageSpec spec;
    // opj_compress options of the stream decoded; empty: the program's own encoder.
    const char* openJpegOptions;
    Uint32 maxSide;
    Uint32 factor; // expected
};

void PrintTo(const ReducedCase& c, std::ostream* out)
{
    *out << c.name;
}

class ReducedDecode : public ::testing::TestWithParam<ReducedCase>
{
};

TEST_P(ReducedDecode, SamePixelsAsOpenJpegAtThatReduction)
{
    const ReducedCase& c = GetParam();
    ScopedCodecs codecs;
    TempDir dir;
    auto file = MakeImage(c.spec);
    const std::vector<Uint8> original = NativePixels(file->getDataset());
    ASSERT_TRUE(file->getDataset()->chooseRepresentation(EXS_JPEG2000LosslessOnly, nullptr).good());
    file = SaveAndLoad(*file, dir.file("image.dcm"), EXS_JPEG2000LosslessOnly);
    ASSERT_TRUE(file);
    DcmDataset* dataset = file->getDataset();
    std::vector<Uint8> stream = Fragment(dataset, 1);
    ASSERT_FALSE(stream.empty());

    if (*c.openJpegOptions)
    {
        // The same pixels from OpenJPEG's encoder, with the options of the case.
        const bool colour = c.spec.samples == 3;
        std::string pnm = std::string(colour ? "P6\n" : "P5\n") + std::to_string(c.spec.columns) + " "
                          + std::to_string(c.spec.rows) + "\n" + (c.spec.bitsAllocated == 8 ? "255\n" : "65535\n");
        for (size_t i = 0; i < original.size(); i += c.spec.bitsAllocated / 8)
        {
            if (c.spec.bitsAllocated == 8)
            {
                pnm += static_cast<char>(original[i]);
                continue;
            }
            Uint16 sample = 0;
            std::memcpy(&sample, original.data() + i, 2);
            pnm += static_cast<char>(sample >> 8);
            pnm += static_cast<char>(sample & 0xFF);
        }
        const std::string in = dir.file(colour ? "in.ppm" : "in.pgm");
        ASSERT_TRUE(testsupport::WriteFileBytes(in, pnm));
        ASSERT_TRUE(RunCommand("opj_compress -i " + Quote(in) + " -o " + Quote(dir.file("opj.j2k")) + " "
                               + c.openJpegOptions + " >/dev/null"));
        const std::string bytes = testsupport::ReadFileBytes(dir.file("opj.j2k"));
        stream.assign(bytes.begin(), bytes.end());
        ReplaceFragments(dataset, {stream});
    }

    DJ2KReducedFrame frame;
    const OFCondition result = DJ2KDecodeReduced(dataset, Sequence(dataset), 0, c.maxSide, frame);
    if (c.factor == 0)
    {
        EXPECT_EQ(result, OFCondition(EC_J2KCodecUnsupportedValue)) << result.text();
        EXPECT_TRUE(frame.pixels.empty());
        return;
    }
    ASSERT_TRUE(result.good()) << result.text();
    EXPECT_EQ(frame.factor, c.factor);
    EXPECT_EQ(frame.columns, (c.spec.columns + (1u << c.factor) - 1) >> c.factor);
    EXPECT_EQ(frame.rows, (c.spec.rows + (1u << c.factor) - 1) >> c.factor);
    EXPECT_EQ(frame.samplesPerPixel, c.spec.samples);
    EXPECT_EQ(frame.bytesPerSample, c.spec.bitsAllocated / 8);

    ASSERT_TRUE(testsupport::WriteFileBytes(dir.file("stream.j2k"), std::string(stream.begin(), stream.end())));
    const std::string out = dir.file(c.spec.samples == 3 ? "out.ppm" : "out.pgm");
    ASSERT_TRUE(RunCommand("opj_decompress -i " + Quote(dir.file("stream.j2k")) + " -o " + Quote(out) + " -r "
                           + std::to_string(c.factor) + " >/dev/null"));
    unsigned width = 0, height = 0;
    const std::vector<Uint8> expected = ReadPnm(out, width, height);
    EXPECT_EQ(width, frame.columns);
    EXPECT_EQ(height, frame.rows);
    EXPECT_TRUE(frame.pixels == expected) << "the pixels differ from opj_decompress -r " << c.factor;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ReducedDecode,
    ::testing::Values(
        // 300 wide to at most 80: two levels (75 x 50); the encoder writes five.
        ReducedCase{"OwnGrey16", {"Grey16", 200, 300, 1, 16, 12, false, 0, 1, "MONOCHROME2"}, "", 80, 2},
        // Colour through the reversible colour transform comes out RGB, by pixel.
        ReducedCase{"OwnRgbByPlane", {"Rgb", 130, 170, 3, 8, 8, false, 1, 1, "RGB"}, "", 64, 2},
        // Odd sides round up at each level.
        ReducedCase{"OwnOddSides", {"Odd", 101, 203, 1, 8, 8, false, 0, 1, "MONOCHROME2"}, "", 30, 3},
        // Tiles and quality layers of a lossy stream.
        ReducedCase{"OpenJpegTiledLayers", {"Tiled", 256, 256, 1, 16, 16, false, 0, 1, "MONOCHROME2"},
                    "-t 64,64 -r 20,10,1 -n 4", 40, 3},
        // One level only: the longer side stays above the bound.
        ReducedCase{"OpenJpegOneLevel", {"One", 256, 256, 1, 16, 16, false, 0, 1, "MONOCHROME2"}, "-n 2", 40, 1},
        // No level to drop, or none needed: to be decoded whole.
        ReducedCase{"OpenJpegNoLevel", {"None", 256, 256, 1, 16, 16, false, 0, 1, "MONOCHROME2"}, "-n 1", 40, 0},
        ReducedCase{"AlreadySmallEnough", {"Small", 64, 64, 1, 16, 16, false, 0, 1, "MONOCHROME2"}, "", 64, 0}),
    [](const ::testing::TestParamInfo<ReducedCase>& info) { return std::string(info.param.name); });

// A frame past the ones the sequence holds, and damaged bytes, are refused, not decoded.
TEST(ReducedDecode, RefusesAMissingFrameAndDamagedBytes)
{
    ScopedCodecs codecs;
    TempDir dir;
    auto file = MakeImage({"Grey", 256, 256, 1, 16, 16, false, 0, 1, "MONOCHROME2"});
    ASSERT_TRUE(file->getDataset()->chooseRepresentation(EXS_JPEG2000LosslessOnly, nullptr).good());
    file = SaveAndLoad(*file, dir.file("image.dcm"), EXS_JPEG2000LosslessOnly);
    ASSERT_TRUE(file);
    DcmDataset* dataset = file->getDataset();
    DJ2KReducedFrame frame;
    EXPECT_TRUE(DJ2KDecodeReduced(dataset, Sequence(dataset), 1, 32, frame).bad());
    std::vector<Uint8> stream = Fragment(dataset, 1);
    ASSERT_GT(stream.size(), 400u);
    stream.resize(stream.size() / 2); // the code-blocks' data cut off
    ReplaceFragments(dataset, {stream});
    EXPECT_TRUE(DJ2KDecodeReduced(dataset, Sequence(dataset), 0, 32, frame).bad());
    EXPECT_TRUE(frame.pixels.empty());
}

} // namespace
