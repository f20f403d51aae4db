// A settings file whose values lie at the edges of what the file takes, beyond what the controls
// let the user type: visiting every page of the options and opening and confirming every dialog
// and every entry of their lists, without a change, saves the same file, byte for byte, but for
// two values that OK stores as their controls show them: the transparency (a window below the
// slider's least value would be all but invisible) and the disclaimer's scaling (whole percents).
//
// Left out: the password dialog (its OK with empty fields is a change: no password), and the
// database reset.
#include "AppTestSupport.h"
#include "OptionsTestDriving.h"

#include "options/ListEditor.h"
#include "options/OptionsCommand.h"
#include "options/OptionsSheet.h"

#include "Controls/CSortedXListCtrl.h"

#include "Dicom/Settings/DcmAnonymProfileList.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>

#include <gtest/gtest.h>

#include <QListWidget>
#include <QTableView>
#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>
#include <set>
#include <string>

using namespace tarnwick::app;
using namespace optionstest;

namespace {

DcmStation Station(const QString& alias, const char* ae, const QString& host, int port, int syntax)
{
    DcmStation s;
    s.SetAlias(alias);
    s.SetAeTitle(ae);
    s.SetHost(host);
    s.SetPort(static_cast<Uint16>(port));
    s.SetTransferSyntax(syntax);
    s.SetStorageScp(true);
    s.SetQueryScp(true);
    s.SetWorklistScp(true);
    return s;
}

DcmRuleCondition Condition(int type)
{
    DcmRuleCondition c;
    c.type = type;
    return c;
}

// The values at the low edges: zeros, the smallest numbers, the shortest texts a field takes.
void LowEdges(CTarnwickConfiguration& c)
{
    c.transparancy = 0;
    c.modifydicomdata = true;
    c.modifyprofile = 0;
    c.defaultmodifylevel = 0;
    c.defaultmodifyautoquery = 0;
    c.weakquery = true;
    c.weaknumberofcharacter = 1;
    c.changeinstitution = true;
    c.sendmode = -1;
    c.dicomoptions.SetOwnAeTitle("a");
    c.dicomoptions.SetMaxPdu(4096);
    c.dicomoptions.SetRequestTimeout(0);
    c.dicomoptions.SetAcseTimeout(0);
    c.dicomoptions.SetDimseTimeout(0);
    c.stationlist.GetStations() = {Station(QStringLiteral("A"), "A", QStringLiteral("h"), 1, -1),
                                   Station(QStringLiteral("ARCHIVE"), "ARCHIVE", QStringLiteral("127.0.0.1"), 1, 1)};
    c.defaultdestination = QStringLiteral("A");
    DcmRule rule;
    rule.destination = QStringLiteral("A");
    rule.logic = 0;
    DcmRuleCondition time = Condition(DcmRuleCondition::TIMESPAN);
    time.timeStart = 0;
    time.timeEnd = 0;
    DcmRuleCondition days = Condition(DcmRuleCondition::DAYSOFTHEWEEK);
    days.dayStart = 0;
    days.dayEnd = 0;
    DcmRuleCondition exists = Condition(DcmRuleCondition::TAGEXISTS);
    exists.tag = DcmTagKey(0, 0);
    rule.AddCondition(time);
    rule.AddCondition(days);
    rule.AddCondition(exists);
    c.rulelist.AddRule(rule);
    // The rules dialog takes no OK without a default destination.
    c.rulelist.defaultDestination = QStringLiteral("A");
    c.querylayout.setStationName = true;
    c.querylayout.stationName = QStringLiteral("x");
    c.accessionnumbertemplate.prefix = QStringLiteral(" ");
    c.insertdisclaimer = true;
    c.disclaimertype = 0;
    c.disclaimerimagefilepath = QStringLiteral("/");
    c.disclaimerposition = 0;
    c.disclaimerscaling = 0.0;
    c.modifyattributes = true;
    c.attributeactionlist.actionList.AppendAction(DcmAttributeAction(0, DcmTagKey(0, 0), QString()));
    c.logmode = 0;
    c.loglevel = 0;
    c.logmaxsize = 204800;
    c.logmaxcount = 0;
    c.ignoreimages = true;
    c.ignoreimagelist.checkAttributes = true;
    c.ignoreimagelist.attributes.push_back(DcmIgnoreAttribute(DcmTagKey(0, 0), QString()));
    c.ignoreimagelist.sopClasses.append(QStringLiteral("1"));
    c.extensionfilterlist.filters = {CExtensionFilter(QStringLiteral("x"), QString())};
    DcmAnonymProfile profile;
    profile.name = QStringLiteral("p");
    DcmAnonymAttribute attribute;
    attribute.SetTag(DcmTagKey(0, 0));
    attribute.level = 0;
    attribute.action = 0;
    profile.AddAttribute(attribute);
    c.anonymizeparams.AddProfile(profile);
    c.anonymizeparams.SetCurrentProfileId(0);
}

// The values at the high edges: the largest numbers, long texts and characters no field lets
// the user type.
void HighEdges(CTarnwickConfiguration& c)
{
    const QString longAlias = QStringLiteral("Röntgen ") + QString(79, QLatin1Char('x')); // 87 characters
    c.transparancy = 255;
    c.modifydicomdata = true;
    c.modifyprofile = 3;
    c.defaultmodifylevel = 1;
    c.defaultmodifyautoquery = 2;
    c.weakquery = true;
    c.weaknumberofcharacter = 64;
    c.changeinstitution = true;
    c.storemodifications = true;
    c.institution.name = QString(300, QChar(0x6771));
    c.institution.department = QStringLiteral("<b>Radiologie</b> & \"Nuklear\"\tmedizin");
    c.institution.address = QStringLiteral("Hauptstraße 5\r\n12345 Tårnby");
    c.sendmode = 2;
    c.dicomoptions.SetOwnAeTitle("lower\\case ae 16");
    c.dicomoptions.SetMaxPdu(131072);
    c.dicomoptions.SetRequestTimeout(10000);
    c.dicomoptions.SetAcseTimeout(10000);
    c.dicomoptions.SetDimseTimeout(10000);
    c.stationlist.GetStations() = {
        Station(longAlias, "sixteen\\chars ae", QString(300, QLatin1Char('h')), 65535, 25),
        Station(QStringLiteral("ARCHIVE"), "ARCHIVE", QStringLiteral("127.0.0.1"), 11112, 24)};
    c.stationlist.SetDefaultPacsAe("sixteen\\chars ae");
    c.stationlist.SetDefaultWorklistAe("sixteen\\chars ae");
    c.defaultdestination = longAlias;
    DcmRule rule;
    rule.destination = longAlias;
    rule.logic = 1;
    DcmRuleCondition time = Condition(DcmRuleCondition::TIMESPAN);
    time.timeStart = 23;
    time.timeEnd = 23;
    DcmRuleCondition days = Condition(DcmRuleCondition::DAYSOFTHEWEEK);
    days.dayStart = 6;
    days.dayEnd = 6;
    DcmRuleCondition compare = Condition(DcmRuleCondition::TAGCOMPARE);
    compare.tag = DcmTagKey(0xffff, 0xfffe);
    compare.compareValue = QString(600, QChar(0xE4));
    rule.AddCondition(time);
    rule.AddCondition(days);
    rule.AddCondition(compare);
    c.rulelist.AddRule(rule);
    c.rulelist.defaultDestination = QStringLiteral("ARCHIVE");
    c.querylayout.setStationName = true;
    c.querylayout.stationName = QStringLiteral("twenty characters ä");
    c.accessionnumbertemplate.prefix = QStringLiteral("Präfix\\^<&>") + QString(100, QLatin1Char('P'));
    c.accessionnumbertemplate.suffix = QString(100, QLatin1Char('S'));
    c.accessionnumbertemplate.useDateTime = true;
    c.accessionnumbertemplate.useUserName = true;
    c.insertdisclaimer = true;
    c.disclaimertype = 1;
    c.disclaimerimagefilepath = QStringLiteral("/srv/") + QString(600, QChar(0xE4)) + QStringLiteral(".bmp");
    c.disclaimerposition = 4;
    c.disclaimerscaling = 12.345678;
    c.modifyattributes = true;
    c.attributeactionlist.actionList.AppendAction(
        DcmAttributeAction(7, DcmTagKey(0xfffe, 0xffff), QString(600, QLatin1Char('v'))));
    c.logmode = 1;
    c.loglevel = 60000;
    c.logmaxsize = 2147483647;
    c.logmaxcount = 2147483647;
    c.logdatabase = true;
    c.ignoreimages = true;
    c.ignoreimagelist.checkAttributes = true;
    c.ignoreimagelist.checkSopClasses = true;
    c.ignoreimagelist.attributes.push_back(DcmIgnoreAttribute(DcmTagKey(0xffff, 0xfffe), QString(600, QChar(0xE4))));
    c.ignoreimagelist.sopClasses.append(QStringLiteral("1.2.") + QString(120, QLatin1Char('9')));
    c.extensionfilterlist.filters.push_back(CExtensionFilter(QString(100, QLatin1Char('e')), QString(300, QChar(0x6771))));
    DcmAnonymProfile profile;
    profile.name = QString(300, QChar(0x6771));
    profile.deleteCurveData = true;
    profile.deleteOverlayData = true;
    profile.deleteOverlayComments = true;
    // The highest action and level; a value and a source where the action uses them.
    DcmAnonymAttribute attribute;
    attribute.SetTag(DcmTagKey(0xffff, 0xfffe));
    attribute.level = 1;
    attribute.action = DcmAnonymAttribute::NOW;
    profile.AddAttribute(attribute);
    attribute.SetTag(DcmTagKey(0x0010, 0x0010));
    attribute.action = DcmAnonymAttribute::VALUE;
    attribute.newValue = QString(600, QChar(0xE4));
    profile.AddAttribute(attribute);
    attribute.SetTag(DcmTagKey(0x0010, 0x0020));
    attribute.action = DcmAnonymAttribute::COPY;
    attribute.newValue.clear();
    attribute.SetSourceTag(DcmTagKey(0xfffe, 0xffff));
    profile.AddAttribute(attribute);
    c.anonymizeparams.CreateDefaultProfile();
    c.anonymizeparams.AddProfile(profile);
    c.anonymizeparams.SetCurrentProfileId(1);
}

// The low edges once more with the processing kind and the send mode that let the user open the
// anonymisation profiles and the send rules.
void LowEdgesWithEveryDialog(CTarnwickConfiguration& c)
{
    LowEdges(c);
    c.modifyprofile = 2;
    c.sendmode = 2;
}

struct EdgeFile {
    const char* name;
    void (*make)(CTarnwickConfiguration&);
    // What OK stores for the two values it takes as shown.
    const char* transparancy;
    const char* disclaimerscaling;
};

// The file with one attribute, which it holds once, set to another value.
std::string WithAttribute(const std::string& file, const std::string& key, const std::string& value)
{
    const std::string opening = " " + key + "=\"";
    const std::size_t start = file.find(opening);
    EXPECT_NE(start, std::string::npos) << key;
    EXPECT_EQ(file.find(opening, start + 1), std::string::npos) << key;
    if (start == std::string::npos)
        return file;
    const std::size_t valueStart = start + opening.size();
    const std::size_t valueEnd = file.find('"', valueStart);
    return file.substr(0, valueStart) + value + file.substr(valueEnd);
}

class OptionsEdgeValuesTest : public apptest::WindowFixture, public testing::WithParamInterface<EdgeFile> {
protected:
    // Presses press, which opens a dialog (by exec() or open()), and works the new dialog with
    // work, which must end it; false when none came.
    bool WorkNewDialog(const std::function<void()>& press, const std::function<void(QDialog*)>& work)
    {
        return static_cast<bool>(optionstest::WorkNextDialog<QDialog>(
            press,
            [&](QDialog& dialog) {
                QPointer<QDialog> alive(&dialog);
                work(&dialog);
                if (alive != nullptr && alive->isVisible()) {
                    ADD_FAILURE() << alive->objectName().toStdString() << " stays open after its OK";
                    alive->reject();
                }
            },
            5000));
    }

    // Opens every entry of the lists from the one at index on, and confirms each unchanged; the
    // lists after one follow its selection (a rule's conditions), so they are walked for each of
    // its entries.
    void ConfirmEntries(const std::vector<CListEditor*>& lists, size_t index)
    {
        if (index >= lists.size())
            return;
        CListEditor* list = lists[index];
        const std::vector<std::size_t> entries = list->EntriesInRowOrder();
        if (entries.empty() || !list->isEnabled()) {
            ConfirmEntries(lists, index + 1);
            return;
        }
        for (const std::size_t entry : entries) {
            SCOPED_TRACE(list->objectName().toStdString() + " entry " + std::to_string(entry));
            list->SelectEntries({entry});
            QTableView* view = list->List();
            view->setFocus();
            const bool opened = WorkNewDialog([&] { QTest::keyClick(view, Qt::Key_F2); },
                                              [&](QDialog* dialog) { ConfirmAll(dialog); });
            EXPECT_TRUE(opened) << "F2 opens the entry";
            ConfirmEntries(lists, index + 1);
        }
    }

    // Every entry of the dialog's lists, then the dialog itself, confirmed without a change.
    void ConfirmAll(QDialog* dialog)
    {
        SCOPED_TRACE(dialog->objectName().toStdString());
        std::vector<CListEditor*> lists;
        for (CListEditor* list : dialog->findChildren<CListEditor*>())
            // A list without buttons is only ticked: its entries open nothing.
            if (list->window() == dialog && list->isVisible() && list->ButtonWidget(CListEditor::Add) != nullptr)
                lists.push_back(list);
        ConfirmEntries(lists, 0);
        QPushButton* ok = OkOf(dialog);
        ASSERT_NE(ok, nullptr);
        EXPECT_TRUE(ok->isEnabled()) << "OK of an unchanged " << dialog->objectName().toStdString();
        QPointer<QDialog> alive(dialog);
        ok->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return alive == nullptr || !alive->isVisible(); }, 5000))
            << dialog->objectName().toStdString() << " takes its OK";
    }

    void ConfirmDialogsOf(QWidget* page, std::initializer_list<const char*> buttons)
    {
        for (const char* name : buttons) {
            SCOPED_TRACE(name);
            auto* button = page->findChild<QPushButton*>(QLatin1String(name));
            ASSERT_NE(button, nullptr);
            ASSERT_TRUE(button->isVisible());
            // A button the settings disable opens nothing for the user either.
            if (!button->isEnabled())
                continue;
            EXPECT_TRUE(WorkNewDialog([&] { button->click(); }, [&](QDialog* dialog) { ConfirmAll(dialog); }))
                << name << " opens its dialog";
        }
    }
};

} // namespace

TEST_P(OptionsEdgeValuesTest, VisitingEveryPageAndConfirmingEveryDialogSavesTheSameFile)
{
    Configure([](CTarnwickConfiguration& c) {
        c.anonymizeparams.RemoveAll();
        GetParam().make(c);
    });
    const std::string written = testsupport::ReadFileBytes(xdg.ConfigurationFile());
    apptest::MessageBoxAnswerer boxes;
    CTarnwick4Dlg& w = Start();
    EXPECT_TRUE(w.Configuration().loadWarnings.isEmpty()) << w.Configuration().loadWarnings.join('\n').toStdString();
    // The start names the stored values their attributes cannot hold (kept, as the rest), in one
    // box; nothing else asks.
    const size_t askedAtStart = boxes.Asked().size();
    EXPECT_LE(askedAtStart, 1u);
    for (size_t i = 0; i < askedAtStart; ++i)
        EXPECT_TRUE(boxes.Asked()[i].second.startsWith(
            w.Language().GetText(QStringLiteral("startup_storedvalues")).section(QLatin1Char('%'), 0, 0)))
            << boxes.Asked()[i].second.toStdString();
    ASSERT_TRUE(w.SaveConfiguration());
    const std::string before = testsupport::ReadFileBytes(xdg.ConfigurationFile());
    // The start itself changes nothing but the window's own records.
    const auto settings = [](const std::string& file) { return file.substr(file.find("<general")); };
    EXPECT_EQ(FirstDifference(settings(written), settings(before)), "");

    w.ShowOptions();
    COptionsSheet* sheet = w.OptionsCommand() != nullptr ? w.OptionsCommand()->Sheet() : nullptr;
    ASSERT_NE(sheet, nullptr);
    const auto show = [sheet](int index) {
        sheet->CategoryList()->setCurrentRow(index);
        return sheet->Page(index);
    };
    show(0);
    ConfirmDialogsOf(show(1), {"configureExtensionFilter", "configureIgnoreImages"});
    ConfirmDialogsOf(show(2), {"configureInstitution", "configureAnonymize"});
    ConfirmDialogsOf(show(3), {"configureStations", "configureRules", "pacsQuery", "worklistQuery",
                               "configureDicomOptions", "configureAccessionNo"});
    ConfirmDialogsOf(show(4), {"configureDisclaimer", "configureAttributes"});
    ASSERT_FALSE(HasFatalFailure());
    QPointer<COptionsSheet> alive(sheet);
    sheet->OkButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive == nullptr || !alive->isVisible(); }, 5000));
    const std::string expected = WithAttribute(WithAttribute(before, "transparancy", GetParam().transparancy),
                                               "disclaimerscaling", GetParam().disclaimerscaling);
    EXPECT_EQ(FirstDifference(expected, testsupport::ReadFileBytes(xdg.ConfigurationFile()), 3), "");
    for (size_t i = askedAtStart; i < boxes.Asked().size(); ++i)
        ADD_FAILURE() << "asked: " << boxes.Asked()[i].second.toStdString();
    w.SaveAndCleanup();
}

const auto kEdgeFileName = [](const testing::TestParamInfo<EdgeFile>& info) { return std::string(info.param.name); };

INSTANTIATE_TEST_SUITE_P(Edges, OptionsEdgeValuesTest,
                         testing::Values(EdgeFile{"low", LowEdges, "128", "1.000000"},
                                         EdgeFile{"high", HighEdges, "255", "12.000000"},
                                         EdgeFile{"lowWithEveryDialog", LowEdgesWithEveryDialog, "128", "1.000000"}),
                         kEdgeFileName);
