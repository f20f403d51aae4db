// Zip archives on a medium: unpacked into folders of their own, walked once, and never
// written outside them.
#include "MediaScanTestFixture.h"

#include "Dicom/Import/DcmZipUnpacker.h"
#include "Tools/PrivateTempFolder.h"
#include "LogCapture.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sys/resource.h>
#include <thread>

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

    // The scan's temporary root: a folder of its own directly in the system temporary folder,
    // named for this user, closed to other users.
    void ExpectScanFolderInSystemTemp(const fs::path& root)
    {
        const fs::path folder = root.parent_path(); // root ends with a separator
        EXPECT_EQ(folder.parent_path(), fs::canonical(temp));
        EXPECT_EQ(folder.filename().string().rfind("tarnwick-" + std::to_string(::geteuid()) + "-scan-", 0), 0u)
            << folder;
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all) << folder;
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
    // A folder of the scan's own in the system temporary folder, closed to other users.
    ExpectScanFolderInSystemTemp(root);
    int unpacked = 0;
    for (const QString& path : InstancePaths(content))
        if (path.startsWith(QString::fromStdString(root.string())))
            ++unpacked;
    EXPECT_EQ(unpacked, 5);

    scan.reset();
    EXPECT_FALSE(fs::exists(root));
}

INSTANTIATE_TEST_SUITE_P(Methods, ZipMethodTest, ::testing::Values("store", "deflate", "bzip2"),
                         [](const auto& info) { return std::string(info.param); });

// Media written with upper-case names carry "CD1.ZIP": unpacked like its lower-case twin.
class ZipNameCaseTest : public ZipScanTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ZipNameCaseTest, ArchiveIsUnpackedWhateverTheCaseOfItsExtension)
{
    MakeArchive(medium / GetParam(), "deflate");
    EXPECT_EQ(Scan(), 0u);
    EXPECT_EQ(CountInstances(content), 5);
    ExpectAllBelow(content, scan->GetTemporaryRootFolder());
}

INSTANTIATE_TEST_SUITE_P(Names, ZipNameCaseTest, ::testing::Values("cd1.zip", "CD1.ZIP", "Cd1.Zip"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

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

// Writes the five real files as study/IM1.dcm ... into the archive body, with extra lines
// placed after the first one.
std::string RealFilesBody(const std::string& afterFirst)
{
    std::string body;
    const auto& files = RealFiles();
    for (size_t i = 0; i < files.size(); ++i) {
        body += "z.write(r'''" + testsupport::PydicomFile("test_files/" + files[i]) + "''', 'study/IM" +
                std::to_string(i + 1) + ".dcm')\n";
        if (i == 0)
            body += afterFirst;
    }
    return body;
}

TEST_F(ZipScanTest, BadEntriesAreSkippedAndTheRestOfTheArchiveKept)
{
    PythonZip(medium / "bad.zip", RealFilesBody("data = b'no image'\n"
                                                "z.writestr('study/' + 'a' * 300 + '.dcm', data)\n"
                                                "z.writestr('b' * 300 + '/IM.dcm', data)\n"
                                                "z.writestr('clash', data)\n"
                                                "z.writestr('clash/IM.dcm', data)\n"
                                                "z.writestr('d/' * 2100 + 'IM.dcm', data)\n"));
    EXPECT_EQ(Scan(), 0u);
    EXPECT_EQ(CountInstances(content), 5);
    // The four entries that could not be written count as unusable files, and so does "clash",
    // written but no image.
    EXPECT_EQ(scan->GetCheckedFileCount(), 10);
    EXPECT_EQ(scan->GetValidFileCount(), 5);
    // The path too deep was refused before any of its folders was made.
    for (auto it = fs::recursive_directory_iterator(temp); it != fs::recursive_directory_iterator(); ++it)
        EXPECT_LT(it.depth(), 5) << it->path();
}

TEST_F(ZipScanTest, FileThatMakesTheToolkitThrowFailsOnlyItselfInsideAnArchive)
{
    PythonZip(medium / "mixed.zip", RealFilesBody("z.write(r'''" + DamagedRecordFile() + "''', 'study/DIRFILE')\n"));
    EXPECT_EQ(Scan(), 0u);
    EXPECT_EQ(CountInstances(content), 5);
    EXPECT_EQ(scan->GetCheckedFileCount(), 6);
    EXPECT_EQ(scan->GetValidFileCount(), 5);
}

TEST_F(ZipScanTest, EntryThatCannotBeWrittenIsSkippedAndTheRestKept)
{
    PythonZip(medium / "big.zip",
              RealFilesBody("z.writestr('study/big.bin', bytes(4 << 20), compress_type=zipfile.ZIP_DEFLATED)\n"));
    // While the scan runs no file may grow beyond 1 MB: writing the large entry fails (EFBIG).
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit narrow = previous;
    narrow.rlim_cur = 1 << 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &narrow), 0);
    const unsigned int result = Scan();
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(result, 0u);
    EXPECT_EQ(CountInstances(content), 5);
    EXPECT_EQ(scan->GetCheckedFileCount(), 6);
    EXPECT_EQ(scan->GetValidFileCount(), 5);
    EXPECT_EQ(CountTemporaryFiles("big.bin"), 0);
    EXPECT_EQ(CountTemporaryFiles(".unzip-"), 0);
}

TEST_F(ZipScanTest, EqualNamesInOneArchiveEachGetTheNextFreeName)
{
    // IM_2.dcm is taken by an entry of its own; then thousands of entries named IM.dcm.
    PythonZip(medium / "same.zip", "z.writestr('IM_2.dcm', b'own')\n"
                                   "for i in range(3000):\n"
                                   "    z.writestr('IM.dcm', str(i).encode())\n");
    EXPECT_EQ(Scan(), 0u);
    const fs::path folder = scan->GetTemporaryRootFolder() / "1";
    int files = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 3001);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"IM_2.dcm", "own"}, {"IM.dcm", "0"}, {"IM_1.dcm", "1"}, {"IM_3.dcm", "2"}, {"IM_3000.dcm", "2999"}};
    for (const auto& [name, text] : expected)
        EXPECT_EQ(testsupport::ReadFileBytes((folder / name).string()), text) << name;
}

TEST_F(ZipScanTest, StopRequestEndsUnpackingInsideALargeEntry)
{
    PythonZip(medium / "large.zip", "z.writestr('large.bin', bytes(160 << 20), compress_type=zipfile.ZIP_DEFLATED)\n");
    parameter.zipLimits.maxRatio = 5000; // zeros deflate by about 1000
    // The stop comes as soon as the entry's file is being written.
    std::atomic<bool> scanDone{false};
    std::thread stopper([&] {
        while (!scanDone && !stop) {
            std::error_code ec;
            for (fs::recursive_directory_iterator it(temp, ec), end; !ec && it != end; it.increment(ec))
                if (it->path().filename().string().rfind(".unzip-", 0) == 0)
                    stop = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const unsigned int result = Scan();
    scanDone = true;
    stopper.join();

    ASSERT_TRUE(stop);
    EXPECT_EQ(result, 1u);
    // The entry was not finished, and the stopped archive left nothing behind.
    EXPECT_EQ(CountTemporaryFiles("large.bin"), 0);
    EXPECT_EQ(CountTemporaryFiles(".unzip-"), 0);
}

// An archive beyond what it may unpack fails as a whole, before anything is written; the rest
// of the medium is scanned as usual.
struct LimitCase {
    const char* name;
    // Entries besides the five real files.
    std::string extraEntries;
    DcmZipLimits limits;
    // What the log says of the archive.
    const char* message;
};

void PrintTo(const LimitCase& limitCase, std::ostream* os)
{
    *os << limitCase.name;
}

class ZipLimitTest : public ZipScanTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(ZipLimitTest, ArchiveBeyondItsBoundsFailsAndTheMediumGoesOn)
{
    PythonZip(medium / "archive.zip", RealFilesBody(GetParam().extraEntries));
    CopyReal("CT_small.dcm", medium / "PLAIN");
    parameter.zipLimits = GetParam().limits;
    const testsupport::LogCapture log;
    EXPECT_EQ(Scan(), 0u);
    EXPECT_TRUE(log.Contains(GetParam().message + fs::canonical(medium / "archive.zip").string())) << GetParam().message;
    EXPECT_EQ(CountInstances(content), 1);
    ExpectAllBelow(content, medium);
    int written = 0;
    for (const auto& entry : fs::recursive_directory_iterator(temp))
        written += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(written, 0);
}

DcmZipLimits NoFreeSpace()
{
    DcmZipLimits limits;
    limits.freeSpaceReserve = INT64_MAX;
    return limits;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZipLimitTest,
    ::testing::Values(
        // 100 MB of zeros deflate to about 100 KB: far beyond the ratio an image reaches.
        LimitCase{"RatioBomb", "z.writestr('zeros.bin', bytes(100 << 20), compress_type=zipfile.ZIP_DEFLATED)\n", {},
                  "bytes - not unpacked: "},
        LimitCase{"NoFreeSpace", "", NoFreeSpace(), "Not enough free space to unpack zip file: "}),
    [](const auto& info) { return std::string(info.param.name); });

// The user's runtime folder is a small RAM disk (a tenth of the memory on systemd desktops):
// an archive larger than its room above the unpacker's reserve unpacks below the system
// temporary folder, whose free space is the one asked.
TEST_F(ZipScanTest, ArchiveLargerThanTheRuntimeFolderUnpacksBelowTheSystemTemporaryFolder)
{
    const fs::path runtime = fs::path(dir.path()) / "runtime";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // The runtime folder: 100 MB, 70 MB of them free; the 64 MB reserve leaves 6 MB to unpack.
    std::vector<std::string> asked;
    parameter.zipLimits.freeSpace = [&](const fs::path& folder, std::uint64_t& available, std::uint64_t& size) {
        asked.push_back(folder.string());
        if (folder.string().rfind(runtime.string(), 0) == 0) {
            size = std::uint64_t(100) << 20;
            available = std::uint64_t(70) << 20;
        } else {
            size = std::uint64_t(100) << 30;
            available = std::uint64_t(50) << 30;
        }
        return true;
    };
    // The five real files and 8 MB more.
    PythonZip(medium / "archive.zip",
              RealFilesBody("z.writestr('study/padding.bin', bytes(8 << 20), compress_type=zipfile.ZIP_DEFLATED)\n"));
    const testsupport::LogCapture log;

    EXPECT_EQ(Scan(), 0u);
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_FALSE(log.Contains("Not enough free space")) << ::testing::PrintToString(log.Messages());
    EXPECT_EQ(CountInstances(content), 5);
    const fs::path root = scan->GetTemporaryRootFolder();
    ASSERT_FALSE(root.empty());
    ExpectScanFolderInSystemTemp(root);
    ExpectAllBelow(content, root);
    // The free space asked is that of the folder unpacked into.
    ASSERT_FALSE(asked.empty());
    for (const std::string& folder : asked)
        EXPECT_EQ(fs::canonical(folder).string().rfind(fs::canonical(root).string(), 0), 0u) << folder;
    EXPECT_TRUE(fs::is_empty(runtime));

    scan.reset();
    EXPECT_FALSE(fs::exists(root));
}

TEST_F(ZipScanTest, FoldersLeftByAKilledProgramAreRemovedAtStartAndLiveOnesKept)
{
    // A scan that still exists holds its folder.
    MakeArchive(medium / "study.zip", "deflate");
    ASSERT_EQ(Scan(), 0u);
    const fs::path live = scan->GetTemporaryRootFolder();
    ASSERT_TRUE(fs::exists(live / "1"));
    // Left by a killed program: a scan's folder, made as a scan makes it, with files in it.
    const fs::path abandoned = temp / ("tarnwick-" + std::to_string(::geteuid()) + "-scan-Ab12Cd");
    fs::create_directories(abandoned / "1" / "study");
    fs::permissions(abandoned, fs::perms::owner_all);
    std::ofstream(abandoned / "1" / "study" / "IM1.dcm") << "x";
    // Not the program's: other names (one of them the shape scan folders once had, which a
    // user's folder may have as well), and a link with a scan's name to a folder elsewhere.
    const std::vector<fs::path> others = {temp / "other_1234", temp / "17000000000000000_1234",
                                          temp / "17000000000000000_12345"};
    for (const fs::path& other : others) {
        fs::create_directories(other / "study");
        std::ofstream(other / "study" / "IM1.dcm") << "x";
    }
    std::ofstream(outside / "keep") << "x";
    fs::create_directory_symlink(outside, temp / ("tarnwick-" + std::to_string(::geteuid()) + "-scan-Zz99Yy"));

    EXPECT_EQ(tarnwick::RemoveAbandonedPrivateTempFolders(), 1);
    EXPECT_FALSE(fs::exists(abandoned));
    EXPECT_TRUE(fs::exists(live / "1"));
    for (const fs::path& other : others)
        EXPECT_TRUE(fs::exists(other / "study" / "IM1.dcm")) << other;
    EXPECT_TRUE(fs::exists(outside / "keep"));
    EXPECT_EQ(CountInstances(content), 5);

    // Once its scan is gone, the folder is gone too; a second cleanup finds nothing.
    scan.reset();
    EXPECT_FALSE(fs::exists(live));
    EXPECT_EQ(tarnwick::RemoveAbandonedPrivateTempFolders(), 0);
}

} // namespace
