// The toolkit's JPEG decoder on frames whose coded data were cut at half and closed with an
// end-of-image marker (pydicom's real files of every JPEG kind): it decodes them to the declared
// size, the lower half flat grey, and says so only in a warning. The checked decoders refuse
// such a frame with that warning, whichever decode asks and at any depth, on any thread, and let
// through what the decoder only skipped or found unusual. A frame cut without an end-of-image
// marker, which the toolkit refused with "Illegal call, perhaps wrong parameters", is refused
// with the decoder's report as well, and one cut inside a marker segment with where it ends. A
// refusal inside nested items names every level of its place.
#include "DcmCheckedDecoders.h"
#include "DcmConverter.h"

#include "CutJpegFrames.h"
#include "DamagedFrames.h"
#include "JpegSurgery.h"
#include "ManyFragments.h"
#include "Dicom/Settings/DcmCodecParams.h"
#include "TestSupport.h"

#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/oflog/appender.h>
#include <dcmtk/oflog/logger.h>
#include <dcmtk/oflog/spi/logevent.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

namespace log4 = dcmtk::log4cplus;

constexpr const char* kPremature = "Corrupt JPEG data: premature end of data segment";

std::string Pydicom(const std::string& name)
{
    return testsupport::PydicomFile("test_files/" + name);
}

std::string TestFiles()
{
    return testsupport::PydicomFile("test_files");
}

// What the toolkit's loggers hand to the root logger's appenders (the program's log file),
// while it exists: logger name and message of each event.
class RootLog {
public:
    explicit RootLog(log4::LogLevel level) : m_shared(std::make_shared<Shared>())
    {
        log4::Logger root = log4::Logger::getRoot();
        m_oldLevel = root.getLogLevel();
        root.setLogLevel(level);
        auto* appender = new Appender(m_shared);
        appender->setName(kName);
        root.addAppender(log4::SharedAppenderPtr(appender));
    }
    ~RootLog()
    {
        log4::Logger root = log4::Logger::getRoot();
        root.removeAppender(kName);
        root.setLogLevel(m_oldLevel);
    }
    int Count(const std::string& logger, const std::string& part) const
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        int count = 0;
        for (const auto& [name, message] : m_shared->events)
            count += name == logger && message.find(part) != std::string::npos ? 1 : 0;
        return count;
    }

private:
    struct Shared {
        std::mutex mutex;
        std::vector<std::pair<std::string, std::string>> events;
    };
    class Appender : public log4::Appender {
    public:
        explicit Appender(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}
        ~Appender() override { destructorImpl(); }
        void close() override {}

    protected:
        void append(const log4::spi::InternalLoggingEvent& event) override
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            m_shared->events.emplace_back(event.getLoggerName().c_str(), event.getMessage().c_str());
        }

    private:
        std::shared_ptr<Shared> m_shared;
    };
    static constexpr const char* kName = "jpeg-damage-test-root";
    std::shared_ptr<Shared> m_shared;
    log4::LogLevel m_oldLevel = log4::NOT_SET_LOG_LEVEL;
};

std::string Text(DcmItem& item, const DcmTagKey& tag)
{
    OFString value;
    item.findAndGetOFStringArray(tag, value);
    return value.c_str();
}

class CutJpegConvert : public testing::TestWithParam<std::tuple<cutjpeg::Kind, cutjpeg::Cut>> {};

// Before, each closed one went out whole in size with its lower half flat grey (a progressive
// one blurred), counted as converted; each open one was refused with "Illegal call, perhaps
// wrong parameters".
TEST_P(CutJpegConvert, FailsWithTheDecodersReport)
{
    const auto& [kind, how] = GetParam();
    testsupport::TempDir dir;
    const std::string sound = dir.file("sound.dcm");
    const std::string cut = dir.file("cut.dcm");
    ASSERT_TRUE(cutjpeg::WriteSound(kind, TestFiles(), sound));
    ASSERT_TRUE(cutjpeg::WriteCut(kind, TestFiles(), cut, how));
    const DcmCodecParams params;
    DcmConverter converter("", &params);
    const std::string reason = cutjpeg::CutReason(kind, how);

    for (const E_TransferSyntax syntax : {EXS_LittleEndianExplicit, EXS_JPEGLSLossless}) {
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(cut.c_str()).good());
        DcmDataset* dataset = file.getDataset();
        const std::string photometric = Text(*dataset, DCM_PhotometricInterpretation);
        const std::string uid = Text(*dataset, DCM_SOPInstanceUID);
        const DcmXfer target(syntax);
        const OFCondition result = converter.Convert(dataset, &target, nullptr, nullptr, nullptr);
        EXPECT_TRUE(result.bad()) << target.getXferName();
        EXPECT_NE(std::string(result.text()).find(reason), std::string::npos) << result.text();
        EXPECT_EQ(std::string(result.text()).find("Illegal call"), std::string::npos) << result.text();
        // The refused decode leaves the image as it came: compressed, described as it was.
        EXPECT_TRUE(dataset->hasRepresentation(dataset->getOriginalXfer(), nullptr));
        EXPECT_EQ(Text(*dataset, DCM_PhotometricInterpretation), photometric);
        EXPECT_EQ(Text(*dataset, DCM_SOPInstanceUID), uid);
    }

    // The frame decoder of a picture (the preview's) refuses it too, with the reason (the
    // conversions' refusals taken first).
    (void)TakeDecoderRefusal();
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(cut.c_str()).good());
    DicomImage image(file.getDataset(), file.getDataset()->getOriginalXfer(), CIF_UsePartialAccessToPixelData, 0, 1);
    EXPECT_NE(image.getStatus(), EIS_Normal);
    EXPECT_EQ(TakeDecoderRefusal(), reason);
    EXPECT_EQ(TakeDecoderRefusal(), "");

    DcmFileFormat whole;
    ASSERT_TRUE(whole.loadFile(sound.c_str()).good());
    const DcmXfer native(EXS_LittleEndianExplicit);
    const OFCondition converted = converter.Convert(whole.getDataset(), &native, nullptr, nullptr, nullptr);
    EXPECT_TRUE(converted.good()) << converted.text();
}

INSTANTIATE_TEST_SUITE_P(Real, CutJpegConvert, testing::Combine(testing::ValuesIn(cutjpeg::Kinds()), testing::ValuesIn(cutjpeg::Cuts())),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + cutjpeg::Name(std::get<1>(info.param));
                         });

// Three frames of one real stream, the second cut: the whole-image decode names that frame, the
// frame decoder refuses it alone.
TEST(CutJpegFrames, TheDamagedFrameOfSeveralIsNamed)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("three-frames.dcm");
    {
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(Pydicom("SC_rgb_jpeg_dcmtk.dcm").c_str()).good());
        ASSERT_TRUE(file.loadAllDataIntoMemory().good());
        DcmPixelSequence* sequence = cutjpeg::Fragments(file);
        ASSERT_NE(sequence, nullptr);
        const std::vector<Uint8> stream = cutjpeg::FragmentBytes(*sequence, 1);
        const auto cut = cutjpeg::CutAtHalf(stream);
        ASSERT_TRUE(cut);
        for (const std::vector<Uint8>* frame : {&*cut, &stream}) {
            auto* item = new DcmPixelItem(DCM_PixelItemTag);
            ASSERT_TRUE(item->putUint8Array(frame->data(), static_cast<Uint32>(frame->size())).good());
            ASSERT_TRUE(sequence->insert(item).good());
        }
        ASSERT_TRUE(file.getDataset()->putAndInsertString(DCM_NumberOfFrames, "3").good());
        ASSERT_TRUE(damagedframes::SaveUnderNewUid(file, path, EXS_JPEGProcess1));
    }
    const DcmCodecParams params;
    DcmConverter converter("", &params);

    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(path.c_str()).good());
    const DcmXfer native(EXS_LittleEndianExplicit);
    const OFCondition result = converter.Convert(file.getDataset(), &native, nullptr, nullptr, nullptr);
    EXPECT_TRUE(result.bad());
    EXPECT_NE(std::string(result.text()).find(std::string("JPEG stream of frame 2: ") + kPremature), std::string::npos)
        << result.text();

    DcmElement* element = nullptr;
    ASSERT_TRUE(file.getDataset()->findAndGetElement(DCM_PixelData, element).good());
    std::vector<Uint8> frame(100 * 100 * 3);
    for (Uint32 number = 0; number < 3; ++number) {
        Uint32 start = 0;
        OFString colour;
        const OFCondition read = static_cast<DcmPixelData*>(element)->getUncompressedFrame(
            file.getDataset(), number, start, frame.data(), static_cast<Uint32>(frame.size()), colour);
        EXPECT_EQ(read.good(), number != 1) << number << ": " << read.text();
    }
}

// What the decoder reports without a loss of picture data lets the image pass: bytes skipped
// between the coded data and the end-of-image marker, fill bytes, and the unusual scan
// parameters of pydicom's JPEG-lossy.dcm. Each decodes to the pixels of the sound stream.
TEST(SoundJpegWarnings, SkippedBytesAndUnusualFormsPass)
{
    testsupport::TempDir dir;
    const DcmCodecParams params;
    DcmConverter converter("", &params);
    const DcmXfer native(EXS_LittleEndianExplicit);
    RootLog log(log4::WARN_LOG_LEVEL);

    const auto pixels = [&](const std::string& path) {
        DcmFileFormat file;
        EXPECT_TRUE(file.loadFile(path.c_str()).good());
        const OFCondition converted = converter.Convert(file.getDataset(), &native, nullptr, nullptr, nullptr);
        EXPECT_TRUE(converted.good()) << path << ": " << converted.text();
        const Uint8* data = nullptr;
        unsigned long count = 0;
        file.getDataset()->findAndGetUint8Array(DCM_PixelData, data, &count);
        return data ? std::string(reinterpret_cast<const char*>(data), count) : std::string();
    };

    const std::string source = Pydicom("SC_rgb_jpeg_dcmtk.dcm");
    const std::string expected = pixels(source);
    ASSERT_EQ(expected.size(), 100u * 100u * 3u);
    struct Insert {
        const char* name;
        std::vector<Uint8> bytes; // put in front of the end-of-image marker
        const char* warning;      // what the decoder says of it, if anything
    };
    // Eight bytes: the decoder's bit buffer may have taken up to four of them ahead.
    for (const Insert& insert : {Insert{"extraneous", {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0}, "extraneous bytes before marker 0xd9"},
                                 Insert{"fill", {0xff, 0xff, 0xff, 0xff}, nullptr}}) {
        SCOPED_TRACE(insert.name);
        const std::string path = dir.file(std::string(insert.name) + ".dcm");
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(source.c_str()).good());
        ASSERT_TRUE(file.loadAllDataIntoMemory().good());
        DcmPixelSequence* sequence = cutjpeg::Fragments(file);
        ASSERT_NE(sequence, nullptr);
        std::vector<Uint8> stream = cutjpeg::FragmentBytes(*sequence, 1);
        size_t end = stream.size();
        while (end >= 2 && !(stream[end - 2] == 0xff && stream[end - 1] == 0xd9))
            --end;
        ASSERT_GE(end, 2u);
        stream.insert(stream.begin() + static_cast<std::ptrdiff_t>(end - 2), insert.bytes.begin(), insert.bytes.end());
        DcmPixelItem* fragment = nullptr;
        ASSERT_TRUE(sequence->getItem(fragment, 1).good());
        ASSERT_TRUE(fragment->putUint8Array(stream.data(), static_cast<Uint32>(stream.size())).good());
        ASSERT_TRUE(damagedframes::SaveUnderNewUid(file, path, EXS_JPEGProcess1));
        EXPECT_EQ(pixels(path), expected);
        if (insert.warning) {
            EXPECT_EQ(log.Count("dcmtk.dcmjpeg", insert.warning), 1);
        }
    }

    EXPECT_EQ(pixels(Pydicom("JPEG-lossy.dcm")).size(), 1024u * 256u * 2u);
    // The toolkit's warnings still reach the program's log.
    EXPECT_GE(log.Count("dcmtk.dcmjpeg", "Invalid SOS parameters for sequential JPEG"), 1);
    EXPECT_EQ(log.Count("dcmtk.dcmjpeg", "Corrupt JPEG data: premature"), 0);
}

// The program's log at ERROR (the user's choice) leaves the toolkit's JPEG warnings unformatted:
// the damage is refused all the same, and the warning stays out of that log.
TEST(CutJpegLogLevels, RefusedWhateverTheLogLevel)
{
    testsupport::TempDir dir;
    const std::string cut = dir.file("cut.dcm");
    ASSERT_TRUE(cutjpeg::WriteCut(cutjpeg::Kinds().front(), TestFiles(), cut));
    const DcmCodecParams params;
    DcmConverter converter("", &params);
    const DcmXfer native(EXS_LittleEndianExplicit);
    for (const log4::LogLevel level : {log4::ERROR_LOG_LEVEL, log4::WARN_LOG_LEVEL}) {
        SCOPED_TRACE(level);
        RootLog log(level);
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(cut.c_str()).good());
        const OFCondition result = converter.Convert(file.getDataset(), &native, nullptr, nullptr, nullptr);
        EXPECT_TRUE(result.bad());
        EXPECT_NE(std::string(result.text()).find(kPremature), std::string::npos) << result.text();
        EXPECT_EQ(log.Count("dcmtk.dcmjpeg", kPremature), level == log4::WARN_LOG_LEVEL ? 1 : 0);
    }
}

// Media are decoded on several threads at once: each decode hears only its own decoder.
TEST(CutJpegThreads, EachDecodeHearsItsOwnDecoder)
{
    testsupport::TempDir dir;
    std::vector<std::pair<std::string, std::string>> files; // path, the reason it is refused with (empty: sound)
    for (const cutjpeg::Kind& kind : cutjpeg::Kinds()) {
        if (kind.transcode != EXS_Unknown)
            continue;
        const std::string sound = dir.file(std::string(kind.name) + "-sound.dcm");
        const std::string cut = dir.file(std::string(kind.name) + "-cut.dcm");
        ASSERT_TRUE(cutjpeg::WriteSound(kind, TestFiles(), sound));
        ASSERT_TRUE(cutjpeg::WriteCut(kind, TestFiles(), cut));
        files.emplace_back(sound, "");
        files.emplace_back(cut, cutjpeg::CutReason(kind, cutjpeg::Cut::ClosedAtHalf));
    }
    const DcmCodecParams params;
    DcmConverter held("", &params);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            DcmConverter converter("", &params);
            const DcmXfer native(EXS_LittleEndianExplicit);
            for (size_t round = 0; round < 3 * files.size(); ++round) {
                const auto& [path, reason] = files[(round + static_cast<size_t>(t)) % files.size()];
                DcmFileFormat file;
                if (file.loadFile(path.c_str()).bad()) {
                    ++wrong;
                    continue;
                }
                const OFCondition result = converter.Convert(file.getDataset(), &native, nullptr, nullptr, nullptr);
                const bool cut = !reason.empty();
                const bool refused = result.bad() && cut && std::string(result.text()).find(reason) != std::string::npos;
                if (refused != cut || (!cut && result.bad()))
                    ++wrong;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

// The Referenced Image Sequence item (from 0) that holds the icon, between two without one.
constexpr int kIconReference = 1;

// Moves the Icon Image Sequence of the file at path into a new Referenced Image Sequence item,
// the second of three.
void NestIcon(const std::string& path)
{
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(path.c_str()).good());
    ASSERT_TRUE(file.loadAllDataIntoMemory().good());
    DcmDataset* dataset = file.getDataset();
    const E_TransferSyntax syntax = dataset->getOriginalXfer();
    DcmElement* icons = dataset->remove(DCM_IconImageSequence);
    ASSERT_NE(icons, nullptr);
    auto* references = new DcmSequenceOfItems(DCM_ReferencedImageSequence);
    for (int i = 0; i < 3; ++i) {
        auto* item = new DcmItem;
        char uid[100];
        item->putAndInsertString(DCM_ReferencedSOPClassUID, UID_SecondaryCaptureImageStorage);
        item->putAndInsertString(DCM_ReferencedSOPInstanceUID, dcmGenerateUniqueIdentifier(uid));
        if (i == kIconReference) {
            ASSERT_TRUE(item->insert(icons).good());
        }
        ASSERT_TRUE(references->insert(item).good());
    }
    ASSERT_TRUE(dataset->insert(references, OFTrue).good());
    ASSERT_TRUE(file.saveFile(path.c_str(), syntax).good());
}

// The pixel data of the nested icon, as they are.
std::vector<Uint8> NestedIconPixels(DcmDataset& dataset)
{
    DcmItem* reference = nullptr;
    DcmItem* icon = nullptr;
    const Uint8* data = nullptr;
    unsigned long count = 0;
    if (dataset.findAndGetSequenceItem(DCM_ReferencedImageSequence, reference, kIconReference).bad()
        || reference->findAndGetSequenceItem(DCM_IconImageSequence, icon, 0).bad()
        || icon->findAndGetUint8Array(DCM_PixelData, data, &count).bad() || !data)
        return {};
    return std::vector<Uint8>(data, data + count);
}

// Cuts the stream of the nested icon into count fragments.
void CutNestedIcon(const std::string& path, size_t count)
{
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(path.c_str()).good());
    ASSERT_TRUE(file.loadAllDataIntoMemory().good());
    DcmDataset* dataset = file.getDataset();
    const E_TransferSyntax syntax = dataset->getOriginalXfer();
    DcmItem* reference = nullptr;
    DcmItem* icon = nullptr;
    ASSERT_TRUE(dataset->findAndGetSequenceItem(DCM_ReferencedImageSequence, reference, kIconReference).good());
    ASSERT_TRUE(reference->findAndGetSequenceItem(DCM_IconImageSequence, icon, 0).good());
    ASSERT_TRUE(manyfragments::CutFrames(*icon, syntax, count, manyfragments::OffsetTable::Empty));
    ASSERT_EQ(manyfragments::Sequence(*icon, syntax)->card(), count + 1);
    ASSERT_TRUE(file.saveFile(path.c_str(), syntax).good());
}

// Before, the place named only the innermost sequence ("IconImageSequence item 1"); a cut icon
// went out grey in its lower half, a progressive one that stops early blurred, and one without
// its end-of-image marker was refused with "Illegal call, perhaps wrong parameters". An icon in
// 20,000 fragments took time that grew with the square of their count.
TEST(NestedIconConvert, ThePlaceNamesEveryLevel)
{
    testsupport::TempDir dir;
    const std::string source = Pydicom("SC_rgb_jpeg_dcmtk.dcm");
    // The icons' streams, each in an image of its own first.
    const std::string cut = dir.file("cut-icon-source.dcm");
    const std::string cutInDht = dir.file("dht-icon-source.dcm");
    const std::string open = dir.file("open-icon-source.dcm");
    ASSERT_TRUE(cutjpeg::WriteCut(cutjpeg::Kinds().front(), TestFiles(), cut));
    ASSERT_TRUE(cutjpeg::WriteCut(cutjpeg::Kinds().front(), TestFiles(), cutInDht, cutjpeg::Cut::InsideDht));
    const std::vector<jpegsurgery::Bytes> fragments = jpegsurgery::Fragments(source);
    ASSERT_EQ(fragments.size(), 1u);
    ASSERT_TRUE(jpegsurgery::WriteWithFrames(source, {jpegsurgery::WithoutEndMarker(fragments[0])}, open));
    // A progressive image of libjpeg's, with an icon of its kind that stops early.
    const jpegsurgery::EarlyStop& early = jpegsurgery::EarlyStops().at(1);
    const std::string progressive = dir.file("progressive.dcm");
    const std::string stopped = dir.file("stopped-icon-source.dcm");
    ASSERT_TRUE(jpegsurgery::WriteCoded(early.coded, jpegsurgery::Stream(early.coded), early.syntax, progressive));
    ASSERT_TRUE(jpegsurgery::Write(early, stopped));
    // A 512 x 512 icon of the toolkit's baseline encoder, long enough for 20,000 fragments.
    const std::string large = dir.file("large-icon-source.dcm");
    ASSERT_TRUE(manyfragments::WriteCoded(EXS_JPEGProcess1, 512, 1, large));

    const std::string place = "pixel data of ReferencedImageSequence item 2 > IconImageSequence item 1: ";
    struct Icon {
        const char* name;
        std::string image;
        std::string icon;
        bool tem;
        std::string reason; // empty: it decodes
        size_t fragments = 1; // its stream is cut into
    };
    const std::vector<Icon> icons = {
        {"tem", source, Pydicom("SC_rgb_small_odd_jpeg.dcm"), true, place + "JPEG stream of frame 1 holds a TEM marker"},
        {"cut", source, cut, false, place + "JPEG stream of frame 1: " + kPremature},
        {"cutInsideDht", source, cutInDht, false, place + cutjpeg::CutReason(cutjpeg::Kinds().front(), cutjpeg::Cut::InsideDht)},
        {"stopsEarly", progressive, stopped, false, place + early.reason},
        {"sound", source, source, false, ""},
        {"withoutEndMarker", source, open, false, ""},
        {"large", source, large, false, ""},
        {"largeInManyFragments", source, large, false, "", 20000},
    };
    const DcmCodecParams params;
    DcmConverter converter("", &params);
    std::map<std::string, std::vector<Uint8>> decodedIcons;
    for (const Icon& icon : icons) {
        SCOPED_TRACE(icon.name);
        const std::string path = dir.file(std::string(icon.name) + ".dcm");
        ASSERT_TRUE(damagedframes::WriteWithJpegIcon(icon.image, icon.icon, icon.tem, 1, path));
        NestIcon(path);
        if (icon.fragments > 1)
            CutNestedIcon(path, icon.fragments);
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(path.c_str()).good());
        const OFCondition decoded = file.getDataset()->chooseRepresentation(EXS_LittleEndianExplicit, nullptr);
        if (icon.reason.empty()) {
            EXPECT_TRUE(decoded.good()) << decoded.text();
            decodedIcons[icon.name] = NestedIconPixels(*file.getDataset());
            continue;
        }
        EXPECT_TRUE(decoded.bad());
        EXPECT_NE(std::string(decoded.text()).find(icon.reason), std::string::npos) << decoded.text();
    }
    // The icon without its end-of-image marker decodes to the pixels of the icon with it.
    EXPECT_EQ(decodedIcons["sound"].size(), 100u * 100u * 3u);
    EXPECT_TRUE(decodedIcons["withoutEndMarker"] == decodedIcons["sound"]);
    // The icon in many fragments decodes to the pixels of the icon in one.
    EXPECT_EQ(decodedIcons["large"].size(), 512u * 512u);
    EXPECT_TRUE(decodedIcons["largeInManyFragments"] == decodedIcons["large"]);

    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(dir.file("sound.dcm").c_str()).good());
    const DcmXfer native(EXS_LittleEndianExplicit);
    const OFCondition converted = converter.Convert(file.getDataset(), &native, nullptr, nullptr, nullptr);
    EXPECT_TRUE(converted.good()) << converted.text();
}

} // namespace
