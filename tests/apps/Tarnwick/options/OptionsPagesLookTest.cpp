// The pages and dialogs re-text themselves from a second language whose texts are twice as long,
// and none clips or overlaps a text then. With TARNWICK_SHOTS_DIR set, each is also saved as a
// picture in English, in the long language and with a dark palette, for a person to look at
// (run once more with QT_SCALE_FACTOR=2 for 200 %).
#include "options/AccessionNumberDlg.h"
#include "options/AdvancedPage.h"
#include "options/DicomOptionsDlg.h"
#include "options/DicomPage.h"
#include "options/DisclaimerDlg.h"
#include "options/WorkflowPage.h"

#include "Config/CTarnwickConfiguration.h"
#include "Language/TarnwickLanguage.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPalette>
#include <QSpinBox>
#include <QStyle>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <vector>

using namespace tarnwick::app;

namespace {

// Every text the pages and dialogs here take from the language.
const char* const kKeys[] = {
    "ok_btn", "cancel_btn", "tray_notavailable",
    "page3_workflow", "page3_patientstudydata", "page3_modifydata", "page3_changeinstitution",
    "page3_configureinstitution", "page3_storemodifications", "page3_noprofile", "page3_defaultprofile",
    "page3_level", "page3_sameaccesionno", "page3_autoquery", "page3_weakquery", "page3_weaknumberofcharacter",
    "page3_anonymizeprofile", "page3_configureanonymize", "page3_level_patient", "page3_level_study",
    "page3_autoquery_none", "page3_autoquery_worklist", "page3_autoquery_pacs",
    "page4_title", "page4_transfermode", "page4_sendallto", "page4_promptfordestination", "page4_rulebasedsending",
    "page4_configurerules", "page4_dicom", "page4_configuredicomstations", "page4_configuredicomoptions",
    "page4_configureaccessionno", "page4_querylayout", "page4_pacsquery", "page4_worklistquery",
    "page4_setstationname", "page4_stations_defaultpacs", "page4_stations_defaultworklist", "page4_stations_alias",
    "page4_stations_aetitle", "page4_stations_host", "page4_stations_port", "page4_stations_store",
    "page4_stations_query", "page4_stations_worklist",
    "page4_dicomdlg_title", "page4_dicomdlg_ownaetitle", "page4_dicomdlg_maxpdu", "page4_dicomdlg_requesttimeout",
    "page4_dicomdlg_acsetimeout", "page4_dicomdlg_dimsetimeout", "page4_dicomdlg_required", "page4_dicomdlg_correctuid",
    "page4_accessionnodlg_title", "page4_accessionnodlg_template", "page4_accessionnodlg_prefix",
    "page4_accessionnodlg_datetime", "page4_accessionnodlg_username", "page4_accessionnodlg_suffix",
    "page4_accessionnodlg_sample",
    "page6_advanced", "page6_workflow", "page6_insertdisclaimer", "page6_configuredisclaimer",
    "page6_modifyattributes", "page6_configureattributes", "page6_firstimage", "page6_burnin", "page6_logging",
    "page6_loglevel", "page6_maxfilesize", "page6_logdatabase", "page6_logmode", "page6_maxfilecount",
    "page6_password", "page6_changepassword", "page6_database", "page6_reset", "page6_questionreset",
    "page6_top", "page6_bottom", "page6_left", "page6_right", "page6_center", "page6_disclaimerimagefilepath",
    "page6_disclaimerposition", "page6_scaling",
};

// A language file of the test's own: every text above twice, in German-like length.
void WriteLongLanguage(const std::string& folder)
{
    const CTarnwickLanguage english;
    QString text = QStringLiteral("[Long]\n");
    for (const char* key : kKeys) {
        QString value = english.GetText(QString::fromLatin1(key));
        value.chop(1); // the built-in marker
        value = value + QLatin1Char(' ') + value;
        value.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        text += QString::fromLatin1(key) + QLatin1Char('=') + value + QLatin1Char('\n');
    }
    ASSERT_TRUE(testsupport::WriteFileBytes(folder + "/long.lng", "\xEF\xBB\xBF" + text.toStdString()));
}

QPalette DarkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(45, 45, 48));
    p.setColor(QPalette::WindowText, QColor(230, 230, 230));
    p.setColor(QPalette::Base, QColor(30, 30, 30));
    p.setColor(QPalette::AlternateBase, QColor(50, 50, 54));
    p.setColor(QPalette::Text, QColor(230, 230, 230));
    p.setColor(QPalette::Button, QColor(60, 60, 64));
    p.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    p.setColor(QPalette::Highlight, QColor(38, 79, 120));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(127, 127, 127));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(127, 127, 127));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(127, 127, 127));
    return p;
}

// The text a widget shows, for the widgets that show one.
QString ShownText(QWidget* widget)
{
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text();
    if (auto* group = qobject_cast<QGroupBox*>(widget))
        return group->title();
    return {};
}

// No visible text widget is narrower or lower than it needs, and no two visible leaf widgets of
// one parent overlap.
void ExpectNothingClipped(QWidget& top, const char* name)
{
    top.adjustSize();
    if (top.layout() != nullptr)
        top.layout()->activate();
    QCoreApplication::processEvents();
    std::vector<QWidget*> leaves;
    for (QWidget* child : top.findChildren<QWidget*>()) {
        if (!child->isVisibleTo(&top) || child->isWindow())
            continue;
        if (!ShownText(child).isEmpty()) {
            const QSize need = qobject_cast<QGroupBox*>(child) ? child->minimumSizeHint() : child->sizeHint();
            EXPECT_GE(child->width(), need.width()) << name << ": " << child->objectName().toStdString() << " '"
                                                   << ShownText(child).toStdString() << "'";
            EXPECT_GE(child->height(), qobject_cast<QGroupBox*>(child) ? need.height() : child->minimumSizeHint().height())
                << name << ": " << ShownText(child).toStdString();
        }
        const bool leaf = qobject_cast<QLabel*>(child) || qobject_cast<QAbstractButton*>(child) ||
                          qobject_cast<QComboBox*>(child) || qobject_cast<QLineEdit*>(child) ||
                          qobject_cast<QAbstractSpinBox*>(child);
        if (leaf && !qobject_cast<QLineEdit*>(child->parentWidget()) && !qobject_cast<QComboBox*>(child->parentWidget()) &&
            !qobject_cast<QAbstractSpinBox*>(child->parentWidget()))
            leaves.push_back(child);
    }
    for (size_t i = 0; i < leaves.size(); ++i) {
        for (size_t j = i + 1; j < leaves.size(); ++j) {
            if (leaves[i]->parentWidget() == leaves[j]->parentWidget()) {
                EXPECT_FALSE(leaves[i]->geometry().intersects(leaves[j]->geometry()))
                    << name << ": " << ShownText(leaves[i]).toStdString() << " / " << ShownText(leaves[j]).toStdString();
            }
        }
    }
}

struct LookFixture : ::testing::Test {
    LookFixture()
    {
        WriteLongLanguage(folder.path());
        EXPECT_TRUE(language.SetLanguageFolder(QString::fromStdString(folder.path())));
        context.configuration = &configuration;
        context.language = &language;
        context.mediaBusy = [] { return false; };
        DcmStation station;
        station.SetAlias(QStringLiteral("Archive <b>main</b>"));
        station.SetAeTitle("ARCHIVE");
        station.SetHost(QStringLiteral("archive.hospital.example"));
        station.SetPort(11112);
        station.SetStorageScp(true);
        station.SetQueryScp(true);
        configuration.stationlist.AddStation(station);
        configuration.defaultdestination = station.GetAlias();
        configuration.sendmode = 0;
        configuration.modifydicomdata = true;
        configuration.disclaimerimagefilepath = QStringLiteral("/usr/share/tarnwick/disclaimer.bmp");
    }
    ~LookFixture() override { QApplication::setPalette(QPalette()); }

    struct Item {
        const char* name;
        std::function<std::unique_ptr<QWidget>()> make;
    };
    std::vector<Item> Items()
    {
        // Every button of other rooms shown, so their texts are looked at too.
        const auto noOp = [](auto&&...) {};
        return {
            {"workflow",
             [this, noOp] {
                 auto page = std::make_unique<COptionsPage3Workflow>(context);
                 page->SetEditors({noOp, noOp});
                 return std::unique_ptr<QWidget>(std::move(page));
             }},
            {"dicom",
             [this, noOp] {
                 auto page = std::make_unique<COptionsPage4Dicom>(context);
                 page->SetEditors({noOp, noOp, noOp});
                 return std::unique_ptr<QWidget>(std::move(page));
             }},
            {"advanced",
             [this, noOp] {
                 auto page = std::make_unique<COptionsPage6Additional>(context);
                 page->SetEditors({noOp, noOp});
                 return std::unique_ptr<QWidget>(std::move(page));
             }},
            {"dicomoptions", [this] { return std::make_unique<COptionDicomDlg>(&language, configuration.dicomoptions); }},
            {"accessionnumber",
             [this] { return std::make_unique<COptionAccessionNoDlg>(&language, configuration.accessionnumbertemplate); }},
            {"disclaimer",
             [this] {
                 return std::make_unique<COptionDisclaimerDlg>(&language,
                                                               DisclaimerSettings{configuration.disclaimerimagefilepath, 4, 66.0});
             }},
        };
    }
    // Re-texts a page or dialog from the language now loaded.
    static void Retext(QWidget& widget)
    {
        if (auto* page = qobject_cast<COptionsPage*>(&widget))
            page->UpdateTexts();
        else if (auto* d = qobject_cast<COptionDicomDlg*>(&widget))
            d->UpdateTexts();
        else if (auto* a = qobject_cast<COptionAccessionNoDlg*>(&widget))
            a->UpdateTexts();
        else if (auto* s = qobject_cast<COptionDisclaimerDlg*>(&widget))
            s->UpdateTexts();
    }
    static void Shoot(QWidget& widget, const char* name, const char* variant)
    {
        const QString dir = qEnvironmentVariable("TARNWICK_SHOTS_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        const QString scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qEnvironmentVariable("QT_SCALE_FACTOR") : "1";
        widget.grab().save(QStringLiteral("%1/%2-%3-x%4.png").arg(dir, QString::fromLatin1(name), QString::fromLatin1(variant), scale));
    }

    testsupport::TempDir folder;
    CTarnwickLanguage language;
    CTarnwickConfiguration configuration;
    OptionsContext context;
};

using OptionsPagesLookTest = LookFixture;

} // namespace

TEST_F(OptionsPagesLookTest, LanguageSwitchReTextsLiveAndLongTextsFit)
{
    for (const Item& item : Items()) {
        SCOPED_TRACE(item.name);
        language = CTarnwickLanguage(); // the built-in English texts
        ASSERT_TRUE(language.SetLanguageFolder(QString::fromStdString(folder.path())));
        std::unique_ptr<QWidget> widget = item.make();
        widget->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
        ExpectNothingClipped(*widget, item.name);
        Shoot(*widget, item.name, "english");
        QStringList before;
        for (QWidget* child : widget->findChildren<QWidget*>())
            before.append(ShownText(child));

        ASSERT_TRUE(language.LoadLanguage(QStringLiteral("Long")));
        Retext(*widget);
        int changed = 0;
        int index = 0;
        for (QWidget* child : widget->findChildren<QWidget*>()) {
            const QString now = ShownText(child);
            if (!now.isEmpty() && now != before.at(index))
                ++changed;
            ++index;
        }
        EXPECT_GT(changed, 0);
        for (QWidget* child : widget->findChildren<QWidget*>()) {
            const QString now = ShownText(child);
            EXPECT_FALSE(now.endsWith(QLatin1Char('*'))) << "left in English: " << now.toStdString();
        }
        ExpectNothingClipped(*widget, item.name);
        Shoot(*widget, item.name, "long");
    }
}

TEST_F(OptionsPagesLookTest, DarkPalette)
{
    QApplication::setPalette(DarkPalette());
    for (const Item& item : Items()) {
        std::unique_ptr<QWidget> widget = item.make();
        widget->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
        ExpectNothingClipped(*widget, item.name);
        Shoot(*widget, item.name, "dark");
    }
}
