// Multi-frame JPEG-LS and JPEG 2000 images of the converter's encoders whose second frame is
// damaged: its stream cut at half, or its header declaring another size than the image. Their
// decoders' refusals said only "Invalid compressed image data" or the like; now the conversion's
// reason names the stream and the frame ("JPEG-LS stream of frame 2: ...") beside the decoder's
// words, as the JPEG and RLE refusals do. The same image undamaged converts.
#include "DcmConverter.h"

#include "ManyFragments.h"
#include "Dicom/Settings/DcmCodecParams.h"
#include "TestSupport.h"

#include <dcmtk/dcmdata/dcfilefo.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using manyfragments::Bytes;

enum class Damage {
    CutAtHalf,
    HeaderOf32Square, // the frame header (JPEG-LS SOF55, JPEG 2000 SIZ) declares 32 x 32 pixels
};

struct Damaged {
    const char* name;
    E_TransferSyntax syntax;
    Damage damage;
    const char* stream; // how the reason names the stream
};

void PrintTo(const Damaged& d, std::ostream* out)
{
    *out << d.name;
}

const Damaged kCases[] = {
    {"JpegLsCut", EXS_JPEGLSLossless, Damage::CutAtHalf, "JPEG-LS stream of frame 2: "},
    // Refused by the frame check from the header, before the toolkit's decoder allocates the image.
    {"JpegLsOfAnotherSize", EXS_JPEGLSLossless, Damage::HeaderOf32Square,
     "JPEG-LS stream of frame 2 holds 32 x 32 pixels of 1 components, the image declares 64 x 64 pixels"},
    {"JpegLsNearLosslessCut", EXS_JPEGLSLossy, Damage::CutAtHalf, "JPEG-LS stream of frame 2: "},
    {"Jpeg2000Cut", EXS_JPEG2000LosslessOnly, Damage::CutAtHalf, "JPEG 2000 stream of frame 2: "},
    {"Jpeg2000OfAnotherSize", EXS_JPEG2000LosslessOnly, Damage::HeaderOf32Square, "JPEG 2000 stream of frame 2: "},
    {"Jpeg2000LossyCut", EXS_JPEG2000, Damage::CutAtHalf, "JPEG 2000 stream of frame 2: "},
};

void PutBigEndian(Bytes& bytes, size_t at, Uint32 value, int length)
{
    for (int i = 0; i < length; ++i)
        bytes[at + static_cast<size_t>(i)] = static_cast<Uint8>(value >> (8 * (length - 1 - i)));
}

// frame damaged as damage says; empty when its header is not found.
Bytes DamagedFrame(const Bytes& frame, Damage damage)
{
    if (damage == Damage::CutAtHalf)
        return Bytes(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>((frame.size() / 2) & ~size_t{1}));
    Bytes damaged = frame;
    for (size_t at = 0; at + 12 < damaged.size(); ++at) {
        if (damaged[at] != 0xff)
            continue;
        if (damaged[at + 1] == 0xf7) { // SOF55: length, precision, lines, samples a line
            PutBigEndian(damaged, at + 5, 32, 2);
            PutBigEndian(damaged, at + 7, 32, 2);
            return damaged;
        }
        if (damaged[at + 1] == 0x51) { // SIZ: length, capabilities, width, height (the image from 0, 0)
            PutBigEndian(damaged, at + 6, 32, 4);
            PutBigEndian(damaged, at + 10, 32, 4);
            return damaged;
        }
    }
    return {};
}

class NamedFrameRefusal : public testing::TestWithParam<Damaged> {};

TEST_P(NamedFrameRefusal, ConversionNamesTheStreamAndTheFrame)
{
    const Damaged& d = GetParam();
    testsupport::TempDir dir;
    const std::string sound = dir.file("sound.dcm");
    ASSERT_TRUE(manyfragments::WriteCoded(d.syntax, 64, 3, sound));
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(sound.c_str()).good());
    ASSERT_TRUE(file.loadAllDataIntoMemory().good());
    std::vector<Bytes> frames = manyfragments::Frames(*file.getDataset(), d.syntax);
    ASSERT_EQ(frames.size(), 3u);
    frames[1] = DamagedFrame(frames[1], d.damage);
    ASSERT_FALSE(frames[1].empty());
    ASSERT_TRUE(manyfragments::PutCutFrames(*file.getDataset(), frames, d.syntax, 1, manyfragments::OffsetTable::Full));

    const DcmCodecParams params;
    DcmConverter converter("", &params);
    const DcmXfer native(EXS_LittleEndianExplicit);
    const OFCondition result = converter.Convert(file.getDataset(), &native, nullptr, nullptr, nullptr);
    EXPECT_TRUE(result.bad());
    const std::string text = result.text();
    const size_t at = text.find(d.stream);
    EXPECT_NE(at, std::string::npos) << text;
    if (at != std::string::npos) {
        EXPECT_GT(text.size(), at + std::string(d.stream).size()) << "without the decoder's words: " << text;
    }

    DcmFileFormat undamaged;
    ASSERT_TRUE(undamaged.loadFile(sound.c_str()).good());
    const OFCondition converted = converter.Convert(undamaged.getDataset(), &native, nullptr, nullptr, nullptr);
    EXPECT_TRUE(converted.good()) << converted.text();
}

INSTANTIATE_TEST_SUITE_P(Damage, NamedFrameRefusal, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Damaged>& info) { return std::string(info.param.name); });

} // namespace
