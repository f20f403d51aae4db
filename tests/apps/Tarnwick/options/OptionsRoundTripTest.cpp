// Every setting of the five option pages and of the small dialogs they open, changed through
// the widgets of the main window's options command, OK: the program started again on the same
// data folder holds every value, and saving once more writes the same file, byte for byte.
//
// Left out here: the language (one language ships beside the program, and a second file there
// would be seen by every other test running at once), and the lists edited in list dialogs of
// their own (extension filters, ignored images, anonymisation profiles, attribute actions, query
// layouts), which their own tests carry through the file. The stations and a send rule are made
// here, through their list dialogs' entry dialogs.
#include "AppTestSupport.h"
#include "OptionsTestDriving.h"

#include "options/AccessionNumberDlg.h"
#include "options/AdvancedPageRules.h"
#include "options/DicomOptionsDlg.h"
#include "options/DisclaimerDlg.h"
#include "options/ListEditor.h"
#include "options/OptionEnterPasswordDlg.h"
#include "options/OptionInstitutionDlg.h"
#include "options/OptionPasswordDlg.h"
#include "options/OptionsCommand.h"
#include "options/OptionsSheet.h"
#include "options/RuleConditionDlg.h"
#include "options/RuleDlg.h"
#include "options/RulesDlg.h"
#include "options/StationDlg.h"
#include "options/StationsDlg.h"

#include "Config/OptionsPassword.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QListWidget>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace tarnwick::app;
using namespace optionstest;

namespace {

// Row of each page in the sheet's category list. ShowPage passes it to both setCurrentRow and
// Page(index), and the second half of the test loops from kGeneral to kAdvanced, so the five
// values must stay consecutive.
constexpr int kGeneral = 0;
constexpr int kMedia = 1;
constexpr int kWorkflow = 2;
constexpr int kDicom = 3;
constexpr int kAdvanced = 4;

// Set as the options password on the Advanced page. After the restart, OpenSheet has to type it
// before the sheet opens. Its space and non-ASCII letters go through OptionsPassword::StoredForm,
// which Expected compares against.
const QString kPassword = QStringLiteral("Geheim-Schlüssel 7");
// Alias of the second station. It is chosen as default query and worklist station, send-all
// destination and rule destination, and Expected's station lambda looks the station up by it.
const QString kNewAlias = QStringLiteral("Röntgen Süd");

// One setting: its name, how it reads from a configuration, and the value set through the pages.
struct Setting {
    // Printed beside a failed comparison so the setting can be told apart.
    const char* name;
    // Turns the configuration field into text, so booleans, numbers and strings all compare the
    // same way.
    std::function<QString(const CTarnwickConfiguration&)> read;
    QString expected;
};

// Text forms for the Setting values. D uses six fixed decimals, so 37 becomes "37.000000", and two
// doubles count as equal when they agree to that many places.
QString B(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
QString N(long long value) { return QString::number(value); }
QString D(double value) { return QString::number(value, 'f', 6); }

// The rules as one line: destination, logic, and each condition's type, tag or span, value and sense.
QString Rules(const DcmRuleList& list)
{
    // Each rule becomes one entry; an empty list joins to an empty string.
    QStringList rules;
    for (const DcmRule& rule : list.rules) {
        // Destination, a space, the logic number and a colon, e.g. "Röntgen Süd 1:" for logic
        // index 1.
        QString text = rule.destination + QStringLiteral(" %1:").arg(rule.logic);
        for (const DcmRuleCondition& c : rule.conditions) {
            // The condition type is printed as its enum number, so TAGCOMPARE reads "3" and
            // TIMESPAN reads "0" in Expected.
            text += QStringLiteral(" [%1 ").arg(c.type);
            // A time span shows start and end hours, so 22 to 06 reads "22-6". Every other type
            // shows the tag text and the compared value, e.g. "(0008,0080) Klinik*Süd".
            if (c.type == DcmRuleCondition::TIMESPAN)
                text += QStringLiteral("%1-%2").arg(c.timeStart).arg(c.timeEnd);
            else
                text += QString::fromStdString(c.tag.toString().c_str()) + QLatin1Char(' ') + c.compareValue;
            text += c.positive ? QStringLiteral(" true]") : QStringLiteral(" false]");
        }
        rules.append(text);
    }
    return rules.join(QStringLiteral(" | "));
}

// The Change* methods click through one page each and record into the members at the bottom any
// value they took from a widget's own limits. Expected then builds the wanted values from those
// members.
class OptionsRoundTripTest : public apptest::WindowFixture {
protected:
    template <typename T>
    T* Find(QWidget* root, const char* name)
    {
        // findChild searches at any depth by object name. EXPECT_NE is non-fatal, so a missing
        // widget is reported by name and the caller gets the null pointer back.
        T* found = root->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // The sheet of the options command; through the password dialog when one is asked.
    COptionsSheet* OpenSheet(CTarnwick4Dlg& w, const QString& password = {})
    {
        // Opens the options command. When a password is stored, the enter-password dialog comes
        // first.
        w.ShowOptions();
        // An empty argument means no password is expected: the first start has none, the restart
        // passes kPassword.
        if (!password.isEmpty()) {
            auto* ask = Opened<COptionEnterPasswordDlg>(&w);
            EXPECT_NE(ask, nullptr) << "the options password is asked";
            if (ask == nullptr)
                return nullptr;
            Type(ask->findChild<QLineEdit*>(QStringLiteral("password")), password);
            Confirm(ask);
        }
        // Null when the command holds no object; the EXPECT then reports it and the caller's
        // ASSERT stops the test.
        COptionsSheet* sheet = w.OptionsCommand() != nullptr ? w.OptionsCommand()->Sheet() : nullptr;
        EXPECT_NE(sheet, nullptr);
        return sheet;
    }

    QWidget* ShowPage(COptionsSheet* sheet, int index)
    {
        // Selecting the row is what shows the page. The restart's loop relies on this to show
        // every page once before OK.
        sheet->CategoryList()->setCurrentRow(index);
        QWidget* page = sheet->Page(index);
        EXPECT_NE(page, nullptr) << "page " << index;
        return page;
    }

    void PressOk(COptionsSheet* sheet)
    {
        // The QPointer turns null if OK deletes the sheet. The wait therefore ends on either
        // deletion or hiding, for at most 5000 ms. ASSERT_TRUE here returns only from this helper.
        QPointer<COptionsSheet> alive(sheet);
        Click(sheet->OkButton());
        ASSERT_TRUE(QTest::qWaitFor([&] { return alive == nullptr || !alive->isVisible(); }, 5000))
            << "the sheet took what was entered";
    }

    void ChangeGeneral(QWidget* page)
    {
        // Each box is clicked once, so each flips away from its default, and Expected wants all
        // three true.
        for (const char* name : {"stayontop", "startminimized", "exitonclose"})
            Click(Find<QCheckBox>(page, name));
        auto* slider = Find<QSlider>(page, "transparancy");
        // Home moves the slider to its minimum. The value is read back from the widget rather than
        // assumed, and Expected compares against it.
        QTest::keyClick(slider, Qt::Key_Home);
        transparency = slider->value();
    }

    // Every box is clicked exactly once. Each dependent comes before its master in the list
    // (openmediatray before detectcd, openfolderdialog before detectusb), so reordering it changes
    // which settings Expected should hold.
    void ChangeMedia(QWidget* page)
    {
        // A box that depends on another is ticked while it is enabled, then its master is
        // changed: both end away from their defaults.
        for (const char* name : {"usedicomdir", "promptdicomdir", "useextensionfilter", "ignoreimages",
                                 "selectedindividualstudies", "suppressautorun", "openmediatray", "detectcd",
                                 "openfolderdialog", "detectusb"})
            Click(Find<QCheckBox>(page, name));
    }

    void ChangeWorkflow(QWidget* page)
    {
        // Both boxes are ticked before the configure button is pressed.
        Click(Find<QCheckBox>(page, "modifyData"));
        Click(Find<QCheckBox>(page, "changeInstitution"));
        Click(Find<QPushButton>(page, "configureInstitution"));
        auto* institution = Opened<COptionInstitutionDlg>(page);
        ASSERT_NE(institution, nullptr);
        // The three texts carry <, &, double quotes, an en dash and non-ASCII letters, and
        // Expected wants them back unchanged from the file.
        Type(Find<QLineEdit>(institution, "institutionName"), QStringLiteral("Klinikum Süd <Haus 2> & \"Ost\""));
        Type(Find<QLineEdit>(institution, "institutionDepartment"), QStringLiteral("Radiologie – Nuklearmedizin"));
        Type(Find<QLineEdit>(institution, "institutionAddress"), QStringLiteral("Hauptstraße 5, 12345 Tårnby"));
        Confirm(institution);
        Click(Find<QCheckBox>(page, "storeModifications"));
        // standardProfile is clicked here and anonymizeProfile at the end of this method; Expected
        // holds modifyprofile 2 after both.
        Click(Find<QRadioButton>(page, "standardProfile"));
        // "The same accession number" is offered at patient level; then the level changes.
        Click(Find<QCheckBox>(page, "sameAccessionNo"));
        ChooseIndex(Find<QComboBox>(page, "level"), 1);
        // The index chosen is the value stored: index 2 becomes defaultmodifyautoquery 2.
        ChooseIndex(Find<QComboBox>(page, "autoQuery"), 2);
        Click(Find<QCheckBox>(page, "weakQuery"));
        auto* weak = Find<QSpinBox>(page, "weakCharacters");
        // The spin box's own maximum is recorded so Expected does not hard-code the limit.
        weakCharacters = weak->maximum();
        Type(weak, weakCharacters);
        Click(Find<QRadioButton>(page, "anonymizeProfile"));
    }

    void ChangeDicom(QWidget* page)
    {
        // A second station through the stations dialog and its entry dialog; it becomes the
        // default query and worklist station there.
        Click(Find<QPushButton>(page, "configureStations"));
        auto* stations = Opened<CStationsDlg>(page);
        ASSERT_NE(stations, nullptr);
        // Clicks the list editor's Add button and fills the station dialog it opens with the
        // lambda. It returns false when no such dialog appeared.
        const bool answered = ClickAndAnswer<CStationDlg>(
            stations->Editor()->ButtonWidget(CListEditor::Add), stations, [this](CStationDlg* dialog) {
                Type(Find<QLineEdit>(dialog, "alias"), kNewAlias);
                Type(Find<QLineEdit>(dialog, "aeTitle"), QStringLiteral("RADSUED"));
                Type(Find<QLineEdit>(dialog, "host"), QStringLiteral("pacs.example.org"));
                Type(Find<QLineEdit>(dialog, "port"), QStringLiteral("11113"));
                // Expected stores this syntax as transfer syntax number 22.
                Choose(Find<QComboBox>(dialog, "syntax"), QStringLiteral("RLE (Lossless)"));
                // Storage, query and worklist are ticked, MPPS and commitment left alone, which
                // gives the flag digits "11100" in Expected.
                for (const char* name : {"storage", "query", "worklist"})
                    Click(Find<QCheckBox>(dialog, name));
                Click(OkOf(dialog));
            });
        ASSERT_TRUE(answered) << "Add opens the station dialog";
        // Both are chosen by alias but stored as the station's AE title, "RADSUED".
        Choose(Find<QComboBox>(stations, "defaultPacs"), kNewAlias);
        Choose(Find<QComboBox>(stations, "defaultWorklist"), kNewAlias);
        Confirm(stations);

        // Send all to the new station is chosen, then sending by rules, which asks for the rules
        // first: both are kept.
        Click(Find<QRadioButton>(page, "sendAllTo"));
        Choose(Find<QComboBox>(page, "defaultDestination"), kNewAlias);
        Click(Find<QRadioButton>(page, "ruleBasedSending"));
        auto* rules = Opened<CRulesDlg>(page);
        ASSERT_NE(rules, nullptr) << "sending by rules without a rule opens the rules";
        auto* ruleList = Find<CListEditor>(rules, "rules");
        ASSERT_NE(ruleList, nullptr);
        // The rule gets the new station as destination and logic index 1, which shows as " 1:" in
        // Expected's rule text.
        ASSERT_TRUE(ClickAndAnswer<CRuleDlg>(ruleList->ButtonWidget(CListEditor::Add), rules, [this](CRuleDlg* dialog) {
            Choose(Find<QComboBox>(dialog, "destination"), kNewAlias);
            ChooseIndex(Find<QComboBox>(dialog, "logic"), 1);
            Click(OkOf(dialog));
        }));
        // Expected shows both conditions added below in the one rule just created.
        auto* conditionList = Find<CListEditor>(rules, "conditions");
        ASSERT_NE(conditionList, nullptr);
        ASSERT_TRUE(ClickAndAnswer<CRuleConditionDlg>(
            conditionList->ButtonWidget(CListEditor::Add), rules, [this](CRuleConditionDlg* dialog) {
                // The enum value is used as the combo index, so the combo's entries must be in
                // enum order.
                ChooseIndex(Find<QComboBox>(dialog, "type"), DcmRuleCondition::TAGCOMPARE);
                Click(Find<QRadioButton>(dialog, "userDefinedRadio"));
                // The tag is typed as group and element in hex; Expected reads it back as
                // "(0008,0080)".
                Type(Find<QLineEdit>(dialog, "group"), QStringLiteral("0008"));
                Type(Find<QLineEdit>(dialog, "element"), QStringLiteral("0080"));
                Type(Find<QLineEdit>(dialog, "value"), QStringLiteral("Klinik*Süd"));
                Click(OkOf(dialog));
            }));
        ASSERT_TRUE(ClickAndAnswer<CRuleConditionDlg>(
            conditionList->ButtonWidget(CListEditor::Add), rules, [this](CRuleConditionDlg* dialog) {
                ChooseIndex(Find<QComboBox>(dialog, "type"), DcmRuleCondition::TIMESPAN);
                // Hours are chosen by their text; "06" is stored as 6. The span runs across
                // midnight.
                Choose(Find<QComboBox>(dialog, "fromHour"), QStringLiteral("22"));
                Choose(Find<QComboBox>(dialog, "toHour"), QStringLiteral("06"));
                Click(OkOf(dialog));
            }));
        // ARCHIVE is the station already in the configuration before this method; it is kept as
        // the rules' fallback destination.
        Choose(Find<QComboBox>(rules, "defaultDestination"), QStringLiteral("ARCHIVE"));
        Confirm(rules);
        Click(Find<QCheckBox>(page, "setStationName"));
        Type(Find<QLineEdit>(page, "stationName"), QStringLiteral("RÖNTGEN-7"));

        // Every number of the DICOM options at the end of its range the dialog accepts.
        Click(Find<QPushButton>(page, "configureDicomOptions"));
        auto* options = Opened<COptionDicomDlg>(page);
        ASSERT_NE(options, nullptr);
        Type(Find<QLineEdit>(options, "ownAeTitle"), QStringLiteral("ROUND TRIP"));
        // Each box is set to its maximum. The values are pushed in this order, and Expected reads
        // them by index 0 to 3.
        for (const char* name : {"maxPdu", "requestTimeout", "acseTimeout", "dimseTimeout"}) {
            auto* box = Find<QSpinBox>(options, name);
            numbers.push_back(box->maximum());
            Type(box, numbers.back());
        }
        // Both boxes are clicked from their defaults; Expected wants required and correctUids
        // false.
        Click(Find<QCheckBox>(options, "required"));
        Click(Find<QCheckBox>(options, "correctUids"));
        Confirm(options);

        Click(Find<QPushButton>(page, "configureAccessionNo"));
        auto* accession = Opened<COptionAccessionNoDlg>(page);
        ASSERT_NE(accession, nullptr);
        // Date and time (14 digits) and a login name of one character or more leave one of the
        // 16 an accession number holds: a longer template is refused.
        Type(Find<QLineEdit>(accession, "prefix"), QStringLiteral("ö"));
        Click(Find<QCheckBox>(accession, "useDateTime"));
        Click(Find<QCheckBox>(accession, "useUserName"));
        Confirm(accession);
    }

    void ChangeAdvanced(QWidget* page)
    {
        Click(Find<QCheckBox>(page, "insertDisclaimer"));
        // Burning in is stored as disclaimertype 1.
        Click(Find<QRadioButton>(page, "disclaimerBurnIn"));
        Click(Find<QPushButton>(page, "configureDisclaimer"));
        auto* disclaimer = Opened<COptionDisclaimerDlg>(page);
        ASSERT_NE(disclaimer, nullptr);
        // disclaimerPath holds spaces, &, <, > and a non-ASCII letter, and must come back from the
        // file unchanged.
        Type(Find<QLineEdit>(disclaimer, "imagePath"), disclaimerPath);
        ChooseIndex(Find<QComboBox>(disclaimer, "position"), 0);
        auto* scaling = Find<QSlider>(disclaimer, "scaling");
        // The value is set on the slider directly; Expected wants scaling 37, compared as
        // "37.000000".
        scaling->setValue(37);
        Confirm(disclaimer);
        Click(Find<QCheckBox>(page, "modifyAttributes"));

        // The smallest file size the page takes, typed while rolling by size is chosen.
        auto* size = Find<QSpinBox>(page, "logMaxSize");
        // The minimum is read from the widget, as with the other limits.
        logMaxSize = size->minimum();
        Type(size, logMaxSize);
        Type(Find<QSpinBox>(page, "logMaxCount"), 7);
        // Levels are chosen by name; Expected wants ERROR stored as 40000 and DAILY as logmode 1.
        Choose(Find<QComboBox>(page, "logLevel"), QStringLiteral("ERROR"));
        Choose(Find<QComboBox>(page, "logMode"), QStringLiteral("DAILY"));
        Click(Find<QCheckBox>(page, "logDatabase"));

        Click(Find<QPushButton>(page, "changePassword"));
        auto* password = Opened<COptionPasswordDlg>(page);
        ASSERT_NE(password, nullptr);
        // Both fields hold the same text, so the dialog accepts it and adminpassword becomes its
        // stored form.
        Type(Find<QLineEdit>(password, "password"), kPassword);
        Type(Find<QLineEdit>(password, "repeatedPassword"), kPassword);
        Confirm(password);
    }

    // Builds the wanted values from the members the Change* methods filled. It is only meaningful
    // after those have run, and it is rebuilt on every call.
    std::vector<Setting> Expected() const
    {
        // Formats a station as alias|AE title|host|port|syntax|five flag digits (storage, query,
        // worklist, MPPS, commitment), e.g. "...|22|11100". It gives "(none)" when no station has
        // the alias.
        const auto station = [](const CTarnwickConfiguration& c, const QString& alias) {
            for (const DcmStation& s : c.stationlist.stations)
                if (s.GetAlias() == alias)
                    return QStringLiteral("%1|%2|%3|%4|%5|%6%7%8%9%10")
                        .arg(s.GetAlias(), QString::fromLatin1(s.GetAeTitle()), s.GetHost())
                        .arg(s.GetPort())
                        .arg(s.GetTransferSyntax())
                        .arg(int(s.IsStorageScp()))
                        .arg(int(s.IsQueryScp()))
                        .arg(int(s.IsWorklistScp()))
                        .arg(int(s.IsMppsScp()))
                        .arg(int(s.IsCommitmentScp()));
            return QStringLiteral("(none)");
        };
        // The stored form of kPassword, or an empty string when StoredForm yields none. Comparing
        // it with adminpassword only works if StoredForm gives the same text for the same password
        // each time.
        const QString digest = OptionsPassword::StoredForm(kPassword).value_or(QString());
        // Grouped by page. The ARCHIVE station is expected as it was before the test, with only
        // the storage flag, and there must be two stations in total.
        return {
            // General
            {"stayontop", [](const auto& c) { return B(c.stayontop); }, B(true)},
            {"startminimized", [](const auto& c) { return B(c.startminimized); }, B(true)},
            {"exitonclose", [](const auto& c) { return B(c.exitonclose); }, B(true)},
            {"transparancy", [](const auto& c) { return N(c.transparancy); }, N(transparency)},
            // Media
            {"usedicomdir", [](const auto& c) { return B(c.usedicomdir); }, B(true)},
            {"promptdicomdir", [](const auto& c) { return B(c.promptdicomdir); }, B(true)},
            {"useextensionfilter", [](const auto& c) { return B(c.useextensionfilter); }, B(false)},
            {"ignoreimages", [](const auto& c) { return B(c.ignoreimages); }, B(true)},
            {"selectedindividualstudies", [](const auto& c) { return B(c.selectedindividualstudies); }, B(true)},
            {"suppressautorun", [](const auto& c) { return B(c.suppressautorun); }, B(true)},
            {"detectcd", [](const auto& c) { return B(c.detectcd); }, B(false)},
            {"openmediatray", [](const auto& c) { return B(c.openmediatray); }, B(true)},
            {"detectusb", [](const auto& c) { return B(c.detectusb); }, B(false)},
            {"openfolderdialog", [](const auto& c) { return B(c.openfolderdialog); }, B(true)},
            // Workflow
            {"modifydicomdata", [](const auto& c) { return B(c.modifydicomdata); }, B(true)},
            {"changeinstitution", [](const auto& c) { return B(c.changeinstitution); }, B(true)},
            {"institution.name", [](const auto& c) { return c.institution.name; },
             QStringLiteral("Klinikum Süd <Haus 2> & \"Ost\"")},
            {"institution.department", [](const auto& c) { return c.institution.department; },
             QStringLiteral("Radiologie – Nuklearmedizin")},
            {"institution.address", [](const auto& c) { return c.institution.address; },
             QStringLiteral("Hauptstraße 5, 12345 Tårnby")},
            {"storemodifications", [](const auto& c) { return B(c.storemodifications); }, B(true)},
            {"modifyprofile", [](const auto& c) { return N(c.modifyprofile); }, N(2)},
            {"defaultmodifylevel", [](const auto& c) { return N(c.defaultmodifylevel); }, N(1)},
            {"sameaccessionnoforpatient", [](const auto& c) { return B(c.sameaccessionnoforpatient); }, B(true)},
            {"defaultmodifyautoquery", [](const auto& c) { return N(c.defaultmodifyautoquery); }, N(2)},
            {"weakquery", [](const auto& c) { return B(c.weakquery); }, B(true)},
            {"weaknumberofcharacter", [](const auto& c) { return N(c.weaknumberofcharacter); }, N(weakCharacters)},
            // DICOM
            {"sendmode", [](const auto& c) { return N(c.sendmode); }, N(2)},
            {"defaultdestination", [](const auto& c) { return c.defaultdestination; }, kNewAlias},
            {"stations", [](const auto& c) { return N((long long)c.stationlist.stations.size()); }, N(2)},
            {"station ARCHIVE", [station](const auto& c) { return station(c, QStringLiteral("ARCHIVE")); },
             QStringLiteral("ARCHIVE|ARCHIVE|127.0.0.1|11112|-1|10000")},
            {"station new", [station](const auto& c) { return station(c, kNewAlias); },
             kNewAlias + QStringLiteral("|RADSUED|pacs.example.org|11113|22|11100")},
            {"defaultpacsae", [](const auto& c) { return QString::fromStdString(c.stationlist.defaultPacsAe); },
             QStringLiteral("RADSUED")},
            {"defaultworklistae",
             [](const auto& c) { return QString::fromStdString(c.stationlist.defaultWorklistAe); },
             QStringLiteral("RADSUED")},
            {"rulelist.defaultdestination", [](const auto& c) { return c.rulelist.defaultDestination; },
             QStringLiteral("ARCHIVE")},
            {"rules", [](const auto& c) { return Rules(c.rulelist); },
             kNewAlias + QStringLiteral(" 1: [3 (0008,0080) Klinik*Süd true] [0 22-6 true]")},
            {"querylayout.setstationname", [](const auto& c) { return B(c.querylayout.setStationName); }, B(true)},
            {"querylayout.stationname", [](const auto& c) { return c.querylayout.stationName; },
             QStringLiteral("RÖNTGEN-7")},
            {"ownaetitle", [](const auto& c) { return QString::fromLatin1(c.dicomoptions.ownAeTitle); },
             QStringLiteral("ROUND TRIP")},
            {"maxpdu", [](const auto& c) { return N(c.dicomoptions.maxPdu); }, N(numbers.at(0))},
            {"requesttimeout", [](const auto& c) { return N(c.dicomoptions.requestTimeout); }, N(numbers.at(1))},
            {"acsetimeout", [](const auto& c) { return N(c.dicomoptions.acseTimeout); }, N(numbers.at(2))},
            {"dimsetimeout", [](const auto& c) { return N(c.dicomoptions.dimseTimeout); }, N(numbers.at(3))},
            {"required", [](const auto& c) { return B(c.dicomoptions.required); }, B(false)},
            {"correctuids", [](const auto& c) { return B(c.dicomoptions.correctUids); }, B(false)},
            {"accession prefix", [](const auto& c) { return c.accessionnumbertemplate.prefix; }, QStringLiteral("ö")},
            {"accession suffix", [](const auto& c) { return c.accessionnumbertemplate.suffix; }, QString()},
            {"accession usedatetime", [](const auto& c) { return B(c.accessionnumbertemplate.useDateTime); }, B(true)},
            {"accession useusername", [](const auto& c) { return B(c.accessionnumbertemplate.useUserName); }, B(true)},
            // Advanced features
            {"insertdisclaimer", [](const auto& c) { return B(c.insertdisclaimer); }, B(true)},
            {"disclaimertype", [](const auto& c) { return N(c.disclaimertype); }, N(1)},
            {"disclaimerimagefilepath", [](const auto& c) { return c.disclaimerimagefilepath; }, disclaimerPath},
            {"disclaimerposition", [](const auto& c) { return N(c.disclaimerposition); }, N(0)},
            {"disclaimerscaling", [](const auto& c) { return D(c.disclaimerscaling); }, D(37)},
            {"modifyattributes", [](const auto& c) { return B(c.modifyattributes); }, B(true)},
            {"logmode", [](const auto& c) { return N(c.logmode); }, N(1)},
            {"loglevel", [](const auto& c) { return N(c.loglevel); }, N(40000)},
            {"logmaxsize", [](const auto& c) { return N(c.logmaxsize); }, N(logMaxSize)},
            {"logmaxcount", [](const auto& c) { return N(c.logmaxcount); }, N(7)},
            {"logdatabase", [](const auto& c) { return B(c.logdatabase); }, B(true)},
            {"adminpassword", [](const auto& c) { return c.adminpassword; }, digest},
        };
    }

    void ExpectSettings(const CTarnwickConfiguration& c, const char* where)
    {
        // Labels each failure with which of the four checks it came from.
        SCOPED_TRACE(where);
        // Strings are compared as std::string so gtest prints both values on a mismatch.
        for (const Setting& setting : Expected())
            EXPECT_EQ(setting.read(c).toStdString(), setting.expected.toStdString()) << setting.name;
    }

    // Recorded from the widgets' limits while the pages are changed, then read by Expected.
    int transparency = 0;
    int weakCharacters = 0;
    int logMaxSize = 0;
    // maxPdu, requestTimeout, acseTimeout and dimseTimeout, in that order.
    std::vector<int> numbers;
    const QString disclaimerPath = QStringLiteral("/srv/Hinweise/Ärztlicher Hinweis & <1>.bmp");
};

} // namespace

TEST_F(OptionsRoundTripTest, EverySettingComesBackAfterARestartAndASecondSaveWritesTheSameFile)
{
    // Called once, before the first Start; both starts then work on the file xdg.ConfigurationFile
    // names.
    Configure();
    {
        CTarnwick4Dlg& w = Start();
        COptionsSheet* sheet = OpenSheet(w);
        ASSERT_NE(sheet, nullptr);
        ChangeGeneral(ShowPage(sheet, kGeneral));
        ChangeMedia(ShowPage(sheet, kMedia));
        ChangeWorkflow(ShowPage(sheet, kWorkflow));
        ChangeDicom(ShowPage(sheet, kDicom));
        ChangeAdvanced(ShowPage(sheet, kAdvanced));
        // The helpers' ASSERTs only leave the helper, so a fatal failure inside one is checked
        // here before OK is pressed.
        ASSERT_FALSE(HasFatalFailure());
        PressOk(sheet);
        ExpectSettings(w.Configuration(), "the running program");
        // Writes the file. Resetting the window ends the first program before the file is read and
        // the program started again.
        w.SaveAndCleanup();
        window.reset();
    }
    const std::string first = testsupport::ReadFileBytes(xdg.ConfigurationFile());
    ASSERT_FALSE(first.empty());
    CTarnwickConfiguration loaded;
    // A fresh configuration loaded straight from the file, separate from any window, so the file
    // itself is checked.
    ASSERT_TRUE(loaded.Load(QString::fromStdString(xdg.ConfigurationFile())));
    EXPECT_TRUE(loaded.loadWarnings.isEmpty()) << loaded.loadWarnings.join(QLatin1Char('\n')).toStdString();
    ExpectSettings(loaded, "the file");

    // Started again: every value is back, and OK on every page, with nothing changed, saves the
    // same file.
    CTarnwick4Dlg& w = Start();
    ExpectSettings(w.Configuration(), "the program started again");
    // The password set on the Advanced page is now asked before the sheet opens.
    COptionsSheet* sheet = OpenSheet(w, kPassword);
    ASSERT_NE(sheet, nullptr);
    // Every page is shown once, so every page takes part in the OK without any value being
    // changed.
    for (int page = kGeneral; page <= kAdvanced; ++page)
        ShowPage(sheet, page);
    PressOk(sheet);
    const std::string second = testsupport::ReadFileBytes(xdg.ConfigurationFile());
    // FirstDifference gives an empty string when the two files are equal byte for byte.
    EXPECT_EQ(FirstDifference(first, second), "");
    ExpectSettings(w.Configuration(), "after the second OK");
    w.SaveAndCleanup();
    // The save on exit must also write the same bytes.
    EXPECT_EQ(FirstDifference(first, testsupport::ReadFileBytes(xdg.ConfigurationFile())), "") << "the save at exit";
}
