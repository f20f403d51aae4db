// The file scan mode of the media scan on folders of real files.
#include "MediaScanTestFixture.h"
#include "LogCapture.h"
#include "Tools/TarnwickLog.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/oflog/appender.h>
#include <dcmtk/oflog/spi/logevent.h>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <utility>

using namespace scantest;

namespace {

class MediaScanTest : public ScanFixture {};

TEST_F(MediaScanTest, RealFilesInNestedFoldersFillTheTreeCountersRowAndEvents)
{
    const auto& files = RealFiles();
    for (size_t i = 0; i < files.size(); ++i)
        CopyReal(files[i], medium / (i % 2 == 0 ? "a" : "b/c") / ("IMG" + std::to_string(i)));
    ASSERT_TRUE(testsupport::WriteFileBytes((medium / "junk.bin").string(), "not a DICOM file"));
    ASSERT_TRUE(testsupport::WriteFileBytes((medium / "readme.txt").string(), "skipped by extension"));
    ASSERT_TRUE(testsupport::WriteFileBytes((medium / "DICOMDIR").string(), "skipped by name"));

    EXPECT_EQ(Scan(), 0u);

    EXPECT_EQ(CountInstances(content), 5);
    // The unreadable file counts as checked but not valid, so the medium ends with an error;
    // the filtered file and the DICOMDIR count only as scanned.
    ExpectCounters(8, 6, 5, 8);
    ExpectAllBelow(content, medium);
    ASSERT_GE(recorder.messages.size(), 2u); // after the count and at the end
    for (const auto& [message, mediaId] : recorder.messages) {
        EXPECT_EQ(message, tarnwick::WM_MEDIA_STATUS_UPDATE);
        EXPECT_EQ(mediaId, 1);
    }
}

TEST_F(MediaScanTest, ProgressIsReportedEveryTwentyFilesOfAFolder)
{
    for (int i = 0; i < 45; ++i)
        CopyReal("CT_small.dcm", medium / ("IMG" + std::to_string(i)));
    EXPECT_EQ(Scan(), 0u);
    ExpectCounters(45, 45, 45, 45);
    // After the count, after the 20th and 40th file, and at the end.
    EXPECT_EQ(recorder.messages.size(), 4u);
}

TEST_F(MediaScanTest, FilesTheTreeRefusesCountAgainstValidFilesAndAreReported)
{
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(testsupport::PydicomFile("test_files/CT_small.dcm").c_str()).good());
    file.getDataset()->findAndDeleteElement(DCM_PatientID);
    ASSERT_TRUE(file.saveFile((medium / "NOPATID").c_str()).good());
    DcmFileFormat noSeries;
    ASSERT_TRUE(noSeries.loadFile(testsupport::PydicomFile("test_files/MR_small.dcm").c_str()).good());
    noSeries.getDataset()->findAndDeleteElement(DCM_SeriesInstanceUID);
    ASSERT_TRUE(noSeries.saveFile((medium / "NOSERIES").c_str()).good());
    CopyReal("rtplan.dcm", medium / "GOOD");
    ASSERT_TRUE(testsupport::WriteFileBytes((medium / "junk.bin").string(), "not a DICOM file"));
    EXPECT_EQ(Scan(), 0u);
    EXPECT_EQ(CountInstances(content), 1);
    ExpectCounters(4, 4, 1, 4);
    // The two DICOM files the tree could not take, not the file that is no DICOM at all: the
    // worker learns that part of the medium's images was not sent.
    EXPECT_EQ(scan->GetRejectedFileCount(), 2);
    EXPECT_EQ(parameter.rejectedFiles, 2);
}

// Every line about a file that was not taken names the file.
TEST_F(MediaScanTest, LinesAboutFilesNotTakenNameTheFile)
{
    CopyReal("CT_small.dcm", medium / "GOOD");
    ASSERT_TRUE(testsupport::WriteFileBytes((medium / "junk.bin").string(), "not a DICOM file"));
    DcmFileFormat noUid;
    ASSERT_TRUE(noUid.loadFile(testsupport::PydicomFile("test_files/CT_small.dcm").c_str()).good());
    noUid.getDataset()->findAndDeleteElement(DCM_SOPInstanceUID);
    ASSERT_TRUE(noUid.saveFile((medium / "NOUID").c_str()).good());

    testsupport::LogCapture log;
    EXPECT_EQ(Scan(), 0u);
    EXPECT_EQ(CountInstances(content), 1);
    int failed = 0;
    for (const std::string& message : log.Messages()) {
        if (message.find("File check failed") == std::string::npos)
            continue;
        ++failed;
        EXPECT_TRUE(message.find("(file: " + (medium / "junk.bin").string() + ")") != std::string::npos
                    || message.find("(file: " + (medium / "NOUID").string() + ")") != std::string::npos)
            << message;
    }
    EXPECT_EQ(failed, 2);
}

// Each of these once ended the program, hung the scan for minutes, or was reported valid and
// failed only when sent. Now each fails alone, and the rest of the medium is registered.
TEST_F(MediaScanTest, DamagedAndHostileFilesFailAloneAndTheRestIsRegistered)
{
    CopyReal("CT_small.dcm", medium / "IMG1");
    CopyReal("MR_small.dcm", medium / "IMG2");
    // A toolkit exception (std::out_of_range) while it reads a damaged directory record.
    fs::copy_file(DamagedRecordFile(), medium / "RECORD");
    // Zeros, read by the toolkit as one empty element after another (sparse: no disk taken).
    ASSERT_TRUE(WriteSparse(medium / "ZEROS", "", std::uint64_t(2) << 30));
    const std::string ct = testsupport::ReadFileBytes(testsupport::PydicomFile("test_files/CT_small.dcm"));
    ASSERT_TRUE(WriteSparse(medium / "TAIL", ct, ct.size() + (std::uint64_t(1) << 30)));
    int refused = 0;
    for (const auto& [what, bytes] : FilesTheToolkitRefuses())
        ASSERT_TRUE(testsupport::WriteFileBytes((medium / ("REFUSED" + std::to_string(refused++))).string(), bytes));

    for (bool readAhead : {true, false}) {
        SCOPED_TRACE(readAhead ? "walk with read-ahead" : "file by file");
        if (!readAhead) {
            // The file check on its own, as for a file handed over outside a walk.
            content.patients.clear();
            int taken = 0;
            for (const auto& entry : fs::directory_iterator(medium))
                taken += scan->CheckFile(QString::fromStdString(entry.path().string()),
                                         QString::fromStdString(entry.path().filename().string()));
            EXPECT_EQ(taken, 2);
            EXPECT_EQ(scan->GetCheckedFileCount(), 2 * (5 + refused));
            continue;
        }
        EXPECT_EQ(Scan(), 0u);
        EXPECT_EQ(CountInstances(content), 2);
        ExpectCounters(5 + refused, 5 + refused, 2, 5 + refused);
    }
}

// A file replaced by a FIFO after the folder was listed: refused, never waited on.
TEST_F(MediaScanTest, FifoInPlaceOfAFileIsRefusedNotWaitedOn)
{
    ASSERT_EQ(::mkfifo((medium / "IMG1").c_str(), 0600), 0);
    config.ignoreimages = true;
    EXPECT_EQ(Scan(), 0u);
    EXPECT_FALSE(scan->CheckFile(QString::fromStdString((medium / "IMG1").string()), QStringLiteral("IMG1")));
    EXPECT_EQ(scan->GetCheckedFileCount(), 1);
    EXPECT_EQ(scan->GetValidFileCount(), 0);
    EXPECT_FALSE(scan->CheckIgnoreImages(nullptr, QString::fromStdString((medium / "IMG1").string())));
}

// Folders nested deeper than the path limit: the walk cannot reach them, and says so.
TEST_F(MediaScanTest, FoldersBeyondThePathLimitAreCountedAndReported)
{
    CopyReal("CT_small.dcm", medium / "IMG1");
    const std::string name(200, 'd');
    std::vector<int> chain{::open(medium.c_str(), O_RDONLY | O_DIRECTORY)};
    for (std::size_t depth = 0; depth * (name.size() + 1) < PATH_MAX + name.size(); ++depth) {
        ASSERT_EQ(::mkdirat(chain.back(), name.c_str(), 0700), 0);
        chain.push_back(::openat(chain.back(), name.c_str(), O_RDONLY | O_DIRECTORY));
        ASSERT_GE(chain.back(), 0);
    }
    const std::string ct = testsupport::ReadFileBytes(testsupport::PydicomFile("test_files/CT_small.dcm"));
    const int image = ::openat(chain.back(), "IMG2", O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(image, 0);
    ASSERT_EQ(::write(image, ct.data(), ct.size()), static_cast<ssize_t>(ct.size()));
    ::close(image);

    EXPECT_EQ(Scan(), 0u);
    EXPECT_EQ(CountInstances(content), 1);
    // The unreachable folder counts as a file that could not be checked: the medium ends
    // FINISHED ERROR rather than FINISHED with an image left behind unseen.
    EXPECT_GT(scan->GetCheckedFileCount(), scan->GetValidFileCount());
    EXPECT_EQ(scan->GetTotalFileCount(), scan->GetScannedFileCount());

    // The test folder's own removal cannot reach that deep either.
    ::unlinkat(chain.back(), "IMG2", 0);
    for (std::size_t i = chain.size() - 1; i > 0; --i) {
        ::close(chain[i]);
        ::unlinkat(chain[i - 1], name.c_str(), AT_REMOVEDIR);
    }
    ::close(chain[0]);
}

// A chain of folders "d" levels deep below root, made and removed relative to each level, so
// that no path grows beyond the path limit on the way. files: level -> real file put there.
void MakeFolderChain(const fs::path& root, int levels, const std::map<int, std::string>& files)
{
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int level = 0; level <= levels; ++level) {
        if (const auto it = files.find(level); it != files.end()) {
            const std::string bytes = testsupport::ReadFileBytes(testsupport::PydicomFile("test_files/" + it->second));
            const std::string name = "IMG" + std::to_string(level);
            const int image = ::openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            ASSERT_GE(image, 0);
            ASSERT_EQ(::write(image, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
            ::close(image);
        }
        if (level == levels)
            break;
        ASSERT_EQ(::mkdirat(fd, "d", 0700), 0);
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
        ASSERT_GE(fd, 0);
    }
    ::close(fd);
}

// Removes the chain one level at a time: the level below "d" moves up in its place.
void RemoveFolderChain(const fs::path& root)
{
    const int top = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(top, 0);
    for (;;) {
        const int d = ::openat(top, "d", O_RDONLY | O_DIRECTORY);
        if (d < 0)
            break;
        if (DIR* listing = ::fdopendir(::dup(d))) {
            std::vector<std::string> names;
            while (const dirent* entry = ::readdir(listing))
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0 &&
                    std::strcmp(entry->d_name, "d") != 0)
                    names.emplace_back(entry->d_name);
            ::closedir(listing);
            for (const std::string& name : names)
                ::unlinkat(d, name.c_str(), 0);
        }
        const bool deeper = ::renameat(d, "d", top, "up") == 0;
        ::close(d);
        ASSERT_EQ(::unlinkat(top, "d", AT_REMOVEDIR), 0);
        if (!deeper)
            break;
        ASSERT_EQ(::renameat(top, "up", top, "d"), 0);
    }
    ::close(top);
}

// A medium 3,000 folder levels deep, scanned on a thread with a stack far smaller than a walk
// that recursed once per level would need: the count and the walk keep their own stacks, every
// file within the path limit is registered, and the level beyond it is reported as unreachable.
TEST_F(MediaScanTest, WalkThreeThousandLevelsDeepNeedsNoDeepStack)
{
    CopyReal("rtplan.dcm", medium / "IMG");
    MakeFolderChain(medium, 3000, {{1, "CT_small.dcm"}, {1000, "MR_small.dcm"}});
    content = DcmMediaContent(1, config.GetContentOptions());
    scan = std::make_unique<DcmMediaScan>(&parameter);
    struct Run {
        DcmMediaScan* scan;
        std::atomic<bool>* stop;
        unsigned int result = 99;
    } run{scan.get(), &stop};
    pthread_attr_t attributes;
    ASSERT_EQ(::pthread_attr_init(&attributes), 0);
    ASSERT_EQ(::pthread_attr_setstacksize(&attributes, 1024 * 1024), 0);
    pthread_t thread;
    ASSERT_EQ(::pthread_create(
                  &thread, &attributes,
                  [](void* argument) -> void* {
                      auto* r = static_cast<Run*>(argument);
                      tarnwick::StopFlagBinding binding(r->stop);
                      r->result = r->scan->Scan();
                      return nullptr;
                  },
                  &run),
              0);
    ::pthread_join(thread, nullptr);
    ::pthread_attr_destroy(&attributes);
    QCoreApplication::sendPostedEvents(&recorder);

    EXPECT_EQ(run.result, 0u);
    std::vector<std::string> names;
    for (const QString& path : InstancePaths(content))
        names.push_back(fs::path(path.toStdString()).filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"IMG", "IMG1", "IMG1000"}));
    // Three files and the unreachable level.
    ExpectCounters(4, 4, 3, 4);
    RemoveFolderChain(medium);
}

// Runs an action on the thread that logs a message holding text, when it logs it.
class ActingAppender : public dcmtk::log4cplus::Appender {
public:
    ActingAppender(std::string text, std::function<void()> action) : text(std::move(text)), action(std::move(action)) {}
    void close() override {}

protected:
    void append(const dcmtk::log4cplus::spi::InternalLoggingEvent& event) override
    {
        if (action && std::string(event.getMessage().c_str()).find(text) != std::string::npos)
            std::exchange(action, nullptr)();
    }

private:
    std::string text;
    std::function<void()> action;
};

// A folder that vanishes between the count and its walk (a medium pulled out while it is
// scanned): the total stays what the medium held, the folder counts as one file not checked.
TEST_F(MediaScanTest, FolderVanishedDuringTheWalkIsNotCountedTwice)
{
    CopyReal("CT_small.dcm", medium / "IMG0");
    for (int i = 1; i <= 5; ++i)
        CopyReal("MR_small.dcm", medium / "sub" / ("IMG" + std::to_string(i)));
    // Gone just before the walk reads it, after its parent's listing named it.
    const fs::path vanishing = fs::canonical(medium / "sub");
    dcmtk::log4cplus::Logger& log = tarnwick::Log();
    const dcmtk::log4cplus::LogLevel level = log.getLogLevel();
    const bool additive = log.getAdditivity();
    dcmtk::log4cplus::SharedAppenderPtr appender(
        new ActingAppender("Search directory (search string: " + (vanishing / "*.*").string() + ")",
                           [&] { fs::remove_all(vanishing); }));
    log.setLogLevel(dcmtk::log4cplus::TRACE_LOG_LEVEL);
    log.setAdditivity(false);
    log.addAppender(appender);
    const unsigned int result = Scan();
    log.removeAppender(appender);
    log.setAdditivity(additive);
    log.setLogLevel(level);

    EXPECT_EQ(result, 0u);
    EXPECT_FALSE(fs::exists(vanishing));
    EXPECT_EQ(CountInstances(content), 1);
    // Six files counted; the one read and the vanished folder checked, one of them valid.
    ExpectCounters(6, 2, 1, 2);
}

// The ignore rules and the anonymisation profile read attributes the tree itself does not keep;
// the scan must read them from every file too.
TEST_F(MediaScanTest, IgnoreRulesAndProfileSeeAttributesBeyondTheTree)
{
    CopyReal("CT_small.dcm", medium / "CT");  // Manufacturer "GE MEDICAL SYSTEMS", Patient's Age "000Y"
    CopyReal("MR_small.dcm", medium / "MR");  // Manufacturer "TOSHIBA_MEC"
    config.ignoreimages = true;
    config.ignoreimagelist.SetCheckAttributes(true);
    ASSERT_TRUE(config.ignoreimagelist.AddAttribute(DcmIgnoreAttribute(DCM_Manufacturer, QStringLiteral("GE*"))));
    config.modifydicomdata = true;
    config.modifyprofile = 2;
    DcmAnonymAttribute age;
    age.SetTag(DCM_PatientAge);
    age.action = DcmAnonymAttribute::VALUE;
    age.level = DcmAnonymAttribute::PATIENT;
    age.newValue = QStringLiteral("099Y");
    DcmAnonymProfile profile;
    profile.AddAttribute(age);
    config.anonymizeparams.SetCurrentProfileId(config.anonymizeparams.AddProfile(profile));

    EXPECT_EQ(Scan(), 0u);
    ASSERT_EQ(CountInstances(content), 2);
    bool sawCt = false;
    for (const auto& patient : content.patients)
        for (const auto& study : *patient)
            for (const auto& series : *study)
                for (const auto& instance : *series) {
                    const bool ct = instance->GetFilePath().endsWith(QStringLiteral("/CT"));
                    sawCt = sawCt || ct;
                    EXPECT_EQ(instance->IsSelected(), !ct) << instance->GetFilePath().toStdString();
                    EXPECT_EQ(patient->GetOriginalValue(DCM_PatientAge), ct ? QStringLiteral("000Y") : QString());
                    EXPECT_EQ(patient->GetNewValue(DCM_PatientAge, QString()), QStringLiteral("099Y"));
                }
    EXPECT_TRUE(sawCt);
}

TEST_F(MediaScanTest, WalkSkipsSpecialFilesAndLinksLeavingTheMedium)
{
    CopyReal("CT_small.dcm", medium / "IMG1");
    CopyReal("MR_small.dcm", outside / "SECRET");
    ASSERT_EQ(::mkfifo((medium / "fifo").c_str(), 0600), 0);
    fs::create_symlink(outside / "SECRET", medium / "LINKOUT");
    fs::create_directory_symlink(outside, medium / "DIROUT");
    fs::create_symlink(medium / "IMG1", medium / "LINKIN");
    fs::create_directory_symlink(medium, medium / "LOOP"); // must not walk forever

    EXPECT_EQ(Scan(), 0u);
    // The file and its link inside the medium; both links out are skipped and count as errors.
    EXPECT_EQ(CountInstances(content), 2);
    ExpectAllBelow(content, medium);
    EXPECT_EQ(scan->GetCheckedFileCount(), 4);
    EXPECT_EQ(scan->GetValidFileCount(), 2);
}

TEST_F(MediaScanTest, ScanThatIsNotRecursivePassesOverSubFolders)
{
    parameter.recursive = false;
    CopyReal("CT_small.dcm", medium / "IMG1");
    CopyReal("MR_small.dcm", medium / "SUB" / "IMG2");
    EXPECT_EQ(Scan(), 0u);
    EXPECT_EQ(CountInstances(content), 1);
    ExpectCounters(1, 1, 1, 1);
}

// A file system that records names in capitals: "IMAGE.DCM" is "image.dcm" to the filter,
// however the extension was typed into the settings.
TEST_F(MediaScanTest, ExtensionFilterComparesWithoutRegardToCase)
{
    struct Case {
        const char* filter;
        const char* file;
    };
    const Case cases[] = {{".dcm", "IMAGE.DCM"}, {".DCM", "image.dcm"}, {".Dcm", "Image.dCm"}, {".dcm", "image.dcm"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.filter) + " against " + c.file);
        fs::remove_all(medium);
        CopyReal("CT_small.dcm", medium / c.file);
        config.extensionfilterlist.RemoveAll();
        config.extensionfilterlist.Add(CExtensionFilter(QString::fromUtf8(c.filter), QStringLiteral("DICOM")));
        EXPECT_EQ(Scan(), 0u);
        EXPECT_EQ(CountInstances(content), 0);
        EXPECT_EQ(scan->GetCheckedFileCount(), 0);
        EXPECT_EQ(scan->GetScannedFileCount(), 1);
    }
}

// A disc mounted without name mapping shows ISO 9660 names with their version: the extension
// (and the directory file's and an archive's name) is what stands before ";1". The viewer is a
// real DICOM file here, so reading it would register it.
TEST_F(MediaScanTest, IsoVersionSuffixDoesNotHideTheExtension)
{
    CopyReal("CT_small.dcm", medium / "VIEWER.EXE;1");
    CopyReal("MR_small.dcm", medium / "SETUP.INI;12");
    CopyReal("rtplan.dcm", medium / "IMAGES" / "IM000001;1");
    CopyReal("rtdose_1frame.dcm", medium / "IMAGES" / "IM000002.DCM;1");
    // Not a version: the name goes to the file check as it stands.
    CopyReal("JPEG2000.dcm", medium / "IMAGES" / "IM000003.EXE;A");
    CopyReal("CT_small.dcm", medium / "DICOMDIR;1");
    const fs::path source = fs::path(dir.path()) / "source";
    CopyReal("MR_small.dcm", source / "study" / "MR1");
    ASSERT_EQ(Shell("cd '" + source.string() + "' && zip -q -r '" + (medium / "CD1.ZIP;1").string() + "' study"), 0);

    EXPECT_EQ(Scan(), 0u);
    std::vector<std::string> names;
    for (const QString& path : InstancePaths(content))
        names.push_back(fs::path(path.toStdString()).filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"IM000001;1", "IM000002.DCM;1", "IM000003.EXE;A", "MR1"}));
    // Seven entries counted, one more unpacked; two filtered and the directory file only scanned.
    ExpectCounters(8, 4, 4, 7);
}

TEST_F(MediaScanTest, ExtensionFilterIgnoresLetterCaseAndABrokenCapitalZipIsNotValid)
{
    CopyReal("CT_small.dcm", medium / "report.EXE");
    // Taken as an archive whatever its case, and counted checked but not valid since it is none.
    ASSERT_TRUE(testsupport::WriteFileBytes((medium / "IMAGE.ZIP").string(), "PK not really"));
    EXPECT_EQ(Scan(), 0u);
    EXPECT_EQ(CountInstances(content), 0);
    ExpectCounters(2, 1, 0, 2);

    // With the filter off the same file is registered.
    DcmMediaContent second(1, config.GetContentOptions());
    config.useextensionfilter = false;
    parameter.content = &second;
    EXPECT_EQ(Scan(), 0u);
    EXPECT_EQ(CountInstances(second), 1);
}

TEST_F(MediaScanTest, StopRequestedBeforeTheScanChecksNothingAndEndsStopped)
{
    for (int i = 0; i < 5; ++i)
        CopyReal("CT_small.dcm", medium / ("IMG" + std::to_string(i)));
    stop = true;
    EXPECT_EQ(Scan(), 1u);
    EXPECT_EQ(scan->GetCheckedFileCount(), 0);
    EXPECT_LE(scan->GetTotalFileCount(), 1); // the count ends after its first entry
    EXPECT_TRUE(content.patients.empty());
    EXPECT_EQ(Row().status, TarnwickStatus::STOPPED);
    EXPECT_FALSE(recorder.messages.empty()); // the final progress report still goes out
}

TEST_F(MediaScanTest, StopFlagBelongsToItsOwnThread)
{
    std::atomic<bool> other{true};
    EXPECT_FALSE(IsStopRequested());
    {
        tarnwick::StopFlagBinding binding(&other);
        EXPECT_TRUE(IsStopRequested());
        {
            tarnwick::StopFlagBinding inner(&stop);
            EXPECT_FALSE(IsStopRequested());
        }
        EXPECT_TRUE(IsStopRequested());
    }
    EXPECT_FALSE(IsStopRequested());
}

TEST_F(MediaScanTest, MissingParameterPartsFailWithoutTouchingTheDatabase)
{
    parameter.content = nullptr;
    EXPECT_EQ(Scan(), 1u);
    EXPECT_EQ(Row().status, TarnwickStatus::DETECTED);
    EXPECT_TRUE(recorder.messages.empty());
    DcmMediaScan none(nullptr);
    EXPECT_EQ(none.Scan(), 1u);
}

} // namespace
