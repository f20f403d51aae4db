// Texts from a medium, the database or a peer in every model and label of the program: shown as
// plain text (a name "<img src=…>" is a name, not a picture Qt would open) and cut when very long
// before any view lays them out.
#include "AppTestSupport.h"

#include "common/PlainTextLabels.h"
#include "common/ShownText.h"
#include "dialogs/InfoMediaInfoDlg.h"
#include "mainwindow/StatusFilter.h"
#include "mainwindow/StatusListCtrl.h"
#include "wizard/AnonymAttributeModel.h"
#include "wizard/AnonymizationTreeModel.h"
#include "wizard/ContentTreeModel.h"
#include "wizard/QueryListCtrl.h"
#include "wizard/ReconciliationTreeModel.h"
#include "wizard/WizardTestContent.h"

#include "Dicom/Model/DcmUnicodeDataset.h"
#include "Dicom/Settings/DcmStation.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <QTreeView>

using namespace tarnwick::app;

namespace {

// A name that Qt would take for markup (and, as a tool tip, open the file it names).
const QString kHostile = QStringLiteral("<img src=/some/fifo><b>DOE</b>^JOHN");

// A content whose every text from the medium is the hostile name.
std::unique_ptr<DcmMediaContent> HostileContent()
{
    auto content = std::make_unique<DcmMediaContent>(1, DcmContentOptions{});
    DcmPatient* patient = wizardtest::AddPatient(*content, kHostile);
    DcmStudy* study = wizardtest::AddStudy(*patient, kHostile);
    DcmSeries* series = wizardtest::AddSeries(*study, kHostile);
    wizardtest::AddInstance(*series, QStringLiteral("/m/") + kHostile);
    return content;
}

// A status database with one medium of the given patient name and destination.
void WriteMedium(const QString& path, const QString& name, const QString& destination)
{
    CTarnwickLanguage language;
    CTarnwickConfiguration configuration;
    TarnwickStatus status(&language, &configuration);
    ASSERT_TRUE(status.Initialize(path, false, nullptr));
    ASSERT_TRUE(status.AddNewMedia(1, QStringLiteral("/media/disc"), true));
    DcmStation station;
    station.SetAlias(destination);
    station.SetAeTitle("PACS");
    ASSERT_TRUE(status.AddTransfer(1, QStringLiteral("1.2.3"), station, "1.2.840.10008.1.2.1", QString(), 1));
    ASSERT_TRUE(status.SetMediaStatus(1, TarnwickStatus::FINISHED));
    QString quoted = name;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    ASSERT_EQ(apptest::ExecSql(path.toStdString(), "INSERT INTO patients(mediaid,patientsname,included) VALUES (1,'"
                                                       + quoted.toStdString() + "',1)"),
              "");
}

// The status list over a database holding the name, read and shown with every column.
class ShownStatusList {
public:
    explicit ShownStatusList(const QString& path)
    {
        sColumnList layout = DefaultStatusColumns();
        for (sColumn& column : layout.columns)
            column.enabled = true;
        list.Init(layout, &language, &configuration, path, false);
        list.Model().SetFilter(kFilterAll, true);
        EXPECT_TRUE(QTest::qWaitFor([this] { return !list.Model().IsRefreshing(); }, 30000));
    }
    CTarnwickLanguage language;
    CTarnwickConfiguration configuration;
    CStatusListCtrl list;
};

} // namespace

TEST(OutsideTextTest, ShownTextCutsLongTextsWithoutSplittingACharacter)
{
    EXPECT_EQ(ShownText(QStringLiteral("DOE^JOHN")), QStringLiteral("DOE^JOHN"));
    EXPECT_EQ(ShownText(QString(kShownTextLimit, QLatin1Char('x'))).size(), kShownTextLimit);
    const QString cut = ShownText(QString(kShownTextLimit + 1, QLatin1Char('x')));
    EXPECT_EQ(cut.size(), kShownTextLimit + 1);
    EXPECT_TRUE(cut.endsWith(QChar(0x2026)));
    // A character outside the basic plane across the limit is left out whole.
    QString wide = QString(kShownTextLimit - 1, QLatin1Char('x')) + QString::fromUcs4(U"\U00020000") + QStringLiteral("yz");
    const QString cutWide = ShownText(wide);
    EXPECT_FALSE(cutWide.at(cutWide.size() - 2).isHighSurrogate());
    EXPECT_EQ(PlainToolTip(QString()), QString());
    QString shown;
    EXPECT_TRUE(apptest::ToolTipIsPlain(PlainToolTip(kHostile), &shown));
    EXPECT_EQ(shown, kHostile);
    // The check itself refuses a tip Qt would read as markup.
    EXPECT_FALSE(apptest::ToolTipIsPlain(kHostile));
    EXPECT_FALSE(apptest::ToolTipIsPlain(QStringLiteral("<p>a <img src=/x></p>")));
}

// The labels' filter makes every label plain text, but not Qt's own tool-tip label: it shows
// the tips it is handed, markup made from plain text, with their tags read as markup. A tip of
// the status list showed "<p>Failed</p>" to the letter.
TEST(OutsideTextTest, ToolTipsShowTheirTextsAsTheyAreBesideThePlainTextLabels)
{
    PlainTextLabels labels;
    QWidget anchor;
    anchor.resize(200, 100);
    anchor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&anchor));
    QToolTip::showText(anchor.mapToGlobal(QPoint(10, 10)), PlainToolTip(kHostile), &anchor);
    QLabel* tip = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String("qtooltip_label") && widget->isVisible())
                tip = qobject_cast<QLabel*>(widget);
        return tip != nullptr;
    }));
    EXPECT_NE(tip->textFormat(), Qt::PlainText);
    QTextDocument shown;
    shown.setHtml(tip->text());
    EXPECT_EQ(shown.toPlainText(), kHostile);
    // An ordinary label is still plain text.
    QLabel label(QStringLiteral("<b>x</b>"), &anchor);
    label.show();
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    QToolTip::hideText();
}

TEST(OutsideTextTest, StatusListShowsNamesAndDestinationsAsPlainText)
{
    testsupport::TempDir dir;
    const QString path = QString::fromStdString(dir.file("tarnwick.db"));
    WriteMedium(path, kHostile, kHostile);
    ShownStatusList shown(path);
    ASSERT_EQ(shown.list.Model().rowCount(), 1);
    // Names and destinations both.
    EXPECT_EQ(apptest::ExpectPlainTexts(shown.list.Model(), kHostile), 2);
    EXPECT_EQ(apptest::ExpectPlainTexts(*shown.list.model(), kHostile), 2);
}

TEST(OutsideTextTest, MediaInformationShowsEveryTextOfTheDatabaseAsPlainText)
{
    MediaInfoRecords records;
    records.found = true;
    records.content = HostileContent();
    const QString uid = records.content->patients[0]->front()->front()->front()->GetSOPInstanceUID();
    records.transfers.push_back({uid, kHostile, QStringLiteral("1.2.840.10008.1.2.1"), kHostile, false});
    CTarnwickLanguage language;
    QStandardItemModel model;
    FillMediaInfo(model, records, language);
    // Patient, study, series, instance path and the failure's reason.
    EXPECT_GE(apptest::ExpectPlainTexts(model, kHostile), 5);
}

TEST(OutsideTextTest, TheWizardsModelsShowTextsOfTheMediumAndThePeersAsPlainText)
{
    const std::unique_ptr<DcmMediaContent> content = HostileContent();
    {
        ContentTreeModel model;
        model.Fill(content.get(), nullptr);
        EXPECT_GE(apptest::ExpectPlainTexts(model, kHostile), 1) << "content tree";
    }
    {
        ReconciliationTreeModel model;
        model.Fill(content.get(), 0);
        EXPECT_GE(apptest::ExpectPlainTexts(model, kHostile), 1) << "reconciliation tree";
    }
    {
        AnonymizationTreeModel model;
        model.SetContent(content.get());
        model.Fill(true);
        EXPECT_GE(apptest::ExpectPlainTexts(model, kHostile), 1) << "anonymisation tree";
    }
    {
        AnonymAttributeModel model({AnonymColumn::Name, AnonymColumn::Tag, AnonymColumn::Level, AnonymColumn::Action,
                                    AnonymColumn::MediumValue, AnonymColumn::NewValue, AnonymColumn::SourceTag});
        AnonymAttributeRecord record;
        record.id = 1;
        record.tag = DcmTag(DCM_PatientName);
        record.name = QStringLiteral("PatientName");
        record.mediumValue = kHostile;
        record.newValue = kHostile + QStringLiteral("2");
        record.changed = true;
        model.SetRows({record});
        EXPECT_EQ(apptest::ExpectPlainTexts(model, kHostile), 2) << "attribute list";
    }
    {
        CTarnwickLanguage language;
        CQueryListCtrl list;
        list.Init(sColumnList(), &language);
        auto result = std::make_shared<DcmUnicodeDataset>();
        result->putAndInsertString(DCM_PatientID, "ID");
        result->PutAndInsertUnicodeString(DCM_PatientName, kHostile);
        list.AddRows({result}, QueryKind::Pacs);
        ASSERT_NE(list.model(), nullptr);
        EXPECT_GE(apptest::ExpectPlainTexts(*list.model(), kHostile), 1) << "query list";
    }
}

// A name of megabytes in the database: the list and the media information hand out a short
// text, so no paint lays out the whole name.
TEST(OutsideTextTest, VeryLongNamesAreHandedOutCut)
{
    testsupport::TempDir dir;
    const QString path = QString::fromStdString(dir.file("tarnwick.db"));
    const QString huge = QStringLiteral("<b>") + QString(4 * 1024 * 1024, QLatin1Char('N'));
    WriteMedium(path, huge, QStringLiteral("PACS"));
    ShownStatusList shown(path);
    ASSERT_EQ(shown.list.Model().rowCount(), 1);
    const StatusListModel& model = shown.list.Model();
    int names = 0;
    for (int column = 0; column < model.columnCount(); ++column) {
        const QString display = model.index(0, column).data(Qt::DisplayRole).toString();
        const QString tip = model.index(0, column).data(Qt::ToolTipRole).toString();
        EXPECT_LE(display.size(), kShownTextLimit + 1) << column;
        EXPECT_LE(tip.size(), 8 * kShownTextLimit) << column;
        if (display.startsWith(QStringLiteral("<b>NNN"))) {
            ++names;
            EXPECT_TRUE(display.endsWith(QChar(0x2026)));
        }
    }
    EXPECT_EQ(names, 1);

    MediaInfoRecords records;
    records.found = true;
    records.content = std::make_unique<DcmMediaContent>(1, DcmContentOptions{});
    wizardtest::Fill(*records.content, {huge}, 1, 1, 1);
    CTarnwickLanguage language;
    QStandardItemModel tree;
    FillMediaInfo(tree, records, language);
    ASSERT_EQ(tree.rowCount(), 1);
    EXPECT_LE(tree.index(0, 0).data().toString().size(), kShownTextLimit + 1);
    EXPECT_LE(tree.index(0, 0).data(Qt::ToolTipRole).toString().size(), 8 * kShownTextLimit);
}

class OutsideTextWindowTest : public apptest::WindowFixture {};

// The main window and the media information over a medium of that name: every label and tool
// tip of them shows it as plain text.
TEST_F(OutsideTextWindowTest, TheWindowAndItsDialogsShowTheNameAsPlainText)
{
    Configure();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(QString::fromStdString(xdg.DatabaseFile())).path()));
    WriteMedium(QString::fromStdString(xdg.DatabaseFile()), kHostile, QStringLiteral("ARCHIVE"));
    apptest::MessageBoxAnswerer boxes;
    CTarnwick4Dlg& shown = Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.StatusList()->Model().rowCount() == 1; }, 30000));
    EXPECT_EQ(apptest::ExpectPlainTexts(shown.StatusList()->Model(), kHostile), 1);
    apptest::ExpectPlainLabels(shown, kHostile);

    CInfoMediaInfoDlg dialog(shown.Language(), shown.DatabaseFile(), 1, &shown);
    QSignalSpy loaded(&dialog, &CInfoMediaInfoDlg::loaded);
    ASSERT_TRUE(loaded.wait(30000) || loaded.count() == 1);
    apptest::ExpectPlainLabels(dialog, kHostile);
    const auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("mediaInfoTree"));
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(apptest::ExpectPlainTexts(*tree->model(), kHostile), 1);
    shown.SaveAndCleanup();
}
