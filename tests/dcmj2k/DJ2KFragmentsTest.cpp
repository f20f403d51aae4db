// Frames cut into many small fragments, as an encoder with a small fragment size leaves them:
// they decode to the very pixels of the same code streams in one fragment a frame, and the
// offset table delimits the frames as it always did.
#include "J2kTestHelpers.h"
#include "TestSupport.h"

#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/dcmdata/dcstack.h"
#include "dcmtk/dcmdata/dcswap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

using namespace j2ktest;
using testsupport::TempDir;

namespace {

// The code stream of every frame of a synthetic image encoded by our encoder, one fragment a
// frame, with the dataset it came in.
struct EncodedFrames
{
    std::unique_ptr<DcmFileFormat> file;
    std::vector<std::vector<Uint8>> streams;
};

EncodedFrames Encode(const ImageSpec& spec)
{
    ScopedCodecs codecs;
    TempDir dir;
    EncodedFrames encoded;
    auto file = MakeImage(spec);
    if (file->getDataset()->chooseRepresentation(EXS_JPEG2000LosslessOnly, nullptr).bad())
        return encoded;
    encoded.file = SaveAndLoad(*file, dir.file("encoded.dcm"), EXS_JPEG2000LosslessOnly);
    if (!encoded.file)
        return encoded;
    for (Uint32 f = 0; f < spec.frames; ++f)
        encoded.streams.push_back(Fragment(encoded.file->getDataset(), f + 1));
    return encoded;
}

struct Cutting
{
    Uint32 pieces = 1; // fragments a frame's stream is cut into
    bool offsetTable = true;
    // An empty fragment put in after every this many (0: none); the code streams run on
    // behind it.
    Uint32 emptyEvery = 0;
};

// Offsets of the frames as the offset table counts them, and the sequence.
struct CutSequence
{
    DcmPixelSequence* sequence = nullptr;
    std::vector<Uint32> frameOffsets;
    Uint32 end = 0; // just behind the last fragment
};

void PutOffsetTable(DcmPixelSequence* sequence, const std::vector<Uint32>& offsets)
{
    DcmPixelItem* table = nullptr;
    ASSERT_TRUE(sequence->getItem(table, 0).good());
    std::vector<Uint32> words(offsets);
    swapIfNecessary(EBO_LittleEndian, gLocalByteOrder, words.data(), static_cast<Uint32>(4 * words.size()), 4);
    const auto* bytes = reinterpret_cast<const Uint8*>(words.data());
    ASSERT_TRUE(table->putUint8Array(bytes, static_cast<Uint32>(4 * words.size())).good());
}

// Cuts each stream into pieces of even lengths, at least 4 bytes, that vary over about a
// factor of three; each starts a fragment of its own.
CutSequence Cut(const std::vector<std::vector<Uint8>>& streams, const Cutting& cutting)
{
    CutSequence cut;
    cut.sequence = new DcmPixelSequence(DCM_PixelSequenceTag);
    cut.sequence->insert(new DcmPixelItem(DCM_PixelItemTag));
    Uint32 at = 0;
    Uint32 count = 0;
    const auto append = [&](const Uint8* data, size_t length) {
        auto* item = new DcmPixelItem(DCM_PixelItemTag);
        item->putUint8Array(data, static_cast<Uint32>(length));
        cut.sequence->insert(item);
        at += static_cast<Uint32>(length) + 8;
    };
    for (const std::vector<Uint8>& stream : streams)
    {
        cut.frameOffsets.push_back(at);
        // Two 16-bit words each, the rest of the stream's words shared by weights 2, 3, 4, 1, 2, ...
        const uint64_t spare = stream.size() / 2 - 2 * uint64_t(cutting.pieces);
        std::vector<size_t> bounds{0};
        uint64_t weights = 0;
        for (Uint32 i = 0; i < cutting.pieces; ++i)
            weights += 1 + (i + 1) % 4;
        uint64_t sum = 0;
        for (Uint32 i = 0; i < cutting.pieces; ++i)
        {
            sum += 1 + (i + 1) % 4;
            const size_t bound = size_t(4 * (i + 1) + 2 * (spare * sum / weights));
            bounds.push_back(i + 1 == cutting.pieces ? stream.size() : bound);
        }
        for (Uint32 i = 0; i < cutting.pieces; ++i)
        {
            append(stream.data() + bounds[i], bounds[i + 1] - bounds[i]);
            if (cutting.emptyEvery != 0 && ++count % cutting.emptyEvery == 0 && i + 1 < cutting.pieces)
                append(nullptr, 0);
        }
    }
    cut.end = at;
    if (cutting.offsetTable && streams.size() > 1)
        PutOffsetTable(cut.sequence, cut.frameOffsets);
    return cut;
}

// A copy of the encoded dataset holding the given pixel sequence instead.
std::unique_ptr<DcmDataset> WithSequence(DcmDataset* encoded, DcmPixelSequence* sequence)
{
    auto dataset = std::make_unique<DcmDataset>(*encoded);
    auto* pixelData = new DcmPixelData(DCM_PixelData);
    pixelData->putOriginalRepresentation(EXS_JPEG2000LosslessOnly, nullptr, sequence);
    dataset->insert(pixelData, OFTrue);
    return dataset;
}

DcmPixelSequence* Sequence(DcmDataset* dataset)
{
    DcmElement* element = nullptr;
    DcmPixelSequence* sequence = nullptr;
    if (dataset->findAndGetElement(DCM_PixelData, element).good())
        static_cast<DcmPixelData*>(element)->getEncapsulatedRepresentation(EXS_JPEG2000LosslessOnly, nullptr, sequence);
    return sequence;
}

// The whole image decoded by our decoder as a conversion calls it.
OFCondition DecodeWhole(DcmDataset* dataset, bool ignoreOffsetTable, std::vector<Uint8>& pixels)
{
    DcmElement* element = nullptr;
    if (dataset->findAndGetElement(DCM_PixelData, element).bad())
        return EC_TagNotFound;
    DJ2KDecoder decoder;
    const DJ2KCodecParameter param(EJ2KUC_default, EJ2KPC_restore, ignoreOffsetTable);
    DcmPolymorphOBOW native(DCM_PixelData);
    DcmStack stack;
    stack.push(dataset);
    stack.push(element);
    OFBool removeOld = OFFalse;
    const OFCondition result = decoder.decode(nullptr, Sequence(dataset), native, &param, stack, removeOld);
    pixels.clear();
    Uint8* bytes = nullptr;
    if (result.good() && native.getUint8Array(bytes).good() && bytes != nullptr)
        pixels.assign(bytes, bytes + native.getLength());
    return result;
}

// One frame decoded as the image class asks for it: startFragment 0 lets the decoder find
// the frame, otherwise it is where the frame before ended.
OFCondition DecodeFrame(DcmDataset* dataset, bool ignoreOffsetTable, Uint32 frame, Uint32& startFragment,
                        std::vector<Uint8>& pixels)
{
    DJ2KDecoder decoder;
    const DJ2KCodecParameter param(EJ2KUC_default, EJ2KPC_restore, ignoreOffsetTable);
    OFString colorModel;
    return decoder.decodeFrame(nullptr, Sequence(dataset), &param, dataset, frame, startFragment, pixels.data(),
                               static_cast<Uint32>(pixels.size()), colorModel);
}

struct ManyCase
{
    const char* name;
    ImageSpec spec;
    Cutting cutting;
    bool ignoreOffsetTable;
};

void PrintTo(const ManyCase& c, std::ostream* out)
{
    *out << c.name;
}

class ManyFragments : public ::testing::TestWithParam<ManyCase>
{
};

TEST_P(ManyFragments, DecodeAsOneFragmentAFrame)
{
    const ManyCase& c = GetParam();
    const EncodedFrames encoded = Encode(c.spec);
    ASSERT_TRUE(encoded.file);
    ASSERT_EQ(encoded.streams.size(), c.spec.frames);
    for (const auto& stream : encoded.streams)
        ASSERT_GE(stream.size(), 4u * c.cutting.pieces) << "too few bytes for fragments of at least 4";
    DcmDataset* source = encoded.file->getDataset();
    const auto whole = WithSequence(source, Cut(encoded.streams, Cutting{}).sequence);
    const CutSequence cut = Cut(encoded.streams, c.cutting);
    const auto cutUp = WithSequence(source, cut.sequence);
    ASSERT_GT(cut.sequence->card(), c.spec.frames * c.cutting.pieces);
    const bool tableUsable = c.spec.frames == 1 || c.cutting.offsetTable;

    std::vector<Uint8> expected;
    std::vector<Uint8> pixels;
    ASSERT_TRUE(DecodeWhole(whole.get(), false, expected).good());
    ASSERT_FALSE(expected.empty());
    ASSERT_TRUE(DecodeWhole(cutUp.get(), c.ignoreOffsetTable, pixels).good());
    EXPECT_TRUE(pixels == expected) << "whole image";

    const size_t frameBytes = expected.size() / c.spec.frames;
    const auto isFrame = [&](Uint32 f, const std::vector<Uint8>& frame) {
        return std::equal(frame.begin(), frame.begin() + frameBytes, expected.begin() + f * frameBytes);
    };
    Uint32 start = 0;
    for (Uint32 f = 0; f < c.spec.frames; ++f)
    {
        std::vector<Uint8> frame(frameBytes + 1);
        ASSERT_TRUE(DecodeFrame(cutUp.get(), c.ignoreOffsetTable, f, start, frame).good()) << "frame " << f;
        EXPECT_TRUE(isFrame(f, frame)) << "frame " << f << " after the frame before";
        if (!tableUsable)
            continue;
        Uint32 found = 0;
        std::fill(frame.begin(), frame.end(), 0);
        ASSERT_TRUE(DecodeFrame(cutUp.get(), c.ignoreOffsetTable, f, found, frame).good()) << "frame " << f;
        EXPECT_TRUE(isFrame(f, frame)) << "frame " << f << " found alone";
    }

    // Without an offset table only the first frame's start is known.
    const Uint32 maxSide = std::max(c.spec.rows, c.spec.columns) / 4;
    for (Uint32 f = 0; f < (tableUsable ? c.spec.frames : 1); ++f)
    {
        DJ2KReducedFrame reference;
        DJ2KReducedFrame reduced;
        ASSERT_TRUE(DJ2KDecodeReduced(whole.get(), Sequence(whole.get()), f, maxSide, reference).good());
        ASSERT_GT(reference.factor, 0u);
        ASSERT_TRUE(DJ2KDecodeReduced(cutUp.get(), Sequence(cutUp.get()), f, maxSide, reduced).good()) << "frame " << f;
        EXPECT_EQ(reduced.factor, reference.factor);
        EXPECT_EQ(reduced.rows, reference.rows);
        EXPECT_TRUE(reduced.pixels == reference.pixels) << "frame " << f << " reduced";
    }
}

constexpr ImageSpec kOneFrame{"One", 256, 256, 1, 16, 12, false, 0, 1, "MONOCHROME2"};
constexpr ImageSpec kFrames{"Frames", 96, 96, 1, 16, 16, false, 0, 5, "MONOCHROME2"};
constexpr ImageSpec kRgbFrames{"Rgb", 64, 64, 3, 8, 8, false, 0, 3, "RGB"};

INSTANTIATE_TEST_SUITE_P(
    Fragments, ManyFragments,
    ::testing::Values(ManyCase{"OneFrame", kOneFrame, {10000, false, 0}, false},
                      ManyCase{"OneFrameWithEmpties", kOneFrame, {10000, false, 7}, false},
                      ManyCase{"FramesWithTable", kFrames, {2000, true, 0}, false},
                      ManyCase{"FramesWithTableAndEmpties", kFrames, {2000, true, 13}, false},
                      ManyCase{"FramesWithoutTable", kFrames, {2000, false, 0}, false},
                      ManyCase{"FramesTableIgnored", kFrames, {2000, true, 0}, true},
                      ManyCase{"RgbFramesWithTable", kRgbFrames, {1500, true, 0}, false}),
    [](const ::testing::TestParamInfo<ManyCase>& info) { return std::string(info.param.name); });

// Where the offset table says the next frame starts decides how many fragments a frame has,
// as long as that is behind the frame's first fragment; otherwise the code streams' starts do.
TEST(OffsetTable, DelimitsTheFramesOfAWholeImage)
{
    const EncodedFrames encoded = Encode({"Three", 32, 32, 1, 8, 8, false, 0, 3, "MONOCHROME2"});
    ASSERT_TRUE(encoded.file);
    ASSERT_EQ(encoded.streams.size(), 3u);
    const Cutting cutting{4, true, 0};
    std::vector<Uint8> expected;
    {
        const auto whole = WithSequence(encoded.file->getDataset(), Cut(encoded.streams, Cutting{}).sequence);
        ASSERT_TRUE(DecodeWhole(whole.get(), false, expected).good());
    }
    std::vector<Uint32> sound;
    Uint32 end = 0;
    Uint32 inFirstFrame = 0; // where the first frame's second fragment starts
    {
        const CutSequence probe = Cut(encoded.streams, cutting);
        sound = probe.frameOffsets;
        end = probe.end;
        DcmPixelItem* first = nullptr;
        ASSERT_TRUE(probe.sequence->getItem(first, 1).good());
        inFirstFrame = sound[0] + first->getLength() + 8;
        delete probe.sequence;
    }

    struct Case
    {
        const char* what;
        Uint32 thirdFrame; // the offset table's entry for it
        OFCondition result;
    };
    const Case cases[] = {
        {"where it starts", sound[2], EC_Normal},
        {"where no fragment starts", sound[2] + 2, EC_Normal},
        {"at the second frame's own first fragment", sound[1], EC_Normal},
        {"at a fragment of the first frame", inFirstFrame, EC_Normal},
        // The second frame then holds every fragment left, and the third none.
        {"just behind the last fragment", end, EC_J2KCannotComputeNumberOfFragments},
        {"beyond the last fragment", end + 8, EC_Normal},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const CutSequence cut = Cut(encoded.streams, cutting);
        PutOffsetTable(cut.sequence, {sound[0], sound[1], c.thirdFrame});
        const auto dataset = WithSequence(encoded.file->getDataset(), cut.sequence);
        std::vector<Uint8> pixels;
        const OFCondition result = DecodeWhole(dataset.get(), false, pixels);
        EXPECT_EQ(result, c.result) << result.text();
        if (c.result.good())
        {
            EXPECT_TRUE(pixels == expected);
        }
    }
}

} // namespace
