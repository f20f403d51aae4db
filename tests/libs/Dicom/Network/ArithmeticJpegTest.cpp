// JPEG frames coded arithmetically (SOF9 to SOF11, SOF13 to SOF15), which the toolkit's libjpeg
// does not read: sound streams of the system's libjpeg (cjpeg -arithmetic, sequential and
// progressive), the toolkit's lossless stream and differential ones marked so in their frame
// header, and such streams declaring 60000 x 60000 pixels (the image too). The toolkit allocated
// the declared frame (3.4 GB, seconds) before its libjpeg said "Sorry, there are legal
// restrictions on arithmetic coding". The frame check refuses each from its frame header, on the
// conversion's road and on the preview's, before the toolkit's decoder starts.
#include "DcmConverter.h"
#include "DcmFrameCheck.h"

#include "JpegDecoderStarts.h"
#include "JpegStreams.h"
#include "JpegSurgery.h"
#include "Dicom/Settings/DcmCodecParams.h"
#include "TestSupport.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using jpegsurgery::Bytes;

enum class Coder {
    Libjpeg,            // the system's libjpeg coding arithmetically: SOF9
    LibjpegProgressive, // the same, progressive: SOF10
    ToolkitLossless,    // the toolkit's lossless encoder (Huffman, SOF3)
};

struct Arithmetic {
    const char* name;
    Coder coder;
    unsigned code;           // the frame header's marker set to it (0: as coded)
    E_TransferSyntax syntax; // the image's label
    Uint16 side;             // the frame header's and the image's size set to side x side (0: kept)
};

void PrintTo(const Arithmetic& a, std::ostream* out)
{
    *out << a.name;
}

const Arithmetic kCases[] = {
    {"Sequential", Coder::Libjpeg, 0, EXS_JPEGProcess2_4, 0},
    {"SequentialAsBaseline", Coder::Libjpeg, 0, EXS_JPEGProcess1, 0},
    {"Progressive", Coder::LibjpegProgressive, 0, EXS_JPEGProcess10_12, 0},
    {"Lossless", Coder::ToolkitLossless, 0xcb, EXS_JPEGProcess14SV1, 0},
    {"DifferentialSequential", Coder::Libjpeg, 0xcd, EXS_JPEGProcess2_4, 0},
    {"DifferentialProgressive", Coder::LibjpegProgressive, 0xce, EXS_JPEGProcess10_12, 0},
    {"DifferentialLossless", Coder::ToolkitLossless, 0xcf, EXS_JPEGProcess14SV1, 0},
    {"Sequential60000Square", Coder::Libjpeg, 0, EXS_JPEGProcess2_4, 60000},
    {"Progressive60000Square", Coder::LibjpegProgressive, 0, EXS_JPEGProcess10_12, 60000},
    {"Lossless60000Square", Coder::ToolkitLossless, 0xcb, EXS_JPEGProcess14SV1, 60000},
};

// The marker code of stream's frame header; 0 when it has none.
unsigned FrameCode(const Bytes& stream)
{
    for (const jpegsurgery::Marker& m : jpegsurgery::Markers(stream))
        if (m.code >= 0xc0 && m.code <= 0xcf && m.code != 0xc4 && m.code != 0xc8 && m.code != 0xcc)
            return m.code;
    return 0;
}

// pydicom's image_dfl.dcm (512 x 512 grey) coded as a says.
Bytes Coded(const Arithmetic& a, const testsupport::TempDir& dir)
{
    if (a.coder == Coder::ToolkitLossless) {
        const jpegstreams::Stream lossless = {"", "image_dfl.dcm", jpegstreams::Made::Lossless, false, 0, 0, 0, false,
                                              jpegstreams::Hide::None, ""};
        const std::string path = dir.file("lossless.dcm");
        if (!jpegstreams::Write(lossless, testsupport::PydicomFile("test_files/image_dfl.dcm"), path))
            return {};
        const std::vector<Bytes> fragments = jpegsurgery::Fragments(path);
        return fragments.size() == 1 ? fragments.front() : Bytes{};
    }
    libjpeg::Encoding encoding;
    encoding.arithmetic = true;
    encoding.progressive = a.coder == Coder::LibjpegProgressive;
    return libjpeg::Encode(jpegsurgery::Grey(), encoding);
}

class ArithmeticJpeg : public testing::TestWithParam<Arithmetic> {};

TEST_P(ArithmeticJpeg, RefusedFromItsFrameHeaderBeforeTheDecoderStarts)
{
    const Arithmetic& a = GetParam();
    testsupport::TempDir dir;
    Bytes stream = Coded(a, dir);
    ASSERT_FALSE(stream.empty());
    const unsigned coded = a.coder == Coder::Libjpeg ? 0xc9 : a.coder == Coder::LibjpegProgressive ? 0xca : 0xc3;
    ASSERT_EQ(FrameCode(stream), coded);
    stream = jpegsurgery::WithFrameHeader(stream, a.code, a.side, a.side);
    ASSERT_EQ(FrameCode(stream), a.code != 0 ? a.code : coded);
    const Uint16 side = a.side != 0 ? a.side : 512;
    const std::string path = dir.file("arithmetic.dcm");
    ASSERT_TRUE(jpegsurgery::WriteImage({stream}, side, side, 1, "MONOCHROME2", a.syntax, path));

    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(path.c_str()).good());
    DcmDataset* dataset = file.getDataset();
    for (const FrameScope scope : {FrameScope::FirstFrame, FrameScope::AllFrames}) {
        const std::string reason = CheckEncapsulatedFrames(*dataset, scope);
        EXPECT_NE(reason.find("arithmetic coding"), std::string::npos) << reason;
    }
    const DcmCodecParams params;
    DcmConverter converter("", &params);
    const jpegtrace::DecoderStarts starts;
    const DcmXfer native(EXS_LittleEndianExplicit);
    const OFCondition result = converter.Convert(dataset, &native, nullptr, nullptr, nullptr);
    EXPECT_TRUE(result.bad());
    EXPECT_NE(std::string(result.text()).find("arithmetic coding"), std::string::npos) << result.text();
    EXPECT_EQ(std::string(result.text()).find("legal restrictions"), std::string::npos) << result.text();

    // Frame 1 alone, as the preview decodes a frame it may (not one of gigabytes).
    if (a.side == 0) {
        DcmElement* element = nullptr;
        ASSERT_TRUE(dataset->findAndGetElement(DCM_PixelData, element).good());
        std::vector<Uint8> frame(size_t{side} * side);
        Uint32 start = 0;
        OFString colour;
        const OFCondition read = static_cast<DcmPixelData*>(element)->getUncompressedFrame(
            dataset, 0, start, frame.data(), static_cast<Uint32>(frame.size()), colour);
        EXPECT_TRUE(read.bad());
        EXPECT_NE(std::string(read.text()).find("arithmetic coding"), std::string::npos) << read.text();
        EXPECT_EQ(std::string(read.text()).find("legal restrictions"), std::string::npos) << read.text();
    }
    EXPECT_EQ(starts.Count(), 0) << "the toolkit's decoder started";
}

INSTANTIATE_TEST_SUITE_P(Streams, ArithmeticJpeg, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Arithmetic>& info) { return std::string(info.param.name); });

} // namespace
