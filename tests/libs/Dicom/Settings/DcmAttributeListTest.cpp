/*
 * Runs attribute actions against a real CT file and reads back the results. The AttributeActions
 * fixture loads CT_small into a DcmUnicodeDataset and hands actions the address of a raw pointer
 * to it. A parameterised table covers each action type with its edge cases. Further tests cover
 * user and host names, nested items, non-text values and format directives in outside text. They
 * also cover lists that keep going after a failed action, the order of actions, empty and null
 * input, and the one-action-per-tag rule with copying.
 */
#include "DcmAttributeList.h"

#include "Dicom/Model/DcmUnicodeDataset.h"
#include "TestSupport.h"
#include "Tools/SystemInfo.h"
#include "Tools/TarnwickLog.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <gtest/gtest.h>

#include <memory>

namespace {

using Act = DcmAttributeAction;

const DcmTagKey kTypeOfPatientId(0x0010, 0x0022); // only inside (0010,1002) in CT_small

// CT_small.dcm as the dataset of an outgoing instance.
class AttributeActions : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The file is loaded from the pydicom test files through testsupport, and its dataset is
        // copied into a DcmUnicodeDataset owned by the fixture.
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(testsupport::PydicomFile("test_files/CT_small.dcm").c_str()).good());
        dataset = std::make_unique<DcmUnicodeDataset>(*file.getDataset());
        raw = dataset.get();
    }

    bool Apply(int type, const DcmTagKey& tag, const QString& value)
    {
        // A new action is built for each call. It receives &raw, and tests compare raw with
        // dataset afterwards.
        return Act(type, tag, value).ProcessActionOnDataset(&raw);
    }

    // The value as text, or "<absent>" when it cannot be read.
    QString Read(const DcmTagKey& tag)
    {
        QString value;
        // With the last argument false, only the top level is searched, so a value found only
        // inside a sequence reads as "<absent>".
        if (FindAndGetUnicodeString(*dataset, tag, value, false).bad())
            return QStringLiteral("<absent>");
        return value;
    }

    std::unique_ptr<DcmUnicodeDataset> dataset;
    DcmUnicodeDataset* raw = nullptr;
};

// One table row: a name for failure messages, the action type, the target tag, the action's value,
// the expected return value and the target's text afterwards.
struct ActionCase {
    const char* name;
    int type;
    DcmTagKey tag;
    const char16_t* value;
    bool result;
    const char16_t* expected; // the target's text afterwards
};

class ActionCases : public AttributeActions, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(ActionCases, AppliesToRealFile)
{
    const ActionCase& c = GetParam();
    EXPECT_EQ(Apply(c.type, c.tag, QString::fromUtf16(c.value)), c.result) << c.name;
    EXPECT_EQ(Read(c.tag), QString::fromUtf16(c.expected)) << c.name;
    // The action must not swap out the dataset the caller points to.
    EXPECT_EQ(raw, dataset.get()) << "the caller's pointer stays";
}

// Front adds to the first of several values, end appends to the last. A source tag may be written
// as eight digits, with a comma or in brackets. Blanks, non-hex characters, format text, a source
// found only in a sequence and an empty source all fail, leaving StudyDescription at its file
// value "e+1". Types -1 and 8 fail too. Tests are named by their index.
INSTANTIATE_TEST_SUITE_P(
    EachKind, ActionCases,
    ::testing::Values(
        ActionCase{"add existing fails", Act::ADDTAG, DCM_PatientID, u"NEW", false, u"1CT1"},
        ActionCase{"add absent", Act::ADDTAG, DCM_SeriesDescription, u"Head", true, u"Head"},
        ActionCase{"add empty", Act::ADDTAG, DCM_SeriesDescription, u"", true, u""},
        ActionCase{"front", Act::MODIFYTAGFRONT, DCM_PatientName, u"X", true, u"XCompressedSamples^CT1"},
        ActionCase{"end", Act::MODIFYTAGEND, DCM_StationName, u"_B", true, u"CT01_OC0_B"},
        ActionCase{"front of absent", Act::MODIFYTAGFRONT, DCM_SeriesDescription, u"Only", true, u"Only"},
        ActionCase{"end of absent", Act::MODIFYTAGEND, DCM_SeriesDescription, u"Only", true, u"Only"},
        ActionCase{"front of empty", Act::MODIFYTAGFRONT, DCM_AccessionNumber, u"A1", true, u"A1"},
        ActionCase{"end of empty", Act::MODIFYTAGEND, DCM_AccessionNumber, u"A1", true, u"A1"},
        ActionCase{"front of three values", Act::MODIFYTAGFRONT, DCM_ImageType, u"DERIVED_", true,
                   u"DERIVED_ORIGINAL\\PRIMARY\\AXIAL"},
        ActionCase{"end of three values", Act::MODIFYTAGEND, DCM_ImageType, u"2", true,
                   u"ORIGINAL\\PRIMARY\\AXIAL2"},
        ActionCase{"replace", Act::REPLACETAG, DCM_InstitutionName, u"Tarnwick Hospital", true,
                   u"Tarnwick Hospital"},
        ActionCase{"replace with Latin-1 text", Act::REPLACETAG, DCM_PatientName, u"Müller^Jörg", true,
                   u"Müller^Jörg"},
        ActionCase{"replace absent", Act::REPLACETAG, DCM_SeriesDescription, u"New", true, u"New"},
        ActionCase{"replace with empty", Act::REPLACETAG, DCM_InstitutionName, u"", true, u""},
        ActionCase{"from tag, eight digits", Act::REPLACETAGFROMTAG, DCM_StudyDescription, u"00100020", true, u"1CT1"},
        ActionCase{"from tag, comma", Act::REPLACETAGFROMTAG, DCM_StudyDescription, u"0010,0020", true, u"1CT1"},
        ActionCase{"from tag, brackets", Act::REPLACETAGFROMTAG, DCM_StudyDescription, u"(0010,0020)", true, u"1CT1"},
        ActionCase{"from tag into absent", Act::REPLACETAGFROMTAG, DCM_SeriesDescription, u"(0008,0060)", true, u"CT"},
        ActionCase{"from itself", Act::REPLACETAGFROMTAG, DCM_PatientID, u"00100020", true, u"1CT1"},
        ActionCase{"from tag with blank", Act::REPLACETAGFROMTAG, DCM_StudyDescription, u" 00100020", false, u"e+1"},
        ActionCase{"from tag with trailing blank", Act::REPLACETAGFROMTAG, DCM_StudyDescription, u"0010,0020 ", false, u"e+1"},
        ActionCase{"from tag with punctuation digit", Act::REPLACETAGFROMTAG, DCM_StudyDescription, u"0010,002:", false, u"e+1"},
        ActionCase{"from a format text", Act::REPLACETAGFROMTAG, DCM_StudyDescription, u"%s%n%x", false, u"e+1"},
        ActionCase{"from source in sequence only", Act::REPLACETAGFROMTAG, DCM_StudyDescription, u"00100022", false, u"e+1"},
        ActionCase{"from empty source", Act::REPLACETAGFROMTAG, DCM_StudyDescription, u"00080050", false, u"e+1"},
        ActionCase{"delete", Act::DELETETAG, DCM_PatientSex, u"", true, u"<absent>"},
        ActionCase{"delete absent", Act::DELETETAG, DCM_SeriesDescription, u"", true, u"<absent>"},
        ActionCase{"unset type", -1, DCM_PatientID, u"X", false, u"1CT1"},
        ActionCase{"type beyond range", 8, DCM_PatientID, u"X", false, u"1CT1"},
        ActionCase{"unset tag", Act::REPLACETAG, DcmTagKey(0xffff, 0xffff), u"X", false, u"<absent>"}),
    [](const ::testing::TestParamInfo<ActionCase>& info) { return std::to_string(info.index); });

TEST_F(AttributeActions, UserAndHostNames)
{
    // The user name is written even though the action's value is empty. The host-name action
    // ignores its value "ignored".
    EXPECT_TRUE(Apply(Act::ADDUSERNAME, DCM_OperatorsName, QString()));
    EXPECT_EQ(Read(DCM_OperatorsName), tarnwick::CurrentUserName());
    EXPECT_TRUE(Apply(Act::ADDHOSTNAME, DCM_StationName, QStringLiteral("ignored")));
    EXPECT_EQ(Read(DCM_StationName), tarnwick::CurrentHostName());
    EXPECT_EQ(Act::GetLocalUserName(), tarnwick::CurrentUserName());
    EXPECT_EQ(Act::GetLocalHostName(), tarnwick::CurrentHostName());
}

TEST_F(AttributeActions, DeleteLeavesSequenceItemsAlone)
{
    // (0010,0022) exists only inside a sequence. The top-level delete reports success, and the
    // nested value "TEXT" stays.
    EXPECT_TRUE(Apply(Act::DELETETAG, kTypeOfPatientId, QString()));
    QString inside;
    EXPECT_TRUE(FindAndGetUnicodeString(*dataset, kTypeOfPatientId, inside, true).good());
    EXPECT_EQ(inside, QStringLiteral("TEXT"));
}

TEST_F(AttributeActions, ValueWithoutTextFormIsReplacedWhole)
{
    // Rows is US: it has no text to modify, so the action's value replaces it.
    EXPECT_EQ(Read(DCM_Rows), QStringLiteral("<absent>"));
    // Afterwards Rows holds 7 as a US value.
    EXPECT_TRUE(Apply(Act::MODIFYTAGFRONT, DCM_Rows, QStringLiteral("7")));
    Uint16 rows = 0;
    ASSERT_TRUE(dataset->findAndGetUint16(DCM_Rows, rows).good());
    EXPECT_EQ(rows, 7);
}

// Outside text (another attribute's value, the action's own value) travels as data: it is
// never a format, so format directives come through verbatim and crash nothing. The log is
// switched to TRACE so that every line carrying the text is actually formatted.
TEST_F(AttributeActions, OutsideTextIsNeverAFormat)
{
    OFLogger& log = tarnwick::Log();
    // The previous level is saved here and restored after the four actions.
    const OFLogger::LogLevel previous = log.getChainedLogLevel();
    log.setLogLevel(OFLogger::TRACE_LOG_LEVEL);
    const QString hostile = QStringLiteral("%s%n%x%d%%%p{}%1");
    EXPECT_TRUE(Apply(Act::REPLACETAG, DCM_PatientID, hostile));
    EXPECT_TRUE(Apply(Act::REPLACETAGFROMTAG, DCM_StudyDescription, QStringLiteral("(0010,0020)")));
    EXPECT_TRUE(Apply(Act::MODIFYTAGEND, DCM_StationName, hostile));
    // Text that is not a tag fails, and SeriesDescription stays absent.
    EXPECT_FALSE(Apply(Act::REPLACETAGFROMTAG, DCM_SeriesDescription, hostile));
    log.setLogLevel(previous);

    EXPECT_EQ(Read(DCM_StudyDescription), hostile);
    EXPECT_EQ(Read(DCM_StationName), QStringLiteral("CT01_OC0") + hostile);
    EXPECT_EQ(Read(DCM_SeriesDescription), QStringLiteral("<absent>"));
}

TEST_F(AttributeActions, FailedActionDoesNotStopTheList)
{
    DcmAttributeList list;
    DcmAttributeActionList& actions = list.GetActionList();
    // The ADDTAG on PatientID is accepted into the list, but applying it fails because the file
    // already has that tag.
    EXPECT_TRUE(actions.AddAction(Act(Act::REPLACETAG, DCM_InstitutionName, QStringLiteral("Site"))));
    EXPECT_TRUE(actions.AddAction(Act(Act::ADDTAG, DCM_PatientID, QStringLiteral("refused"))));
    EXPECT_TRUE(actions.AddAction(Act(Act::MODIFYTAGFRONT, DCM_PatientName, QStringLiteral("Anon-"))));
    EXPECT_TRUE(actions.AddAction(Act(Act::DELETETAG, DCM_PatientSex, QString())));

    // ProcessDataset returns false because one action failed. The rest are still applied, as the
    // reads below show.
    EXPECT_FALSE(list.ProcessDataset(&raw));
    EXPECT_EQ(Read(DCM_InstitutionName), QStringLiteral("Site"));
    EXPECT_EQ(Read(DCM_PatientID), QStringLiteral("1CT1"));
    EXPECT_EQ(Read(DCM_PatientName), QStringLiteral("Anon-CompressedSamples^CT1"));
    EXPECT_EQ(Read(DCM_PatientSex), QStringLiteral("<absent>"));

    // The changes survive writing the instance and reading it back.
    testsupport::TempDir dir;
    const std::string path = dir.file("out.dcm");
    // The fixture's dataset is written with explicit little endian, loaded back from the temp
    // directory, and two edited values are checked.
    DcmFileFormat out(dataset.get());
    ASSERT_TRUE(out.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
    DcmFileFormat back;
    ASSERT_TRUE(back.loadFile(path.c_str()).good());
    QString value;
    ASSERT_TRUE(FindAndGetUnicodeString(*back.getDataset(), DCM_PatientName, value).good());
    EXPECT_EQ(value, QStringLiteral("Anon-CompressedSamples^CT1"));
    ASSERT_TRUE(FindAndGetUnicodeString(*back.getDataset(), DCM_InstitutionName, value).good());
    EXPECT_EQ(value, QStringLiteral("Site"));
}

TEST_F(AttributeActions, ActionsSeeEarlierChangesInOrder)
{
    // Two actions for one tag arrive only from the configuration file, without the check.
    DcmAttributeList list;
    // AppendAction skips the one-per-tag check that AddAction makes. In order: replace gives "B",
    // front gives "AB", and copying (0008,103e) moves "AB" into StudyDescription.
    list.GetActionList().AppendAction(Act(Act::REPLACETAG, DCM_SeriesDescription, QStringLiteral("B")));
    list.GetActionList().AppendAction(Act(Act::MODIFYTAGFRONT, DCM_SeriesDescription, QStringLiteral("A")));
    list.GetActionList().AppendAction(Act(Act::REPLACETAGFROMTAG, DCM_StudyDescription, QStringLiteral("0008103e")));
    EXPECT_TRUE(list.ProcessActionsOnDataset(&raw));
    EXPECT_EQ(Read(DCM_SeriesDescription), QStringLiteral("AB"));
    EXPECT_EQ(Read(DCM_StudyDescription), QStringLiteral("AB"));
}

TEST_F(AttributeActions, EmptyListAndMissingDataset)
{
    DcmAttributeList empty;
    // An empty list returns true and changes nothing.
    EXPECT_TRUE(empty.ProcessDataset(&raw));
    EXPECT_EQ(Read(DCM_PatientID), QStringLiteral("1CT1"));

    DcmAttributeList list;
    list.GetActionList().AddAction(Act(Act::REPLACETAG, DCM_PatientID, QStringLiteral("X")));
    DcmUnicodeDataset* none = nullptr;
    // Both a null dataset pointer and a null address are rejected.
    EXPECT_FALSE(list.ProcessDataset(&none));
    EXPECT_FALSE(list.ProcessDataset(nullptr));
    EXPECT_FALSE(Act(Act::REPLACETAG, DCM_PatientID, QStringLiteral("X")).ProcessActionOnDataset(&none));
}

TEST(DcmAttributeActionList, OneActionPerTag)
{
    DcmAttributeActionList list;
    EXPECT_TRUE(list.AddAction(Act(Act::REPLACETAG, DCM_PatientID, QStringLiteral("a"))));
    // AddAction refuses a second action for a tag already listed.
    EXPECT_FALSE(list.AddAction(Act(Act::DELETETAG, DCM_PatientID, QString())));
    EXPECT_TRUE(list.AddAction(Act(Act::DELETETAG, DCM_PatientName, QString())));
    EXPECT_TRUE(list.ExistsAction(DCM_PatientID));

    Act out;
    ASSERT_TRUE(list.GetAction(DCM_PatientID, out));
    EXPECT_EQ(out.GetType(), Act::REPLACETAG);
    EXPECT_EQ(out.GetValue(), QStringLiteral("a"));
    list.RemoveAction(DCM_PatientID);
    EXPECT_FALSE(list.GetAction(DCM_PatientID, out));
    // Removing an absent action is harmless, and one action remains.
    list.RemoveAction(DCM_PatientID);
    EXPECT_EQ(list.GetCount(), 1u);

    DcmAttributeList first;
    // CopyFrom appends the other list's actions. The copy-constructed second list is separate, so
    // adding to it leaves first at 1.
    first.GetActionList().CopyFrom(list);
    DcmAttributeList second(first);
    second.GetActionList().AddAction(Act(Act::ADDHOSTNAME, DCM_StationName, QString()));
    EXPECT_EQ(first.GetActionList().GetCount(), 1u);
    first = second;
    EXPECT_EQ(first.GetActionList().GetCount(), 2u);

    // Assigning to itself keeps the actions; copying from itself doubles them.
    DcmAttributeList& same = first;
    // Self-assignment keeps the 2 actions. CopyFrom from the same list appends them again, giving
    // 4, so entry 2 repeats entry 0's tag.
    first = same;
    EXPECT_EQ(first.GetActionList().GetCount(), 2u);
    first.GetActionList().CopyFrom(same.GetActionList());
    ASSERT_EQ(first.GetActionList().GetCount(), 4u);
    EXPECT_EQ(first.GetActionList().GetActions()[2].GetTag(), first.GetActionList().GetActions()[0].GetTag());

    // Each type maps to a fixed key string.
    EXPECT_EQ(Act::GetTypeKey(Act::REPLACETAGFROMTAG),
              QStringLiteral("page6_action_replaceattributefromotheratttribute"));
}

} // namespace
