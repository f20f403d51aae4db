/*
 * Tests the four-level content tree that DcmMediaContent builds as files are added: patients,
 * studies, series and instances. Files come from pydicom's samples loaded with DCMTK, or from
 * small in-memory datasets holding only Patient ID and the Study and Series Instance UIDs. AddFile
 * places each dataset under the levels whose keys it matches, and refuses and counts datasets that
 * lack a key. Other tests build single levels directly to check date and time formatting, instance
 * numbers, the new-value store of DcmMediaContentItem, and the profile actions taken from
 * DcmContentOptions. A fixed clock is used wherever a result depends on the current time.
 */
#include "DcmMediaContent.h"

#include "TestSupport.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <gtest/gtest.h>

#include <QFile>

namespace {

using testsupport::PydicomFile;

// Keeps the path next to the file loaded from it. Held by unique_ptr, so the DcmFileFormat keeps
// its address while the owning vector grows.
struct LoadedFile {
    std::string path;
    DcmFileFormat file;
};

std::unique_ptr<LoadedFile> Load(const std::string& relative)
{
    auto loaded = std::make_unique<LoadedFile>();
    loaded->path = PydicomFile(relative);
    // EXPECT rather than ASSERT: a failed load is reported and the test goes on with an empty
    // file, so the following AddFile check for that name fails as well.
    EXPECT_TRUE(loaded->file.loadFile(loaded->path.c_str()).good()) << relative;
    return loaded;
}

bool Add(DcmMediaContent& content, LoadedFile& file, bool selected = true)
{
    // Passes the transfer syntax the file was read with and the selection flag, true by default.
    return content.AddFile(QString::fromStdString(file.path), file.file.getDataset(),
                           file.file.getDataset()->getOriginalXfer(), selected);
}

// A small dataset with the three keys; further elements are added by the tests.
DcmDataset MakeDataset(const char* patientId, const char* study, const char* series)
{
    DcmDataset dataset;
    // A null argument leaves the element out entirely, while an empty string inserts it with no
    // value. The rejection test relies on this difference.
    if (patientId)
        dataset.putAndInsertString(DCM_PatientID, patientId);
    if (study)
        dataset.putAndInsertString(DCM_StudyInstanceUID, study);
    if (series)
        dataset.putAndInsertString(DCM_SeriesInstanceUID, series);
    return dataset;
}

TEST(ContentTreeTest, TreeFromRealFiles)
{
    const char* files[] = {"test_files/CT_small.dcm",           "test_files/MR_small.dcm",
                           "test_files/MR_small_RLE.dcm",       "test_files/MR_small_implicit.dcm",
                           "test_files/JPEG2000.dcm",           "charset_files/chrGerm.dcm",
                           "charset_files/chrRuss.dcm",         "charset_files/chrGreek.dcm",
                           "charset_files/chrFren.dcm",         "charset_files/chrH31.dcm",
                           "charset_files/chrX1.dcm"};
    DcmMediaContent content(7, {});
    std::vector<std::unique_ptr<LoadedFile>> loaded;
    for (const char* name : files) {
        loaded.push_back(Load(name));
        EXPECT_TRUE(Add(content, *loaded.back())) << name;
    }
    EXPECT_EQ(content.GetRejectedFileCount(), 0);
    // Eleven files give nine patients because the three MR files share one. The indices below
    // assume patients keep the order in which their first file was added: CT first, then MR, then
    // the JPEG 2000 file.
    ASSERT_EQ(content.patients.size(), 9u);
    EXPECT_EQ(content.GetSelectedInstanceCount(), 11);

    // The three MR files share patient, study and series.
    const DcmPatient& mr = *content.patients[1];
    EXPECT_EQ(mr.GetPatientID(), QStringLiteral("4MR1"));
    ASSERT_EQ(mr.size(), 1u);
    ASSERT_EQ(mr[0]->size(), 1u);
    // The single MR series holds three instances in the order added. The third is
    // MR_small_implicit, hence the implicit little-endian transfer syntax.
    EXPECT_EQ((*mr[0])[0]->size(), 3u);
    EXPECT_EQ(mr[0]->GetModalities(), QStringLiteral("MR"));
    EXPECT_EQ((*(*mr[0])[0])[2]->GetTransferSyntax(), EXS_LittleEndianImplicit);

    const DcmPatient& ct = *content.patients[0];
    EXPECT_EQ(ct.GetPatientName(), QStringLiteral("CompressedSamples^CT1"));
    EXPECT_EQ(ct[0]->GetStudyTime(true), QStringLiteral("07:27:30"));
    EXPECT_EQ(ct[0]->GetStudyDate(true), QStringLiteral("2004-01-19"));
    EXPECT_EQ((*(*ct[0])[0])[0]->GetInstanceNumber(), 1);
    EXPECT_EQ((*(*ct[0])[0])[0]->GetSOPClassUID(), QStringLiteral("1.2.840.10008.5.1.4.1.1.2"));
    EXPECT_EQ(content.patients[2]->at(0)->GetModalities(), QStringLiteral("NM"));

    // Names decoded under each file's character set.
    const std::pair<const char*, const char*> names[] = {
        {"SCSGERM", "\xC3\x84neas^R\xC3\xBC" "diger"},
        {"SCSRUSS", "\xD0\x9B\xD1\x8E\xD0\xBA" "ce" "\xD0\xBC\xD0\xB1" "yp" "\xD0\xB3"},
        {"SCSGREEK", "\xCE\x94\xCE\xB9\xCE\xBF\xCE\xBD\xCF\x85\xCF\x83\xCE\xB9\xCE\xBF\xCF\x82"},
        {"SCSFREN", "Buc^J\xC3\xA9r\xC3\xB4me"},
        {"H31EXAMPLE", "Yamada^Tarou=\xE5\xB1\xB1\xE7\x94\xB0^\xE5\xA4\xAA\xE9\x83\x8E="
                       "\xE3\x82\x84\xE3\x81\xBE\xE3\x81\xA0^\xE3\x81\x9F\xE3\x82\x8D\xE3\x81\x86"},
        {"X1EXAMPLE", "Wang^XiaoDong=\xE7\x8E\x8B^\xE5\xB0\x8F\xE6\x9D\xB1="},
    };
    // Patients are looked up by ID, not index, so this part does not depend on where the charset
    // files landed.
    for (const auto& [id, name] : names) {
        bool found = false;
        for (const auto& patient : content.patients)
            if (patient->GetPatientID() == QLatin1String(id)) {
                EXPECT_EQ(patient->GetPatientName(), QString::fromUtf8(name)) << id;
                // The level's new values carry the source's character set only: not modified.
                EXPECT_FALSE(patient->IsModified()) << id;
                found = true;
            }
        EXPECT_TRUE(found) << id;
    }
}

TEST(ContentTreeTest, FilesTheTreeCannotTakeAreCounted)
{
    DcmMediaContent content(3, {});
    DcmDataset noPatient = MakeDataset(nullptr, "1.2", "1.2.3");
    DcmDataset noStudy = MakeDataset("P", nullptr, "1.2.3");
    DcmDataset noSeries = MakeDataset("P", "1.2", nullptr);
    DcmDataset emptyId = MakeDataset("", "1.2", "1.2.3");
    for (DcmDataset* rejected : {&noPatient, &noStudy, &noSeries})
        EXPECT_FALSE(content.AddFile(QStringLiteral("/m/a\\b\"c"), rejected, EXS_LittleEndianExplicit, true));
    // A null dataset also returns false but is not counted as rejected. The count below is 3, not
    // 4.
    EXPECT_FALSE(content.AddFile(QStringLiteral("/m/n"), nullptr, EXS_LittleEndianExplicit, true));
    // An empty Patient ID is present, unlike a missing one, so this file is accepted and builds
    // the single patient.
    EXPECT_TRUE(content.AddFile(QStringLiteral("/m/e"), &emptyId, EXS_LittleEndianExplicit, true));

    EXPECT_EQ(content.GetRejectedFileCount(), 3);
    // No level was left behind by a rejected file: only the empty Patient ID made one.
    ASSERT_EQ(content.patients.size(), 1u);
    EXPECT_TRUE(content.patients[0]->GetPatientID().isEmpty());
    EXPECT_EQ(content.patients[0]->size(), 1u);
}

TEST(ContentTreeTest, KeysSelectionAndCounts)
{
    DcmMediaContent content(1, {});
    DcmDataset a = MakeDataset("P", "S1", "R1");
    DcmDataset b = MakeDataset("P", "S1", "R1");
    DcmDataset c = MakeDataset("P", "S1", "R2");
    DcmDataset d = MakeDataset("p", "S2", "R3");
    a.putAndInsertString(DCM_Modality, "CT");
    c.putAndInsertString(DCM_Modality, "SR");
    ASSERT_TRUE(content.AddFile(QStringLiteral("a"), &a, EXS_LittleEndianExplicit, true));
    ASSERT_TRUE(content.AddFile(QStringLiteral("b"), &b, EXS_LittleEndianExplicit, false));
    ASSERT_TRUE(content.AddFile(QStringLiteral("c"), &c, EXS_LittleEndianExplicit, true));
    ASSERT_TRUE(content.AddFile(QStringLiteral("d"), &d, EXS_LittleEndianExplicit, true));

    ASSERT_EQ(content.patients.size(), 2u); // IDs differing in case are two patients
    DcmPatient& p = *content.patients[0];
    ASSERT_EQ(p.size(), 1u);
    ASSERT_EQ(p[0]->size(), 2u);
    EXPECT_EQ((*p[0])[0]->size(), 2u);
    // Modalities are gathered over the study's series in order and joined by commas: CT from R1,
    // SR from R2.
    EXPECT_EQ(p[0]->GetModalities(), QStringLiteral("CT,SR"));
    EXPECT_TRUE((*p[0])[0]->IsSelected());
    // a, c and d are selected and b is not, so three.
    EXPECT_EQ(content.GetSelectedInstanceCount(), 3);

    // Deselecting P drops a and c, leaving only d: 1. Selecting P again also selects b, whose own
    // flag was false, giving 4. Deselecting series R2 then removes c: 3.
    p.SetSelected(false);
    EXPECT_EQ(content.GetSelectedInstanceCount(), 1);
    p.SetSelected(true);
    EXPECT_EQ(content.GetSelectedInstanceCount(), 4);
    (*p[0])[1]->SetSelected(false);
    EXPECT_EQ(content.GetSelectedInstanceCount(), 3);
}

TEST(ContentTreeTest, StudyDatesAndTimes)
{
    const struct {
        const char* time;
        const char* withSeconds;
        const char* withoutSeconds;
    } times[] = {
        {"101530", "10:15:30", "10:15"},  {"101530.123", "10:15:30", "10:15"}, {"10", "10:00:00", "10:00"},
        {"1015", "10:15:00", "10:15"},    {"10:15:30", "10:15:30", "10:15"},   {"", "", ""},
        {"25", "", ""},                   {"ab", "", ""},
    };
    // HH, HHMM, HHMMSS and colon forms all parse. A fraction is dropped, and missing minutes or
    // seconds become 00. An out-of-range hour or non-digits give empty text.
    for (const auto& t : times) {
        DcmDataset dataset = MakeDataset("P", "S", "R");
        dataset.putAndInsertString(DCM_StudyTime, t.time);
        // Built without options directly on the dataset. No Study Date was put in, so the
        // unformatted date is empty.
        DcmStudy study(nullptr, &dataset, true);
        EXPECT_EQ(study.GetStudyTime(true), QLatin1String(t.withSeconds)) << t.time;
        EXPECT_EQ(study.GetStudyTime(false), QLatin1String(t.withoutSeconds)) << t.time;
        EXPECT_TRUE(study.GetStudyDate(false).isEmpty());
    }
    DcmStudy study(nullptr, nullptr, true);
    // SetStudyDate takes the dashed form and stores it without dashes. A month of 13 is rejected
    // without error.
    study.SetStudyDate(QStringLiteral("2023-04-15"));
    EXPECT_EQ(study.GetStudyDate(false), QStringLiteral("20230415"));
    study.SetStudyDate(QStringLiteral("2023-13-15")); // keeps the old value
    EXPECT_EQ(study.GetStudyDate(true), QStringLiteral("2023-04-15"));

    DcmPatient patient(nullptr, nullptr, true);
    EXPECT_EQ(patient.GetPatientBirthDateText(), QStringLiteral("{no value}"));
    // The compact form given here comes back with dashes in the birth date text.
    patient.SetPatientBirthDate(QStringLiteral("19750623"));
    EXPECT_EQ(patient.GetPatientBirthDateText(), QStringLiteral("1975-06-23"));
}

TEST(ContentTreeTest, InstanceNumbers)
{
    DcmDataset none = MakeDataset("P", "S", "R");
    DcmDataset text = MakeDataset("P", "S", "R");
    text.putAndInsertString(DCM_InstanceNumber, "abc");
    DcmInstance fromNone(nullptr, QStringLiteral("x"), &none, EXS_LittleEndianExplicit, true, false);
    DcmInstance fromText(nullptr, QStringLiteral("y"), &text, EXS_LittleEndianExplicit, true, false);
    DcmInstance withoutSource(nullptr, QStringLiteral("z"), nullptr, EXS_LittleEndianExplicit, true, false);
    // A missing or non-numeric Instance Number reads as 0, but an instance with no source dataset
    // reports -9999.
    EXPECT_EQ(fromNone.GetInstanceNumber(), 0);
    EXPECT_EQ(fromText.GetInstanceNumber(), 0);
    EXPECT_EQ(withoutSource.GetInstanceNumber(), -9999);

    // Incrementing from 0 gives 1 and stores it as new value text. The sourceless instance stays
    // at -9999, stores nothing and so is not modified.
    fromNone.IncrementInstanceNumber();
    EXPECT_EQ(fromNone.GetInstanceNumber(), 1);
    EXPECT_EQ(fromNone.GetNewValue(DCM_InstanceNumber, QStringLiteral("-")), QStringLiteral("1"));
    withoutSource.IncrementInstanceNumber();
    EXPECT_EQ(withoutSource.GetInstanceNumber(), -9999);
    EXPECT_FALSE(withoutSource.IsModified());
}

TEST(ContentTreeTest, TemporaryInstanceRemovesItsFile)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("disclaimer.dcm");
    ASSERT_TRUE(testsupport::WriteFileBytes(path, "x"));
    {
        DcmSeries series(nullptr, nullptr, true);
        // The last argument marks both instances temporary. The second file never existed, so
        // destruction must not fail on a missing file. Leaving the block destroys the series, and
        // the surviving file must be gone afterwards.
        series.AddInstance(QString::fromStdString(path), nullptr, EXS_LittleEndianExplicit, true, true);
        series.AddInstance(QString::fromStdString(dir.file("gone.dcm")), nullptr, EXS_LittleEndianExplicit, true,
                           true);
    }
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
}

TEST(ContentTreeTest, ItemValues)
{
    DcmMediaContentItem item(nullptr);
    EXPECT_FALSE(item.IsModified());
    ASSERT_TRUE(item.SetNewValue(DCM_SpecificCharacterSet, QStringLiteral("ISO_IR 100")));
    // Setting only Specific Character Set does not count as a modification.
    EXPECT_FALSE(item.IsModified());
    // An empty QString is a real new value, distinct from none. It marks the item modified, and
    // GetNewValue returns it instead of the fallback.
    ASSERT_TRUE(item.SetNewValue(DCM_PatientName, QString()));
    EXPECT_TRUE(item.IsModified());
    EXPECT_EQ(item.GetNewValue(DCM_PatientName, QStringLiteral("fallback")), QString());
    item.RemoveNewValue(DCM_PatientName);
    // Once removed, the fallback comes back.
    EXPECT_EQ(item.GetNewValue(DCM_PatientName, QStringLiteral("fallback")), QStringLiteral("fallback"));
    ASSERT_TRUE(item.SetNewValue(DCM_PatientName, QString::fromUtf8("M\xC3\xBCller")));
    EXPECT_EQ(item.GetNewValue(DCM_PatientName, {}), QString::fromUtf8("M\xC3\xBCller"));
    EXPECT_TRUE(item.ClearNewValues());
    EXPECT_FALSE(item.IsModified());
    // The item has no source, so no original value exists.
    EXPECT_TRUE(item.GetOriginalValue(DCM_PatientName).isEmpty());
}

// Options that modify the data with the given profile (anonymisation by default).
std::shared_ptr<DcmContentOptions> Options(const std::vector<DcmAnonymAttribute>& rules,
                                           int profile = DcmContentOptions::ANONYMIZATION)
{
    // Modification is switched on here. An empty rule list still applies nothing, as the later
    // test with Options({}) shows.
    auto options = std::make_shared<DcmContentOptions>();
    options->modifyDicomData = true;
    options->modifyProfile = profile;
    options->profileAttributes = rules;
    return options;
}

DcmAnonymAttribute Rule(const DcmTagKey& tag, int action, int level, const char* value = "",
                        DcmTagKey source = DcmTagKey(0xffff, 0xffff))
{
    // Rules that do not copy keep the default source tag.
    DcmAnonymAttribute rule;
    rule.SetTag(tag);
    rule.action = action;
    rule.level = level;
    rule.newValue = QString::fromUtf8(value);
    rule.SetSourceTag(source);
    return rule;
}

TEST(ContentTreeTest, ProfileDateAndTimeActionsWithFixedClock)
{
    using A = DcmAnonymAttribute;
    const QDateTime fixed(QDate(2024, 2, 29), QTime(13, 45, 7));
    // The clock always returns 2024-02-29 13:45:07, so TODAY and NOW give fixed text.
    const auto clock = [fixed] { return fixed; };
    // Each action fits certain value representations. JANUARYFIRST works on dates and on
    // date-times without a fraction. TODAY and NOW work on date-times; TODAY also on dates and NOW
    // also on times. MIDNIGHT works on times, where the source value is ignored, and on
    // date-times. An expected "" is a stored empty value, not the "(none)" fallback, so an
    // unfitting action still empties the element.
    const struct {
        DcmTagKey tag; // DA: StudyDate, DT: AcquisitionDateTime, TM: StudyTime
        const char* source;
        int action;
        const char* expected;
    } cases[] = {
        {DCM_StudyDate, "20230415", A::JANUARYFIRST, "20230101"},
        {DCM_StudyDate, "", A::JANUARYFIRST, ""},
        {DCM_StudyDate, "20230415", A::TODAY, "20240229"},
        {DCM_StudyDate, "20230415", A::MIDNIGHT, ""},
        {DCM_StudyDate, "20230415", A::NOW, ""},
        {DCM_AcquisitionDateTime, "20230415123000", A::JANUARYFIRST, "20230101123000"},
        {DCM_AcquisitionDateTime, "20230415123000.5", A::JANUARYFIRST, ""},
        {DCM_AcquisitionDateTime, "20230415123000", A::TODAY, "20240229134507"},
        {DCM_AcquisitionDateTime, "20230415123000", A::MIDNIGHT, "20230415000000"},
        {DCM_AcquisitionDateTime, "20230415123000", A::NOW, "20240229134507"},
        {DCM_StudyTime, "101530", A::JANUARYFIRST, ""},
        {DCM_StudyTime, "101530", A::TODAY, ""},
        {DCM_StudyTime, "anything", A::MIDNIGHT, "000000"},
        {DCM_StudyTime, "101530", A::NOW, "134507"},
        {DCM_StudyDescription, "x", A::TODAY, ""},
    };
    for (const auto& c : cases) {
        DcmDataset dataset = MakeDataset("P", "S", "R");
        // An empty source leaves the tag out of the dataset altogether.
        if (*c.source)
            dataset.putAndInsertString(c.tag, c.source);
        DcmStudy study(Options({Rule(c.tag, c.action, A::STUDY)}), &dataset, true, clock);
        EXPECT_EQ(study.GetNewValue(c.tag, QStringLiteral("(none)")), QLatin1String(c.expected))
            << c.tag.toString() << " " << c.source << " action " << c.action;
    }
}

TEST(ContentTreeTest, ProfileOtherActionsLevelsAndOriginals)
{
    using A = DcmAnonymAttribute;
    const std::vector<DcmAnonymAttribute> rules = {
        Rule(DCM_PatientName, A::VALUE, A::PATIENT, "Anonym"),
        Rule(DCM_PatientID, A::COPY, A::PATIENT, "", DCM_RETIRED_OtherPatientIDs),
        Rule(DCM_PatientBirthDate, A::JANUARYFIRST, A::PATIENT), Rule(DCM_PatientSex, A::DELETE, A::PATIENT),
        Rule(DCM_AccessionNumber, A::VALUE, A::STUDY, "A1")};
    DcmDataset dataset = MakeDataset("123", "S", "R");
    dataset.putAndInsertString(DCM_PatientName, "Doe^John");
    dataset.putAndInsertString(DCM_PatientBirthDate, "19750623");
    dataset.putAndInsertString(DCM_PatientSex, "M");
    DcmPatient patient(Options(rules), &dataset, true);
    EXPECT_EQ(patient.GetNewValue(DCM_PatientName, {}), QStringLiteral("Anonym"));
    EXPECT_EQ(patient.GetNewValue(DCM_PatientID, QStringLiteral("(none)")), QString()); // source lacks the tag
    EXPECT_EQ(patient.GetNewValue(DCM_PatientBirthDate, {}), QStringLiteral("19750101"));
    // DELETE stores no new value, so the fallback is returned.
    EXPECT_EQ(patient.GetNewValue(DCM_PatientSex, QStringLiteral("(none)")), QStringLiteral("(none)"));
    // Accession Number is a study-level rule, so this patient-level item ignores it.
    EXPECT_EQ(patient.GetNewValue(DCM_AccessionNumber, QStringLiteral("(none)")), QStringLiteral("(none)"));
    // Originals are recorded for the values the profile changed.
    EXPECT_EQ(patient.GetOriginalValue(DCM_PatientName), QStringLiteral("Doe^John"));
    EXPECT_EQ(patient.GetOriginalValue(DCM_PatientSex), QStringLiteral("M"));
    EXPECT_TRUE(patient.IsModified());

    // No current profile (no rules), or modification off: nothing is applied.
    for (const tarnwick::ContentOptionsPtr& options : {tarnwick::ContentOptionsPtr(Options({})), tarnwick::ContentOptionsPtr()}) {
        DcmPatient untouched(options, &dataset, true);
        EXPECT_FALSE(untouched.IsModified());
        // With no rule applied, no original is recorded either.
        EXPECT_TRUE(untouched.GetOriginalValue(DCM_PatientName).isEmpty());
    }
    auto off = Options(rules);
    off->modifyDicomData = false;
    EXPECT_FALSE(DcmPatient(off, &dataset, true).IsModified());

    // Reconciliation records the values read as originals.
    DcmPatient reconciled(Options(rules, DcmContentOptions::RECONCILIATION), &dataset, true);
    EXPECT_EQ(reconciled.GetOriginalValue(DCM_PatientID), QStringLiteral("123"));
    EXPECT_EQ(reconciled.GetOriginalValue(DCM_PatientBirthDate), QStringLiteral("19750623"));
    // Reconciliation records the originals but leaves the level unmodified.
    EXPECT_FALSE(reconciled.IsModified());
}

} // namespace
