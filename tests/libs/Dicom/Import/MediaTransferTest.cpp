// Media import end to end: scan and transfer of real files into real storage peers.
#include "MediaTransferTestFixture.h"

#include <dcmtk/dcmdata/dcxfer.h>

#include <QImage>

#include <algorithm>
#include <map>
#include <set>
#include <thread>

using namespace importtest;

namespace {

enum class MediumKind { Folder, Dicomdir, Zip };

class MediaImportTest : public ImportFixture, public ::testing::WithParamInterface<MediumKind> {};

TEST_P(MediaImportTest, EveryInstanceArrivesWithRowsCountersAndEvents)
{
    switch (GetParam()) {
    case MediumKind::Folder:
        MakeFiles(medium / "study");
        break;
    case MediumKind::Dicomdir:
        MakeFiles(medium / "IMAGES");
        ASSERT_EQ(Shell("cd '" + medium.string() + "' && dcmmkdir -q +I -Nxc +r IMAGES"), 0);
        config.usedicomdir = true;
        break;
    case MediumKind::Zip: {
        const fs::path source = fs::path(dir.path()) / "source";
        MakeFiles(source / "study");
        ASSERT_EQ(Shell("cd '" + source.string() + "' && zip -q -r -Z deflate '" + (medium / "study.zip").string()
                        + "' study"),
                  0);
        break;
    }
    }
    // Without +xa storescp takes only uncompressed syntaxes: the JPEG 2000 file is converted.
    auto peer = StartStorescp("a");
    config.sendmode = 0;
    config.defaultdestination = QStringLiteral("Archive");
    AddStation(QStringLiteral("Archive"), peer->port());

    EXPECT_EQ(Import(), 0u);
    EXPECT_EQ(CountFiles(received["a"]), kInstanceCount) << peer->output();
    for (const fs::path& file : FilesIn(received["a"])) {
        DcmFileFormat format;
        ASSERT_TRUE(format.loadFile(file.c_str()).good());
        EXPECT_FALSE(DcmXfer(format.getDataset()->getOriginalXfer()).isEncapsulated()) << file;
    }

    const auto rows = Rows();
    ASSERT_EQ(rows.size(), static_cast<size_t>(kInstanceCount));
    std::set<QString> uids;
    for (const auto& row : rows) {
        EXPECT_TRUE(row.status);
        EXPECT_TRUE(row.reason.isEmpty());
        EXPECT_EQ(row.destination, QStringLiteral("Archive"));
        EXPECT_FALSE(row.syntax.isEmpty());
        uids.insert(row.instanceUid);
    }
    EXPECT_EQ(uids.size(), static_cast<size_t>(kInstanceCount));
    ExpectTransferCounters(kInstanceCount, kInstanceCount, 0);
    // A successful transfer leaves the final state to the worker.
    EXPECT_EQ(Row().status, TarnwickStatus::DETECTED);
    EXPECT_EQ(Sum(recorder, tarnwick::WM_TRANSFERREDFILES_ADD), kInstanceCount);
    EXPECT_EQ(Sum(recorder, tarnwick::WM_ERRORS_ADD), 0);
    ExpectRhythm(recorder);
}

INSTANTIATE_TEST_SUITE_P(Media, MediaImportTest,
                         ::testing::Values(MediumKind::Folder, MediumKind::Dicomdir, MediumKind::Zip));

// One series of three CT instances on the medium.
class MediaTransferTest : public ImportFixture {
protected:
    void SetUp() override
    {
        ImportFixture::SetUp();
        CopyReal("CT_small.dcm", medium / "ct1");
        ASSERT_EQ(Shell("dcmodify -q -nb -gst -gse -gin '" + (medium / "ct1").string() + "'"), 0);
        for (const char* name : {"ct2", "ct3"}) {
            fs::copy_file(medium / "ct1", medium / name);
            ASSERT_EQ(Shell("dcmodify -q -nb -gin '" + (medium / name).string() + "'"), 0);
        }
        config.sendmode = 0;
        config.defaultdestination = QStringLiteral("Archive");
    }
};

TEST_F(MediaTransferTest, SendModesChooseTheirStations)
{
    MakeFiles(medium / "more");
    auto a = StartStorescp("a");
    auto b = StartStorescp("b");
    AddStation(QStringLiteral("A"), a->port());
    AddStation(QStringLiteral("B"), b->port());
    ASSERT_EQ(Scan(), 0u);
    const int total = kInstanceCount + 3;

    // 0: the default destination only.
    config.defaultdestination = QStringLiteral("B");
    EXPECT_EQ(Transfer(), 0u);
    EXPECT_EQ(CountFiles(received["a"]), 0);
    EXPECT_EQ(CountFiles(received["b"]), total);

    // 1: the station the user chose.
    fs::remove_all(received["b"]);
    fs::create_directories(received["b"]);
    config.sendmode = 1;
    transferParameter.destination = config.stationlist.stations.front();
    EXPECT_EQ(Transfer(), 0u);
    EXPECT_EQ(CountFiles(received["a"]), total);
    EXPECT_EQ(CountFiles(received["b"]), 0);

    // 2: MR series to B by rule, everything else to the rule list's default A.
    fs::remove_all(received["a"]);
    fs::create_directories(received["a"]);
    config.sendmode = 2;
    DcmRule rule;
    rule.SetLogic(DcmRule::AND);
    rule.SetDestination(QStringLiteral("B"));
    config.rulelist.AddRule(rule);
    DcmRuleCondition condition;
    condition.SetType(DcmRuleCondition::TAGCOMPARE);
    condition.SetTag(DCM_Modality);
    condition.SetCompareValue(QStringLiteral("MR"));
    ASSERT_TRUE(config.rulelist.AddCondition(rule.GetId(), condition));
    config.rulelist.SetDefaultDestination(QStringLiteral("A"));
    EXPECT_EQ(Transfer(), 0u);
    EXPECT_EQ(CountFiles(received["b"]), 1);
    EXPECT_EQ(CountFiles(received["a"]), total - 1);
    for (const fs::path& file : FilesIn(received["b"])) {
        DcmFileFormat format;
        OFString modality;
        ASSERT_TRUE(format.loadFile(file.c_str()).good());
        format.getDataset()->findAndGetOFString(DCM_Modality, modality);
        EXPECT_EQ(modality, "MR");
    }

    // 2 without a match and without a usable default: the plan fails, nothing is sent.
    config.rulelist.SetDefaultDestination(QStringLiteral("nowhere"));
    config.rulelist.rules.front().SetDestination(QStringLiteral("nowhere"));
    fs::remove_all(received["a"]);
    fs::create_directories(received["a"]);
    recorder.messages.clear();
    EXPECT_EQ(Transfer(), 1u);
    EXPECT_EQ(CountFiles(received["a"]), 0);
    EXPECT_EQ(Row().status, TarnwickStatus::FAILED);
    EXPECT_EQ(Sum(recorder, tarnwick::WM_ERRORS_ADD), 1);
}

// Every original value the basic profile deletes or replaces, searched in the received bytes.
TEST_F(MediaTransferTest, AnonymisedInstancesKeepNoOriginalValueAnywhere)
{
    MakeFiles(medium / "more");
    auto peer = StartStorescp("a");
    AddStation(QStringLiteral("Archive"), peer->port());
    config.modifydicomdata = true;
    config.modifyprofile = 2;
    config.storemodifications = true; // must not bring the old values back
    config.anonymizeparams.CreateDefaultProfile();
    ASSERT_EQ(Scan(), 0u);
    // The anonymisation page's EDIT values.
    for (const auto& patient : content.patients) {
        ASSERT_TRUE(patient->SetNewValue(DCM_PatientID, QStringLiteral("ANON-ID")));
        ASSERT_TRUE(patient->SetNewValue(DCM_PatientName, QStringLiteral("ANON^NAME")));
        for (const auto& study : *patient)
            ASSERT_TRUE(study->SetNewValue(DCM_AccessionNumber, QStringLiteral("ANONACC")));
    }
    EXPECT_EQ(Transfer(), 0u);
    const int total = kInstanceCount + 3;
    ASSERT_EQ(CountFiles(received["a"]), total);

    DcmAnonymProfile profile;
    ASSERT_TRUE(config.anonymizeparams.GetCurrentProfile(profile));
    std::set<DcmTagKey> covered;
    for (const DcmAnonymAttribute& attribute : profile.GetAttributes())
        if (attribute.action != DcmAnonymAttribute::NONE && attribute.action != DcmAnonymAttribute::COPY)
            covered.insert(attribute.tag);
    // Per source instance: the values of covered attributes at any depth, less those that the
    // file also holds under an attribute the profile keeps (a study date equal to an
    // acquisition date stays) and values too short to be told from chance bytes.
    std::map<std::string, std::set<std::string>> forbidden;
    for (const QString& path : scantest::InstancePaths(content)) {
        DcmFileFormat format;
        ASSERT_TRUE(format.loadFile(path.toStdString().c_str()).good());
        std::set<std::string> identity;
        std::set<std::string> kept;
        DcmStack stack;
        while (format.getDataset()->nextObject(stack, OFTrue).good()) {
            auto* element = dynamic_cast<DcmElement*>(stack.top());
            OFString value;
            if (element == nullptr || !element->isaString() || element->getOFStringArray(value).bad())
                continue;
            (covered.count(element->getTag()) ? identity : kept).insert(value.c_str());
        }
        std::set<std::string>& values = forbidden[SopInstanceUid(path.toStdString())];
        for (const std::string& value : identity) {
            const bool alsoKept = std::any_of(kept.begin(), kept.end(), [&](const std::string& other) {
                return other.find(value) != std::string::npos;
            });
            if (value.size() >= 4 && !alsoKept)
                values.insert(value);
        }
    }
    size_t checked = 0;
    for (const fs::path& file : FilesIn(received["a"])) {
        const std::string bytes = testsupport::ReadFileBytes(file.string());
        ASSERT_EQ(forbidden.count(SopInstanceUid(file)), 1u) << file;
        for (const std::string& value : forbidden[SopInstanceUid(file)]) {
            ++checked;
            EXPECT_EQ(bytes.find(value), std::string::npos) << file << " still holds " << value;
        }
        DcmFileFormat format;
        ASSERT_TRUE(format.loadFile(file.c_str()).good());
        OFString removed;
        EXPECT_TRUE(format.getDataset()->findAndGetOFString(DCM_PatientIdentityRemoved, removed).good());
        EXPECT_EQ(removed, "YES");
        OFString name;
        format.getDataset()->findAndGetOFString(DCM_PatientName, name);
        EXPECT_EQ(name, "ANON^NAME");
        EXPECT_FALSE(format.getDataset()->tagExists(DCM_OriginalAttributesSequence));
    }
    EXPECT_GT(checked, 20u);
}

// A 1-bit bitmap of the given size with a frame and a diagonal.
void WriteBitmap(const std::string& path, QImage::Format format)
{
    QImage image(64, 32, format);
    image.fill(0);
    for (int x = 0; x < 64; ++x) {
        image.setPixel(x, 0, 1);
        image.setPixel(x, 31, 1);
        image.setPixel(x, x / 2, 1);
    }
    ASSERT_TRUE(image.save(QString::fromStdString(path), "BMP"));
}

TEST_F(MediaTransferTest, DisclaimerIsBurnedIntoEverySentImage)
{
    CopyReal("rtplan.dcm", medium / "plan");
    auto peer = StartStorescp("a");
    AddStation(QStringLiteral("Archive"), peer->port());
    config.insertdisclaimer = true;
    config.disclaimertype = 1;
    config.disclaimerimagefilepath = QString::fromStdString(dir.file("disclaimer.bmp"));
    WriteBitmap(dir.file("disclaimer.bmp"), QImage::Format_Mono);

    EXPECT_EQ(Import(), 0u);
    ASSERT_EQ(CountFiles(received["a"]), 4) << peer->output();
    std::set<std::string> sourceUids;
    for (const QString& path : scantest::InstancePaths(content))
        sourceUids.insert(SopInstanceUid(path.toStdString()));

    DcmFileFormat original;
    ASSERT_TRUE(original.loadFile((medium / "ct1").c_str()).good());
    const Uint16* before = nullptr;
    unsigned long count = 0;
    ASSERT_TRUE(original.getDataset()->findAndGetUint16Array(DCM_PixelData, before, &count).good());
    int burned = 0;
    for (const fs::path& file : FilesIn(received["a"])) {
        DcmFileFormat format;
        ASSERT_TRUE(format.loadFile(file.c_str()).good());
        DcmDataset* dataset = format.getDataset();
        if (!dataset->tagExists(DCM_PixelData)) {
            // The plan has nothing to burn into and goes out as it was.
            EXPECT_EQ(sourceUids.count(SopInstanceUid(file)), 1u);
            continue;
        }
        ++burned;
        // A burned image is a new image with a reference to its source.
        EXPECT_EQ(sourceUids.count(SopInstanceUid(file)), 0u);
        EXPECT_TRUE(dataset->tagExists(DCM_SourceImageSequence));
        const Uint16* after = nullptr;
        unsigned long afterCount = 0;
        ASSERT_TRUE(dataset->findAndGetUint16Array(DCM_PixelData, after, &afterCount).good());
        ASSERT_EQ(afterCount, count);
        EXPECT_FALSE(std::equal(before, before + count, after));
    }
    EXPECT_EQ(burned, 3);
}

TEST_F(MediaTransferTest, RefusedBurnInFailsTheInstanceInsteadOfSendingItWithout)
{
    auto peer = StartStorescp("a");
    AddStation(QStringLiteral("Archive"), peer->port());
    config.insertdisclaimer = true;
    config.disclaimertype = 1;
    config.disclaimerimagefilepath = QString::fromStdString(dir.file("grey.bmp"));
    WriteBitmap(dir.file("grey.bmp"), QImage::Format_Grayscale8);

    EXPECT_EQ(Import(), 1u);
    EXPECT_EQ(CountFiles(received["a"]), 0);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& row : rows) {
        EXPECT_FALSE(row.status);
        EXPECT_TRUE(row.reason.startsWith(QStringLiteral("Failed to burn-in disclaimer in instance"))) << row.reason.toStdString();
    }
    ExpectTransferCounters(3, 0, 3);
    EXPECT_EQ(Row().status, TarnwickStatus::FAILED);
    EXPECT_EQ(Sum(recorder, tarnwick::WM_ERRORS_ADD), 3);
}

// Faults of the peer: every instance fails, with rows where the association was open.
struct PeerFault {
    const char* name;
    std::vector<std::string> storescpArgs; // empty: the tests' own store peer
    bool rows;                             // rows are written only over an open association
};

class PeerFaultTest : public MediaTransferTest, public ::testing::WithParamInterface<PeerFault> {};

TEST_P(PeerFaultTest, EveryInstanceFailsAndIsCounted)
{
    const PeerFault& fault = GetParam();
    std::unique_ptr<testsupport::PeerProcess> peer;
    if (fault.storescpArgs.empty()) {
        peer = std::make_unique<testsupport::PeerProcess>(
            TARNWICK_TEST_STORE_PEER, std::vector<std::string>{"--port", "{port}", "--store-status", "A700"});
        ASSERT_TRUE(peer->started()) << peer->output();
    } else {
        peer = StartStorescp("a", fault.storescpArgs);
    }
    AddStation(QStringLiteral("Archive"), peer->port());

    EXPECT_EQ(Import(), 1u);
    EXPECT_EQ(CountFiles(received["a"]), 0);
    const auto rows = Rows();
    if (fault.rows) {
        ASSERT_EQ(rows.size(), 3u);
        for (const auto& row : rows) {
            EXPECT_FALSE(row.status);
            EXPECT_FALSE(row.reason.isEmpty());
        }
    } else {
        EXPECT_TRUE(rows.empty());
    }
    ExpectTransferCounters(3, 0, 3);
    EXPECT_EQ(Row().status, TarnwickStatus::FAILED);
    EXPECT_EQ(Sum(recorder, tarnwick::WM_ERRORS_ADD), 3);
    EXPECT_EQ(Sum(recorder, tarnwick::WM_TRANSFERREDFILES_ADD), 0);
    ExpectRhythm(recorder);
}

INSTANTIATE_TEST_SUITE_P(Faults, PeerFaultTest,
                         ::testing::Values(PeerFault{"refused", {"--refuse"}, false},
                                           PeerFault{"abort", {"--abort-after"}, true},
                                           PeerFault{"status", {}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MediaTransferTest, StopAfterTheFirstInstanceLeavesTheRestUntouched)
{
    CopyReal("MR_small.dcm", medium / "mr"); // a second record, connected and released unsent
    auto peer = StartStorescp("a");
    AddStation(QStringLiteral("Archive"), peer->port());
    StoppingRecorder stopper;
    stopper.stop = &stop;
    ASSERT_EQ(Scan(), 0u);
    // Events are delivered as they come, so the flag is set while the transfer runs.
    mainWindow = &stopper;
    std::thread worker([&] {
        tarnwick::StopFlagBinding binding(&stop);
        transferParameter.mainWindow = &stopper;
        transferParameter.mediaId = 1;
        transferParameter.status = &status;
        transferParameter.configuration = &config;
        transferParameter.content = &content;
        transfer = std::make_unique<DcmMediaTransfer>(&transferParameter);
        EXPECT_EQ(transfer->Transfer(), 1u);
    });
    while (!stop.load())
        QCoreApplication::sendPostedEvents(&stopper);
    worker.join();
    QCoreApplication::sendPostedEvents(&stopper);

    // The flag is set as soon as the first 1636 arrives; instances the worker had already
    // taken up by then are sent and recorded, nothing after them.
    const int sent = static_cast<int>(transfer->GetTransferredInstances());
    EXPECT_GE(sent, 1);
    EXPECT_LT(sent, 4);
    EXPECT_EQ(CountFiles(received["a"]), sent);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), static_cast<size_t>(sent));
    for (const auto& row : rows)
        EXPECT_TRUE(row.status);
    ExpectTransferCounters(4, sent, 0);
    EXPECT_EQ(Row().status, TarnwickStatus::STOPPED);
    EXPECT_EQ(Sum(stopper, tarnwick::WM_TRANSFERREDFILES_ADD), sent);
    EXPECT_EQ(Sum(stopper, tarnwick::WM_ERRORS_ADD), 0);
}

TEST_F(MediaTransferTest, MissingFileFailsOnlyItself)
{
    auto peer = StartStorescp("a");
    AddStation(QStringLiteral("Archive"), peer->port());
    ASSERT_EQ(Scan(), 0u);
    recorder.messages.clear();
    const QString missing = content.patients.front()->front()->front()->at(1)->GetFilePath();
    fs::remove(missing.toStdString());

    EXPECT_EQ(Transfer(), 1u);
    EXPECT_EQ(CountFiles(received["a"]), 2);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[0].status);
    EXPECT_FALSE(rows[1].status);
    EXPECT_EQ(rows[1].reason, QStringLiteral("Failed to prepare instance (see log file)"));
    EXPECT_TRUE(rows[2].status);
    // What arrived is exactly what the rows record as sent: each file went out under its own row.
    std::set<QString> arrived;
    for (const fs::path& file : FilesIn(received["a"])) {
        DcmFileFormat format;
        ASSERT_TRUE(format.loadFile(file.c_str()).good());
        const char* uid = nullptr;
        ASSERT_TRUE(format.getDataset()->findAndGetString(DCM_SOPInstanceUID, uid).good());
        arrived.insert(QString::fromLatin1(uid));
    }
    EXPECT_EQ(arrived, (std::set<QString>{rows[0].instanceUid, rows[2].instanceUid}));
    ExpectTransferCounters(3, 2, 1);
    EXPECT_EQ(Row().status, TarnwickStatus::FAILED);
    const std::vector<std::pair<int, qint64>> expected = {
        {tarnwick::WM_MEDIA_STATUS_UPDATE, 1}, {tarnwick::WM_TRANSFERREDFILES_ADD, 1}, {tarnwick::WM_ERRORS_ADD, 1},
        {tarnwick::WM_MEDIA_STATUS_UPDATE, 1}, {tarnwick::WM_TRANSFERREDFILES_ADD, 1}, {tarnwick::WM_MEDIA_STATUS_UPDATE, 1}};
    EXPECT_EQ(recorder.messages, expected);
}

TEST_F(MediaTransferTest, NothingSelectedFinishesAtOnce)
{
    ASSERT_EQ(Scan(), 0u);
    recorder.messages.clear();
    for (const auto& patient : content.patients)
        patient->SetSelected(false);
    EXPECT_EQ(Transfer(), 0u);
    EXPECT_EQ(Row().status, TarnwickStatus::FINISHED);
    ExpectTransferCounters(0, 0, 0);
    const std::vector<std::pair<int, qint64>> expected = {{tarnwick::WM_MEDIA_STATUS_UPDATE, 1}};
    EXPECT_EQ(recorder.messages, expected);
}

} // namespace
