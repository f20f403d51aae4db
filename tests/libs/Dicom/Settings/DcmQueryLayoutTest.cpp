/*
 * Tests how DcmQueryLayout turns its PACS and worklist key layouts into query identifiers. Each
 * Build call clears the target dataset and inserts the enabled keys with empty values, in the
 * toolkit's tag order. The PACS identifier also gets QueryRetrieveLevel STUDY, and the worklist's
 * scheduled step keys go into a single sequence item. Critical keys are inserted even when
 * disabled, SetEntry recomputes the critical flag, and a key the worklist builder does not handle
 * stays out even when enabled. Copies keep the station name settings, the entry flags and each
 * sub-layout's type, and null datasets are refused without a crash.
 */
#include "DcmQueryLayout.h"

#include "Dicom/Model/DcmUnicodeDataset.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One expected element. The value is not compared for sequences; their items are checked
// separately.
struct Key {
    DcmTagKey tag;
    DcmEVR vr;
    std::string value;
};

// Compares the item's elements, in order, with the expected keys: tag, VR and value.
void ExpectElements(DcmItem& item, const std::vector<Key>& expected)
{
    // ASSERT failures here return only from this helper, so the calling test goes on after a size
    // mismatch; each element message prints its index i.
    ASSERT_EQ(item.card(), expected.size());
    for (unsigned long i = 0; i < expected.size(); ++i) {
        DcmElement* element = item.getElement(i);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->getTag().getXTag(), expected[i].tag) << i;
        EXPECT_EQ(element->getTag().getEVR(), expected[i].vr) << i;
        if (expected[i].vr == EVR_SQ)
            continue;
        OFString value;
        // getOFStringArray returns all values of a multi-valued element joined by backslashes, so
        // the expected value is the whole string.
        element->getOFStringArray(value);
        EXPECT_EQ(std::string(value.c_str()), expected[i].value) << i;
    }
}

// In the toolkit's tag order.
const std::vector<Key> kDefaultPacsKeys = {
    {DCM_StudyDate, EVR_DA, ""},        {DCM_StudyTime, EVR_TM, ""},
    {DCM_AccessionNumber, EVR_SH, ""},  {DCM_QueryRetrieveLevel, EVR_CS, "STUDY"},
    {DCM_PatientName, EVR_PN, ""},      {DCM_PatientID, EVR_LO, ""},
    {DCM_PatientBirthDate, EVR_DA, ""}, {DCM_PatientSex, EVR_CS, ""},
};

TEST(DcmQueryLayout, DefaultPacsIdentifier)
{
    // A DcmUnicodeDataset is filled just like a plain DcmDataset; QueryRetrieveLevel is the only
    // key that carries a value.
    const DcmQueryLayout layout;
    DcmUnicodeDataset ds;
    layout.BuildPacsQuery(&ds);
    ExpectElements(ds, kDefaultPacsKeys);
}

TEST(DcmQueryLayout, DefaultWorklistIdentifier)
{
    const DcmQueryLayout layout;
    DcmDataset ds;
    layout.BuildWorklistQuery(&ds);
    ExpectElements(ds, {
                           {DCM_AccessionNumber, EVR_SH, ""},
                           {DCM_PatientName, EVR_PN, ""},
                           {DCM_PatientID, EVR_LO, ""},
                           {DCM_PatientBirthDate, EVR_DA, ""},
                           {DCM_PatientSex, EVR_CS, ""},
                           {DCM_ScheduledProcedureStepSequence, EVR_SQ, ""},
                       });
    DcmSequenceOfItems* sequence = nullptr;
    // The sequence holds exactly one item. Modality (0008,0060) comes ahead of the (0040,xxxx)
    // step keys because items keep tag order too.
    ASSERT_TRUE(ds.findAndGetSequence(DCM_ScheduledProcedureStepSequence, sequence).good());
    ASSERT_EQ(sequence->card(), 1u);
    ExpectElements(*sequence->getItem(0), {
                                              {DCM_Modality, EVR_CS, ""},
                                              {DCM_ScheduledProcedureStepStartDate, EVR_DA, ""},
                                              {DCM_ScheduledProcedureStepStartTime, EVR_TM, ""},
                                              {DCM_ScheduledProcedureStepDescription, EVR_LO, ""},
                                          });
}

TEST(DcmQueryLayout, CriticalKeysStayWhenDisabled)
{
    DcmQueryLayout layout;
    // PatientID is critical in the PACS layout, so disabling it has no effect, while
    // PatientBirthDate is dropped: seven of the eight default keys remain.
    layout.GetPacsLayout().SetEnabled(DCM_PatientID, false);
    layout.GetPacsLayout().SetEnabled(DCM_PatientBirthDate, false);
    layout.GetWorklistLayout().SetEnabled(DCM_AccessionNumber, false);
    // The start date lives inside the scheduled step item, so the check below searches deeply with
    // OFTrue.
    layout.GetWorklistLayout().SetEnabled(DCM_ScheduledProcedureStepStartDate, false);
    layout.GetWorklistLayout().SetEnabled(DCM_PatientSex, false);

    DcmDataset pacs;
    layout.BuildPacsQuery(&pacs);
    EXPECT_TRUE(pacs.tagExists(DCM_PatientID));
    EXPECT_FALSE(pacs.tagExists(DCM_PatientBirthDate));
    EXPECT_EQ(pacs.card(), kDefaultPacsKeys.size() - 1);

    DcmDataset worklist;
    layout.BuildWorklistQuery(&worklist);
    EXPECT_TRUE(worklist.tagExists(DCM_AccessionNumber));
    EXPECT_TRUE(worklist.tagExists(DCM_ScheduledProcedureStepStartDate, OFTrue));
    EXPECT_FALSE(worklist.tagExists(DCM_PatientSex));
    // Only the worklist layout's PatientSex was disabled; birth date stays.
    EXPECT_TRUE(worklist.tagExists(DCM_PatientBirthDate));
}

TEST(DcmQueryLayout, SetEntryComputesCriticalAndOnlyKnownKeysReachTheIdentifier)
{
    DcmQueryLayout layout;
    // SetEntry with a tag not yet in the layout appends an entry, growing the PACS entries from
    // seven to eight. The new entry is stored as not critical.
    const DcmQueryLayoutEntry description{DCM_StudyDescription, true, false, true};
    layout.GetPacsLayout().SetEntry(description);
    layout.GetWorklistLayout().SetEntry(description);
    ASSERT_EQ(layout.GetPacsLayout().GetEntries().size(), 8u);
    EXPECT_FALSE(layout.GetPacsLayout().GetEntries().back().critical);
    EXPECT_TRUE(layout.GetPacsLayout().IsEnabled(DCM_StudyDescription));

    DcmDataset pacs;
    layout.BuildPacsQuery(&pacs);
    std::vector<Key> expected = kDefaultPacsKeys;
    // StudyDescription is (0008,1030), above QueryRetrieveLevel (0008,0052) and below PatientName
    // (0010,0010), so it lands at index 4 of the tag-ordered keys.
    expected.insert(expected.begin() + 4, Key{DCM_StudyDescription, EVR_LO, ""});
    ExpectElements(pacs, expected);

    DcmDataset worklist;
    layout.BuildWorklistQuery(&worklist);
    // The same enabled entry does not reach the worklist identifier, not even inside the sequence
    // item.
    EXPECT_FALSE(worklist.tagExists(DCM_StudyDescription, OFTrue));

    // A stored line for a critical tag gets its critical flag back whatever was passed.
    layout.GetPacsLayout().SetEntry(DcmQueryLayoutEntry{DCM_PatientName, false, false, false});
    EXPECT_FALSE(layout.GetPacsLayout().IsEnabled(DCM_PatientName));
    // Replacing an existing entry keeps its place at index 4. It is now disabled, but being
    // critical it still behaves like PatientID above.
    EXPECT_TRUE(layout.GetPacsLayout().GetEntries()[4].critical);
    EXPECT_EQ(layout.GetPacsLayout().GetEntries()[4].tag, DCM_PatientName);
}

TEST(DcmQueryLayout, FillingClearsTheDataset)
{
    const DcmQueryLayout layout;
    DcmDataset ds;
    // Elements present before the call must be gone afterwards, so the result holds exactly the
    // default keys.
    ds.putAndInsertString(DCM_StudyInstanceUID, "1.2.3");
    ds.putAndInsertString(DCM_Modality, "CT");
    layout.BuildPacsQuery(&ds);
    ExpectElements(ds, kDefaultPacsKeys);
    // With null targets the build returns without crashing, FillQueryKeys reports false and
    // InsertKeyIfUsed answers EC_IllegalParameter.
    layout.BuildPacsQuery(nullptr);
    EXPECT_FALSE(layout.GetPacsLayout().FillQueryKeys(nullptr));
    EXPECT_FALSE(layout.GetWorklistLayout().FillQueryKeys(nullptr));
    EXPECT_EQ(layout.GetPacsLayout().InsertKeyIfUsed(nullptr, DCM_PatientID), EC_IllegalParameter);
}

TEST(DcmBaseQueryLayout, FlagsOfMissingEntries)
{
    DcmPacsLayout layout;
    // Modality has no entry in the default PACS layout, so both flags read false.
    EXPECT_FALSE(layout.IsEnabled(DCM_Modality));
    EXPECT_FALSE(layout.IsDefault(DCM_Modality));
    layout.SetEnabled(DCM_Modality, true);
    layout.SetDefault(DCM_Modality, true);
    // SetEnabled and SetDefault on a missing tag do not create an entry, so the count stays at the
    // default seven.
    EXPECT_EQ(layout.GetEntries().size(), 7u);
    EXPECT_TRUE(layout.IsDefault(DCM_PatientID));
    EXPECT_FALSE(layout.IsDefault(DCM_StudyDate));
    layout.SetDefault(DCM_StudyDate, true);
    EXPECT_TRUE(layout.IsDefault(DCM_StudyDate));

    for (const DcmTagKey& key : {DCM_StudyDate, DCM_StudyTime, DCM_ScheduledProcedureStepStartDate,
                                 DCM_ScheduledProcedureStepStartTime})
        EXPECT_TRUE(DcmBaseQueryLayout::IsDateTimeKey(key));
    // Birth date has the DA VR as well, yet it is not counted, so membership depends on the tag
    // rather than on its VR.
    EXPECT_FALSE(DcmBaseQueryLayout::IsDateTimeKey(DCM_PatientBirthDate));
}

TEST(DcmQueryLayout, CopiesKeepClassAndEntries)
{
    DcmQueryLayout layout;
    layout.SetStationName(QStringLiteral("CT-1"));
    // The station name and its on/off flag are set separately, and both must survive the copy.
    layout.SetSetStationName(true);
    layout.GetWorklistLayout().SetDefault(DCM_PatientSex, false);
    DcmQueryLayout copy(layout);
    EXPECT_EQ(copy.GetStationName(), QStringLiteral("CT-1"));
    EXPECT_TRUE(copy.GetSetStationName());
    EXPECT_FALSE(copy.GetWorklistLayout().IsDefault(DCM_PatientSex));
    // The copy's PACS and worklist parts keep their own layout type values, 0 and 1.
    EXPECT_EQ(copy.GetPacsLayout().GetLayoutType(), 0);
    EXPECT_EQ(copy.GetWorklistLayout().GetLayoutType(), 1);

    // A default layout has a null station name, the flag off, and PatientSex marked as default in
    // the worklist.
    const DcmQueryLayout defaults;
    EXPECT_EQ(defaults.GetStationName(), QString());
    EXPECT_FALSE(defaults.GetSetStationName());
    EXPECT_TRUE(defaults.GetWorklistLayout().IsDefault(DCM_PatientSex));
}

} // namespace
