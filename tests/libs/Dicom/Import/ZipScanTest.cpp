// Zip archives on a medium: unpacked into folders of their own, walked once, and never
// written outside them.
#include "MediaScanTestFixture.h"

#include <fstream>

using namespace scantest;

namespace {

class ZipScanTest : public ScanFixture {
protected:
    // The real files in a folder "study" of an archive made by zip with the given method.
    void MakeArchive(const fs::path& archive, const std::string& method)
    {
        const fs::path source = fs::path(dir.path()) / ("src-" + archive.filename().string());
        const auto& files = RealFiles();
        for (size_t i = 0; i < files.size(); ++i)
            CopyReal(files[i], source / "study" / ("IM" + std::to_string(i + 1) + ".dcm"));
        fs::create_directories(archive.parent_path());
        ASSERT_EQ(Shell("cd '" + source.string() + "' && zip -q -r -Z " + method + " '" + archive.string() + "' study"),
                  0);
    }

    // Files below the temporary root folder whose name holds text.
    int CountTemporaryFiles(const std::string& text)
    {
        int count = 0;
        for (const auto& entry : fs::recursive_directory_iterator(temp))
            if (entry.is_regular_file() && entry.path().filename().string().find(text) != std::string::npos)
                ++count;
        return count;
    }

    // An archive written by Python's zipfile, for entries that zip will not make.
    void PythonZip(const fs::path& archive, const std::string& body)
    {
        const fs::path script = fs::path(dir.path()) / "make.py";
        std::ofstream(script) << "import zipfile, stat\n"
                              << "z = zipfile.ZipFile(r'''" << archive.string() << "''', 'w')\n"
                              << body << "z.close()\n";
        ASSERT_EQ(Shell("python3 '" + script.string() + "'"), 0);
    }
};

class ZipMethodTest : public ZipScanTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ZipMethodTest, ArchiveIsUnpackedWalkedOnceAndRemovedWithTheScan)
{
    MakeArchive(medium / "study.zip", GetParam());
    CopyReal("CT_small.dcm", medium / "PLAIN");

    EXPECT_EQ(Scan(), 0u);
    EXPECT_EQ(CountInstances(content), 6);
    // The archive counts in the file count; its five files are added as they are checked.
    ExpectCounters(7, 6, 6, 6);
    const fs::path root = scan->GetTemporaryRootFolder();
    ASSERT_FALSE(root.empty());
    EXPECT_EQ(root.parent_path().parent_path(), fs::canonical(temp));
    int unpacked = 0;
    for (const QString& path : InstancePaths(content))
        if (path.startsWith(QString::fromStdString(root.string())))
            ++unpacked;
    EXPECT_EQ(unpacked, 5);

    scan.reset();
    EXPECT_FALSE(fs::exists(root));
}

INSTANTIATE_TEST_SUITE_P(Methods, ZipMethodTest, ::testing::Values("store", "deflate", "bzip2"));

TEST_F(ZipScanTest, EqualNamesInArchivesOfSeveralFoldersAreEachRegisteredOnce)
{
    MakeArchive(medium / "one" / "a.zip", "deflate");
    MakeArchive(medium / "two" / "b.zip", "bzip2");
    MakeArchive(medium / "two" / "c.zip", "deflate");
    EXPECT_EQ(Scan(), 0u);
    EXPECT_EQ(CountInstances(content), 15);
    std::vector<QString> paths = InstancePaths(content);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(std::adjacent_find(paths.begin(), paths.end()), paths.end());
    EXPECT_EQ(scan->GetCheckedFileCount(), 15);
    EXPECT_EQ(scan->GetValidFileCount(), 15);
}

TEST_F(ZipScanTest, HostileEntriesAreSkippedAndNothingIsWrittenOutside)
{
    const std::string ct = testsupport::PydicomFile("test_files/CT_small.dcm");
    PythonZip(medium / "hostile.zip",
              "data = open(r'''" + ct + "''', 'rb').read()\n"
              "for name in ['../evil1.dcm', '/tmp/evil2.dcm', 'a/../../evil3.dcm', '..\\\\evil4.dcm', 'good/IM1.dcm']:\n"
              "    z.writestr(name, data)\n"
              "link = zipfile.ZipInfo('link')\n"
              "link.create_system = 3\n"
              "link.external_attr = (stat.S_IFLNK | 0o777) << 16\n"
              "z.writestr(link, r'''" + outside.string() + "''')\n"
              "z.writestr('link/IM2.dcm', data)\n");
    EXPECT_EQ(Scan(), 0u);
    ExpectAllBelow(content, scan->GetTemporaryRootFolder());
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find("evil"), std::string::npos) << entry.path();
    EXPECT_TRUE(fs::is_empty(outside));
    // good/IM1.dcm and link/IM2.dcm (a real folder "link" now) are registered; the four
    // names and the link count as files that could not be registered.
    EXPECT_EQ(CountInstances(content), 2);
    EXPECT_EQ(scan->GetCheckedFileCount(), 7);
    EXPECT_EQ(scan->GetValidFileCount(), 2);
}

TEST_F(ZipScanTest, DamagedEntryLeavesNoPartialFileAndBadArchiveOnlyItsOwn)
{
    const std::string ct = testsupport::PydicomFile("test_files/CT_small.dcm");
    const std::string mr = testsupport::PydicomFile("test_files/MR_small.dcm");
    PythonZip(medium / "crc.zip", "z.write(r'''" + ct + "''', 'IM1.dcm')\nz.write(r'''" + mr + "''', 'IM2.dcm')\n");
    // Flip one byte inside the first entry's stored data: its CRC no longer matches.
    std::string bytes = testsupport::ReadFileBytes((medium / "crc.zip").string());
    bytes[30 + 7 + 2000] ^= 0x55;
    ASSERT_TRUE(testsupport::WriteFileBytes((medium / "crc.zip").string(), bytes));
    MakeArchive(medium / "good.zip", "deflate");
    // A truncated archive: no central directory left.
    const std::string whole = testsupport::ReadFileBytes((medium / "good.zip").string());
    ASSERT_TRUE(testsupport::WriteFileBytes((medium / "cut.zip").string(), whole.substr(0, whole.size() / 2)));

    EXPECT_EQ(Scan(), 0u);
    EXPECT_EQ(CountInstances(content), 6); // IM2.dcm and the five of good.zip
    EXPECT_EQ(CountTemporaryFiles("IM1.dcm"), 1); // only good.zip's
    EXPECT_EQ(CountTemporaryFiles(".unzip-"), 0);
    // The damaged entry and the truncated archive count against the valid files.
    EXPECT_EQ(scan->GetCheckedFileCount(), 8);
    EXPECT_EQ(scan->GetValidFileCount(), 6);
}

TEST_F(ZipScanTest, NestedArchivesAreUnpackedToABoundedDepth)
{
    const std::string ct = testsupport::PydicomFile("test_files/CT_small.dcm");
    // Each level holds one file and the next archive: level 1 on the medium, level 6 deepest.
    fs::path inner;
    for (int level = 6; level >= 1; --level) {
        const fs::path archive = fs::path(dir.path()) / ("level" + std::to_string(level) + ".zip");
        std::string body = "z.write(r'''" + ct + "''', 'IM" + std::to_string(level) + ".dcm')\n";
        if (!inner.empty())
            body += "z.write(r'''" + inner.string() + "''', '" + inner.filename().string() + "')\n";
        PythonZip(archive, body);
        inner = archive;
    }
    fs::copy_file(inner, medium / "level1.zip");

    EXPECT_EQ(Scan(), 0u);
    EXPECT_EQ(CountInstances(content), DcmMediaScan::kMaxArchiveDepth);
    // The archive found below the last unpacked level is not opened and shows as an error.
    EXPECT_EQ(scan->GetCheckedFileCount(), DcmMediaScan::kMaxArchiveDepth + 1);
    EXPECT_EQ(scan->GetValidFileCount(), DcmMediaScan::kMaxArchiveDepth);
}

} // namespace
