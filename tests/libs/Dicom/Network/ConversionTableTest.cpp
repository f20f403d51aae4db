// Every kind of image against a station that accepts exactly one syntax, for every syntax a
// station can ask for. The image arrives in that syntax with the source's pixel values (within
// NEAR for near-lossless JPEG-LS) or fails alone, with its reason, and the process goes on.
#include "DcmStoreSCU.h"

#include "ConverterTestSupport.h"
#include "DcmConverter.h"
#include "DcmTransfer.h"
#include "Dicom/Settings/DcmCodecParams.h"
#include "Dicom/Settings/DcmDicomOptions.h"
#include "J2kTestHelpers.h"
#include "NetworkTestSupport.h"
#include "TestSupport.h"

#include <dcmtk/dcmdata/dccodec.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using testsupport::PeerProcess;

namespace {

struct ImageKind {
    const char* name;
    const char* pydicomFile; // null: made by the test from spec
    j2ktest::ImageSpec spec;
    // Sent as secondary capture: the storage client compresses only image storage classes.
    bool asSecondaryCapture = false;
};

const ImageKind kKinds[] = {
    {"Ct16Signed", "CT_small.dcm", {}},
    // A real CT of 14 of 16 bits with negative values, compressed in the file.
    {"Ct14Signed", "693_J2KI.dcm", {}},
    {"Mr16Signed", "MR_small.dcm", {}},
    {"Mono12Unsigned", "JPGExtended.dcm", {}},
    {"RgbOddSize", "SC_rgb_small_odd.dcm", {}},
    {"RgbTwoFrames", "SC_rgb_rle_2frame.dcm", {}},
    {"Rgb16TwoFrames", "SC_rgb_rle_16bit_2frame.dcm", {}},
    {"Dose32", "rtdose_1frame.dcm", {}, true},
    {"Mono1", "liver_1frame.dcm", {}, true},
    {"Mono8Signed", nullptr, {"", 33, 31, 1, 8, 8, true, 0, 1, "MONOCHROME2"}},
    {"Mono8UnsignedOddFrames", nullptr, {"", 33, 31, 1, 8, 8, false, 0, 3, "MONOCHROME2"}},
    {"Mono10Signed", nullptr, {"", 33, 31, 1, 16, 10, true, 0, 1, "MONOCHROME2"}},
    {"Mono10Unsigned", nullptr, {"", 33, 31, 1, 16, 10, false, 0, 1, "MONOCHROME2"}},
    {"Mono12SignedFrames", nullptr, {"", 33, 31, 1, 16, 12, true, 0, 3, "MONOCHROME2"}},
    {"Mono14Signed", nullptr, {"", 64, 64, 1, 16, 14, true, 0, 1, "MONOCHROME2"}},
    {"Mono14Unsigned", nullptr, {"", 33, 31, 1, 16, 14, false, 0, 1, "MONOCHROME2"}},
    {"Mono16Unsigned", nullptr, {"", 33, 31, 1, 16, 16, false, 0, 1, "MONOCHROME2"}},
    {"RgbPlanar1", nullptr, {"", 17, 15, 3, 8, 8, false, 1, 1, "RGB"}},
    {"Rgb16Planar1Frames", nullptr, {"", 17, 15, 3, 16, 16, false, 1, 2, "RGB"}},
};

struct Syntax {
    const char* name;
    E_TransferSyntax xfer;
};

const Syntax kSyntaxes[] = {
    {"Implicit", EXS_LittleEndianImplicit},
    {"BigEndian", EXS_BigEndianExplicit},
    {"Deflated", EXS_DeflatedLittleEndianExplicit},
    {"JpegBaseline", EXS_JPEGProcess1},
    {"JpegExtended", EXS_JPEGProcess2_4},
    {"JpegSpectralSelection", EXS_JPEGProcess6_8},
    {"JpegProgressive", EXS_JPEGProcess10_12},
    {"JpegLossless15", EXS_JPEGProcess15},
    {"JpegLosslessHierarchical", EXS_JPEGProcess28},
    {"JpegLossless", EXS_JPEGProcess14},
    {"JpegLosslessSv1", EXS_JPEGProcess14SV1},
    {"Rle", EXS_RLELossless},
    {"JpegLs", EXS_JPEGLSLossless},
    {"JpegLsNear", EXS_JPEGLSLossy},
    {"J2kLosslessOnly", EXS_JPEG2000LosslessOnly},
    {"J2k", EXS_JPEG2000},
};

enum class Outcome {
    Exact,      // arrives with the source's values
    WithinNear, // arrives, no value further than NEAR from the source's
    Lossy,      // arrives with the source's geometry
    Refused     // fails alone with its reason
};

// What the toolkit's codecs (and ours) can do with each kind, as found on Debian 12's DCMTK.
Outcome Expected(DcmDataset* source, E_TransferSyntax xfer)
{
    Uint16 bitsAllocated = 0, representation = 0;
    source->findAndGetUint16(DCM_BitsAllocated, bitsAllocated);
    source->findAndGetUint16(DCM_PixelRepresentation, representation);
    switch (xfer) {
    case EXS_LittleEndianImplicit:
    case EXS_BigEndianExplicit:
    case EXS_DeflatedLittleEndianExplicit:
        return Outcome::Exact;
    case EXS_JPEGProcess15:
    case EXS_JPEGProcess28:
        return Outcome::Refused; // no encoder in the toolkit
    case EXS_JPEGProcess1:
    case EXS_JPEGProcess2_4:
    case EXS_JPEGProcess6_8:
    case EXS_JPEGProcess10_12:
        // Rendered to 8 or 12 bits whatever the depth; single-bit images are refused.
        return bitsAllocated >= 8 ? Outcome::Lossy : Outcome::Refused;
    case EXS_RLELossless:
        return bitsAllocated % 8 == 0 ? Outcome::Exact : Outcome::Refused;
    case EXS_JPEG2000LosslessOnly:
    case EXS_JPEG2000:
        return bitsAllocated <= 16 ? Outcome::Exact : Outcome::Refused;
    case EXS_JPEGLSLossy:
        if (representation == 1)
            return Outcome::Refused;
        return bitsAllocated == 8 || bitsAllocated == 16 ? Outcome::WithinNear : Outcome::Refused;
    default:
        return bitsAllocated == 8 || bitsAllocated == 16 ? Outcome::Exact : Outcome::Refused;
    }
}

void PrintTo(const Syntax& syntax, std::ostream* out)
{
    *out << syntax.name;
}

// The stored values of the native pixel data, sample after sample in colour-by-pixel order:
// only the Bits Stored count, sign-extended where Pixel Representation says signed.
std::vector<Sint64> StoredValues(DcmDataset* dataset)
{
    Uint16 rows = 0, columns = 0, samples = 0, bitsAllocated = 0, bitsStored = 0, representation = 0, planar = 0;
    if (dataset->findAndGetUint16(DCM_Rows, rows).bad() || dataset->findAndGetUint16(DCM_Columns, columns).bad()
        || dataset->findAndGetUint16(DCM_SamplesPerPixel, samples).bad()
        || dataset->findAndGetUint16(DCM_BitsAllocated, bitsAllocated).bad()
        || dataset->findAndGetUint16(DCM_BitsStored, bitsStored).bad() || bitsStored == 0 || bitsStored > 32)
        return {};
    dataset->findAndGetUint16(DCM_PixelRepresentation, representation);
    dataset->findAndGetUint16(DCM_PlanarConfiguration, planar);
    Sint32 frames = 1;
    if (dataset->findAndGetSint32(DCM_NumberOfFrames, frames).bad() || frames < 1)
        frames = 1;
    DcmElement* element = nullptr;
    Uint8* bytes = nullptr;
    if (dataset->findAndGetElement(DCM_PixelData, element).bad() || !element
        || element->getUint8Array(bytes).bad() || !bytes)
        return {};
    const Uint64 pixels = Uint64(rows) * columns;
    const Uint64 count = pixels * samples * Uint64(frames);
    const Uint64 length = element->getLength();
    if ((bitsAllocated == 1 && length * 8 < count) || (bitsAllocated % 8 == 0 && length < count * bitsAllocated / 8))
        return {};
    const Uint64 mask = (Uint64(1) << bitsStored) - 1;
    auto sample = [&](Uint64 index) -> Sint64 {
        Uint64 raw = 0;
        if (bitsAllocated == 1)
            raw = (bytes[index / 8] >> (index % 8)) & 1u;
        else
            for (Uint64 b = 0; b < bitsAllocated / 8u; ++b)
                raw |= Uint64(bytes[index * (bitsAllocated / 8u) + b]) << (8 * b); // little-endian host
        raw &= mask;
        if (representation == 1 && (raw >> (bitsStored - 1)) != 0)
            return Sint64(raw) - Sint64(mask) - 1;
        return Sint64(raw);
    };
    std::vector<Sint64> values;
    values.reserve(count);
    for (Uint64 f = 0; f < Uint64(frames); ++f)
        for (Uint64 p = 0; p < pixels; ++p)
            for (Uint64 s = 0; s < samples; ++s)
                values.push_back(sample(f * pixels * samples + (planar == 1 ? s * pixels + p : p * samples + s)));
    return values;
}

// The native source of a kind, as a medium would hand it over: pydicom's file as it is (the
// converter decodes it on the way), or one made here.
std::unique_ptr<DcmFileFormat> Source(const ImageKind& kind)
{
    if (kind.pydicomFile)
        return convtest::LoadPydicom(kind.pydicomFile);
    return j2ktest::MakeImage(kind.spec, 7);
}

// A storescp station that accepts the given storage classes in one syntax only.
std::unique_ptr<PeerProcess> StartOneSyntaxStation(const testsupport::TempDir& dir,
                                                   const std::set<std::string>& sopClasses, E_TransferSyntax xfer)
{
    const std::string config = dir.file("station.cfg");
    std::ofstream out(config);
    out << "[[TransferSyntaxes]]\n[Only]\nTransferSyntax1 = " << DcmXfer(xfer).getXferID() << "\n\n"
        << "[[PresentationContexts]]\n[Contexts]\n";
    int n = 0;
    for (const auto& sopClass : sopClasses)
        out << "PresentationContext" << ++n << " = " << sopClass << "\\Only\n";
    out << "\n[[Profiles]]\n[OneSyntax]\nPresentationContexts = Contexts\n";
    out.close();
    std::filesystem::create_directories(dir.file("received"));
    return nettest::StartStorescp({"-xf", config, "OneSyntax", "-od", dir.file("received")});
}

// The file the station wrote for an instance, named after its SOP Instance UID.
std::filesystem::path ReceivedFile(const testsupport::TempDir& dir, const std::string& instanceUid)
{
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("received"))) {
        const std::string name = entry.path().filename().string();
        if (name.size() > instanceUid.size() && name.compare(name.size() - instanceUid.size(), std::string::npos,
                                                             instanceUid) == 0)
            return entry.path();
    }
    return {};
}

std::vector<Sint64> DecodedValues(DcmDataset* dataset, const DcmCodecParams& params)
{
    DcmConverter converter("", &params);
    const DcmXfer plain(EXS_LittleEndianExplicit);
    if (converter.Convert(dataset, &plain, nullptr, nullptr, nullptr).bad())
        return {};
    return StoredValues(dataset);
}

// Every kind goes to the station of one syntax, each over an association of its own; one
// kind's refusal leaves the others to arrive.
class ConversionTable : public testing::TestWithParam<Syntax> {};

TEST_P(ConversionTable, EachKindArrivesWithItsPixelsOrFailsAlone)
{
    const E_TransferSyntax xfer = GetParam().xfer;
    const DcmCodecParams params;
    std::vector<std::unique_ptr<DcmFileFormat>> sources;
    std::set<std::string> sopClasses;
    for (const auto& kind : kKinds) {
        sources.push_back(Source(kind));
        ASSERT_TRUE(sources.back()) << kind.name;
        DcmDataset* dataset = sources.back()->getDataset();
        if (kind.asSecondaryCapture)
            dataset->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
        OFString sopClass;
        ASSERT_TRUE(dataset->findAndGetOFString(DCM_SOPClassUID, sopClass).good());
        sopClasses.insert(sopClass.c_str());
    }
    testsupport::TempDir dir;
    auto station = StartOneSyntaxStation(dir, sopClasses, xfer);
    ASSERT_TRUE(station->started());
    DcmStation destination;
    destination.SetAeTitle("STORESCP");
    destination.SetHost(QString::fromLatin1(nettest::kLocalHost));
    destination.SetPort(station->port());
    DcmDicomOptions options;
    options.SetOwnAeTitle(nettest::kOwnAe);
    options.SetAcseTimeout(30);
    options.SetDimseTimeout(30);

    for (size_t k = 0; k < sources.size(); ++k) {
        const ImageKind& kind = kKinds[k];
        SCOPED_TRACE(kind.name);
        DcmDataset* dataset = sources[k]->getDataset();
        DcmDataset native(*dataset);
        const std::vector<Sint64> expected = DecodedValues(&native, params);
        ASSERT_FALSE(expected.empty());
        const Outcome outcome = Expected(&native, xfer);

        OFString sopClass;
        dataset->findAndGetOFString(DCM_SOPClassUID, sopClass);
        const DcmTransfer transfer(1, destination, QString::fromLatin1(sopClass.c_str()), xfer);
        nettest::LogCapture log;
        DcmStoreSCU scu(1, 1);
        ASSERT_TRUE(scu.Connect(&options, &transfer, &params).good());
        const OFCondition cond = scu.TransferDataset(dataset);
        scu.Disconnect(cond);
        // A lossy conversion gives the instance a new UID on the way.
        OFString instanceUid;
        dataset->findAndGetOFString(DCM_SOPInstanceUID, instanceUid);
        const std::filesystem::path received = ReceivedFile(dir, instanceUid.c_str());

        if (outcome == Outcome::Refused) {
            EXPECT_TRUE(cond.bad()) << "expected a refusal";
            EXPECT_TRUE(received.empty());
            EXPECT_GT(std::strlen(cond.text()), 0u);
            EXPECT_TRUE(log.Contains(std::string("[1] <1>: Conversion of dataset failed (") + cond.text() + ")"))
                << cond.text();
            continue;
        }
        EXPECT_TRUE(cond.good()) << cond.text();
        if (received.empty()) {
            ADD_FAILURE() << "nothing arrived";
            continue;
        }
        DcmFileFormat arrived;
        ASSERT_TRUE(arrived.loadFile(received.c_str()).good());
        DcmDataset* at = arrived.getDataset();
        EXPECT_EQ(at->getOriginalXfer(), xfer) << DcmXfer(at->getOriginalXfer()).getXferName();
        const std::vector<Sint64> values = DecodedValues(at, params);
        ASSERT_EQ(values.size(), expected.size());
        if (outcome == Outcome::Lossy)
            continue;
        const Sint64 tolerance = outcome == Outcome::WithinNear ? params.jlsNearLossless : 0;
        Sint64 worst = 0;
        for (size_t i = 0; i < values.size(); ++i)
            worst = std::max(worst, values[i] > expected[i] ? values[i] - expected[i] : expected[i] - values[i]);
        EXPECT_LE(worst, tolerance) << "pixel values differ at the station";
    }
}

INSTANTIATE_TEST_SUITE_P(Syntaxes, ConversionTable, testing::ValuesIn(kSyntaxes),
                         [](const testing::TestParamInfo<Syntax>& info) { return std::string(info.param.name); });

// Registered in cooked mode, the toolkit's JPEG-LS encoder would end the process on signed
// pixels with Bits Stored below Bits Allocated: the converter refuses them with the reason.
TEST(ConversionGuards, CookedJpegLsRefusesSignedPixelsBelowBitsAllocated)
{
    DcmCodecParams params;
    params.jlsPreferCookedEncoding = true;
    auto file = j2ktest::MakeImage({"", 16, 16, 1, 16, 14, true, 0, 1, "MONOCHROME2"}, 3);
    nettest::LogCapture log;
    DcmConverter converter("[1] <1>: ", &params);
    const DcmXfer target(EXS_JPEGLSLossless);
    const OFCondition cond = converter.Convert(file->getDataset(), &target, nullptr, nullptr, nullptr);
    EXPECT_STREQ(cond.text(), "JPEG-LS cooked encoding cannot take signed pixels with 14 of 16 bits stored");
    EXPECT_TRUE(log.Contains(std::string("[1] <1>: Conversion failed (") + cond.text() + ")"));
}

// A codec that throws as the toolkit does on some damaged input.
class ThrowingCodec : public DcmCodec {
public:
    OFCondition decode(const DcmRepresentationParameter*, DcmPixelSequence*, DcmPolymorphOBOW&,
                       const DcmCodecParameter*, const DcmStack&, OFBool&) const override
    {
        throw std::out_of_range("basic_string::substr");
    }
    OFCondition decodeFrame(const DcmRepresentationParameter*, DcmPixelSequence*, const DcmCodecParameter*,
                            DcmItem*, Uint32, Uint32&, void*, Uint32, OFString&) const override
    {
        throw std::out_of_range("basic_string::substr");
    }
    OFCondition encode(const E_TransferSyntax, const DcmRepresentationParameter*, DcmPixelSequence*,
                       const DcmRepresentationParameter*, DcmPixelSequence*&, const DcmCodecParameter*, DcmStack&,
                       OFBool&) const override
    {
        throw std::out_of_range("basic_string::substr");
    }
    OFCondition encode(const Uint16*, const Uint32, const DcmRepresentationParameter*, DcmPixelSequence*&,
                       const DcmCodecParameter*, DcmStack&, OFBool&) const override
    {
        throw std::out_of_range("basic_string::substr");
    }
    OFBool canChangeCoding(const E_TransferSyntax from, const E_TransferSyntax to) const override
    {
        return DcmXfer(from).isNotEncapsulated() && to == EXS_MPEG2MainProfileAtMainLevel;
    }
    OFCondition determineDecompressedColorModel(const DcmRepresentationParameter*, DcmPixelSequence*,
                                                const DcmCodecParameter*, DcmItem*, OFString&) const override
    {
        return EC_IllegalCall;
    }
};

class ThrowingCodecParameter : public DcmCodecParameter {
public:
    DcmCodecParameter* clone() const override { return new ThrowingCodecParameter; }
    const char* className() const override { return "ThrowingCodecParameter"; }
};

// An exception of the toolkit inside a conversion fails that dataset with its reason; the
// caller goes on.
TEST(ConversionGuards, ExceptionInACodecFailsTheDatasetWithItsReason)
{
    ThrowingCodec codec;
    ThrowingCodecParameter codecParameter;
    ASSERT_TRUE(DcmCodecList::registerCodec(&codec, nullptr, &codecParameter).good());
    const DcmCodecParams params;
    auto file = j2ktest::MakeImage({"", 8, 8, 1, 8, 8, false, 0, 1, "MONOCHROME2"}, 3);
    nettest::LogCapture log;
    OFCondition viaConvert, viaConvertDataset;
    {
        DcmConverter converter("[1] <1>: ", &params);
        const DcmXfer target(EXS_MPEG2MainProfileAtMainLevel);
        DcmDataset copy(*file->getDataset());
        viaConvert = converter.Convert(file->getDataset(), &target, nullptr, nullptr, nullptr);
        viaConvertDataset = converter.ConvertDataset(&copy, &target);
    }
    DcmCodecList::deregisterCodec(&codec);
    for (const OFCondition& cond : {viaConvert, viaConvertDataset})
        EXPECT_STREQ(cond.text(), "Exception in conversion: basic_string::substr");
    EXPECT_TRUE(log.Contains("[1] <1>: Conversion failed (exception: basic_string::substr)"));
}

} // namespace
