// The DICOMDIR mode of the media scan on media made by dcmmkdir from real files.
#include "MediaScanTestFixture.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcdicdir.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <sys/stat.h>

#include <algorithm>

#include <cctype>

using namespace scantest;

namespace {

class DicomdirScanTest : public ScanFixture {
protected:
    void SetUp() override
    {
        ScanFixture::SetUp();
        config.usedicomdir = true;
        const auto& files = RealFiles();
        for (size_t i = 0; i < files.size(); ++i)
            CopyReal(files[i], medium / "IMAGES" / ("IMG0000" + std::to_string(i + 1)));
        ASSERT_EQ(Shell("cd '" + medium.string() + "' && dcmmkdir -q +I -Nxc +r IMAGES"), 0);
        ASSERT_TRUE(fs::exists(medium / "DICOMDIR"));
    }

    // Calls change(record, index) on every instance record and writes the DICOMDIR back.
    template <typename Change>
    void EditRecords(Change change)
    {
        DcmDicomDir dicomdir((medium / "DICOMDIR").c_str());
        int index = 0;
        DcmDirectoryRecord& root = dicomdir.getRootRecord();
        for (unsigned long p = 0; p < root.cardSub(); ++p)
            for (unsigned long s = 0; s < root.getSub(p)->cardSub(); ++s)
                for (unsigned long r = 0; r < root.getSub(p)->getSub(s)->cardSub(); ++r) {
                    DcmDirectoryRecord* series = root.getSub(p)->getSub(s)->getSub(r);
                    for (unsigned long i = 0; i < series->cardSub(); ++i)
                        change(*series->getSub(i), index++);
                }
        ASSERT_TRUE(dicomdir.write().good());
    }
};

TEST_F(DicomdirScanTest, RecordsBecomeTheTreeWithUidsAndSyntaxFromTheRecords)
{
    EXPECT_EQ(Scan(), 0u);
    EXPECT_EQ(CountInstances(content), 5);
    ExpectCounters(5, 5, 5, 5);
    ExpectAllBelow(content, medium);
    for (const auto& patient : content.patients)
        for (const auto& study : *patient)
            for (const auto& series : *study)
                for (const auto& instance : *series) {
                    EXPECT_FALSE(instance->GetSOPInstanceUID().isEmpty());
                    EXPECT_FALSE(instance->GetSOPClassUID().isEmpty());
                    EXPECT_NE(instance->GetTransferSyntax(), EXS_Unknown);
                }
    EXPECT_GE(recorder.messages.size(), 2u);
}

TEST_F(DicomdirScanTest, LowerCaseMediumWithVersionSuffixesIsFound)
{
    // As a disc mounted with other name mapping shows it.
    fs::rename(medium / "IMAGES" / "IMG00001", medium / "IMAGES" / "IMG00001;1");
    for (auto it = fs::recursive_directory_iterator(medium); it != fs::recursive_directory_iterator(); ++it) {}
    std::vector<fs::path> all;
    for (const auto& entry : fs::recursive_directory_iterator(medium))
        all.push_back(entry.path());
    std::sort(all.rbegin(), all.rend()); // children before their folders
    for (const fs::path& path : all) {
        std::string lower = path.filename().string();
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        fs::rename(path, path.parent_path() / lower);
    }
    ASSERT_TRUE(fs::exists(medium / "dicomdir"));
    ASSERT_TRUE(fs::exists(medium / "images" / "img00001;1"));

    EXPECT_EQ(Scan(), 0u);
    EXPECT_EQ(CountInstances(content), 5);
    ExpectCounters(5, 5, 5, 5);
    for (const QString& path : InstancePaths(content))
        EXPECT_TRUE(fs::is_regular_file(path.toStdString())) << path.toStdString();
}

TEST_F(DicomdirScanTest, HostileFileIdsNeverLeaveTheMedium)
{
    CopyReal("CT_small.dcm", outside / "SECRET");
    CopyReal("CT_small.dcm", fs::path(dir.path()) / "SECRET");
    const fs::path root = medium;
    const fs::path secret = outside / "SECRET";
    EditRecords([&](DcmDirectoryRecord& record, int index) {
        if (index == 2) {
            // The third record's file becomes a link that leads off the medium.
            OFString id;
            record.findAndGetOFStringArray(DCM_ReferencedFileID, id);
            std::string relative = id.c_str();
            std::replace(relative.begin(), relative.end(), '\\', '/');
            fs::remove(root / relative);
            fs::create_symlink(secret, root / relative);
        }
        if (index == 0)
            record.putAndInsertString(DCM_ReferencedFileID, "..\\SECRET");
        if (index == 1)
            record.putAndInsertString(DCM_ReferencedFileID, ("\\" + (fs::path("/") / "etc" / "passwd").string()).c_str());
    });

    EXPECT_EQ(Scan(), 0u);
    EXPECT_EQ(CountInstances(content), 2);
    ExpectAllBelow(content, medium);
    EXPECT_EQ(scan->GetCheckedFileCount(), 5);
    EXPECT_EQ(scan->GetValidFileCount(), 2);
}

TEST_F(DicomdirScanTest, RecordWithoutTransferSyntaxTakesTheFilesOwn)
{
    EditRecords([](DcmDirectoryRecord& record, int) { delete record.remove(DCM_ReferencedTransferSyntaxUIDInFile); });
    EXPECT_EQ(Scan(), 0u);
    ASSERT_EQ(CountInstances(content), 5);
    for (const auto& patient : content.patients)
        for (const auto& study : *patient)
            for (const auto& series : *study)
                for (const auto& instance : *series) {
                    DcmFileFormat file;
                    ASSERT_TRUE(file.loadFile(instance->GetFilePath().toStdString().c_str()).good());
                    OFString uid;
                    file.getMetaInfo()->findAndGetOFString(DCM_TransferSyntaxUID, uid);
                    EXPECT_EQ(instance->GetTransferSyntax(), DcmXfer(uid.c_str()).getXfer());
                }
}

TEST_F(DicomdirScanTest, MissingAndBlankReferencesCountAgainstValidFiles)
{
    fs::remove(medium / "IMAGES" / "IMG00002");
    EditRecords([](DcmDirectoryRecord& record, int index) {
        if (index == 4)
            record.putAndInsertString(DCM_ReferencedFileID, "  ");
    });
    EXPECT_EQ(Scan(), 0u);
    EXPECT_EQ(CountInstances(content), 3);
    EXPECT_EQ(scan->GetCheckedFileCount(), 5);
    EXPECT_EQ(scan->GetValidFileCount(), 3);
    EXPECT_EQ(scan->GetScannedFileCount(), 4); // the blank reference is not scanned
}

// A DICOMDIR that cannot be read or names nothing of the medium must not lose the medium: its
// folders are walked as if it had none.
TEST_F(DicomdirScanTest, BrokenDicomdirFallsBackToTheFolderWalk)
{
    const std::string good = testsupport::ReadFileBytes((medium / "DICOMDIR").string());
    struct Case {
        const char* what;
        std::string bytes; // of the DICOMDIR; empty: the records name files that are not there
        bool linkOut;      // the DICOMDIR is a link to a file off the medium
    };
    // A record type longer than a code string: the toolkit's check of it throws out of its load.
    std::string longType;
    {
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile((medium / "DICOMDIR").c_str()).good());
        DcmItem* record = nullptr;
        ASSERT_TRUE(file.getDataset()->findAndGetSequenceItem(DCM_DirectoryRecordSequence, record, 0).good());
        ASSERT_TRUE(record->putAndInsertString(DCM_DirectoryRecordType, "PATIENTPATIENTPATIENTPATIENTPATIENT").good());
        ASSERT_TRUE(file.saveFile(dir.file("long-type").c_str(), EXS_LittleEndianExplicit).good());
        longType = testsupport::ReadFileBytes(dir.file("long-type"));
    }
    // A meta header the scan's own reader cannot follow (an element with no VR it knows): the
    // toolkit would read on, so nothing the reader has not checked reaches it.
    std::string oddMeta = good;
    const size_t classUid = oddMeta.find(std::string("\x02\x00\x02\x00UI", 6));
    ASSERT_NE(classUid, std::string::npos);
    oddMeta[classUid + 5] = '\0';
    const Case cases[] = {
        {"garbage", "garbage", false},
        {"a damaged record that made the toolkit throw", testsupport::ReadFileBytes(DamagedRecordFile()), false},
        {"a record type longer than a code string", longType, false},
        {"a meta header element without a known VR", oddMeta, false},
        {"records naming nothing of the medium", "", false},
        {"a link to a DICOMDIR off the medium", good, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(medium / "DICOMDIR");
        ASSERT_TRUE(testsupport::WriteFileBytes((medium / "DICOMDIR").string(), good));
        if (c.bytes.empty())
            EditRecords([](DcmDirectoryRecord& record, int) { record.putAndInsertString(DCM_ReferencedFileID, "GONE\\IMG"); });
        else
            ASSERT_TRUE(testsupport::WriteFileBytes((medium / "DICOMDIR").string(), c.bytes));
        if (c.linkOut) {
            fs::rename(medium / "DICOMDIR", outside / "DICOMDIR");
            fs::create_symlink(outside / "DICOMDIR", medium / "DICOMDIR");
        }
        const std::string before = testsupport::ReadFileBytes((medium / "DICOMDIR").string());
        content.patients.clear();

        EXPECT_EQ(Scan(), 0u);
        EXPECT_EQ(CountInstances(content), 5);
        ExpectAllBelow(content, medium);
        EXPECT_EQ(scan->GetValidFileCount(), 5);
        // The DICOMDIR itself is skipped by name; a link off the medium counts as unusable.
        EXPECT_EQ(scan->GetCheckedFileCount(), c.linkOut ? 6 : 5);
        EXPECT_EQ(Row().status, TarnwickStatus::DETECTED);
        // The medium is only read: the broken file stays as it was.
        EXPECT_EQ(testsupport::ReadFileBytes((medium / "DICOMDIR").string()), before);
        scan.reset();
        fs::remove(outside / "DICOMDIR");
    }
}

// As the folder walk treats them: the directory file is no instance, a folder is no file, and a
// FIFO is never opened (its open would wait for a writer for ever).
TEST_F(DicomdirScanTest, RecordsNamingTheDicomdirAFolderOrAFifoAreNoInstances)
{
    ASSERT_EQ(::mkfifo((medium / "IMAGES" / "FIFO").c_str(), 0600), 0);
    fs::create_directory(medium / "IMAGES" / "FOLDER");
    EditRecords([](DcmDirectoryRecord& record, int index) {
        const char* ids[] = {"DICOMDIR", "IMAGES\\FOLDER", "IMAGES\\FIFO"};
        if (index < 3)
            record.putAndInsertString(DCM_ReferencedFileID, ids[index]);
    });
    config.ignoreimages = true; // each instance file is loaded for the ignore check as well
    EXPECT_EQ(Scan(), 0u);
    EXPECT_EQ(CountInstances(content), 2);
    for (const QString& path : InstancePaths(content))
        EXPECT_FALSE(path.endsWith(QStringLiteral("DICOMDIR"))) << path.toStdString();
    // The folder and the FIFO are instances the DICOMDIR promised and the medium lacks.
    EXPECT_EQ(scan->GetCheckedFileCount(), 4);
    EXPECT_EQ(scan->GetValidFileCount(), 2);
    EXPECT_EQ(scan->GetScannedFileCount(), 5);
}

TEST_F(DicomdirScanTest, StopDuringTheQuestionEndsAsTheModeRequires)
{
    config.promptdicomdir = true;
    struct Case {
        bool answer;
        unsigned int result;
        int state;
    };
    // Stopped before the DICOMDIR's records were counted, the scan turns to the folders, which
    // end it stopped as well.
    for (const Case& c : {Case{true, 1u, TarnwickStatus::STOPPED}, Case{false, 1u, TarnwickStatus::STOPPED}}) {
        SCOPED_TRACE(c.answer);
        stop = false;
        content.patients.clear();
        parameter.askYesNo = [&](const QString& text) {
            EXPECT_EQ(text, QStringLiteral("DICOMDIR found. Do you want to use it instead of scanning all files?*"));
            stop = true;
            return c.answer;
        };
        EXPECT_EQ(Scan(), c.result);
        EXPECT_EQ(scan->GetCheckedFileCount(), 0);
        EXPECT_TRUE(content.patients.empty());
        EXPECT_EQ(Row().status, c.state);
        scan.reset();
    }
}

} // namespace
