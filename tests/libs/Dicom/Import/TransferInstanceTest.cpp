// Per-instance changes applied to real datasets: new values, deletions, profile markers, group
// deletions, the Original Attributes Sequence with and without anonymisation, failures that
// must stop the instance, and the transfer record's dump.
#include "Dicom/Model/DcmInstance.h"
#include "Dicom/Model/DcmUnicodeDataset.h"
#include "Dicom/Model/DcmUtilities.h"
#include "Dicom/Model/TarnwickCondition.h"
#include "Dicom/Network/DcmTransfer.h"
#include "Dicom/Network/DcmTransferInstance.h"
#include "Dicom/Settings/DcmStation.h"

#include "TestSupport.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using testsupport::PydicomFile;
using testsupport::ReadFileBytes;
using testsupport::TempDir;

namespace {

// Tag number outside the dictionary: modify or delete with it must fail, while the group deletions
// further down succeed with it as their tag.
const DcmTagKey kUndefined(0xffff, 0xffff);
// Marker tags built from their numbers; the tests write "YES" into this one and the profile text
// into the next.
const DcmTagKey kDeidentified(0x0012, 0x0062);
const DcmTagKey kDeidentificationMethod(0x0012, 0x0063);

// A real file loaded as the transfer loads it, with its content-tree instance.
struct LoadedFile {
    // Loads the file, pulls every value into memory and copies the dataset into a
    // DcmUnicodeDataset, then builds the content-tree instance over that copy. A failed load is
    // reported, but the constructor carries on.
    explicit LoadedFile(const std::string& relative)
    {
        path = PydicomFile(relative);
        DcmFileFormat file;
        EXPECT_TRUE(file.loadFile(path.c_str()).good()) << path;
        file.loadAllDataIntoMemory();
        dataset = std::make_unique<DcmUnicodeDataset>(*file.getDataset());
        instance = std::make_unique<DcmInstance>(nullptr, QString::fromStdString(path), dataset.get(),
                                                 file.getDataset()->getOriginalXfer(), true, false);
    }

    // Returns the whole value, with all parts joined by backslashes, or the "<absent>" sentinel
    // when the lookup fails, so missing and present values compare as plain strings.
    std::string Value(const DcmTagKey& tag) const
    {
        OFString value;
        return dataset->findAndGetOFStringArray(tag, value).good() ? std::string(value.c_str()) : "<absent>";
    }

    // The bytes of the dataset as it would go out.
    std::string SavedBytes(const TempDir& dir) const
    {
        // Writes the dataset as explicit little endian into the temporary directory and reads the
        // file back, so tests can search the outgoing bytes.
        DcmFileFormat out(dataset.get());
        const std::string file = dir.file("out.dcm");
        EXPECT_TRUE(out.saveFile(file.c_str(), EXS_LittleEndianExplicit).good());
        return ReadFileBytes(file);
    }

    // Returns the item at index in the Original Attributes Sequence, or nullptr when the sequence
    // or the item is missing; ItemValue accepts that nullptr.
    DcmItem* OriginalsItem(long index) const
    {
        DcmItem* item = nullptr;
        return dataset->findAndGetSequenceItem(DCM_OriginalAttributesSequence, item, index).good() ? item : nullptr;
    }

    // Number of items in the Original Attributes Sequence, 0 when it is absent.
    unsigned long OriginalsCount() const
    {
        DcmSequenceOfItems* sequence = nullptr;
        return dataset->findAndGetSequence(DCM_OriginalAttributesSequence, sequence).good() && sequence
                   ? sequence->card()
                   : 0;
    }

    std::string path;
    // Declared before instance, which holds dataset.get(). Members are destroyed in reverse order,
    // so the instance goes before the dataset it points to.
    std::unique_ptr<DcmUnicodeDataset> dataset;
    std::unique_ptr<DcmInstance> instance;
};

// Counts overlapping matches too, because the search resumes one byte past each hit: "aa" occurs 3
// times in "aaaa".
std::size_t Count(const std::string& bytes, const std::string& needle)
{
    std::size_t count = 0;
    for (std::size_t at = bytes.find(needle); at != std::string::npos; at = bytes.find(needle, at + 1))
        ++count;
    return count;
}

// Same as LoadedFile::Value for an item; a null item reads as "<absent>".
std::string ItemValue(DcmItem* item, const DcmTagKey& tag)
{
    OFString value;
    return item && item->findAndGetOFStringArray(tag, value).good() ? std::string(value.c_str()) : "<absent>";
}

} // namespace

// The two numbers make the log prefix "[12] <3>: ". Path, UIDs and transfer syntax come from the
// content-tree instance. A new transfer instance has no changes and does not store originals.
TEST(TransferInstanceTest, CopiesTheInstanceAndBuildsTheLogPrefix)
{
    LoadedFile ct("test_files/CT_small.dcm");
    DcmTransferInstance instance(12, 3, ct.instance.get());
    EXPECT_EQ(instance.GetLogPrefix(), "[12] <3>: ");
    EXPECT_EQ(instance.GetFilePath(), QString::fromStdString(ct.path));
    EXPECT_EQ(instance.GetSOPInstanceUID(), ct.instance->GetSOPInstanceUID());
    EXPECT_EQ(instance.GetSOPClassUID(), QString::fromLatin1(UID_CTImageStorage));
    EXPECT_EQ(instance.GetTransferSyntax(), EXS_LittleEndianExplicit);
    EXPECT_TRUE(instance.GetChanges().empty());
    EXPECT_FALSE(instance.GetStoreOriginals());
}

// New values, deletions, the profile markers and the institution attributes, in list order.
TEST(TransferInstanceTest, AppliesModificationsDeletionsAndMarkersToRealFiles)
{
    // Both files get the same list, so the checks hold for more than one file layout.
    for (const char* name : {"test_files/CT_small.dcm", "test_files/MR_small.dcm"}) {
        SCOPED_TRACE(name);
        LoadedFile file(name);
        DcmTransferInstance instance(1, 1, file.instance.get());
        // A profile name with format characters is a value, never a format.
        const QString profile = QStringLiteral("Basic %s %n 100%");
        instance.AddChange({DcmTransferChange::MODIFY, DCM_PatientName, QStringLiteral("Doe^Jane")});
        instance.AddChange({DcmTransferChange::MODIFY, DCM_PatientID, QStringLiteral("NEW-ID")});
        instance.AddChange({DcmTransferChange::DELETE_ATTRIBUTE, DCM_PatientSex, QString()});
        instance.AddChange({DcmTransferChange::DELETE_ATTRIBUTE, DCM_PatientAge, QString()});
        instance.AddChange({DcmTransferChange::MODIFY, kDeidentified, QStringLiteral("YES")});
        instance.AddChange(
            {DcmTransferChange::MODIFY, kDeidentificationMethod, QStringLiteral("Tarnwick - Profile: ") + profile});
        instance.AddChange({DcmTransferChange::MODIFY, DCM_InstitutionName, QStringLiteral("Tarnwick Hospital")});
        instance.AddChange({DcmTransferChange::MODIFY, DCM_InstitutionAddress, QStringLiteral("1 Main Street")});
        // Unknown actions are ignored.
        instance.AddChange({17, DCM_PatientBirthDate, QString()});

        // Changes are applied in the order they were added.
        ASSERT_TRUE(instance.ApplyChanges(file.dataset.get()).good());
        EXPECT_EQ(file.Value(DCM_PatientName), "Doe^Jane");
        EXPECT_EQ(file.Value(DCM_PatientID), "NEW-ID");
        EXPECT_EQ(file.Value(DCM_PatientSex), "<absent>");
        EXPECT_EQ(file.Value(DCM_PatientAge), "<absent>");
        EXPECT_EQ(file.Value(kDeidentified), "YES");
        EXPECT_EQ(file.Value(kDeidentificationMethod), "Tarnwick - Profile: Basic %s %n 100%");
        EXPECT_EQ(file.Value(DCM_InstitutionName), "Tarnwick Hospital");
        EXPECT_EQ(file.Value(DCM_InstitutionAddress), "1 Main Street");
        // The unknown action 17 left the birth date in place.
        EXPECT_NE(file.Value(DCM_PatientBirthDate), "<absent>");
        // Storing originals is off by default, so no sequence is created.
        EXPECT_EQ(file.OriginalsCount(), 0u);
        // Applying leaves the list as it was: a second destination gets the same changes.
        EXPECT_EQ(instance.GetChanges().size(), 9u);
    }
}

// A change to Specific Character Set is not made: the dataset keeps "ISO_IR 100", and the
// originals item created because storing is on carries the same value.
TEST(TransferInstanceTest, SpecificCharacterSetIsNeverSetDirectly)
{
    LoadedFile ct("test_files/CT_small.dcm");
    DcmTransferInstance instance(1, 1, ct.instance.get());
    instance.SetStoreOriginals(true);
    instance.AddChange({DcmTransferChange::MODIFY, DCM_SpecificCharacterSet, QStringLiteral("ISO_IR 144")});
    EXPECT_TRUE(instance.ApplyChanges(ct.dataset.get()).good());
    EXPECT_EQ(ct.Value(DCM_SpecificCharacterSet), "ISO_IR 100");
    EXPECT_EQ(ItemValue(ct.OriginalsItem(0), DCM_SpecificCharacterSet), "ISO_IR 100");
}

// Store modifications without anonymisation: what a change replaces or deletes goes into one
// new item of (0400,0561).
TEST(TransferInstanceTest, StoresOriginalValuesInOneNewItem)
{
    LoadedFile ct("test_files/CT_small.dcm");
    DcmTransferInstance instance(1, 1, ct.instance.get());
    instance.SetStoreOriginals(true);
    instance.AddChange({DcmTransferChange::MODIFY, DCM_PatientName, QStringLiteral("First^Change")});
    instance.AddChange({DcmTransferChange::MODIFY, DCM_PatientName, QStringLiteral("Second^Change")});
    instance.AddChange({DcmTransferChange::DELETE_ATTRIBUTE, DCM_InstitutionName, QString()});
    // Absent before: added, nothing recorded.
    instance.AddChange({DcmTransferChange::MODIFY, DCM_InstitutionAddress, QStringLiteral("Somewhere")});
    // Present but empty: nothing recorded.
    instance.AddChange({DcmTransferChange::MODIFY, DCM_PatientBirthDate, QStringLiteral("19700101")});
    // Only inside a sequence item: the nested value is recorded, the new one goes on top.
    instance.AddChange({DcmTransferChange::MODIFY, DCM_TypeOfPatientID, QStringLiteral("RFID")});
    // The sequence itself is kept while originals are stored.
    instance.AddChange({DcmTransferChange::DELETE_ATTRIBUTE, DCM_OriginalAttributesSequence, QString()});

    // All changes succeed, and their prior values go into a single new item however many changes
    // there are.
    ASSERT_TRUE(instance.ApplyChanges(ct.dataset.get()).good());
    ASSERT_EQ(ct.OriginalsCount(), 1u);
    DcmItem* item = ct.OriginalsItem(0);
    EXPECT_EQ(ItemValue(item, DCM_PatientName), "First^Change");
    EXPECT_EQ(ItemValue(item, DCM_InstitutionName), "JFK IMAGING CENTER");
    EXPECT_EQ(ItemValue(item, DCM_InstitutionAddress), "<absent>");
    EXPECT_EQ(ItemValue(item, DCM_PatientBirthDate), "<absent>");
    EXPECT_EQ(ItemValue(item, DCM_TypeOfPatientID), "TEXT");
    EXPECT_EQ(ct.Value(DCM_TypeOfPatientID), "RFID");
    EXPECT_EQ(ct.Value(DCM_PatientName), "Second^Change");
    EXPECT_EQ(ct.Value(DCM_InstitutionAddress), "Somewhere");
    EXPECT_EQ(ct.Value(DCM_InstitutionName), "<absent>");

    // A second send adds a second item; an empty change list still adds one.
    DcmTransferInstance empty(1, 2, ct.instance.get());
    // Storing is on for this second transfer instance too, which is what makes it add an item with
    // no changes.
    empty.SetStoreOriginals(true);
    ASSERT_TRUE(empty.ApplyChanges(ct.dataset.get()).good());
    ASSERT_EQ(ct.OriginalsCount(), 2u);
    // The second item holds no elements.
    EXPECT_EQ(ct.OriginalsItem(1)->card(), 0u);
}

// The sequence survives only while storing is on: the second transfer instance, with storing off,
// deletes the item the first one added.
TEST(TransferInstanceTest, WithoutStoreModificationsTheSequenceCanBeDeleted)
{
    LoadedFile ct("test_files/CT_small.dcm");
    DcmTransferInstance keep(1, 1, ct.instance.get());
    keep.SetStoreOriginals(true);
    ASSERT_TRUE(keep.ApplyChanges(ct.dataset.get()).good());
    ASSERT_EQ(ct.OriginalsCount(), 1u);

    DcmTransferInstance drop(1, 2, ct.instance.get());
    drop.AddChange({DcmTransferChange::DELETE_ATTRIBUTE, DCM_OriginalAttributesSequence, QString()});
    ASSERT_TRUE(drop.ApplyChanges(ct.dataset.get()).good());
    EXPECT_EQ(ct.OriginalsCount(), 0u);
}

// Anonymising with store modifications on: no replaced or deleted value may survive anywhere in
// the outgoing bytes, and an Original Attributes Sequence already in the file is deleted.
TEST(TransferInstanceTest, AnonymisationKeepsNoOriginalsEvenWithStoreModifications)
{
    // One output directory for both files; SavedBytes overwrites out.dcm each time.
    TempDir dir;
    for (const char* name : {"test_files/CT_small.dcm", "test_files/MR_small.dcm"}) {
        SCOPED_TRACE(name);
        LoadedFile file(name);
        // Captured before any change, so the byte counts at the end can look for them.
        const std::string oldName = file.Value(DCM_PatientName);
        const std::string oldId = file.Value(DCM_PatientID);
        const std::string oldInstitution = file.Value(DCM_InstitutionName);
        // As if an earlier import had stored the identity.
        DcmItem* earlier = nullptr;
        // Position -2 appends a new item; this item exists only in memory, not in the source file.
        ASSERT_TRUE(file.dataset->findOrCreateSequenceItem(DCM_OriginalAttributesSequence, earlier, -2).good());
        earlier->putAndInsertString(DCM_PatientName, oldName.c_str());

        DcmTransferInstance instance(1, 1, file.instance.get());
        instance.SetStoreOriginals(true);
        instance.SetAnonymising(true);
        instance.AddChange({DcmTransferChange::MODIFY, DCM_PatientName, QStringLiteral("ANONYMOUS")});
        instance.AddChange({DcmTransferChange::MODIFY, DCM_PatientID, QStringLiteral("ANON-0001")});
        instance.AddChange({DcmTransferChange::DELETE_ATTRIBUTE, DCM_InstitutionName, QString()});
        instance.AddChange({DcmTransferChange::DELETE_ATTRIBUTE, DCM_OriginalAttributesSequence, QString()});
        instance.AddChange({DcmTransferChange::MODIFY, kDeidentified, QStringLiteral("YES")});

        // Anonymising overrides storing: the sequence, with the earlier item and any new one, is
        // gone.
        ASSERT_TRUE(instance.ApplyChanges(file.dataset.get()).good());
        EXPECT_EQ(file.OriginalsCount(), 0u);
        EXPECT_EQ(file.Value(kDeidentified), "YES");
        const std::string bytes = file.SavedBytes(dir);
        ASSERT_FALSE(bytes.empty());
        // Some of these texts also stand in attributes that no change touches (a manufacturer
        // named like the institution): exactly the replaced and deleted occurrences are gone.
        const std::string source = ReadFileBytes(file.path);
        // Each text appears exactly once fewer than in the source file, the one occurrence that
        // was replaced or deleted. The earlier item adds nothing to the count because it was never
        // on disk.
        for (const std::string& old : {oldName, oldId, oldInstitution})
            EXPECT_EQ(Count(bytes, old), Count(source, old) - 1) << old;
        // So the patient name occurred once in the source, and neither the top level nor any
        // originals item still holds it.
        EXPECT_EQ(Count(bytes, oldName), 0u);
        EXPECT_NE(bytes.find("ANONYMOUS"), std::string::npos);
    }
}

// Changes that cannot be made are all tried and reported, so the caller fails the instance.
TEST(TransferInstanceTest, ReportsChangesThatCouldNotBeApplied)
{
    LoadedFile ct("test_files/CT_small.dcm");
    // A fresh transfer instance with no changes still refuses a null dataset.
    const OFCondition noDataset = DcmTransferInstance(1, 1, ct.instance.get()).ApplyChanges(nullptr);
    EXPECT_TRUE(noDataset.bad());
    // The program's own failure, never one of the toolkit's that a caller might test for.
    EXPECT_EQ(noDataset.module(), OFM_tarnwick);
    EXPECT_NE(noDataset, EC_IllegalParameter);

    struct Case {
        const char* what;
        DcmTransferChange change;
    } const cases[] = {
        {"modify undefined", {DcmTransferChange::MODIFY, kUndefined, QStringLiteral("x")}},
        {"delete undefined", {DcmTransferChange::DELETE_ATTRIBUTE, kUndefined, QString()}},
        {"text into a sequence", {DcmTransferChange::MODIFY, DCM_OtherPatientIDsSequence, QStringLiteral("x")}},
        {"text the VR cannot take", {DcmTransferChange::MODIFY, DCM_Rows, QStringLiteral("not a number")}},
    };
    // Each case starts from a fresh file, so one case's changes cannot affect the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoadedFile file("test_files/CT_small.dcm");
        DcmTransferInstance instance(1, 1, file.instance.get());
        instance.AddChange(c.change);
        // A valid change after the failing one, to show the list is applied to its end.
        instance.AddChange({DcmTransferChange::MODIFY, DCM_PatientName, QStringLiteral("Later^Change")});
        const OFCondition result = instance.ApplyChanges(file.dataset.get());
        EXPECT_TRUE(result.bad());
        EXPECT_NE(result, EC_MemoryExhausted);
        // The failure is reported through the condition text, which names the problem as a change
        // that could not be applied.
        EXPECT_NE(std::string(result.text()).find("could not be applied"), std::string::npos) << result.text();
        // The later change was still made; the caller must not send the result.
        EXPECT_EQ(file.Value(DCM_PatientName), "Later^Change");
    }
}

// A rule that must replace an attribute's value: without a planned new value, an instance that
// still holds the attribute anywhere fails before any change, naming it; with nothing to hide
// it goes ahead.
TEST(TransferInstanceTest, RequiredNewValueMissingFailsOnlyWhereTheOriginalIsThere)
{
    // The tag must be replaced; each row sets where the dataset holds it and whether the instance
    // must fail.
    struct Case {
        const char* what;
        DcmTagKey tag;
        bool planned;                        // a modify change for tag is in the list
        void (*prepare)(DcmUnicodeDataset&); // where the dataset holds tag
        bool fails;
    } const cases[] = {
        {"planned", DCM_PatientName, true, [](DcmUnicodeDataset&) {}, false},
        {"at the top level", DCM_PatientName, false, [](DcmUnicodeDataset&) {}, true},
        {"absent", DCM_OtherPatientNames, false, [](DcmUnicodeDataset& ds) { ds.findAndDeleteElement(DCM_OtherPatientNames); }, false},
        {"empty", DCM_OtherPatientNames, false, [](DcmUnicodeDataset& ds) { ds.putAndInsertString(DCM_OtherPatientNames, ""); }, false},
        {"only nested", DCM_OtherPatientNames, false,
         [](DcmUnicodeDataset& ds) {
             ds.findAndDeleteElement(DCM_OtherPatientNames);
             DcmItem* item = nullptr;
             ASSERT_TRUE(ds.findOrCreateSequenceItem(DCM_ReferencedStudySequence, item, -2).good());
             ASSERT_TRUE(item->putAndInsertString(DCM_OtherPatientNames, "Nested^Name").good());
         },
         true},
        // The sequence comes after the empty element at the top level.
        {"empty at the top and in items before the one that holds it", DCM_OtherPatientNames, false,
         [](DcmUnicodeDataset& ds) {
             ds.putAndInsertString(DCM_OtherPatientNames, "");
             for (const char* value : {"", "", "Nested^Name"}) {
                 DcmItem* item = nullptr;
                 ASSERT_TRUE(ds.findOrCreateSequenceItem(DCM_RequestAttributesSequence, item, -2).good());
                 ASSERT_TRUE(item->putAndInsertString(DCM_OtherPatientNames, value).good());
             }
         },
         true},
        {"empty everywhere", DCM_OtherPatientNames, false,
         [](DcmUnicodeDataset& ds) {
             ds.putAndInsertString(DCM_OtherPatientNames, "");
             DcmItem* item = nullptr;
             ASSERT_TRUE(ds.findOrCreateSequenceItem(DCM_RequestAttributesSequence, item, -2).good());
             ASSERT_TRUE(item->putAndInsertString(DCM_OtherPatientNames, "").good());
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoadedFile file("test_files/CT_small.dcm");
        // Prepare runs before the transfer instance is built, so the instance sees the dataset as
        // the row shapes it.
        c.prepare(*file.dataset);
        // Recorded after prepare, to prove a failed instance left the name untouched.
        const std::string name = file.Value(DCM_PatientName);
        DcmTransferInstance instance(1, 1, file.instance.get());
        instance.SetAnonymising(true);
        // Marks c.tag as one that a modify change must replace. The rows show the check covers
        // nested items and passes over empty values.
        instance.RequireNewValue(c.tag);
        if (c.planned)
            instance.AddChange({DcmTransferChange::MODIFY, c.tag, QStringLiteral("Anon^Name")});
        // This marker change shows whether any change was applied.
        instance.AddChange({DcmTransferChange::MODIFY, kDeidentified, QStringLiteral("YES")});
        const OFCondition result = instance.ApplyChanges(file.dataset.get());
        EXPECT_EQ(result.bad(), c.fails) << result.text();
        if (c.fails) {
            // The failure text names the tag by its dictionary name followed by "(gggg,eeee)",
            // e.g. "PatientName (0010,0010)".
            const std::string named = std::string(DcmTag(c.tag).getTagName()) + " " + c.tag.toString().c_str();
            EXPECT_NE(std::string(result.text()).find(named), std::string::npos) << result.text();
            // Nothing was changed: the dataset is never marked as anonymised.
            EXPECT_EQ(file.Value(kDeidentified), "<absent>");
            EXPECT_EQ(file.Value(DCM_PatientName), name);
        } else {
            EXPECT_EQ(file.Value(kDeidentified), "YES");
        }
    }
}

TEST(TransferInstanceTest, GroupDeletionsClearTopLevelRangesOnly)
{
    // Each row lists three tags its action must remove from the top level and two it must leave.
    // The overlay rows remove tags in groups 6000 to 601E and leave group 6020; the curve row
    // removes tags in groups 5000 to 5011 and leaves group 5020. Each row also keeps one tag in a
    // group it otherwise clears.
    struct Case {
        int action;
        DcmTagKey removed[3];
        DcmTagKey kept[2];
    } const cases[] = {
        {DcmTransferChange::DELETE_OVERLAY_DATA,
         {{0x6000, 0x3000}, {0x6002, 0x3000}, {0x6001, 0x3000}},
         {{0x6000, 0x4000}, {0x6020, 0x3000}}},
        {DcmTransferChange::DELETE_OVERLAY_COMMENTS,
         {{0x6000, 0x4000}, {0x601E, 0x4000}, {0x6003, 0x4000}},
         {{0x6000, 0x3000}, {0x6000, 0x0010}}},
        {DcmTransferChange::DELETE_CURVE_DATA,
         {{0x5000, 0x0005}, {0x5000, 0x3000}, {0x5011, 0x0010}},
         {{0x5020, 0x3000}, {0x5000, 0x3001}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        // Fresh file per row, so each action is checked on its own.
        LoadedFile mr("test_files/MR_small.dcm");
        for (const DcmTagKey& tag : c.removed)
            ASSERT_TRUE(mr.dataset->putAndInsertUint16(DcmTag(tag, EVR_US), 1).good());
        for (const DcmTagKey& tag : c.kept)
            ASSERT_TRUE(mr.dataset->putAndInsertUint16(DcmTag(tag, EVR_US), 1).good());
        // One nested occurrence stays: only the top level is cleared.
        DcmItem* nested = nullptr;
        // A copy of the first removed tag inside a new item of Referenced Image Sequence must
        // survive.
        ASSERT_TRUE(mr.dataset->findOrCreateSequenceItem(DCM_ReferencedImageSequence, nested, -2).good());
        ASSERT_TRUE(nested->putAndInsertUint16(DcmTag(c.removed[0], EVR_US), 1).good());

        DcmTransferInstance instance(1, 1, mr.instance.get());
        // The action names the range itself; kUndefined only fills the tag slot.
        instance.AddChange({c.action, kUndefined, QString()});
        ASSERT_TRUE(instance.ApplyChanges(mr.dataset.get()).good());
        for (const DcmTagKey& tag : c.removed)
            EXPECT_FALSE(mr.dataset->tagExists(tag)) << tag.toString();
        for (const DcmTagKey& tag : c.kept)
            EXPECT_TRUE(mr.dataset->tagExists(tag)) << tag.toString();
        EXPECT_TRUE(nested->tagExists(c.removed[0]));
        // Pixel data must survive every group deletion.
        EXPECT_TRUE(mr.dataset->tagExists(DCM_PixelData));
    }
}

// A delete reaches only the top level: a tag present only inside a sequence item leaves the
// element count unchanged, and the nested value is still found when the search (fourth argument
// true) goes into sub-sequences.
TEST(TransferInstanceTest, DeleteOfANestedOnlyTagRemovesNothing)
{
    LoadedFile ct("test_files/CT_small.dcm");
    DcmTransferInstance instance(1, 1, ct.instance.get());
    instance.AddChange({DcmTransferChange::DELETE_ATTRIBUTE, DCM_TypeOfPatientID, QString()});
    const unsigned long before = ct.dataset->card();
    ASSERT_TRUE(instance.ApplyChanges(ct.dataset.get()).good());
    EXPECT_EQ(ct.dataset->card(), before);
    OFString nested;
    EXPECT_TRUE(ct.dataset->findAndGetOFString(DCM_TypeOfPatientID, nested, 0, true).good());
}

// A transfer takes its instances as unique_ptr and skips a null one, so only two of the three
// additions count.
TEST(TransferInstanceTest, TransferOwnsItsInstancesAndDumpsFiveLines)
{
    LoadedFile ct("test_files/CT_small.dcm");
    DcmStation station;
    station.SetAlias(QStringLiteral("ARCHIVE"));
    station.SetHost(QStringLiteral("pacs.example"));
    station.SetPort(104);
    station.SetAeTitle("PACS");
    DcmTransfer transfer(4, station, QString::fromLatin1(UID_CTImageStorage), EXS_LittleEndianExplicit);
    transfer.AddInstance(std::make_unique<DcmTransferInstance>(1, 4, ct.instance.get()));
    transfer.AddInstance(std::make_unique<DcmTransferInstance>(1, 4, ct.instance.get()));
    transfer.AddInstance(nullptr);
    ASSERT_EQ(transfer.GetInstanceCount(), 2u);

    // Dump gives five lines joined by newlines with none at the end: ID, destination, SOP class,
    // transfer syntax and instance count.
    const std::string expected = "ID: 4\nDestination: " + station.GetDescription(true) +
                                 "\nSOP Class: " + UidToText(UID_CTImageStorage) +
                                 "\nTransfer Syntax: " + TransferSyntaxToText(EXS_LittleEndianExplicit) +
                                 "\nInstances: 2";
    EXPECT_EQ(transfer.Dump(), expected);
    // The destination line carries the alias, host, port and AE title in this form.
    EXPECT_NE(expected.find("ARCHIVE, host: pacs.example, port: 104, aet: PACS"), std::string::npos);
    EXPECT_NE(expected.find("CTImageStorage/"), std::string::npos);

    // A transfer moved into a new object keeps its instances.
    DcmTransfer moved = std::move(transfer);
    EXPECT_EQ(moved.GetInstanceCount(), 2u);
}
