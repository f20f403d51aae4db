/*
 * Tests how DcmIgnoreImageList stores attribute and SOP class entries and decides whether a
 * dataset matches them. Entries are kept as exact, case-sensitive strings with no duplicates, and
 * a copied list is independent of the original. Attribute checks answer only after
 * SetCheckAttributes(true). They look only at top-level elements that have a non-empty value,
 * match wildcard patterns, and one matching entry is enough. SOP class checks compare the
 * dataset's UID with the stored entries character for character.
 */
#include "DcmIgnoreImageList.h"

#include "Dicom/Model/DcmUnicodeDataset.h"
#include "TestSupport.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

namespace {

// The CT image storage UID from the toolkit's UID table, held as a QString so it can be stored as
// is and also extended with a trailing space.
const QString kCtImageStorage = QString::fromLatin1(UID_CTImageStorage);

DcmUnicodeDataset Dataset(const QString& modality, const QString& seriesDescription)
{
    DcmUnicodeDataset ds;
    // A null QString leaves the element out, while an empty one inserts it with an empty value;
    // the "nothing set" and "empty description" cases rely on that difference.
    if (!modality.isNull())
        ds.PutAndInsertUnicodeString(DcmTag(DCM_Modality), modality);
    if (!seriesDescription.isNull())
        ds.PutAndInsertUnicodeString(DcmTag(DCM_SeriesDescription), seriesDescription);
    return ds;
}

TEST(DcmIgnoreImageList, ListsKeepExactEntriesOnce)
{
    DcmIgnoreImageList list;
    EXPECT_FALSE(list.GetCheckAttributes());
    EXPECT_FALSE(list.GetCheckSopClasses());
    EXPECT_TRUE(list.AddAttribute(DcmIgnoreAttribute(DCM_Modality, QStringLiteral("OT"))));
    // Adding an identical tag and value a second time is refused and leaves the count unchanged.
    EXPECT_FALSE(list.AddAttribute(DcmIgnoreAttribute(DCM_Modality, QStringLiteral("OT"))));
    // The values differ only by case, yet this is accepted as a new entry, which is why the size
    // below is two.
    EXPECT_TRUE(list.AddAttribute(DcmIgnoreAttribute(DCM_Modality, QStringLiteral("ot"))));
    EXPECT_EQ(list.GetAttributes().size(), 2u);
    // Removal also needs an exact match: "Ot" equals neither stored value, so nothing is removed.
    EXPECT_FALSE(list.RemoveAttribute(DCM_Modality, QStringLiteral("Ot")));
    EXPECT_TRUE(list.RemoveAttribute(DCM_Modality, QStringLiteral("OT")));
    EXPECT_FALSE(list.ExistsAttribute(DCM_Modality, QStringLiteral("OT")));
    EXPECT_TRUE(list.ExistsAttribute(DCM_Modality, QStringLiteral("ot")));

    EXPECT_TRUE(list.AddSopClass(kCtImageStorage));
    EXPECT_FALSE(list.AddSopClass(kCtImageStorage));
    // A trailing space makes a different string, so this is accepted as a second entry. The next
    // line removes it again, leaving the plain UID alone.
    EXPECT_TRUE(list.AddSopClass(kCtImageStorage + " "));
    EXPECT_TRUE(list.RemoveSopClass(kCtImageStorage + " "));
    EXPECT_FALSE(list.RemoveSopClass(kCtImageStorage + " "));
    EXPECT_EQ(list.GetSopClassList(), QStringList{kCtImageStorage});

    // Clearing the copy must not reach the original, which still holds the lower-case attribute
    // and the CT UID.
    DcmIgnoreImageList copy(list);
    copy.ClearAttributes();
    copy.ClearSopClasses();
    EXPECT_EQ(list.GetAttributes().size(), 1u);
    EXPECT_TRUE(list.ExistsSopClass(kCtImageStorage));
}

TEST(DcmIgnoreImageList, SopClassOfARealFile)
{
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(testsupport::PydicomFile("test_files/CT_small.dcm").c_str()).good());
    DcmIgnoreImageList list;
    // An empty list never matches.
    EXPECT_FALSE(list.CheckSopClass(file.getDataset()));
    list.AddSopClass(kCtImageStorage + " ");
    EXPECT_FALSE(list.CheckSopClass(file.getDataset())) << "a trailing space is part of the UID";
    list.AddSopClass(QString::fromLatin1(UID_MRImageStorage));
    EXPECT_FALSE(list.CheckSopClass(file.getDataset()));
    list.AddSopClass(kCtImageStorage);
    // The SOP class check flag is still at its default of false here, yet the match is reported.
    // CheckAttributes differs: it answers false while switched off.
    EXPECT_TRUE(list.CheckSopClass(file.getDataset())) << "answers whatever checkSopClasses says";
    // A null dataset and a dataset without a SOP class UID both give false.
    EXPECT_FALSE(list.CheckSopClass(nullptr));
    DcmUnicodeDataset empty;
    EXPECT_FALSE(list.CheckSopClass(&empty));
}

// One parameter row holds a display name, the modality and series description to put in the
// dataset, and whether the list should report it as ignored. A null string means the element is
// left out.
struct IgnoreCase {
    const char* name;
    QString modality;
    QString seriesDescription;
    bool ignored;
};

// The case's own name in test lists and failure reports.
void PrintTo(const IgnoreCase& c, std::ostream* os)
{
    *os << c.name;
}

// Test names may hold only letters, digits and underscores, so every other character becomes '_',
// e.g. "lower-case scout" turns into "lower_case_scout". The cast to unsigned char keeps
// std::isalnum defined for bytes above 127.
std::string CaseName(const ::testing::TestParamInfo<IgnoreCase>& info)
{
    std::string name = info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

class IgnoreCases : public ::testing::TestWithParam<IgnoreCase> {};

TEST_P(IgnoreCases, FirstMatchingEntryDecides)
{
    DcmIgnoreImageList list;
    list.SetCheckAttributes(true);
    list.AddAttribute(DcmIgnoreAttribute(DCM_Modality, QStringLiteral("SR")));
    // The match is case-sensitive: "CT SCOUT 1" matches this pattern, while the lower-case "scout"
    // case does not.
    list.AddAttribute(DcmIgnoreAttribute(DCM_SeriesDescription, QStringLiteral("*SCOUT*")));
    // The helper never sets ImageComments, so this entry never matches; it shows that "*" does not
    // match an absent element.
    list.AddAttribute(DcmIgnoreAttribute(DCM_ImageComments, QStringLiteral("*")));
    DcmUnicodeDataset ds = Dataset(GetParam().modality, GetParam().seriesDescription);
    EXPECT_EQ(list.CheckAttributes(&ds), GetParam().ignored) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Entries, IgnoreCases,
    ::testing::Values(IgnoreCase{"scout by description", "CT", "CT SCOUT 1", true},
                      IgnoreCase{"structured report", "SR", QString(), true},
                      IgnoreCase{"lower-case scout", "CT", "scout", false},
                      IgnoreCase{"plain CT", "CT", "Head", false},
                      IgnoreCase{"empty description", "CT", "", false},
                      IgnoreCase{"nothing set", QString(), QString(), false}),
    CaseName);

TEST(DcmIgnoreImageList, StarNeedsAValueAtTheTopLevel)
{
    DcmIgnoreImageList list;
    list.SetCheckAttributes(true);
    list.AddAttribute(DcmIgnoreAttribute(DCM_SeriesDescription, QStringLiteral("*")));
    // The empty series description is present but has no value, and "*" does not match it.
    DcmUnicodeDataset emptyValue = Dataset(QStringLiteral("CT"), QStringLiteral(""));
    EXPECT_FALSE(list.CheckAttributes(&emptyValue));

    // In CT_small (0010,0022) exists only inside a sequence item.
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(testsupport::PydicomFile("test_files/CT_small.dcm").c_str()).good());
    DcmIgnoreImageList nested;
    nested.SetCheckAttributes(true);
    // Only the nested occurrence exists, and the attribute check does not descend into sequence
    // items, so the answer is false.
    nested.AddAttribute(DcmIgnoreAttribute(DcmTagKey(0x0010, 0x0022), QStringLiteral("*")));
    EXPECT_FALSE(nested.CheckAttributes(file.getDataset()));
    // Patient name sits at the top level; once this second entry matches, the whole check answers
    // true.
    nested.AddAttribute(DcmIgnoreAttribute(DCM_PatientName, QStringLiteral("*^CT1")));
    EXPECT_TRUE(nested.CheckAttributes(file.getDataset()));

    // With checking switched off the answer is false even though an entry matches.
    nested.SetCheckAttributes(false);
    EXPECT_FALSE(nested.CheckAttributes(file.getDataset())) << "switched off";
    EXPECT_FALSE(list.CheckAttributes(nullptr));
}

} // namespace
