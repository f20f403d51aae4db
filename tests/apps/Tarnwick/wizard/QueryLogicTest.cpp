// What the query dialogs decide without a window: the identifiers of both query kinds, the date
// filters on a fixed clock, the weak query's name, what an automatic query does with its matches,
// the column texts of both kinds and where the query window may stand.
#include "wizard/QueryLogic.h"

#include "Config/sColumnList.h"
#include "Dicom/Model/DcmUnicodeDataset.h"
#include "Dicom/Network/DcmFindScu.h"
#include "Dicom/Settings/DcmDicomOptions.h"
#include "Dicom/Settings/DcmQueryLayout.h"
#include "Language/TarnwickLanguage.h"

#include <dcmtk/dcmdata/dcdeftag.h>

#include <gtest/gtest.h>

#include <QTimeZone>

using namespace tarnwick::app;

namespace {

// The value of a key in the request: top level, or inside the first step item.
QString RequestValue(DcmFindScu& client, const DcmTagKey& tag, bool inStep)
{
    DcmItem* item = client.GetRequest();
    if (inStep && client.GetRequest()->findAndGetSequenceItem(DCM_ScheduledProcedureStepSequence, item, 0).bad())
        return QStringLiteral("<no step>");
    QString value;
    if (::FindAndGetUnicodeString(*item, tag, value, false).bad())
        return QStringLiteral("<missing>");
    return value;
}

QueryFilterInput FullInput()
{
    QueryFilterInput input;
    input.patientName = QString::fromUtf8("Müller*");
    input.patientId = QStringLiteral("ID7");
    input.accessionNumber = QStringLiteral("ACC1");
    input.stationName = QStringLiteral("STATION1");
    input.stationAe = QStringLiteral("CTAE");
    input.modality = QStringLiteral("CT");
    input.fromUsed = true;
    input.toUsed = true;
    input.birthUsed = true;
    input.from = QDate(2024, 1, 2);
    input.to = QDate(2024, 1, 31);
    input.birth = QDate(1970, 5, 6);
    return input;
}

} // namespace

// Every filter lands where its kind wants it in the identifier the client sends: the worklist
// puts station, AE, modality and the date range into the first step item; the study root puts
// the date range at the top and drops the worklist-only fields.
TEST(QueryLogicTest, IdentifiersOfBothKinds)
{
    struct Expect {
        DcmTagKey tag;
        bool inStep;
        const char* worklist; // null: not sent
        const char* pacs;
    };
    const Expect expected[] = {
        {DCM_PatientName, false, "Müller*", "Müller*"},
        {DCM_PatientID, false, "ID7", "ID7"},
        {DCM_AccessionNumber, false, "ACC1", "ACC1"},
        {DCM_PatientBirthDate, false, "19700506", "19700506"},
        {DCM_ScheduledStationName, true, "STATION1", nullptr},
        {DCM_ScheduledStationAETitle, true, "CTAE", nullptr},
        {DCM_Modality, true, "CT", nullptr},
        {DCM_ScheduledProcedureStepStartDate, true, "20240102-20240131", nullptr},
        {DCM_StudyDate, false, nullptr, "20240102-20240131"},
    };
    DcmQueryLayout layout;
    DcmDicomOptions options;
    for (QueryKind kind : {QueryKind::Worklist, QueryKind::Pacs}) {
        const bool worklist = kind == QueryKind::Worklist;
        SCOPED_TRACE(worklist ? "worklist" : "pacs");
        const std::vector<QueryFilter> filters = BuildQueryFilters(FullInput(), kind);
        DcmFindScu client(worklist ? DcmFindScu::kModeWorklist : DcmFindScu::kModeStudyRoot, &layout, &options);
        EXPECT_EQ(ApplyQueryFilters(client, filters), static_cast<int>(filters.size()));
        size_t sent = 0;
        for (const Expect& e : expected) {
            const char* value = worklist ? e.worklist : e.pacs;
            if (!value)
                continue;
            ++sent;
            SCOPED_TRACE(e.tag.toString().c_str());
            EXPECT_EQ(RequestValue(client, e.tag, e.inStep), QString::fromUtf8(value));
        }
        EXPECT_EQ(filters.size(), sent);
    }
}

TEST(QueryLogicTest, EmptyInputGivesNoFilterAndDateRangesHaveThreeForms)
{
    EXPECT_TRUE(BuildQueryFilters(QueryFilterInput(), QueryKind::Worklist).empty());
    EXPECT_TRUE(BuildQueryFilters(QueryFilterInput(), QueryKind::Pacs).empty());
    const QDate from(2024, 3, 9), to(2024, 12, 31);
    EXPECT_EQ(QueryDateRange(true, from, true, to), QStringLiteral("20240309-20241231"));
    EXPECT_EQ(QueryDateRange(true, from, false, to), QStringLiteral("20240309-"));
    EXPECT_EQ(QueryDateRange(false, from, true, to), QStringLiteral("-20241231"));
    EXPECT_EQ(QueryDateRange(false, from, false, to), QString());
    // A year below 1000 still gives eight digits.
    EXPECT_EQ(DicomDate(QDate(999, 1, 2)), QStringLiteral("09990102"));
}

// Today and Yesterday are calendar days in local time: right after midnight following the
// spring change (a day of 23 hours) and the autumn change (25 hours), and on ordinary days.
TEST(QueryLogicTest, DatePresetsAreCalendarDaysAcrossDaylightSaving)
{
    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    struct Case {
        QDateTime now;
        QDate today;
        QDate yesterday;
    };
    const Case cases[] = {
        {QDateTime(QDate(2026, 3, 30), QTime(0, 30), berlin), QDate(2026, 3, 30), QDate(2026, 3, 29)},
        {QDateTime(QDate(2026, 3, 29), QTime(23, 30), berlin), QDate(2026, 3, 29), QDate(2026, 3, 28)},
        {QDateTime(QDate(2026, 10, 26), QTime(0, 10), berlin), QDate(2026, 10, 26), QDate(2026, 10, 25)},
        {QDateTime(QDate(2026, 10, 25), QTime(23, 59), berlin), QDate(2026, 10, 25), QDate(2026, 10, 24)},
        {QDateTime(QDate(2024, 3, 1), QTime(0, 0), berlin), QDate(2024, 3, 1), QDate(2024, 2, 29)},
        {QDateTime(QDate(2025, 1, 1), QTime(12, 0), berlin), QDate(2025, 1, 1), QDate(2024, 12, 31)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now.toString(Qt::ISODate).toStdString());
        const tarnwick::LocalClock clock = [now = c.now] { return now; };
        EXPECT_EQ(QueryToday(clock), c.today);
        EXPECT_EQ(QueryYesterday(clock), c.yesterday);
    }
}

// The weak query counts characters, not bytes or UTF-16 units; a count of 0 or an empty name
// gives a filter that matches everybody.
TEST(QueryLogicTest, WeakNameCountsCharacters)
{
    struct Case {
        const char* name;
        int count;
        const char* filter;
        bool universal;
    };
    const Case cases[] = {
        {"MUELLER^HANS", 3, "MUE*", false},
        {"Müller^Jürgen", 2, "Mü*", false},
        {"山田^太郎", 2, "山田*", false},
        {"Yamada^Tarou=山田^太郎=やまだ^たろう", 3, "Yam*", false},
        {"𠀋𠀋田^花子", 2, "𠀋𠀋*", false}, // beyond the basic plane: one character each
        {"𠀋田", 1, "𠀋*", false},
        {"Li", 5, "Li*", false},
        {"MUELLER", 0, "*", true},
        {"", 3, "*", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString filter = WeakNameFilter(QString::fromUtf8(c.name), c.count);
        EXPECT_EQ(filter, QString::fromUtf8(c.filter));
        EXPECT_EQ(IsUniversalNameFilter(filter), c.universal);
    }
    // Only a name without wildcards names one patient.
    for (const char* name : {"MUELLER^HANS", "山田^太郎"})
        EXPECT_TRUE(IsSpecificNameFilter(QString::fromUtf8(name))) << name;
    for (const char* name : {"", "^", "M*", "MUELLER^H?NS", "*"})
        EXPECT_FALSE(IsSpecificNameFilter(QString::fromUtf8(name))) << name;
    EXPECT_TRUE(IsUniversalNameFilter(QString()));
    EXPECT_TRUE(IsUniversalNameFilter(QStringLiteral("^")));
    EXPECT_FALSE(IsUniversalNameFilter(QStringLiteral("A*")));
}

// A single match is applied on its own only when the query named somebody; an anonymised
// medium (no name) or a wildcard-only name always asks the user.
TEST(QueryLogicTest, AutoQueryStepNeverAppliesAnUnspecificMatch)
{
    using S = AutoQueryStep;
    struct Case {
        int count;
        bool capped;
        bool weakDone;
        bool weakOn;
        bool specific;
        S step;
    };
    const Case cases[] = {
        {0, false, false, false, true, S::Nothing},
        {0, false, false, true, true, S::WeakQuery},
        {1, false, false, false, true, S::Apply},
        {1, false, false, false, false, S::AskUser}, // empty name on the medium
        {1, false, false, true, false, S::AskUser},
        {3, false, false, false, true, S::AskUser},
        {1, false, true, true, false, S::AskUser}, // weak query: always the picker
        {4, false, true, true, false, S::AskUser},
        {0, false, true, true, false, S::MarkReconciled},
        {1, true, false, false, true, S::AskUser}, // capped: never applied
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " capped=" << c.capped << " weakDone=" << c.weakDone
                                        << " weakOn=" << c.weakOn << " specific=" << c.specific);
        EXPECT_EQ(NextAutoQueryStep(c.count, c.capped, c.weakDone, c.weakOn, c.specific), c.step);
    }
}

// A worklist result shows its step's date, time and description (inside the sequence); the same
// dataset read as a study-root result shows the top-level study attributes.
TEST(QueryLogicTest, ColumnTextsFollowTheResultsKind)
{
    DcmUnicodeDataset result;
    ASSERT_TRUE(result.PutAndInsertUnicodeString(DCM_PatientName, QString::fromUtf8("Müller^Jürgen")).good());
    ASSERT_TRUE(result.putAndInsertString(DCM_StudyDate, "20200101").good());
    ASSERT_TRUE(result.putAndInsertString(DCM_StudyTime, "080000").good());
    ASSERT_TRUE(result.putAndInsertString(DCM_StudyDescription, "Study").good());
    DcmItem* step = nullptr;
    ASSERT_TRUE(result.findOrCreateSequenceItem(DCM_ScheduledProcedureStepSequence, step, 0).good());
    step->putAndInsertString(DCM_ScheduledProcedureStepStartDate, "20240102");
    step->putAndInsertString(DCM_ScheduledProcedureStepStartTime, "101500");
    step->putAndInsertString(DCM_ScheduledProcedureStepDescription, "Step");
    const char* worklist[kQueryColumnCount] = {"", "Müller^Jürgen", "", "", "", "20240102", "101500", "Step"};
    const char* pacs[kQueryColumnCount] = {"", "Müller^Jürgen", "", "", "", "20200101", "080000", "Study"};
    for (int column = 0; column < kQueryColumnCount; ++column) {
        EXPECT_EQ(QueryColumnText(&result, column, QueryKind::Worklist), QString::fromUtf8(worklist[column])) << column;
        EXPECT_EQ(QueryColumnText(&result, column, QueryKind::Pacs), QString::fromUtf8(pacs[column])) << column;
    }
    EXPECT_EQ(QueryColumnText(nullptr, 1, QueryKind::Pacs), QString());
    EXPECT_EQ(QueryColumnText(&result, 99, QueryKind::Pacs), QString());

    CTarnwickLanguage language;
    EXPECT_EQ(QueryColumnCaption(1, nullptr), QStringLiteral("???"));
    EXPECT_EQ(QueryColumnCaption(8, &language), QStringLiteral("UNKNOWN"));
    EXPECT_FALSE(QueryColumnCaption(0, &language).isEmpty());
    const sColumnList columns = DefaultQueryColumns();
    ASSERT_EQ(columns.GetCount(), kQueryColumnCount);
    EXPECT_EQ(columns.columns[1].width, 150);
    EXPECT_EQ(columns.columns[7].width, 140);
}

// The stored size is bounded by the work area and the stored position held on screen.
TEST(QueryLogicTest, PlacementIsClampedToTheWorkArea)
{
    const QRect area(0, 0, 1600, 1000);
    struct Case {
        QPoint pos;
        QSize size;
        QRect placed;
    };
    const Case cases[] = {
        {{100, 100}, {800, 600}, {100, 100, 800, 600}},
        {{-50, 100}, {800, 600}, {200, 100, 800, 600}},
        {{100, -10}, {800, 600}, {100, 200, 800, 600}},
        {{1500, 900}, {800, 600}, {795, 395, 800, 600}},
        {{0, 0}, {3000, 2000}, {0, 0, 1600, 1000}},
        {{-50, -50}, {1500, 900}, {95, 95, 1500, 900}}, // 200 would push it off: pulled back
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pos.x() << "," << c.pos.y());
        EXPECT_EQ(ClampQueryPlacement(c.pos, c.size, area), c.placed);
    }
    // A work area beside the primary screen.
    EXPECT_EQ(ClampQueryPlacement({-50, 10}, {800, 600}, QRect(1600, 0, 1280, 1024)), QRect(1800, 10, 800, 600));
}

TEST(QueryLogicTest, DescriptionJoinsValuesWithoutReadingThemAsFormats)
{
    CTarnwickLanguage language;
    const QString name = QStringLiteral("%1 %s %n<b>x</b>");
    const QString birth = QStringLiteral("19700101");
    const QString text = AutoQueryDescription(&language, name, &birth);
    EXPECT_TRUE(text.contains(QStringLiteral("=\"%1 %s %n<b>x</b>\" + \"")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("=\"19700101\"")));
    EXPECT_FALSE(AutoQueryDescription(&language, name, nullptr).contains(QLatin1Char('+')));
}
