// Media import end to end: scan and transfer of real files into real storage peers.
#include "MediaTransferTestFixture.h"

#include <dcmtk/dcmdata/dcxfer.h>

#include <QImage>

// The leak checker comes with AddressSanitizer: GCC says so by a macro, clang by a feature.
#if defined(__SANITIZE_ADDRESS__)
#define TW_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TW_LEAK_CHECKER 1
#endif
#endif
#if defined(TW_LEAK_CHECKER)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

using namespace importtest;

namespace {

enum class MediumKind { Folder, Dicomdir, Zip };

const char* KindName(MediumKind kind)
{
    return kind == MediumKind::Folder ? "Folder" : kind == MediumKind::Dicomdir ? "Dicomdir" : "Zip";
}

void PrintTo(MediumKind kind, std::ostream* out)
{
    *out << KindName(kind);
}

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
                         ::testing::Values(MediumKind::Folder, MediumKind::Dicomdir, MediumKind::Zip),
                         [](const auto& info) { return std::string(KindName(info.param)); });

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

    // Scans the medium for anonymisation under the built-in profile.
    void ScanForAnonymisation()
    {
        config.modifydicomdata = true;
        config.modifyprofile = 2;
        config.anonymizeparams.CreateDefaultProfile();
        ASSERT_EQ(Scan(), 0u);
    }

    // The values typed on the anonymisation page for the profile's EDIT rules; the patient's
    // name only with withName.
    void TypeAnonymisationValues(bool withName)
    {
        for (const auto& patient : content.patients) {
            ASSERT_TRUE(patient->SetNewValue(DCM_PatientID, QStringLiteral("ANON-ID")));
            if (withName) {
                ASSERT_TRUE(patient->SetNewValue(DCM_PatientName, QStringLiteral("ANON^NAME")));
            }
            for (const auto& study : *patient)
                ASSERT_TRUE(study->SetNewValue(DCM_AccessionNumber, QStringLiteral("ANONACC")));
        }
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
    config.storemodifications = true; // must not bring the old values back
    ScanForAnonymisation();
    TypeAnonymisationValues(true);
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

constexpr const char* kHiddenName = "Verborgen^Hildegard";
constexpr const char* kHiddenId = "HID-778899";

// The patient's name and ID as the file's own and hidden in private attributes: in the vendor's
// blocks at the top level, inside a standard sequence's item and inside a private sequence.
void HideIdentityInPrivateAttributes(const fs::path& file)
{
    DcmFileFormat format;
    ASSERT_TRUE(format.loadFile(file.c_str()).good());
    ASSERT_TRUE(format.loadAllDataIntoMemory().good()); // saved over the file it was read from
    DcmDataset* data = format.getDataset();
    const auto put = [](DcmItem* item, Uint16 group, Uint16 element, DcmEVR vr, const char* value) {
        ASSERT_TRUE(item->putAndInsertString(DcmTag(group, element, vr), value).good());
    };
    put(data, 0x0010, 0x0010, EVR_PN, kHiddenName);
    put(data, 0x0010, 0x0020, EVR_LO, kHiddenId);
    put(data, 0x0009, 0x1001, EVR_LO, kHiddenName);
    put(data, 0x0029, 0x1010, EVR_LO, kHiddenId);
    DcmItem* item = nullptr;
    ASSERT_TRUE(data->findOrCreateSequenceItem(DCM_ReferencedImageSequence, item, -2).good());
    put(item, 0x0009, 0x0010, EVR_LO, "TARNWICK TEST");
    put(item, 0x0009, 0x1001, EVR_PN, kHiddenName);
    put(item, 0x0009, 0x1002, EVR_LO, kHiddenId);
    ASSERT_TRUE(data->findOrCreateSequenceItem(DcmTag(0x0029, 0x1020, EVR_SQ), item, -2).good());
    put(item, 0x0010, 0x0010, EVR_PN, kHiddenName);
    put(item, 0x0010, 0x0020, EVR_LO, kHiddenId);
    ASSERT_TRUE(format.saveFile(file.c_str()).good());
}

// Whether the dataset holds an element of an odd group at any depth.
bool HoldsPrivateElement(DcmDataset& dataset)
{
    DcmStack stack;
    while (dataset.nextObject(stack, OFTrue).good())
        if (auto* element = dynamic_cast<DcmElement*>(stack.top()); element && element->getTag().getGroup() % 2)
            return true;
    return false;
}

// Private attributes go by the profile's own switch, which the built-in profile has on: no byte
// of the hidden name or ID and none of the vendor's private blocks arrive, whatever the profile
// is called (renamed, or its name with a trailing space). A profile with the switch off keeps
// them, under the built-in name too. Device information (Station Name) stays either way.
TEST_F(MediaTransferTest, PrivateAttributesGoByTheProfilesSwitchAtEveryDepth)
{
    for (const char* name : {"ct1", "ct2", "ct3"})
        HideIdentityInPrivateAttributes(medium / name);
    auto peer = StartStorescp("a");
    AddStation(QStringLiteral("Archive"), peer->port());
    ScanForAnonymisation();
    TypeAnonymisationValues(true);

    const QString builtIn = DcmAnonymProfileList::BasicProfileName();
    const struct {
        const char* label;
        QString name; // empty: the built-in profile's own
        bool deletePrivate;
        bool privateArrives;
    } cases[] = {
        {"built-in as made", QString(), true, false},
        {"built-in renamed", QStringLiteral("Our basic profile"), true, false},
        {"built-in name with a trailing space", builtIn + QLatin1Char(' '), true, false},
        {"own profile with the switch off", QStringLiteral("Own profile"), false, true},
        {"built-in name with the switch off", QString(), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        config.anonymizeparams.CreateDefaultProfile();
        DcmAnonymProfile& profile = config.anonymizeparams.profiles.front();
        EXPECT_TRUE(profile.GetDeletePrivateAttributes());
        if (!c.name.isEmpty())
            profile.SetName(c.name);
        profile.SetDeletePrivateAttributes(c.deletePrivate);
        fs::remove_all(received["a"]);
        fs::create_directories(received["a"]);
        EXPECT_EQ(Transfer(), 0u);
        ASSERT_EQ(CountFiles(received["a"]), 3) << peer->output();
        for (const fs::path& file : FilesIn(received["a"])) {
            const std::string bytes = testsupport::ReadFileBytes(file.string());
            EXPECT_EQ(bytes.find(kHiddenName) != std::string::npos, c.privateArrives) << file;
            EXPECT_EQ(bytes.find(kHiddenId) != std::string::npos, c.privateArrives) << file;
            EXPECT_EQ(bytes.find("GEMS_") != std::string::npos, c.privateArrives) << file;
            DcmFileFormat format;
            ASSERT_TRUE(format.loadFile(file.c_str()).good());
            EXPECT_EQ(HoldsPrivateElement(*format.getDataset()), c.privateArrives) << file;
            OFString station;
            EXPECT_TRUE(format.getDataset()->findAndGetOFString(DCM_StationName, station).good());
            EXPECT_EQ(station, "CT01_OC0");
        }
    }
}

// The basic profile's EDIT rule for the patient's name got no value from the user: no instance
// goes out with its original name and "Patient Identity Removed"; each fails, naming the
// attribute. Files that do not hold a name have nothing to hide and are sent.
TEST_F(MediaTransferTest, EditRuleWithoutNewValueFailsTheInstancesThatHoldTheAttribute)
{
    auto peer = StartStorescp("a");
    AddStation(QStringLiteral("Archive"), peer->port());
    ScanForAnonymisation();
    TypeAnonymisationValues(false);
    recorder.messages.clear();

    EXPECT_EQ(Transfer(), 1u);
    EXPECT_EQ(CountFiles(received["a"]), 0);
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& row : rows) {
        EXPECT_FALSE(row.status);
        EXPECT_TRUE(row.reason.contains(QStringLiteral("PatientName (0010,0010)"))) << row.reason.toStdString();
    }
    ExpectTransferCounters(3, 0, 3);
    EXPECT_EQ(Sum(recorder, tarnwick::WM_ERRORS_ADD), 3);

    for (const char* name : {"ct1", "ct2", "ct3"})
        ASSERT_EQ(Shell("dcmodify -q -nb -ea '(0010,0010)' '" + (medium / name).string() + "'"), 0);
    EXPECT_EQ(Transfer(), 0u);
    EXPECT_EQ(CountFiles(received["a"]), 3);
    rows = Rows();
    ASSERT_EQ(rows.size(), 6u);
    for (size_t i = 3; i < rows.size(); ++i)
        EXPECT_TRUE(rows[i].status) << rows[i].reason.toStdString();
}

// Names typed on the wizard's pages (or taken from a worklist) go into instances that declare
// ISO_IR 100 and into one that declares no character set: every received file reads them.
TEST_F(MediaTransferTest, TypedNonAsciiValuesArriveReadableWhateverTheInstanceDeclared)
{
    CopyReal("MR_small.dcm", medium / "mr1");
    ASSERT_EQ(Shell("dcmodify -q -nb -gst -gse -gin '" + (medium / "mr1").string() + "'"), 0);
    auto peer = StartStorescp("a");
    AddStation(QStringLiteral("Archive"), peer->port());
    config.modifydicomdata = true;
    config.modifyprofile = 1;
    ASSERT_EQ(Scan(), 0u);
    for (const auto& patient : content.patients) {
        ASSERT_TRUE(patient->SetNewValue(DCM_PatientName, QStringLiteral("Müller^Hans")));
        for (const auto& study : *patient)
            ASSERT_TRUE(study->SetNewValue(DCM_ReferringPhysicianName, QStringLiteral("Böhm^Jörg")));
    }
    recorder.messages.clear();

    EXPECT_EQ(Transfer(), 0u);
    const std::vector<fs::path> files = FilesIn(received["a"]);
    ASSERT_EQ(files.size(), 4u) << peer->output();
    for (const fs::path& file : files) {
        const std::string dump = testsupport::DumpAsUtf8(file.string());
        EXPECT_NE(dump.find("(0010,0010) PN [Müller^Hans]"), std::string::npos) << dump;
        EXPECT_NE(dump.find("(0008,0090) PN [Böhm^Jörg]"), std::string::npos) << dump;
        // The smallest declaration that holds them: the other values keep their bytes.
        DcmFileFormat format;
        ASSERT_TRUE(format.loadFile(file.c_str()).good());
        OFString charset;
        format.getDataset()->findAndGetOFStringArray(DCM_SpecificCharacterSet, charset);
        EXPECT_EQ(charset, "ISO_IR 100") << file;
    }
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

// The disclaimer bitmap as the burn-in finds it.
struct BitmapCase {
    const char* name;
    const char* relativePath; // below the test's folder
    bool write;               // a bitmap is written there
    QImage::Format format;
    bool burned; // the images arrive with the disclaimer; otherwise unchanged
};

void PrintTo(const BitmapCase& bitmap, std::ostream* out)
{
    *out << bitmap.name;
}

// A folder chain that makes the bitmap's path far longer than 260 characters.
const std::string kDeepBitmap = std::string(100, 'd') + "/" + std::string(100, 'e') + "/" + std::string(100, 'f')
                                + "/disclaimer.bmp";

class BitmapCaseTest : public MediaTransferTest, public ::testing::WithParamInterface<BitmapCase> {};

// A bitmap the burn-in refuses before it touches the image only warns: every image goes out
// as it was, none fails. A usable bitmap behind a long path is burned in.
TEST_P(BitmapCaseTest, RefusedBitmapSendsTheImagesWithoutIt)
{
    const BitmapCase& bitmap = GetParam();
    auto peer = StartStorescp("a");
    AddStation(QStringLiteral("Archive"), peer->port());
    const fs::path path = fs::path(dir.path()) / bitmap.relativePath;
    if (bitmap.write) {
        fs::create_directories(path.parent_path());
        WriteBitmap(path.string(), bitmap.format);
    }
    config.insertdisclaimer = true;
    config.disclaimertype = 1;
    config.disclaimerimagefilepath = QString::fromStdString(path.string());

    EXPECT_EQ(Import(), 0u);
    ASSERT_EQ(CountFiles(received["a"]), 3) << peer->output();
    std::set<std::string> sourceUids;
    for (const QString& source : scantest::InstancePaths(content))
        sourceUids.insert(SopInstanceUid(source.toStdString()));
    DcmFileFormat original;
    ASSERT_TRUE(original.loadFile((medium / "ct1").c_str()).good());
    const Uint16* before = nullptr;
    unsigned long count = 0;
    ASSERT_TRUE(original.getDataset()->findAndGetUint16Array(DCM_PixelData, before, &count).good());
    for (const fs::path& file : FilesIn(received["a"])) {
        DcmFileFormat format;
        ASSERT_TRUE(format.loadFile(file.c_str()).good());
        DcmDataset* dataset = format.getDataset();
        EXPECT_EQ(sourceUids.count(SopInstanceUid(file)), bitmap.burned ? 0u : 1u);
        EXPECT_EQ(dataset->tagExists(DCM_SourceImageSequence), bitmap.burned);
        const Uint16* after = nullptr;
        unsigned long afterCount = 0;
        ASSERT_TRUE(dataset->findAndGetUint16Array(DCM_PixelData, after, &afterCount).good());
        ASSERT_EQ(afterCount, count);
        EXPECT_EQ(std::equal(before, before + count, after), !bitmap.burned);
    }
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& row : rows)
        EXPECT_TRUE(row.status) << row.reason.toStdString();
    ExpectTransferCounters(3, 3, 0);
    EXPECT_EQ(Sum(recorder, tarnwick::WM_ERRORS_ADD), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Bitmaps, BitmapCaseTest,
    ::testing::Values(BitmapCase{"greyscale", "grey.bmp", true, QImage::Format_Grayscale8, false},
                      BitmapCase{"missing", "absent.bmp", false, QImage::Format_Mono, false},
                      BitmapCase{"longPath", kDeepBitmap.c_str(), true, QImage::Format_Mono, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Faults of the peer or the station: every instance fails and gets its row with the reason,
// whether the association was open or never made.
enum class FaultPeer { None, Storescp, StorePeer };
struct PeerFault {
    const char* name;
    FaultPeer peer;
    std::vector<std::string> args; // storescp's or the tests' own store peer's
    const char* reason;            // how every row's reason begins
    bool storage = true;           // the station has the storage role
};

void PrintTo(const PeerFault& fault, std::ostream* out)
{
    *out << fault.name;
}

class PeerFaultTest : public MediaTransferTest, public ::testing::WithParamInterface<PeerFault> {};

TEST_P(PeerFaultTest, EveryInstanceFailsAndIsCounted)
{
    const PeerFault& fault = GetParam();
    std::unique_ptr<testsupport::PeerProcess> peer;
    uint16_t port = 0;
    if (fault.peer == FaultPeer::StorePeer) {
        std::vector<std::string> args{"--port", "{port}"};
        args.insert(args.end(), fault.args.begin(), fault.args.end());
        peer = std::make_unique<testsupport::PeerProcess>(TARNWICK_TEST_STORE_PEER, args);
        ASSERT_TRUE(peer->started()) << peer->output();
        port = peer->port();
    } else if (fault.peer == FaultPeer::Storescp) {
        peer = StartStorescp("a", fault.args);
        port = peer->port();
    } else {
        port = testsupport::FreeLocalPort(); // nothing listens there
    }
    AddStation(QStringLiteral("Archive"), port).SetStorageScp(fault.storage);

    EXPECT_EQ(Import(), 1u);
    EXPECT_EQ(CountFiles(received["a"]), 0);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    std::set<QString> uids;
    for (const auto& row : rows) {
        EXPECT_FALSE(row.status);
        EXPECT_TRUE(row.reason.startsWith(QString::fromLatin1(fault.reason))) << row.reason.toStdString();
        EXPECT_EQ(row.destination, QStringLiteral("Archive"));
        uids.insert(row.instanceUid);
    }
    EXPECT_EQ(uids.size(), 3u);
    ExpectTransferCounters(3, 0, 3);
    EXPECT_EQ(Row().status, TarnwickStatus::FAILED);
    EXPECT_EQ(Sum(recorder, tarnwick::WM_ERRORS_ADD), 3);
    EXPECT_EQ(Sum(recorder, tarnwick::WM_TRANSFERREDFILES_ADD), 0);
    ExpectRhythm(recorder);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PeerFaultTest,
    ::testing::Values(PeerFault{"refused", FaultPeer::Storescp, {"--refuse"},
                                "Association failed (DUL Association Rejected (Result: Rejected Permanent, Source: "},
                      PeerFault{"closedPort", FaultPeer::None, {}, "Association failed ("},
                      PeerFault{"notStorage", FaultPeer::None, {}, "Destination 'Archive' is not a storage", false},
                      PeerFault{"abort", FaultPeer::Storescp, {"--abort-after"}, ""},
                      PeerFault{"status", FaultPeer::StorePeer, {"--store-status", "A700"}, "C-STORE failure status"}),
    [](const auto& info) { return std::string(info.param.name); });

// The peer ends itself right after it has answered the first instance, so the rest of that
// association fails and the second record (another SOP class) finds no one to connect to:
// every instance has its row, each failed one with a reason, and the rows, the counters and
// the posted events agree.
TEST_F(MediaTransferTest, PeerGoneBetweenRecordsLeavesRowsAndCountersInAgreement)
{
    CopyReal("MR_small.dcm", medium / "mr");
    auto peer = StartStorescp("a", {"--exec-sync", "--exec-on-reception", "kill $PPID"});
    AddStation(QStringLiteral("Archive"), peer->port());

    EXPECT_EQ(Import(), 1u);
    EXPECT_EQ(CountFiles(received["a"]), 1);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_TRUE(rows.front().status);
    for (size_t i = 1; i < rows.size(); ++i) {
        EXPECT_FALSE(rows[i].status);
        EXPECT_FALSE(rows[i].reason.isEmpty());
    }
    // Rows are written in plan order: the last belongs to the record that found no peer.
    EXPECT_TRUE(rows.back().reason.startsWith(QStringLiteral("Association failed ("))) << rows.back().reason.toStdString();
    ExpectTransferCounters(4, 1, 3);
    EXPECT_EQ(Sum(recorder, tarnwick::WM_ERRORS_ADD), 3);
    EXPECT_EQ(Sum(recorder, tarnwick::WM_TRANSFERREDFILES_ADD), 1);
    EXPECT_EQ(Row().status, TarnwickStatus::FAILED);
}

TEST_F(MediaTransferTest, StopAfterTheFirstInstanceLeavesTheRestUntouched)
{
    CopyReal("MR_small.dcm", medium / "mr"); // a second record, connected and released unsent
    // A slow peer, so the stop set at the first report is always seen before the last instance,
    // however loaded the machine.
    auto peer = StartStorescp("a", {"--sleep-during", "1"});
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
    // The load's own reason, not a pointer to the log.
    EXPECT_TRUE(rows[1].reason.startsWith(QStringLiteral("Cannot load instance ("))) << rows[1].reason.toStdString();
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

// A directory record whose type holds two values longer than the VR allows makes the toolkit
// throw std::out_of_range while it loads the file (its value check corrects the first value and
// then erases past the end). The file changed on the medium after the scan: its load fails that
// one instance, and the medium goes on with the next.
std::string ThrowingDirectoryRecord()
{
    const std::string type = std::string(20, 'A') + "\\" + std::string(20, 'B');
    std::string record;
    record += std::string("\x04\x00\x30\x14", 4) + "CS";
    record += static_cast<char>(type.size() & 0xff);
    record += static_cast<char>(type.size() >> 8);
    record += type;
    std::string sequence = std::string("\x04\x00\x20\x12", 4) + "SQ" + std::string(2, '\0');
    const uint32_t itemLength = static_cast<uint32_t>(record.size());
    const uint32_t sequenceLength = itemLength + 8;
    for (int i = 0; i < 4; ++i)
        sequence += static_cast<char>((sequenceLength >> (8 * i)) & 0xff);
    sequence += std::string("\xfe\xff\x00\xe0", 4);
    for (int i = 0; i < 4; ++i)
        sequence += static_cast<char>((itemLength >> (8 * i)) & 0xff);
    return sequence + record;
}

// The toolkit does not free the items it was reading when it throws: those few hundred bytes
// are its own, not a leak of the program. Allocations on this thread are not counted while it
// lives (a no-op without the leak checker).
class ToolkitLeaksIgnored {
public:
#if defined(TW_LEAK_CHECKER)
    ToolkitLeaksIgnored() { __lsan_disable(); }
    ~ToolkitLeaksIgnored() { __lsan_enable(); }
#else
    ToolkitLeaksIgnored() = default;
#endif
    ToolkitLeaksIgnored(const ToolkitLeaksIgnored&) = delete;
    ToolkitLeaksIgnored& operator=(const ToolkitLeaksIgnored&) = delete;
};

// Where the damaged file is parsed: only as the instance to send, also as the rule check's
// file of its series, or also as the source of the series' disclaimer image.
enum class ThrowStage { Load, RuleCheck, DisclaimerSource };

void PrintTo(ThrowStage stage, std::ostream* out)
{
    *out << (stage == ThrowStage::Load ? "Load" : stage == ThrowStage::RuleCheck ? "RuleCheck" : "DisclaimerSource");
}

class ToolkitThrowTest : public MediaTransferTest, public ::testing::WithParamInterface<ThrowStage> {};

TEST_P(ToolkitThrowTest, FileThatMakesTheToolkitThrowFailsOnlyWhatNeedsIt)
{
    auto peer = StartStorescp("a");
    AddStation(QStringLiteral("Archive"), peer->port());
    if (GetParam() == ThrowStage::RuleCheck) {
        config.sendmode = 2;
        config.rulelist.SetDefaultDestination(QStringLiteral("Archive"));
    } else if (GetParam() == ThrowStage::DisclaimerSource) {
        WriteBitmap(dir.file("disclaimer.bmp"), QImage::Format_Mono);
        config.insertdisclaimer = true;
        config.disclaimertype = 0;
        config.disclaimerimagefilepath = QString::fromStdString(dir.file("disclaimer.bmp"));
    }
    ASSERT_EQ(Scan(), 0u);
    recorder.messages.clear();
    // The series' first instance: the rule check's file, the disclaimer's source (the three share
    // one Instance Number), and read on the transfer's own thread, not on its read-ahead thread.
    const std::string damaged = content.patients.front()->front()->front()->at(0)->GetFilePath().toStdString();
    ASSERT_TRUE(testsupport::WriteFileBytes(damaged, testsupport::ReadFileBytes(damaged) + ThrowingDirectoryRecord()));
    {
        [[maybe_unused]] ToolkitLeaksIgnored ignored;
        {
            // The fixture is what it claims to be: the toolkit's load throws.
            DcmFileFormat format;
            EXPECT_THROW(format.loadFile(damaged.c_str()), std::out_of_range);
        }
        EXPECT_EQ(Transfer(), 1u);
    }
    EXPECT_EQ(Row().status, TarnwickStatus::FAILED);
    const auto rows = Rows();
    if (GetParam() == ThrowStage::RuleCheck) {
        // A series whose file cannot be checked has no destination: the plan fails as a whole.
        EXPECT_TRUE(rows.empty());
        EXPECT_EQ(CountFiles(received["a"]), 0);
        EXPECT_EQ(Sum(recorder, tarnwick::WM_ERRORS_ADD), 1);
        return;
    }
    // The series goes without a disclaimer image; the damaged instance fails, the rest arrive.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_FALSE(rows[0].status);
    EXPECT_TRUE(rows[0].reason.startsWith(QStringLiteral("Cannot load instance ("))) << rows[0].reason.toStdString();
    EXPECT_TRUE(rows[1].status);
    EXPECT_TRUE(rows[2].status);
    EXPECT_EQ(CountFiles(received["a"]), 2);
    ExpectTransferCounters(3, 2, 1);
    EXPECT_EQ(Sum(recorder, tarnwick::WM_ERRORS_ADD), 1);
}

INSTANTIATE_TEST_SUITE_P(Stages, ToolkitThrowTest,
                         ::testing::Values(ThrowStage::Load, ThrowStage::RuleCheck, ThrowStage::DisclaimerSource),
                         [](const auto& info) {
                             std::ostringstream name;
                             PrintTo(info.param, &name);
                             return name.str();
                         });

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
