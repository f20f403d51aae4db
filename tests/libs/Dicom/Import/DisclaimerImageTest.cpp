// The legal disclaimer as a new first image, made from real series: monochrome, MONOCHROME1,
// RGB and RLE-compressed sources, the Secondary Capture fall-back, and the instance numbers.
#include "Config/CTarnwickConfiguration.h"
#include "DcmMediaTransferParameter.h"
#include "DcmSeriesDisclaimer.h"
#include "Dicom/Model/DcmSeries.h"
#include "Dicom/Network/DcmConverter.h"

#include "TestSupport.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <QFileInfo>
#include <QImage>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using testsupport::PydicomFile;
using testsupport::TempDir;

namespace {

// The bitmap is white in its top-left quarter only, so a burned image that is upside down or
// mirrored shows its bright pixels on the wrong side.
QString SaveQuarterBitmap(const std::string& path)
{
    QImage image(32, 16, QImage::Format_Mono);
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            image.setPixel(x, y, (x < 16 && y < 8) ? 1 : 0);
    EXPECT_TRUE(image.save(QString::fromStdString(path), "BMP"));
    return QString::fromStdString(path);
}

std::unique_ptr<DcmFileFormat> Load(const std::string& path)
{
    auto file = std::make_unique<DcmFileFormat>();
    EXPECT_TRUE(file->loadFile(path.c_str()).good()) << path;
    file->loadAllDataIntoMemory();
    return file;
}

std::string Value(DcmItem* item, const DcmTagKey& tag)
{
    OFString value;
    return item->findAndGetOFStringArray(tag, value).good() ? std::string(value.c_str()) : "<absent>";
}

class DisclaimerImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The new images go to the temporary folder: make it one this test can look into.
        if (const char* old = std::getenv("TMPDIR"))
            oldTmp = old, hadTmp = true;
        std::filesystem::create_directory(tmp);
        setenv("TMPDIR", tmp.c_str(), 1);
        // The runtime folder would come before it.
        unsetenv("XDG_RUNTIME_DIR");
        configuration.insertdisclaimer = true;
        configuration.disclaimertype = 0;
        configuration.disclaimerimagefilepath = SaveQuarterBitmap(dir.file("disclaimer.bmp"));
        configuration.disclaimerposition = 4;
        configuration.disclaimerscaling = 66.0;
        parameter.mediaId = 7;
        parameter.configuration = &configuration;
    }

    void TearDown() override
    {
        if (hadTmp)
            setenv("TMPDIR", oldTmp.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

    // A copy of a real file with a new SOP Instance UID and the given Instance Number (none
    // when negative), in the file's own syntax; optionally decompressed first.
    std::string Copy(const std::string& source, const std::string& name, int number, bool decompress = false)
    {
        auto file = Load(source);
        DcmDataset* dataset = file->getDataset();
        E_TransferSyntax xfer = dataset->getOriginalXfer();
        if (decompress) {
            EXPECT_TRUE(dataset->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).good());
            xfer = EXS_LittleEndianExplicit;
        }
        char uid[100];
        dataset->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid));
        if (number >= 0)
            dataset->putAndInsertString(DCM_InstanceNumber, std::to_string(number).c_str());
        else
            delete dataset->remove(DCM_InstanceNumber);
        const std::string path = dir.file(name);
        EXPECT_TRUE(file->saveFile(path.c_str(), xfer).good()) << path;
        return path;
    }

    // Adds the file as an instance read from its dataset, as the scan does.
    void Add(DcmSeries& series, const std::string& path, bool selected = true)
    {
        auto file = Load(path);
        series.AddInstance(QString::fromStdString(path), file->getDataset(), file->getDataset()->getOriginalXfer(),
                           selected, false);
    }

    std::unique_ptr<DcmSeries> SeriesOf(const std::string& firstPath)
    {
        auto file = Load(firstPath);
        return std::make_unique<DcmSeries>(nullptr, file->getDataset(), true);
    }

    // Files anywhere below the temporary folder.
    std::size_t FilesInTmp() const
    {
        std::size_t files = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(tmp))
            files += entry.is_regular_file() ? 1 : 0;
        return files;
    }

    static unsigned Mode(const std::filesystem::path& path)
    {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0 ? static_cast<unsigned>(info.st_mode & 07777) : 0u;
    }

    TempDir dir;
    std::string tmp = dir.file("tmp");
    std::string oldTmp;
    bool hadTmp = false;
    CTarnwickConfiguration configuration;
    DcmMediaTransferParameter parameter;
    // Keeps the codecs registered so the test can decode what was written.
    DcmConverter codecs{"", &configuration.codecParams};
};

struct BrightCentre {
    double row = 0, column = 0;
    int count = 0;
};

// Where the brightest displayed pixels of the first frame lie (rows and columns as fractions).
BrightCentre FindBright(DcmDataset* dataset)
{
    EXPECT_TRUE(dataset->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).good());
    Uint16 rows = 0, columns = 0, samples = 1, bitsAllocated = 0;
    dataset->findAndGetUint16(DCM_Rows, rows);
    dataset->findAndGetUint16(DCM_Columns, columns);
    dataset->findAndGetUint16(DCM_SamplesPerPixel, samples);
    dataset->findAndGetUint16(DCM_BitsAllocated, bitsAllocated);
    const bool inverse = Value(dataset, DCM_PhotometricInterpretation) == "MONOCHROME1";
    Uint16 planar = 0;
    dataset->findAndGetUint16(DCM_PlanarConfiguration, planar);

    const std::size_t pixels = std::size_t(rows) * columns;
    std::vector<long> level(pixels, 0);
    unsigned long count = 0;
    if (bitsAllocated > 8) {
        const Uint16* words = nullptr;
        EXPECT_TRUE(dataset->findAndGetUint16Array(DCM_PixelData, words, &count).good());
        Uint16 pixelRepresentation = 0;
        dataset->findAndGetUint16(DCM_PixelRepresentation, pixelRepresentation);
        for (std::size_t i = 0; i < pixels && i < count; ++i)
            level[i] = pixelRepresentation ? long(Sint16(words[i])) : long(words[i]);
    } else {
        const Uint8* bytes = nullptr;
        EXPECT_TRUE(dataset->findAndGetUint8Array(DCM_PixelData, bytes, &count).good());
        for (std::size_t i = 0; i < pixels; ++i)
            for (Uint16 s = 0; s < samples; ++s) {
                const std::size_t at = planar ? s * pixels + i : i * samples + s;
                if (at < count)
                    level[i] += bytes[at];
            }
    }
    long bright = level[0];
    for (long v : level)
        bright = inverse ? std::min(bright, v) : std::max(bright, v);
    BrightCentre centre;
    for (std::size_t i = 0; i < pixels; ++i)
        if (level[i] == bright) {
            centre.row += double(i / columns) / rows;
            centre.column += double(i % columns) / columns;
            ++centre.count;
        }
    if (centre.count > 0) {
        centre.row /= centre.count;
        centre.column /= centre.count;
    }
    return centre;
}

} // namespace

// A blank copy of the lowest-numbered selected image with the bitmap burned in, written in the
// source's syntax, first in the series.
TEST_F(DisclaimerImageTest, CopyOfTheSourceWithTheBitmapBecomesTheFirstImage)
{
    struct Case {
        const char* what;
        std::string file;
        bool decompress;
    } const cases[] = {
        {"MONOCHROME2 CT", PydicomFile("test_files/CT_small.dcm"), false},
        {"MONOCHROME1 CR", PydicomFile("test_files/dicomdirtests/77654033/CR1/6154"), false},
        {"RGB", PydicomFile("test_files/SC_rgb_rle.dcm"), true},
        {"RLE MONOCHROME2", PydicomFile("test_files/MR_small_RLE.dcm"), false},
        {"RLE RGB", PydicomFile("test_files/SC_rgb_rle.dcm"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string five = Copy(c.file, "five.dcm", 5, c.decompress);
        const std::string three = Copy(c.file, "three.dcm", 3, c.decompress);
        const std::string two = Copy(c.file, "two.dcm", 2, c.decompress);
        auto series = SeriesOf(five);
        Add(*series, five);
        Add(*series, three);
        Add(*series, two, false);
        const auto source = Load(three);
        DcmDataset* sourceSet = source->getDataset();

        ASSERT_TRUE(AddFirstImage(*series, parameter));
        ASSERT_EQ(series->size(), 4u);
        const DcmInstance& added = *series->back();
        EXPECT_TRUE(added.IsTemporary());
        EXPECT_TRUE(added.IsSelected());
        // The source's number; every numbered image moved up, the unselected one too.
        EXPECT_EQ(added.GetInstanceNumber(), 3);
        EXPECT_EQ((*series)[0]->GetInstanceNumber(), 6);
        EXPECT_EQ((*series)[1]->GetInstanceNumber(), 4);
        EXPECT_EQ((*series)[2]->GetInstanceNumber(), 3);
        EXPECT_EQ(added.GetTransferSyntax(), sourceSet->getOriginalXfer());

        const QFileInfo info(added.GetFilePath());
        ASSERT_TRUE(QFileInfo::exists(added.GetFilePath()));
        // In a folder of the medium's own inside the program's private folder, both closed to
        // other users; the file made for this image alone and readable by this user only.
        const std::filesystem::path folder = info.absolutePath().toStdString();
        EXPECT_EQ(folder.parent_path(),
                  std::filesystem::canonical(tmp) / ("tarnwick-" + std::to_string(::geteuid())));
        EXPECT_EQ(Mode(folder), 0700u);
        EXPECT_EQ(Mode(folder.parent_path()), 0700u);
        EXPECT_EQ(Mode(info.absoluteFilePath().toStdString()), 0600u);
        EXPECT_EQ(info.fileName(), added.GetSOPInstanceUID());

        auto written = Load(added.GetFilePath().toStdString());
        DcmDataset* image = written->getDataset();
        EXPECT_EQ(image->getOriginalXfer(), sourceSet->getOriginalXfer());
        EXPECT_NE(Value(image, DCM_SOPInstanceUID), Value(sourceSet, DCM_SOPInstanceUID));
        EXPECT_EQ(Value(image, DCM_SOPClassUID), Value(sourceSet, DCM_SOPClassUID));
        EXPECT_EQ(Value(image, DCM_SeriesInstanceUID), Value(sourceSet, DCM_SeriesInstanceUID));
        EXPECT_EQ(Value(image, DCM_PatientName), Value(sourceSet, DCM_PatientName));
        EXPECT_EQ(Value(image, DCM_InstanceNumber), "3");
        EXPECT_EQ(Value(image, DCM_PhotometricInterpretation), Value(sourceSet, DCM_PhotometricInterpretation));
        for (unsigned long i = 0; i < image->card(); ++i)
            EXPECT_EQ(image->getElement(i)->getGTag() & 1, 0) << image->getElement(i)->getTag().toString();

        const BrightCentre bright = FindBright(image);
        ASSERT_GT(bright.count, 0);
        EXPECT_LT(bright.row, 0.5);
        EXPECT_LT(bright.column, 0.5);
        const QString addedPath = added.GetFilePath();
        series.reset();
        EXPECT_FALSE(QFileInfo::exists(addedPath)) << "temporary image removed with the tree";
        EXPECT_EQ(FilesInTmp(), 0u);
        // The medium's folder goes when its worker lets go of the parameter.
        parameter.temporaryFolder.reset();
        EXPECT_FALSE(std::filesystem::exists(folder));
    }
}

// Mixed SOP classes: a Secondary Capture of the bitmap with the source's names and their
// character set, written in the source's syntax (compressed when that syntax is).
TEST_F(DisclaimerImageTest, MixedSeriesGetsASecondaryCapture)
{
    struct Case {
        const char* what;
        std::string file;
    } const cases[] = {
        {"Japanese names", PydicomFile("charset_files/chrH31.dcm")},
        {"RLE source", PydicomFile("test_files/MR_small_RLE.dcm")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string first = Copy(c.file, "first.dcm", 1);
        const std::string ct = Copy(PydicomFile("test_files/CT_small.dcm"), "ct.dcm", 2);
        auto series = SeriesOf(first);
        Add(*series, first);
        Add(*series, ct);
        const auto source = Load(first);
        DcmDataset* sourceSet = source->getDataset();

        ASSERT_TRUE(AddFirstImage(*series, parameter));
        ASSERT_EQ(series->size(), 3u);
        const DcmInstance& added = *series->back();
        EXPECT_EQ(added.GetInstanceNumber(), 1);
        EXPECT_EQ((*series)[0]->GetInstanceNumber(), 2);
        EXPECT_EQ((*series)[1]->GetInstanceNumber(), 3);

        auto written = Load(added.GetFilePath().toStdString());
        DcmDataset* image = written->getDataset();
        EXPECT_EQ(image->getOriginalXfer(), sourceSet->getOriginalXfer());
        EXPECT_EQ(Value(image, DCM_SOPClassUID), UID_SecondaryCaptureImageStorage);
        EXPECT_NE(Value(image, DCM_SOPInstanceUID), Value(sourceSet, DCM_SOPInstanceUID));
        EXPECT_EQ(Value(image, DCM_SpecificCharacterSet), Value(sourceSet, DCM_SpecificCharacterSet));
        for (const DcmTagKey& tag : {DCM_PatientName, DCM_PatientID, DCM_StudyInstanceUID, DCM_SeriesInstanceUID,
                                     DCM_Modality})
            EXPECT_EQ(Value(image, tag), Value(sourceSet, tag)) << tag.toString();
        EXPECT_EQ(Value(image, DCM_ConversionType), "SYN");
        EXPECT_EQ(Value(image, DCM_ImageType), "DERIVED\\SECONDARY");
        EXPECT_EQ(Value(image, DCM_Rows), "16");
        EXPECT_EQ(Value(image, DCM_Columns), "32");
        const BrightCentre bright = FindBright(image);
        ASSERT_GT(bright.count, 0);
        EXPECT_LT(bright.row, 0.5);
        EXPECT_LT(bright.column, 0.5);
    }
}

// 0 stands for a source without a readable number and sorts like any number; -9999 only for an
// instance made without a dataset, which makes the first image the source and numbers it 1.
TEST_F(DisclaimerImageTest, InstanceNumbersOfSourcesWithoutANumber)
{
    const std::string unnumbered = Copy(PydicomFile("test_files/CT_small.dcm"), "none.dcm", -1);
    const std::string two = Copy(PydicomFile("test_files/CT_small.dcm"), "two.dcm", 2);
    {
        auto series = SeriesOf(two);
        Add(*series, two);
        Add(*series, unnumbered);
        ASSERT_EQ((*series)[1]->GetInstanceNumber(), 0);
        ASSERT_TRUE(AddFirstImage(*series, parameter));
        EXPECT_EQ(series->back()->GetInstanceNumber(), 0);
        EXPECT_EQ((*series)[0]->GetInstanceNumber(), 3);
        EXPECT_EQ((*series)[1]->GetInstanceNumber(), 1);
    }
    {
        auto series = SeriesOf(two);
        series->AddInstance(QString::fromStdString(unnumbered), nullptr, EXS_LittleEndianExplicit, true, false);
        Add(*series, two);
        ASSERT_EQ((*series)[0]->GetInstanceNumber(), DcmInstance::kNoInstanceNumber);
        ASSERT_TRUE(AddFirstImage(*series, parameter));
        ASSERT_EQ(series->size(), 3u);
        EXPECT_EQ(series->back()->GetInstanceNumber(), 1);
        EXPECT_EQ((*series)[0]->GetInstanceNumber(), DcmInstance::kNoInstanceNumber);
        EXPECT_EQ((*series)[1]->GetInstanceNumber(), 3);
        // Made without a SOP class, the source forces the Secondary Capture.
        EXPECT_EQ(series->back()->GetSOPClassUID(), QString::fromLatin1(UID_SecondaryCaptureImageStorage));
    }
}

// Nothing usable: no image, nothing left behind, the series unchanged.
TEST_F(DisclaimerImageTest, FailuresLeaveTheSeriesAlone)
{
    const std::string one = Copy(PydicomFile("test_files/CT_small.dcm"), "one.dcm", 1);
    QImage colour(8, 8, QImage::Format_RGB32);
    colour.fill(Qt::white);
    const QString colourPath = QString::fromStdString(dir.file("colour.bmp"));
    ASSERT_TRUE(colour.save(colourPath, "BMP"));

    struct Case {
        const char* what;
        QString bitmap;
        bool selected;
    } const cases[] = {
        {"bitmap not 1 bit", colourPath, true},
        {"bitmap missing", QString::fromStdString(dir.file("missing.bmp")), true},
        {"no selected source", configuration.disclaimerimagefilepath, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        configuration.disclaimerimagefilepath = c.bitmap;
        auto series = SeriesOf(one);
        Add(*series, one, c.selected);
        EXPECT_FALSE(AddFirstImage(*series, parameter));
        EXPECT_EQ(series->size(), 1u);
        EXPECT_EQ((*series)[0]->GetInstanceNumber(), 1);
        EXPECT_EQ(FilesInTmp(), 0u);
    }
    DcmSeries empty(nullptr, nullptr, true);
    EXPECT_FALSE(AddFirstImage(empty, parameter));
}

// Image attributes that claim far more pixels than the file holds are damage, not a size to
// allocate: no blank copy of gigabytes, no image, the series unchanged.
TEST_F(DisclaimerImageTest, SourceClaimingMorePixelsThanItHoldsGetsNoCopy)
{
    const std::string one = Copy(PydicomFile("test_files/CT_small.dcm"), "one.dcm", 1);
    {
        auto file = Load(one);
        ASSERT_TRUE(file->getDataset()->putAndInsertUint16(DCM_Rows, 65535).good());
        ASSERT_TRUE(file->getDataset()->putAndInsertUint16(DCM_Columns, 65535).good());
        ASSERT_TRUE(file->saveFile(one.c_str(), file->getDataset()->getOriginalXfer()).good());
    }
    auto series = SeriesOf(one);
    Add(*series, one);
    EXPECT_FALSE(AddFirstImage(*series, parameter));
    ASSERT_EQ(series->size(), 1u);
    EXPECT_EQ((*series)[0]->GetInstanceNumber(), 1);
    EXPECT_EQ(FilesInTmp(), 0u);
}
