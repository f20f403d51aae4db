// Sound images whose frames are cut into many fragments (20,000 in all: one frame, and 200 frames
// found through the basic offset table or without it) in every compressed syntax the program
// decodes: the converter and the frame decoder give exactly the pixels of the same streams in one
// fragment per frame. Reading fragments by number cost time that grew with the square of their
// count (the toolkit's list is walked from an end for each), so such an image held an open
// association for minutes.
#include "DcmConverter.h"

#include "JpegSurgery.h"
#include "ManyFragments.h"
#include "Dicom/Settings/DcmCodecParams.h"
#include "TestSupport.h"

#include <dcmtk/dcmdata/dcpixel.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using manyfragments::Bytes;

class ManyFragmentsConvert : public testing::TestWithParam<manyfragments::Case> {};

TEST_P(ManyFragmentsConvert, DecodesToThePixelsOfOneFragmentPerFrame)
{
    const manyfragments::Case& c = GetParam();
    testsupport::TempDir dir;
    const std::string twin = dir.file("one-per-frame.dcm");
    const std::string cut = dir.file("cut.dcm");
    ASSERT_TRUE(manyfragments::Write(c, twin, cut));
    const manyfragments::Layout layout = manyfragments::LayoutOf(cut);
    ASSERT_EQ(layout.fragments, c.frames * c.perFrame);
    EXPECT_EQ(layout.tableLength, c.table == manyfragments::OffsetTable::Full ? 4 * c.frames : 0);

    const jpegsurgery::Decoded expected = jpegsurgery::DecodeFile(twin);
    ASSERT_EQ(expected.failure, "");
    const size_t frameSize = size_t{c.size} * c.size;
    ASSERT_EQ(expected.pixels.size(), frameSize * c.frames);
    const jpegsurgery::Decoded decoded = jpegsurgery::DecodeFile(cut);
    EXPECT_EQ(decoded.failure, "");
    EXPECT_EQ(decoded.photometric, expected.photometric);
    EXPECT_TRUE(decoded.pixels == expected.pixels);

    // Frame by frame: each from the fragment the decode of the frame before ended at, as the
    // toolkit's image class reads a cine, and alone (start fragment 0) where the decoder can find
    // the frame by itself: the first, and any through the offset table. An RLE frame the
    // toolkit's frame decoder would read from its first fragment alone is read through them all.
    const DcmCodecParams params;
    DcmConverter registration("", &params);
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(cut.c_str()).good());
    DcmElement* element = nullptr;
    ASSERT_TRUE(file.getDataset()->findAndGetElement(DCM_PixelData, element).good());
    auto* pixelData = static_cast<DcmPixelData*>(element);
    const auto expectFrame = [&](Uint32 frameNo, Uint32& start, const char* how) {
        SCOPED_TRACE(testing::Message() << "frame " << frameNo << " " << how);
        Bytes frame((frameSize + 1) & ~size_t{1});
        OFString colour;
        const OFCondition read = pixelData->getUncompressedFrame(file.getDataset(), frameNo, start, frame.data(),
                                                                 static_cast<Uint32>(frame.size()), colour);
        ASSERT_TRUE(read.good()) << read.text();
        EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(frameSize),
                               expected.pixels.begin() + static_cast<std::ptrdiff_t>(frameNo * frameSize)));
    };
    Uint32 carried = 0;
    for (Uint32 frameNo = 0; frameNo < c.frames && !HasFatalFailure(); ++frameNo)
        expectFrame(frameNo, carried, "from the start fragment carried");
    std::vector<Uint32> alone = {0};
    if (c.table == manyfragments::OffsetTable::Full && c.frames > 1)
        alone = {0, c.frames / 2, c.frames - 1};
    for (const Uint32 frameNo : alone) {
        Uint32 start = 0;
        expectFrame(frameNo, start, "alone");
    }
}

INSTANTIATE_TEST_SUITE_P(Encoders, ManyFragmentsConvert, testing::ValuesIn(manyfragments::Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
