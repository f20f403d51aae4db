// The scan's quick reader beside the toolkit's full load, on pydicom's real files and on
// damaged copies of them.
#include "Dicom/Import/DcmScanFileReader.h"
#include "Dicom/Import/DcmScanReadAhead.h"
#include "Dicom/Model/DcmMediaContent.h"
#include "Dicom/Model/DcmUnicodeItem.h"
#include "MediaScanTestFixture.h"
#include "TestSupport.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<DcmTagKey> Tags()
{
    std::vector<DcmTagKey> tags = DcmMediaContent::GetReadTags({});
    // Beyond the tree's own: multi-valued text, names, an age, a retired element, a UID in a
    // private-looking place, an attribute that sits inside sequences in some files.
    tags.insert(tags.end(), {DCM_RETIRED_RecognitionCode, DCM_ImageType, DCM_Manufacturer,
                             DCM_ReferringPhysicianName, DCM_PatientAge, DCM_InstitutionName, DCM_BodyPartExamined,
                             DCM_ReferencedSOPInstanceUID, DCM_OperatorsName});
    return tags;
}

std::vector<std::string> RealFiles()
{
    std::vector<std::string> files;
    for (const char* folder : {"test_files", "charset_files"})
        for (const auto& entry : fs::directory_iterator(testsupport::PydicomFile(folder)))
            if (entry.path().extension() == ".dcm")
                files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// Loads the file as the scan loads it when the quick reader leaves it.
OFCondition ToolkitLoad(const std::string& path, DcmFileFormat& file)
{
    return file.loadFile(OFFilename(path.c_str()), EXS_Unknown, EGL_withoutGL, 4096, ERM_autoDetect);
}

TEST(MediaScanFileReaderTest, ReadsWhatTheToolkitReadsOrLeavesTheFileToIt)
{
    const std::vector<DcmTagKey> tags = Tags();
    DcmScanFileReader reader(tags);
    std::set<std::string> read;
    std::set<std::string> left;
    for (const std::string& path : RealFiles()) {
        SCOPED_TRACE(path);
        DcmDataset quick;
        E_TransferSyntax syntax = EXS_Unknown;
        const std::string name = fs::path(path).filename().string();
        if (!reader.Read(path.c_str(), quick, syntax)) {
            EXPECT_EQ(quick.card(), 0u);
            left.insert(name);
            continue;
        }
        read.insert(name);
        DcmFileFormat file;
        // A file the reader takes is one the toolkit takes too, in the same transfer syntax.
        ASSERT_TRUE(ToolkitLoad(path, file).good());
        DcmDataset& full = *file.getDataset();
        EXPECT_EQ(syntax, full.getOriginalXfer());
        for (const DcmTagKey& tag : tags) {
            SCOPED_TRACE(tag.toString().c_str());
            ASSERT_EQ(quick.tagExists(tag), full.tagExists(tag));
            OFString quickText;
            OFString fullText;
            EXPECT_EQ(quick.findAndGetOFStringArray(tag, quickText).good(),
                      full.findAndGetOFStringArray(tag, fullText).good());
            EXPECT_EQ(quickText, fullText);
            QString quickValue;
            QString fullValue;
            EXPECT_EQ(FindAndGetUnicodeString(quick, tag, quickValue).good(),
                      FindAndGetUnicodeString(full, tag, fullValue).good());
            EXPECT_EQ(quickValue, fullValue);
        }
        EXPECT_LE(quick.card(), tags.size()); // nothing but what was asked for
    }
    // Explicit and implicit VR, encapsulated pixel data, nested and private sequences, a
    // sequence delimiter inside a fragment, ISO 2022 character sets: all read here.
    for (const char* name : {"CT_small.dcm", "MR_small_implicit.dcm", "JPEG2000.dcm", "MR_small_RLE.dcm",
                             "nested_priv_SQ.dcm", "UN_sequence.dcm", "JPEG2000-embedded-sequence-delimiter.dcm",
                             "chrH31.dcm", "chrSQEncoding.dcm", "rtplan.dcm"})
        EXPECT_EQ(read.count(name), 1u) << name;
    // Big endian, deflate, no meta header, wanted values coded as UN, truncated files: the toolkit's.
    for (const char* name : {"ExplVR_BigEnd.dcm", "MR_small_bigendian.dcm", "image_dfl.dcm", "no_meta.dcm",
                             "rtstruct.dcm", "rtdose_rle.dcm", "MR_truncated.dcm", "rtplan_truncated.dcm"})
        EXPECT_EQ(left.count(name), 1u) << name;
}

void PutLe32(std::string& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
}

std::size_t Find(const std::string& bytes, const std::string& what)
{
    const std::size_t at = bytes.find(what);
    EXPECT_NE(at, std::string::npos) << "fixture lacks its marker";
    return at;
}

TEST(MediaScanFileReaderTest, DamagedCopiesAreNeverTaken)
{
    testsupport::TempDir dir;
    const std::string ct = testsupport::ReadFileBytes(testsupport::PydicomFile("test_files/CT_small.dcm"));
    const std::string plan = testsupport::ReadFileBytes(testsupport::PydicomFile("test_files/rtplan.dcm"));
    const std::string jpeg = testsupport::ReadFileBytes(testsupport::PydicomFile("test_files/JPEG2000.dcm"));
    ASSERT_FALSE(ct.empty());
    ASSERT_FALSE(plan.empty());
    ASSERT_FALSE(jpeg.empty());
    // CT_small and JPEG2000 are explicit VR: the pixel data's tag, "OW" or "OB", two reserved
    // bytes and a 32-bit length. rtplan is implicit VR: its Beam Sequence's tag, a 32-bit length,
    // then the first item's tag and length.
    const std::size_t pixels = Find(ct, std::string("\xe0\x7f\x10\x00OW", 6));
    const std::size_t sequence = Find(plan, std::string("\x0a\x30\xb0\x00", 4));
    const std::size_t fragments = Find(jpeg, std::string("\xe0\x7f\x10\x00OB", 6));

    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases = {
        {"cut inside the preamble", ct.substr(0, 100)},
        {"cut inside the meta header", ct.substr(0, 150)},
        {"cut inside an element header", ct.substr(0, pixels + 5)},
        {"cut inside the pixel data", ct.substr(0, pixels + 200)},
        {"one byte short", ct.substr(0, ct.size() - 1)},
        {"cut inside a sequence item", plan.substr(0, sequence + 300)},
        {"cut inside the first fragment", jpeg.substr(0, fragments + 12 + 8 + 8 + 8)},
    };
    std::string longer = ct;
    PutLe32(longer, pixels + 8, static_cast<std::uint32_t>(ct.size())); // value runs past the end
    cases.push_back({"pixel data longer than the file", longer});
    std::string item = plan;
    PutLe32(item, sequence + 12, 0x7ffffff0u); // the first item claims far more than its sequence
    cases.push_back({"item longer than its sequence", item});
    std::string firstItem = plan;
    firstItem[sequence + 8] = '\x10'; // the sequence's first item tag is no item tag any more
    cases.push_back({"implicit VR sequence whose first item is damaged", firstItem});
    std::string delimiter = jpeg;
    delimiter.resize(delimiter.size() - 8); // the sequence delimiter of the fragments is gone
    cases.push_back({"fragments without their delimiter", delimiter});

    DcmScanFileReader reader(Tags());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("damaged");
        ASSERT_TRUE(testsupport::WriteFileBytes(path, c.bytes));
        DcmDataset dataset;
        E_TransferSyntax syntax = EXS_Unknown;
        EXPECT_FALSE(reader.Read(path.c_str(), dataset, syntax));
        EXPECT_EQ(dataset.card(), 0u);
    }

    // The reader is used for file after file: a damaged one leaves nothing behind for the next.
    const std::string good = testsupport::PydicomFile("test_files/CT_small.dcm");
    DcmDataset dataset;
    E_TransferSyntax syntax = EXS_Unknown;
    ASSERT_TRUE(reader.Read(good.c_str(), dataset, syntax));
    OFString patient;
    EXPECT_TRUE(dataset.findAndGetOFString(DCM_PatientName, patient).good());
    EXPECT_EQ(patient, "CompressedSamples^CT1");
    EXPECT_EQ(syntax, EXS_LittleEndianExplicit);
}

// Damage anywhere, as a worn disc or a cut-off copy brings it: whatever the reader takes, the
// toolkit must take too, or the scan would register files the transfer cannot load.
TEST(MediaScanFileReaderTest, RandomlyDamagedRealFilesTakenOnlyWhenTheToolkitTakesThem)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("damaged");
    DcmScanFileReader reader(Tags());
    std::mt19937 random(20261214); // fixed: the same copies in every run
    int taken = 0;
    for (const std::string& source : RealFiles()) {
        const std::string original = testsupport::ReadFileBytes(source);
        ASSERT_GT(original.size(), 200u);
        for (int copy = 0; copy < 20; ++copy) {
            std::string bytes = original;
            if (copy % 3 == 0) {
                bytes.resize(random() % bytes.size());
            } else {
                for (int n = 1 + static_cast<int>(random() % 4); n > 0; --n)
                    bytes[132 + random() % (bytes.size() - 132)] = static_cast<char>(random() & 0xff);
            }
            ASSERT_TRUE(testsupport::WriteFileBytes(path, bytes));
            DcmDataset dataset;
            E_TransferSyntax syntax = EXS_Unknown;
            if (!reader.Read(path.c_str(), dataset, syntax))
                continue;
            ++taken;
            DcmFileFormat file;
            EXPECT_TRUE(ToolkitLoad(path, file).good()) << source << ", copy " << copy;
        }
    }
    EXPECT_GT(taken, 100); // the damage left many files readable: the check had something to check
}

// Files the toolkit refuses to load: the reader never takes them (the scan would report them
// valid and they would fail only when sent); the toolkit's load decides, and fails them.
TEST(MediaScanFileReaderTest, FilesTheToolkitRefusesAreLeftToIt)
{
    testsupport::TempDir dir;
    DcmScanFileReader reader(Tags());
    for (const auto& [what, bytes] : scantest::FilesTheToolkitRefuses()) {
        SCOPED_TRACE(what);
        const std::string path = dir.file("refused");
        ASSERT_TRUE(testsupport::WriteFileBytes(path, bytes));
        DcmFileFormat file;
        ASSERT_TRUE(ToolkitLoad(path, file).bad()) << "the fixture no longer shows the fault";
        DcmDataset dataset;
        E_TransferSyntax syntax = EXS_Unknown;
        EXPECT_FALSE(reader.Read(path.c_str(), dataset, syntax));
        EXPECT_EQ(dataset.card(), 0u);
        EXPECT_EQ(reader.GetRefusal(), nullptr);
    }
}

// Zeros where elements belong would have the toolkit read one empty element after another, a
// warning each, for minutes; a FIFO would block its open. Both are refused at once, whatever
// the size (sparse files: no disk taken).
TEST(MediaScanFileReaderTest, NoDicomDataAndSpecialFilesAreRefusedOutright)
{
    testsupport::TempDir dir;
    const std::string ct = testsupport::ReadFileBytes(testsupport::PydicomFile("test_files/CT_small.dcm"));
    scantest::Part10 header = scantest::RealPart10("CT_small.dcm");
    header.dataset.clear();
    struct Case {
        const char* what;
        std::string prefix;
        std::uint64_t size;
    };
    const Case cases[] = {
        {"2 GB of zeros", "", std::uint64_t(2) << 30},
        {"200 bytes of zeros", "", 200},
        {"a meta header, then zeros", scantest::JoinPart10(header), std::uint64_t(1) << 30},
        {"a whole image, then zeros", ct, ct.size() + (std::uint64_t(1) << 30)},
    };
    DcmScanFileReader reader(Tags());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = dir.file("zeros");
        ASSERT_TRUE(scantest::WriteSparse(path, c.prefix, c.size));
        DcmDataset dataset;
        E_TransferSyntax syntax = EXS_Unknown;
        EXPECT_FALSE(reader.Read(path.c_str(), dataset, syntax));
        ASSERT_NE(reader.GetRefusal(), nullptr);
        EXPECT_NE(std::string(reader.GetRefusal()).find("no DICOM data"), std::string::npos);
        fs::remove(path);
    }

    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    DcmDataset dataset;
    E_TransferSyntax syntax = EXS_Unknown;
    EXPECT_FALSE(reader.Read(fifo.c_str(), dataset, syntax));
    ASSERT_NE(reader.GetRefusal(), nullptr);
    EXPECT_STREQ(reader.GetRefusal(), "not a regular file");

    // The same answers through the read-ahead.
    DcmScanReadAhead ahead(Tags());
    ahead.Queue({fifo});
    const char* refusal = nullptr;
    EXPECT_EQ(ahead.Take(fifo, dataset, syntax, &refusal), DcmScanReadAhead::Result::Refused);
    EXPECT_STREQ(refusal, "not a regular file");
}

TEST(MediaScanFileReaderTest, MissingAndSpecialFilesAreLeftToTheToolkit)
{
    testsupport::TempDir dir;
    DcmScanFileReader reader(Tags());
    DcmDataset dataset;
    E_TransferSyntax syntax = EXS_Unknown;
    EXPECT_FALSE(reader.Read(dir.file("missing").c_str(), dataset, syntax));
    EXPECT_FALSE(reader.Read(dir.path().c_str(), dataset, syntax)); // a folder
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.file("empty"), ""));
    EXPECT_FALSE(reader.Read(dir.file("empty").c_str(), dataset, syntax));
    EXPECT_EQ(dataset.card(), 0u);
}

// The walk queues each folder's files before it checks them, and a sub-folder's before the rest
// of its parent's; it takes them in that order, one at a time, sometimes stopping early.
TEST(MediaScanFileReaderTest, ReadAheadHandsOverEveryFileInTheWalksOrder)
{
    testsupport::TempDir dir;
    const std::string ct = testsupport::ReadFileBytes(testsupport::PydicomFile("test_files/CT_small.dcm"));
    std::vector<std::string> parent;
    std::vector<std::string> child;
    for (int i = 0; i < 40; ++i) {
        const std::string path = dir.file("p" + std::to_string(i));
        std::string bytes = ct;
        if (i == 7)
            bytes.resize(bytes.size() / 2); // damaged: the toolkit's to judge
        ASSERT_TRUE(testsupport::WriteFileBytes(path, bytes));
        parent.push_back(path);
    }
    for (int i = 0; i < 10; ++i) {
        child.push_back(dir.file("c" + std::to_string(i)));
        fs::copy_file(testsupport::PydicomFile("test_files/MR_small.dcm"), child.back());
    }
    child.push_back(testsupport::PydicomFile("test_files/MR_small_bigendian.dcm"));

    DcmScanReadAhead ahead(Tags());
    const auto take = [&](const std::string& path, const char* patient) {
        SCOPED_TRACE(path);
        DcmDataset dataset;
        E_TransferSyntax syntax = EXS_Unknown;
        const DcmScanReadAhead::Result result = ahead.Take(path, dataset, syntax);
        if (patient == nullptr) {
            EXPECT_EQ(result, DcmScanReadAhead::Result::Left);
            EXPECT_EQ(dataset.card(), 0u);
            return;
        }
        ASSERT_EQ(result, DcmScanReadAhead::Result::Read);
        OFString name;
        EXPECT_TRUE(dataset.findAndGetOFString(DCM_PatientName, name).good());
        EXPECT_EQ(name, patient);
        EXPECT_EQ(syntax, EXS_LittleEndianExplicit);
    };

    const int parentToken = ahead.Queue(parent);
    for (int i = 0; i < 10; ++i)
        take(parent[static_cast<std::size_t>(i)], i == 7 ? nullptr : "CompressedSamples^CT1");
    // A sub-folder: its files come next.
    const int childToken = ahead.Queue(child);
    DcmDataset unused;
    E_TransferSyntax syntax = EXS_Unknown;
    EXPECT_EQ(ahead.Take(parent[10], unused, syntax), DcmScanReadAhead::Result::NotQueued);
    for (std::size_t i = 0; i < child.size(); ++i)
        take(child[i], i + 1 == child.size() ? nullptr : "CompressedSamples^MR1");
    ahead.Forget(childToken);
    for (std::size_t i = 10; i < 25; ++i)
        take(parent[i], "CompressedSamples^CT1");
    // The walk stops: the rest is dropped, and nothing is handed out for it afterwards.
    ahead.Forget(parentToken);
    EXPECT_EQ(ahead.Take(parent[25], unused, syntax), DcmScanReadAhead::Result::NotQueued);
    EXPECT_EQ(unused.card(), 0u);

    // Queued and never taken: the thread ends with the object.
    DcmScanReadAhead abandoned(Tags());
    abandoned.Queue(parent);
}

} // namespace
