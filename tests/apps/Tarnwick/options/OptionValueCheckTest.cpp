// The options' shared checks of what they put into sent instances: where the start's box sends
// the user to type a stored value again, with the choices on the way there that the site has to
// put back, and which accession-number templates can never make a number that fits.
#include "options/OptionValueCheck.h"

#include "Config/CTarnwickConfiguration.h"
#include "Dicom/Settings/DcmAccessionNumberFormat.h"
#include "Language/TarnwickLanguage.h"

#include <dcmtk/dcmdata/dcdeftag.h>

#include <gtest/gtest.h>

#include <functional>

using namespace tarnwick::app;

namespace {

// A settings object holding a stored value of each kind that its attribute cannot hold.
CTarnwickConfiguration WithStoredFaults()
{
    CTarnwickConfiguration c;
    DcmAnonymProfile profile;
    profile.name = QStringLiteral("Site");
    DcmAnonymAttribute sex;
    sex.SetTag(DCM_PatientSex);
    sex.action = DcmAnonymAttribute::VALUE;
    sex.newValue = QStringLiteral("m");
    profile.AddAttribute(sex);
    c.anonymizeparams.AddProfile(profile);
    c.attributeactionlist.GetActionList().AddAction(
        {DcmAttributeAction::REPLACETAG, DCM_StationName, QStringLiteral("CT-ROOM-NUMBER-17")});
    c.institution = {QStringLiteral("Clinic"), QStringLiteral("Radiology\\CT"), QString()};
    return c;
}

} // namespace

// The way to a stored value changes switches and choices of the site: the box names each one the
// settings hold now that the way changes, by its caption, to be put back before the options are
// saved (the profile chosen, switches that are off), and says nothing of what the way leaves as
// it is. A stored choice outside the radios works as "No profile" and is named so.
TEST(StoredValueFaultsTest, EachPlaceNamesWhatTheSiteHasToPutBack)
{
    const CTarnwickLanguage language;
    const QString before = QStringLiteral(" Then, before \"Ok\" or \"Apply\" of the options, put back what the settings hold now: ");
    const QString untickModify = QStringLiteral("untick \"Allow to modify patient and study data\" again");
    const QString anonymised = QStringLiteral(". Otherwise every later medium is anonymised.");
    const QString untickActions = before + QStringLiteral("untick \"Modify DICOM attributes\" again. Otherwise the attribute "
                                                          "actions change every later medium.");
    const QString changed = QStringLiteral(". Otherwise every later medium is changed as these switches say.");
    const struct {
        const char* name;
        std::function<void(CTarnwickConfiguration&)> site;
        QString profile; // the put-back sentence of each place, empty: none
        QString action;
        QString institution;
    } cases[] = {
        {"the defaults: all off, the standard profile", [](CTarnwickConfiguration&) {},
         before + QStringLiteral("choose \"Standard profile\" again; ") + untickModify + anonymised, untickActions,
         before + QStringLiteral("untick \"Change institution\" again; ") + untickModify + changed},
        {"modifying with no profile",
         [](CTarnwickConfiguration& c) {
             c.modifydicomdata = true;
             c.modifyprofile = 0;
         },
         before + QStringLiteral("choose \"No profile\" again") + anonymised, untickActions,
         before + QStringLiteral("untick \"Change institution\" again") + changed},
        {"a stored choice of no radio",
         [](CTarnwickConfiguration& c) {
             c.modifydicomdata = true;
             c.modifyprofile = 7;
             c.changeinstitution = true;
             c.modifyattributes = true;
         },
         before + QStringLiteral("choose \"No profile\" again") + anonymised, {}, {}},
        {"anonymising already, everything on",
         [](CTarnwickConfiguration& c) {
             c.modifydicomdata = true;
             c.modifyprofile = 2;
             c.changeinstitution = true;
             c.modifyattributes = true;
         },
         {}, {}, {}},
        {"the anonymisation profile chosen with modifying off",
         [](CTarnwickConfiguration& c) {
             c.modifyprofile = 2;
             c.changeinstitution = true;
             c.modifyattributes = true;
         },
         before + untickModify + anonymised, {}, before + untickModify + changed},
    };
    const QString wheres[] = {
        QStringLiteral("Anonymisation profile: page \"Workflow\", with \"Allow to modify patient and study data\" ticked and "
                       "\"Anonymize profile\" chosen, the button \"Configure...\" beside it; double-click the profile and "
                       "type the value in the column \"New value\" of its attribute."),
        QStringLiteral("Attribute action: page \"Advanced features\", with \"Modify DICOM attributes\" ticked, the button "
                       "\"Configure...\" beside it; double-click the action and type the value in \"Value\"."),
        QStringLiteral("Institution: page \"Workflow\", with \"Allow to modify patient and study data\" and \"Change "
                       "institution\" ticked, the button \"Configure...\" beside it."),
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTarnwickConfiguration configuration = WithStoredFaults();
        c.site(configuration);
        const StoredValueReport report = StoredValueFaults(configuration, &language);
        EXPECT_EQ(report.faults.size(), 3);
        ASSERT_EQ(report.places.size(), 3);
        const QString expected[] = {c.profile, c.action, c.institution};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(QString(report.places[i]).remove(QLatin1Char('*')).toStdString(), (wheres[i] + expected[i]).toStdString());
    }
}

// The accession-number button writes prefix, the 14 digits of date and time, the login name and
// suffix into Accession Number (16 characters, no backslash or control character). The options
// refuse exactly the templates no number of which can fit, however short the login name (one
// character at least); a template that fits for some login is taken.
TEST(AccessionNumberTemplateTest, OnlyATemplateWhoseNumbersCanNeverFitIsRefused)
{
    const CTarnwickLanguage language;
    const QString kept = QStringLiteral(" The old value was kept.");
    const auto tooLong = [&](int characters) {
        return QStringLiteral("Accession number: no number this template makes can be stored. Each has at least %1 "
                              "characters; this attribute holds at most 16.")
                   .arg(characters)
               + kept;
    };
    const struct {
        QString prefix;
        QString suffix;
        bool dateTime;
        bool userName;
        QString refused; // empty: taken
    } cases[] = {
        {{}, {}, false, false, {}},
        {QString(16, QLatin1Char('P')), {}, false, false, {}},
        {QString(16, QLatin1Char('P')), QStringLiteral("S"), false, false, tooLong(17)},
        {QStringLiteral("AC"), {}, true, false, {}},
        {QStringLiteral("ACC"), {}, true, false, tooLong(17)},
        {{}, QStringLiteral("XY"), true, false, {}},
        {QStringLiteral("A"), {}, true, true, {}}, // with a login name of one character
        {QStringLiteral("A"), QStringLiteral("B"), true, true, tooLong(17)},
        {QString(15, QLatin1Char('P')), {}, false, true, {}},
        {QString(16, QLatin1Char('P')), {}, false, true, tooLong(17)},
        {QStringLiteral("ACCESSION-NUMBER"), {}, true, true, tooLong(31)},
        // Only a settings file brings such a part: typed, the field takes neither.
        {QStringLiteral("A\\B"), {}, false, false,
         QStringLiteral("Prefix: the value cannot be stored. This attribute holds one value; the backslash (position 2) would "
                        "split it into two.")
             + kept},
        {{}, QStringLiteral("X\tY"), true, false,
         QStringLiteral("Suffix: the value cannot be stored. This attribute takes no control character such as U+0009 "
                        "(position 2).")
             + kept},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.prefix.toStdString() << " | " << c.suffix.toStdString() << " | " << c.dateTime
                                        << c.userName);
        DcmAccessionNumberFormat format;
        format.prefix = c.prefix;
        format.suffix = c.suffix;
        format.useDateTime = c.dateTime;
        format.useUserName = c.userName;
        EXPECT_EQ(RefusedAccessionNumberTemplate(&language, format).remove(QLatin1Char('*')).toStdString(), c.refused.toStdString());
    }
}
