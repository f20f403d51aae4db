// The list-valued settings as a user makes them, end to end: the main window starts on an empty
// data home, every setting is made through the options sheet, its list dialogs and their entry
// dialogs (two stations with a storescp each, a forwarding rule by modality, an attribute action,
// an anonymisation profile of the user's own, an extension filter entry and an ignored SOP class),
// and a folder of pydicom's files is imported with "Start scan manually". Each station must get
// exactly the instances the rule sends it, changed as configured; what the filters leave out
// reaches neither, also when the wizard shows the ignored instance in its study selection; the
// status database records it all.
//
// The steps that work a list dialog lie together in the drivers below (one per dialog), which
// find their controls by the dialog classes, their public accessors and object names only.
#include "AppTestSupport.h"
#include "OptionsTestDriving.h"

#include "dialogs/BrowseFolderDlg.h"
#include "mainwindow/Tarnwick4Dlg.h"
#include "media/MediaManager.h"
#include "options/AnonymProfileAddDlg.h"
#include "options/AnonymProfileAttributeDlg.h"
#include "options/AnonymProfileDlg.h"
#include "options/AnonymProfileListDlg.h"
#include "options/AttributeActionDlg.h"
#include "options/AttributeActionListDlg.h"
#include "options/ExtensionFilterDlg.h"
#include "options/ExtensionFilterListDlg.h"
#include "options/IgnoreImageListDlg.h"
#include "options/IgnoreImageSopClassDlg.h"
#include "options/ListEditor.h"
#include "options/OptionsCommand.h"
#include "options/OptionsSheet.h"
#include "options/RuleConditionDlg.h"
#include "options/RuleDlg.h"
#include "options/RulesDlg.h"
#include "options/StationDlg.h"
#include "options/StationsDlg.h"
#include "wizard/ProcessSheet.h"

#include "Controls/CSortedXListCtrl.h"
#include "Dicom/Status/TarnwickStatus.h"
#include "PeerProcess.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <functional>
#include <map>
#include <set>

using namespace tarnwick::app;
namespace fs = std::filesystem;

namespace {

using optionstest::WorkNextDialog;

// ---------------------------------------------------------------------------------------------
// Working dialogs as a user does.

void Click(QAbstractButton* button)
{
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible()) << button->objectName().toStdString();
    ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    // A check box or radio button takes clicks on its indicator and text only: its middle may
    // lie beyond a short text.
    QPoint where = button->rect().center();
    if (qobject_cast<QCheckBox*>(button) != nullptr || qobject_cast<QRadioButton*>(button) != nullptr)
        where.setX(button->style()->pixelMetric(QStyle::PM_IndicatorWidth) / 2 + 1);
    QTest::mouseClick(button, Qt::LeftButton, {}, where);
}

// Ticks or unticks a check box with a click, as the user does.
void SetTicked(QAbstractButton* box, bool ticked)
{
    ASSERT_NE(box, nullptr);
    if (box->isChecked() != ticked)
        Click(box);
    ASSERT_EQ(box->isChecked(), ticked) << box->objectName().toStdString();
}

void Type(QLineEdit* edit, const QString& text)
{
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    ASSERT_EQ(edit->text(), text);
}

// Picks an entry of a drop-down list, as a choice from its popup does.
void Choose(QComboBox* combo, const QString& text)
{
    ASSERT_NE(combo, nullptr);
    const int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    ASSERT_GE(index, 0) << "no entry '" << text.toStdString() << "' in " << combo->objectName().toStdString();
    combo->setCurrentIndex(index);
    emit combo->activated(index);
    emit combo->textActivated(text);
}

template <class W>
W* Child(QObject* parent, const char* name)
{
    W* child = parent != nullptr ? parent->findChild<W*>(QLatin1String(name)) : nullptr;
    EXPECT_NE(child, nullptr) << "no " << name;
    return child;
}

// The OK button of a dialog's own button row (not one of a dialog it opened).
QPushButton* OkOf(QDialog& dialog)
{
    for (QDialogButtonBox* box : dialog.findChildren<QDialogButtonBox*>(Qt::FindDirectChildrenOnly))
        if (QPushButton* ok = box->button(QDialogButtonBox::Ok))
            return ok;
    ADD_FAILURE() << "no OK in " << dialog.metaObject()->className();
    return nullptr;
}

// Presses OK and waits until the dialog has gone.
void Confirm(QDialog& dialog)
{
    QPointer<QDialog> alive(&dialog);
    QPushButton* ok = OkOf(dialog);
    ASSERT_NE(ok, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ok->isEnabled(); }, 5000))
        << "OK stays disabled in " << dialog.metaObject()->className();
    Click(ok);
    ASSERT_TRUE(alive == nullptr || !alive->isVisible()) << dialog.metaObject()->className() << " refused OK";
}

// ---------------------------------------------------------------------------------------------
// Drivers of the list dialogs: the only place that knows how each list is worked. Each one starts
// at the page's button that opens the list and ends with the list confirmed.

struct StationEntry {
    QString alias;
    QString aeTitle;
    quint16 port = 0;
};

// The stations dialog: per entry Add and the station dialog filled in (storage role, the
// instance's own transfer syntax); OK.
void AddStationsThroughDialogs(QAbstractButton* openList, const std::vector<StationEntry>& entries)
{
    ASSERT_TRUE(WorkNextDialog<CStationsDlg>([&] { Click(openList); }, [&](CStationsDlg& stations) {
        for (const StationEntry& entry : entries) {
            ASSERT_TRUE(WorkNextDialog<CStationDlg>(
                [&] { Click(stations.Editor()->ButtonWidget(CListEditor::Add)); },
                [&](CStationDlg& dialog) {
                    Type(Child<QLineEdit>(&dialog, "alias"), entry.alias);
                    Type(Child<QLineEdit>(&dialog, "aeTitle"), entry.aeTitle);
                    Type(Child<QLineEdit>(&dialog, "host"), QStringLiteral("127.0.0.1"));
                    Type(Child<QLineEdit>(&dialog, "port"), QString::number(entry.port));
                    auto* syntax = Child<QComboBox>(&dialog, "syntax");
                    ASSERT_NE(syntax, nullptr);
                    ASSERT_GT(syntax->count(), 0);
                    Choose(syntax, syntax->itemText(0)); // "Same as original"
                    SetTicked(Child<QCheckBox>(&dialog, "storage"), true);
                    Confirm(dialog);
                }));
        }
        Confirm(stations);
    }));
}

// The rules dialog: a rule to destination whose one condition compares the common tag tagName
// with value, and the default destination of everything else; OK.
void AddRuleThroughDialogs(QAbstractButton* openList, const CTarnwickLanguage& language, const QString& destination,
                           const QString& tagName, const QString& value, const QString& defaultDestination)
{
    ASSERT_TRUE(WorkNextDialog<CRulesDlg>([&] { Click(openList); }, [&](CRulesDlg& rules) {
        ASSERT_TRUE(WorkNextDialog<CRuleDlg>(
            [&] { Click(rules.RuleEditorWidget()->ButtonWidget(CListEditor::Add)); },
            [&](CRuleDlg& dialog) {
                Choose(dialog.DestinationCombo(), destination);
                Choose(dialog.LogicCombo(), language.GetText(QStringLiteral("page4_rules_logic_and")));
                Confirm(dialog);
            }));
        ASSERT_GE(rules.SelectedRuleId(), 0) << "the new rule is selected";
        ASSERT_TRUE(WorkNextDialog<CRuleConditionDlg>(
            [&] { Click(rules.ConditionEditorWidget()->ButtonWidget(CListEditor::Add)); },
            [&](CRuleConditionDlg& dialog) {
                Choose(Child<QComboBox>(&dialog, "type"),
                       language.GetText(QStringLiteral("page4_rules_conditiontype_tagcompare")));
                SetTicked(Child<QRadioButton>(&dialog, "commonTagRadio"), true);
                Choose(Child<QComboBox>(&dialog, "commonTag"), tagName);
                Type(Child<QLineEdit>(&dialog, "value"), value);
                Confirm(dialog);
            }));
        Choose(rules.DefaultDestinationCombo(), defaultDestination);
        Confirm(rules);
    }));
}

// The attribute action list: Add, the action dialog with a common tag, a type and a value; OK.
void AddAttributeActionThroughDialogs(QAbstractButton* openList, const QString& tagName, const QString& typeText,
                                      const QString& value)
{
    ASSERT_TRUE(WorkNextDialog<CAttributeActionListDlg>([&] { Click(openList); }, [&](CAttributeActionListDlg& list) {
        ASSERT_TRUE(WorkNextDialog<CAttributeActionDlg>(
            [&] { Click(list.Editor()->ButtonWidget(CListEditor::Add)); },
            [&](CAttributeActionDlg& dialog) {
                SetTicked(Child<QRadioButton>(&dialog, "commonTagRadio"), true);
                Choose(Child<QComboBox>(&dialog, "commonTagCombo"), tagName);
                Choose(Child<QComboBox>(&dialog, "typeCombo"), typeText);
                Type(Child<QLineEdit>(&dialog, "valueEdit"), value);
                Confirm(dialog);
            }));
        Confirm(list);
    }));
}

// The extension filter list: Add, the entry dialog with extension and description; OK.
void AddExtensionFilterThroughDialogs(QAbstractButton* openList, const QString& extension, const QString& description)
{
    ASSERT_TRUE(WorkNextDialog<CExtensionFilterListDlg>([&] { Click(openList); }, [&](CExtensionFilterListDlg& list) {
        ASSERT_TRUE(WorkNextDialog<CExtensionFilterDlg>(
            [&] { Click(list.Editor()->ButtonWidget(CListEditor::Add)); },
            [&](CExtensionFilterDlg& dialog) {
                Type(Child<QLineEdit>(&dialog, "extensionEdit"), extension);
                Type(Child<QLineEdit>(&dialog, "descriptionEdit"), description);
                Confirm(dialog);
            }));
        Confirm(list);
    }));
}

// The ignore-images dialog: the SOP class list switched on (its switch has no accessor: found by
// name), Add of the SOP class list, the class chosen by its UID; OK.
void AddIgnoredSopClassThroughDialogs(QAbstractButton* openList, const QString& sopClassUid)
{
    ASSERT_TRUE(WorkNextDialog<CIgnoreImageListDlg>([&] { Click(openList); }, [&](CIgnoreImageListDlg& list) {
        ASSERT_NO_FATAL_FAILURE(SetTicked(Child<QCheckBox>(&list, "sopCheck"), true));
        ASSERT_TRUE(WorkNextDialog<CIgnoreImageSopClassDlg>(
            [&] { Click(list.SopClassEditor()->ButtonWidget(CListEditor::Add)); },
            [&](CIgnoreImageSopClassDlg& dialog) {
                SetTicked(Child<QRadioButton>(&dialog, "byUidRadio"), true);
                Choose(Child<QComboBox>(&dialog, "uidCombo"), sopClassUid);
                Confirm(dialog);
            }));
        Confirm(list);
    }));
}

// One rule of an anonymisation profile.
struct ProfileRule {
    QString group;
    QString element;
    QString actionKey; // "page3_anonymize_anonymizeprofile_action_..."
    QString newValue;  // for the action "value"
    QString levelKey;  // "page3_anonymize_anonymizeprofile_level_..."; empty: as a new rule starts
};

// In the profile dialog: per rule Add (its tag), then its level, action and value cells; OK.
void FillAnonymProfile(CAnonymProfileDlg& profile, const CTarnwickLanguage& language,
                       const std::vector<ProfileRule>& rules)
{
    QAbstractItemView* view = Child<QAbstractItemView>(&profile, "list");
    ASSERT_NE(view, nullptr);
    QAbstractItemModel* model = view->model();
    const auto column = [&](const char* key) {
        for (int c = 0; c < model->columnCount(); ++c)
            if (model->headerData(c, Qt::Horizontal).toString() == language.GetText(QLatin1String(key)))
                return c;
        return -1;
    };
    const int levelColumn = column("page3_anonymize_anonymizeprofile_attribute_level");
    const int actionColumn = column("page3_anonymize_anonymizeprofile_attribute_action");
    const int valueColumn = column("page3_anonymize_anonymizeprofile_attribute_newvalue");
    ASSERT_GE(levelColumn, 0);
    ASSERT_GE(actionColumn, 0);
    ASSERT_GE(valueColumn, 0);
    for (const ProfileRule& rule : rules) {
        ASSERT_TRUE(WorkNextDialog<CAnonymProfileAttributeDlg>(
            [&] { Click(Child<QAbstractButton>(&profile, "addButton")); },
            [&](CAnonymProfileAttributeDlg& dialog) {
                Type(Child<QLineEdit>(&dialog, "groupEdit"), rule.group);
                Type(Child<QLineEdit>(&dialog, "elementEdit"), rule.element);
                Confirm(dialog);
            }));
        // The new rule's row is selected; its cells are edited.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->selectionModel()->selectedRows().size() == 1; }, 5000));
        const int row = view->selectionModel()->selectedRows().front().row();
        if (!rule.levelKey.isEmpty()) {
            ASSERT_TRUE(model->setData(model->index(row, levelColumn), language.GetText(rule.levelKey), Qt::EditRole));
        }
        ASSERT_TRUE(model->setData(model->index(row, actionColumn), language.GetText(rule.actionKey), Qt::EditRole));
        if (!rule.newValue.isEmpty()) {
            ASSERT_TRUE(model->setData(model->index(row, valueColumn), rule.newValue, Qt::EditRole));
        }
    }
    Confirm(profile);
}

// The profile list: Add (a new, empty profile under name, then the profile dialog with its
// rules), the new profile ticked as the one in use with a click on its box; OK.
void AddAnonymProfileInUseThroughDialogs(QAbstractButton* openList, const CTarnwickLanguage& language,
                                         const QString& name, const std::vector<ProfileRule>& rules)
{
    ASSERT_TRUE(WorkNextDialog<CAnonymProfileListDlg>([&] { Click(openList); }, [&](CAnonymProfileListDlg& list) {
        ASSERT_TRUE(WorkNextDialog<CAnonymProfileAddDlg>(
            [&] { Click(list.Editor()->ButtonWidget(CListEditor::Add)); },
            [&](CAnonymProfileAddDlg& dialog) {
                Type(Child<QLineEdit>(&dialog, "nameEdit"), name);
                SetTicked(Child<QCheckBox>(&dialog, "copyCheck"), false);
                ASSERT_TRUE(WorkNextDialog<CAnonymProfileDlg>(
                    [&] { Confirm(dialog); },
                    [&](CAnonymProfileDlg& profile) { FillAnonymProfile(profile, language, rules); }));
            }));
        // A click on the box of the new profile's row makes it the one in use (the list is
        // sorted and refilled then, so its row is looked up anew each time).
        CSortedXListCtrl* table = list.Editor()->List();
        ASSERT_NE(table, nullptr);
        const auto rowOf = [&] {
            for (int row = 0; row < table->GetItemCount(); ++row)
                if (table->GetItemText(row, CAnonymProfileListDlg::NAME) == name)
                    return row;
            return -1;
        };
        const auto ticked = [&] {
            const int row = rowOf();
            return row >= 0 && table->GetCheckbox(row, CAnonymProfileListDlg::ACTIVE) == 2;
        };
        ASSERT_GE(rowOf(), 0) << "the new profile is listed";
        ASSERT_FALSE(ticked()) << "a new profile is not in use by itself";
        table->scrollTo(table->model()->index(rowOf(), CAnonymProfileListDlg::ACTIVE));
        const QRect box = table->CheckboxRect(rowOf(), CAnonymProfileListDlg::ACTIVE);
        ASSERT_FALSE(box.isEmpty()) << "the new profile's row shows a box to tick";
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, box.center());
        // The box ticks at once; the dialog takes the choice after the click's own handling:
        // the profile in use is then the new one, and its row alone is ticked.
        const auto inUse = [&] {
            DcmAnonymProfile current;
            if (!list.Record().GetCurrentProfile(current) || current.name != name || !ticked())
                return false;
            for (int row = 0; row < table->GetItemCount(); ++row)
                if (row != rowOf() && table->GetCheckbox(row, CAnonymProfileListDlg::ACTIVE) == 2)
                    return false;
            return true;
        };
        ASSERT_TRUE(QTest::qWaitFor(inUse, 5000));
        Confirm(list);
    }));
}

// ---------------------------------------------------------------------------------------------
// What the stations received.

struct Received {
    QString patientName;
    QString patientId;
    bool hasBirthDate = false;
    QString institution;
    QString studyDescription;
    QString modality;
    QByteArray bytes; // the whole file
};

QString Value(DcmDataset* dataset, const DcmTagKey& tag)
{
    OFString value;
    if (dataset->findAndGetOFStringArray(tag, value).bad())
        return QString();
    return QString::fromLatin1(value.c_str());
}

// The files of a storescp folder by SOP Instance UID.
std::map<QString, Received> ReceivedByUid(const std::string& folder)
{
    std::map<QString, Received> found;
    QDirIterator it(QString::fromStdString(folder), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        DcmFileFormat file;
        if (file.loadFile(path.toStdString().c_str()).bad()) {
            ADD_FAILURE() << "cannot read " << path.toStdString();
            continue;
        }
        DcmDataset* dataset = file.getDataset();
        Received received;
        received.patientName = Value(dataset, DCM_PatientName);
        received.patientId = Value(dataset, DCM_PatientID);
        received.hasBirthDate = dataset->tagExists(DCM_PatientBirthDate);
        received.institution = Value(dataset, DCM_InstitutionName);
        received.studyDescription = Value(dataset, DCM_StudyDescription);
        received.modality = Value(dataset, DCM_Modality);
        QFile bytes(path);
        if (bytes.open(QIODevice::ReadOnly))
            received.bytes = bytes.readAll();
        const QString uid = Value(dataset, DCM_SOPInstanceUID);
        EXPECT_EQ(found.count(uid), 0u) << "received twice: " << uid.toStdString();
        found[uid] = received;
    }
    return found;
}

std::set<QString> Keys(const std::map<QString, Received>& map)
{
    std::set<QString> keys;
    for (const auto& [key, value] : map)
        keys.insert(key);
    return keys;
}

std::string Describe(const std::set<QString>& uids)
{
    std::string text;
    for (const QString& uid : uids)
        text += uid.toStdString() + " ";
    return text;
}

// The parameter: whether the wizard shows the study selection too (the ignored instance is then
// shown there, unticked).
class ListDialogsEndToEndTest : public apptest::WindowFixture, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        if (testsupport::ToolPath("storescp").empty())
            GTEST_SKIP() << "storescp (dcmtk) is not installed";
        if (!fs::exists(testsupport::PydicomFile("test_files/dicomdirtests/98892003/MR700/4648")))
            GTEST_SKIP() << "pydicom's test files are not installed";
        for (const char* name : {"a", "b"}) {
            auto peer = testsupport::StartStorescpInto(ReceivedFolder(name), {"+xa", "+uf"});
            ASSERT_TRUE(peer->started()) << peer->output();
            peers.push_back(std::move(peer));
        }
        MakeMedium();
    }

    void TearDown() override
    {
        if (window)
            window->SaveAndCleanup();
        window.reset();
        peers.clear();
    }

    std::string ReceivedFolder(const char* name) const { return (fs::path(work.path()) / "received" / name).string(); }
    fs::path MediumFolder() const { return fs::path(work.path()) / "medium"; }

    // Two CT images of two patients, two MR images of two more, an RT plan (the ignored class)
    // and an MR image whose name ends in the filtered extension.
    void MakeMedium()
    {
        const fs::path folder = MediumFolder();
        fs::create_directories(folder / "sub");
        const auto put = [&](const char* source, const fs::path& target, std::set<QString>* uids) {
            fs::copy_file(testsupport::PydicomFile(std::string("test_files/") + source), target);
            DcmFileFormat file;
            ASSERT_TRUE(file.loadFile(target.string().c_str()).good()) << source;
            const QString uid = Value(file.getDataset(), DCM_SOPInstanceUID);
            ASSERT_FALSE(uid.isEmpty()) << source;
            uids->insert(uid);
            if (uids == &ctUids || uids == &otherUids)
                sentNames.insert(Value(file.getDataset(), DCM_PatientName).toLatin1());
        };
        put("CT_small.dcm", folder / "ct.dcm", &ctUids);
        put("dicomdirtests/TINY_ALPHA/PT000000/ST000000/SE000000/IM000000", folder / "sub" / "IM000000", &ctUids);
        put("MR_small.dcm", folder / "mr.dcm", &otherUids);
        put("dicomdirtests/98892003/MR700/4648", folder / "sub" / "4648", &otherUids);
        put("rtplan.dcm", folder / "plan.dcm", &ignoredUids);
        put("dicomdirtests/98892003/MR700/4467", folder / "sub" / "4467.e2e", &filteredUids);
    }

    // The options command of the main window and its sheet.
    COptionsSheet* OpenOptions()
    {
        Click(window->findChild<QPushButton*>(QStringLiteral("optionsButton")));
        COptionsSheet* sheet = window->OptionsCommand() != nullptr ? window->OptionsCommand()->Sheet() : nullptr;
        EXPECT_NE(sheet, nullptr);
        if (sheet != nullptr) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
        }
        return sheet;
    }

    // The page of a category, shown by clicks on the category list.
    template <class Page>
    Page* ShowCategory(COptionsSheet& sheet, const char* pageName)
    {
        QListWidget* categories = sheet.CategoryList();
        for (int row = 0; row < categories->count(); ++row) {
            QTest::mouseClick(categories->viewport(), Qt::LeftButton, {},
                              categories->visualItemRect(categories->item(row)).center());
            if (auto* page = sheet.findChild<Page*>(QLatin1String(pageName)); page != nullptr && page->isVisible())
                return page;
        }
        ADD_FAILURE() << "no page " << pageName;
        return nullptr;
    }

    std::vector<std::unique_ptr<testsupport::PeerProcess>> peers;
    testsupport::TempDir work;
    std::set<QString> ctUids;
    std::set<QString> otherUids;
    std::set<QString> ignoredUids;
    std::set<QString> filteredUids;
    std::set<QByteArray> sentNames; // the patient names of the instances sent, as they are on the medium
};

constexpr const char* kRtPlanStorage = UID_RTPlanStorage;

} // namespace

TEST_P(ListDialogsEndToEndTest, AConfigurationMadeInTheDialogsRoutesChangesAndFiltersAMedium)
{
    // A fresh data home: no configuration file, no database.
    ASSERT_FALSE(fs::exists(xdg.ConfigurationFile()));
    apptest::MessageBoxAnswerer answers(QMessageBox::Ok);
    CTarnwick4Dlg& w = Start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const CTarnwickLanguage& language = w.Language();
    const auto text = [&](const char* key) { return language.GetText(QLatin1String(key)); };

    COptionsSheet* sheet = OpenOptions();
    ASSERT_NE(sheet, nullptr);
    QPointer<COptionsSheet> sheetAlive(sheet);

    // DICOM: two storage stations; everything to ARCHIVE_A unless a rule says otherwise; CT goes
    // to ARCHIVE_B.
    QWidget* dicom = ShowCategory<QWidget>(*sheet, "dicomPage");
    ASSERT_NE(dicom, nullptr);
    const std::vector<StationEntry> stations{
        {QStringLiteral("ARCHIVE_A"), QStringLiteral("ARCHIVEA"), peers[0]->port()},
        {QStringLiteral("ARCHIVE_B"), QStringLiteral("ARCHIVEB"), peers[1]->port()}};
    ASSERT_NO_FATAL_FAILURE(AddStationsThroughDialogs(Child<QPushButton>(dicom, "configureStations"), stations));
    ASSERT_NO_FATAL_FAILURE(Choose(Child<QComboBox>(dicom, "defaultDestination"), QStringLiteral("ARCHIVE_A")));
    // Choosing rule-based sending without rules opens the rules dialog at once.
    ASSERT_NO_FATAL_FAILURE(AddRuleThroughDialogs(Child<QRadioButton>(dicom, "ruleBasedSending"), language,
                                                  QStringLiteral("ARCHIVE_B"), QStringLiteral("Modality"),
                                                  QStringLiteral("CT"), QStringLiteral("ARCHIVE_A")));
    EXPECT_TRUE(Child<QRadioButton>(dicom, "ruleBasedSending")->isChecked());

    // Media: the filtered extension, the ignored SOP class, the study selection.
    QWidget* media = ShowCategory<QWidget>(*sheet, "optionsPageMedia");
    ASSERT_NE(media, nullptr);
    ASSERT_NO_FATAL_FAILURE(SetTicked(Child<QCheckBox>(media, "useextensionfilter"), true));
    ASSERT_NO_FATAL_FAILURE(AddExtensionFilterThroughDialogs(Child<QPushButton>(media, "configureExtensionFilter"),
                                                             QStringLiteral(".e2e"), QStringLiteral("Test files")));
    ASSERT_NO_FATAL_FAILURE(SetTicked(Child<QCheckBox>(media, "ignoreimages"), true));
    ASSERT_NO_FATAL_FAILURE(AddIgnoredSopClassThroughDialogs(Child<QPushButton>(media, "configureIgnoreImages"),
                                                             QString::fromLatin1(kRtPlanStorage)));
    const bool studySelection = GetParam();
    ASSERT_NO_FATAL_FAILURE(SetTicked(Child<QCheckBox>(media, "selectedindividualstudies"), studySelection));

    // Workflow: anonymisation with a profile of the user's own.
    QWidget* workflow = ShowCategory<QWidget>(*sheet, "workflowPage");
    ASSERT_NE(workflow, nullptr);
    ASSERT_NO_FATAL_FAILURE(SetTicked(Child<QCheckBox>(workflow, "modifyData"), true));
    ASSERT_NO_FATAL_FAILURE(SetTicked(Child<QRadioButton>(workflow, "anonymizeProfile"), true));
    const QString setValue = QStringLiteral("page3_anonymize_anonymizeprofile_action_value");
    const QString remove = QStringLiteral("page3_anonymize_anonymizeprofile_action_delete");
    const QString studyLevel = QStringLiteral("page3_anonymize_anonymizeprofile_level_study");
    const std::vector<ProfileRule> profileRules{
        {QStringLiteral("0010"), QStringLiteral("0010"), setValue, QStringLiteral("ANONYMOUS^E2E"), QString()},
        {QStringLiteral("0010"), QStringLiteral("0020"), setValue, QStringLiteral("E2E-0001"), QString()},
        {QStringLiteral("0010"), QStringLiteral("0030"), remove, QString(), QString()},
        {QStringLiteral("0008"), QStringLiteral("1030"), setValue, QStringLiteral("E2E STUDY"), studyLevel},
    };
    ASSERT_NO_FATAL_FAILURE(AddAnonymProfileInUseThroughDialogs(Child<QPushButton>(workflow, "configureAnonymize"),
                                                                language, QStringLiteral("E2E profile"), profileRules));

    // Advanced features: every sent instance gets the institution name.
    QWidget* advanced = ShowCategory<QWidget>(*sheet, "advancedPage");
    ASSERT_NE(advanced, nullptr);
    ASSERT_NO_FATAL_FAILURE(SetTicked(Child<QCheckBox>(advanced, "modifyAttributes"), true));
    ASSERT_NO_FATAL_FAILURE(AddAttributeActionThroughDialogs(Child<QPushButton>(advanced, "configureAttributes"),
                                                             QStringLiteral("Institution Name"),
                                                             text("page6_action_replaceattribute"),
                                                             QStringLiteral("E2E HOSPITAL")));

    ASSERT_NO_FATAL_FAILURE(Click(sheet->OkButton()));
    // Nothing in the making of it needed a message (a refused entry, a dangling station ...).
    QStringList asked;
    for (const auto& [icon, message] : answers.Asked())
        asked << message;
    EXPECT_TRUE(asked.isEmpty()) << asked.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheetAlive == nullptr || !sheetAlive->isVisible(); }, 5000));

    // What the sheet made is the program's configuration and its file.
    {
        CTarnwickConfiguration saved;
        ASSERT_TRUE(saved.Load(QString::fromStdString(xdg.ConfigurationFile())));
        EXPECT_EQ(saved.sendmode, 2);
        EXPECT_EQ(saved.stationlist.GetStations().size(), 2u);
        EXPECT_EQ(saved.rulelist.GetRules().size(), 1u);
        EXPECT_EQ(saved.rulelist.GetDefaultDestination(), QStringLiteral("ARCHIVE_A"));
        EXPECT_TRUE(saved.modifydicomdata);
        EXPECT_EQ(saved.modifyprofile, 2);
        EXPECT_TRUE(saved.modifyattributes);
        EXPECT_TRUE(saved.ignoreimages);
        EXPECT_TRUE(saved.useextensionfilter);
        EXPECT_TRUE(saved.extensionfilterlist.Contains(QStringLiteral(".e2e")));
    }

    // The medium, imported by hand.
    ASSERT_NO_FATAL_FAILURE(Click(w.findChild<QPushButton*>(QStringLiteral("manualImportButton"))));
    CBrowseFolderDlg* folderDialog = w.ManualImportDialog();
    ASSERT_NE(folderDialog, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(folderDialog));
    folderDialog->SetSelectedFolder(QString::fromStdString(MediumFolder().string()));
    ASSERT_NO_FATAL_FAILURE(SetTicked(folderDialog->findChild<QCheckBox*>(QStringLiteral("recursiveCheck")), true));
    // Anonymisation opens the wizard; what its page shows is sent with the transfer button.
    auto* folderOk = folderDialog->findChild<QPushButton*>(QStringLiteral("okButton"));
    ASSERT_NE(folderOk, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return folderOk->isEnabled(); }, 5000));
    ASSERT_TRUE(WorkNextDialog<CProcessSheet>(
        [&] { Click(folderOk); },
        [&](CProcessSheet& wizard) {
            ASSERT_NE(wizard.PageOfType(CProcessPage::Anonymization), nullptr);
            EXPECT_EQ(wizard.PageOfType(CProcessPage::SelectStudies) != nullptr, studySelection);
            Click(wizard.TransferButton());
        },
        60000));
    ASSERT_TRUE(WaitForNoWorker());

    // Each station got exactly what the rule sends it, changed as configured.
    const std::map<QString, Received> atA = ReceivedByUid(ReceivedFolder("a"));
    const std::map<QString, Received> atB = ReceivedByUid(ReceivedFolder("b"));
    EXPECT_EQ(Keys(atB), ctUids) << "at ARCHIVE_B: " << Describe(Keys(atB));
    EXPECT_EQ(Keys(atA), otherUids) << "at ARCHIVE_A: " << Describe(Keys(atA));
    for (const auto* station : {&atA, &atB})
        for (const auto& [uid, received] : *station) {
            SCOPED_TRACE(uid.toStdString());
            EXPECT_EQ(received.institution, QStringLiteral("E2E HOSPITAL"));
            EXPECT_EQ(received.patientName, QStringLiteral("ANONYMOUS^E2E"));
            EXPECT_EQ(received.patientId, QStringLiteral("E2E-0001"));
            EXPECT_FALSE(received.hasBirthDate);
            EXPECT_EQ(received.studyDescription, QStringLiteral("E2E STUDY"));
            for (const QByteArray& name : sentNames)
                EXPECT_FALSE(received.bytes.contains(name)) << "the original name " << name.toStdString() << " arrived";
        }
    for (const QString& uid : ignoredUids)
        EXPECT_TRUE(atA.count(uid) == 0 && atB.count(uid) == 0) << "the ignored class was sent";
    for (const QString& uid : filteredUids)
        EXPECT_TRUE(atA.count(uid) == 0 && atB.count(uid) == 0) << "the filtered file was sent";

    // The status database: the medium finished, one sent row per instance at its station.
    const int mediaId = w.Media().LastMediaId();
    EXPECT_EQ(mediaId, 1);
    sMediaInfo info;
    ASSERT_TRUE(w.Status()->GetMediaInfo(mediaId, info, nullptr, nullptr));
    EXPECT_EQ(info.status, TarnwickStatus::FINISHED) << info.statusText.toStdString();
    // Six files: the filtered one is passed over unread; the ignored one is registered (valid)
    // but not selected.
    EXPECT_EQ(info.totalFiles, 6);
    EXPECT_EQ(info.scannedFiles, 6);
    EXPECT_EQ(info.validFiles, 5);
    EXPECT_EQ(info.totalTransfers, 4);
    EXPECT_EQ(info.transferred, 4);
    EXPECT_EQ(info.transferFailed, 0);
    // The database keeps the names as they were sent.
    EXPECT_TRUE(info.patientNames.contains(QStringLiteral("ANONYMOUS^E2E"))) << info.patientNames.toStdString();
    for (const QByteArray& name : sentNames)
        EXPECT_FALSE(info.patientNames.contains(QString::fromLatin1(name))) << info.patientNames.toStdString();
    std::vector<TarnwickStatus::sTransfer> transfers;
    ASSERT_TRUE(w.Status()->GetTransfers(mediaId, transfers));
    std::map<QString, QString> destinationOf;
    for (const TarnwickStatus::sTransfer& transfer : transfers) {
        EXPECT_TRUE(transfer.status) << transfer.instanceUid.toStdString() << ": " << transfer.reason.toStdString();
        EXPECT_EQ(destinationOf.count(transfer.instanceUid), 0u)
            << "recorded twice: " << transfer.instanceUid.toStdString();
        destinationOf[transfer.instanceUid] = transfer.destination;
    }
    EXPECT_EQ(destinationOf.size(), 4u);
    for (const QString& uid : ctUids)
        EXPECT_EQ(destinationOf[uid], QStringLiteral("ARCHIVE_B")) << uid.toStdString();
    for (const QString& uid : otherUids)
        EXPECT_EQ(destinationOf[uid], QStringLiteral("ARCHIVE_A")) << uid.toStdString();
}

INSTANTIATE_TEST_SUITE_P(StudySelection, ListDialogsEndToEndTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "WithStudySelection" : "WithoutStudySelection";
                         });
