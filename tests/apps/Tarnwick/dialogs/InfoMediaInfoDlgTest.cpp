// The media-information tree over a status database with a sent, a failed and an unselected part.
#include "AppTestSupport.h"

#include "common/AsyncTask.h"
#include "dialogs/InfoMediaInfoDlg.h"

#include "Config/CTarnwickConfiguration.h"
#include "Dicom/Model/DcmMediaContent.h"
#include "Dicom/Settings/DcmStation.h"
#include "Dicom/Status/TarnwickStatus.h"
#include "Language/TarnwickLanguage.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QTest>

#include <future>
#include <memory>

using namespace tarnwick::app;

namespace {

template <typename Parent, typename Child, typename... Args>
Child* Add(Parent& parent, bool selected)
{
    parent.push_back(std::make_unique<Child>(nullptr, nullptr, selected));
    return parent.back().get();
}

DcmInstance* AddInstance(DcmSeries& series, const QString& path, const QString& uid, bool selected)
{
    series.push_back(std::make_unique<DcmInstance>(nullptr, path, nullptr, EXS_LittleEndianExplicit, selected, false));
    series.back()->SetSOPInstanceUID(uid);
    series.back()->SetSOPClassUID("1.2.840.10008.5.1.4.1.1.2");
    return series.back().get();
}

// "text" of the item at a path of rows, with its colour name ("" for the default).
std::pair<QString, QString> At(const QStandardItemModel& model, std::initializer_list<int> rows)
{
    QModelIndex index;
    for (int row : rows)
        index = model.index(row, 0, index);
    const QVariant foreground = index.data(Qt::ForegroundRole);
    QString colour;
    if (foreground.isValid())
        colour = foreground.value<QBrush>().color().name();
    return {index.data().toString(), colour};
}

class MediaInfoTreeTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_status.Initialize(QString::fromStdString(m_dir.file("tarnwick.db")), false, nullptr));
        ASSERT_TRUE(m_status.AddNewMedia(3, QStringLiteral("/media/cdrom"), true));
        DcmMediaContent content(3, {});
        content.patients.push_back(std::make_unique<DcmPatient>(nullptr, nullptr, true));
        DcmPatient* patient = content.patients.back().get();
        patient->SetPatientName(QStringLiteral("Zeta^%s%n"));
        patient->SetPatientID(QStringLiteral("P1"));
        DcmStudy* study = Add<DcmPatient, DcmStudy>(*patient, true);
        study->SetStudyInstanceUID(QStringLiteral("1.2.3"));
        study->SetStudyDescription(QStringLiteral("Thorax"));
        DcmSeries* sent = Add<DcmStudy, DcmSeries>(*study, true);
        sent->SetSeriesInstanceUID(QStringLiteral("1.2.3.1"));
        sent->SetModality(QStringLiteral("CT"));
        AddInstance(*sent, QStringLiteral("/media/cdrom/IMG1"), QStringLiteral("1.2.3.1.1"), true);
        AddInstance(*sent, QStringLiteral("/media/cdrom/IMG2"), QStringLiteral("1.2.3.1.2"), true);
        DcmSeries* skipped = Add<DcmStudy, DcmSeries>(*study, false);
        skipped->SetSeriesInstanceUID(QStringLiteral("1.2.3.2"));
        AddInstance(*skipped, QStringLiteral("/media/cdrom/IMG3"), QStringLiteral("1.2.3.2.1"), false);
        content.patients.push_back(std::make_unique<DcmPatient>(nullptr, nullptr, false));
        content.patients.back()->SetPatientName(QStringLiteral("Alpha^Unselected"));
        ASSERT_TRUE(m_status.AddContent(3, &content));
        DcmStation pacs;
        pacs.SetAlias(QStringLiteral("PACS"));
        pacs.SetAeTitle("PACS");
        ASSERT_TRUE(m_status.AddTransfer(3, QStringLiteral("1.2.3.1.1"), pacs, "1.2.840.10008.1.2.4.90", QString(), 1));
        ASSERT_TRUE(m_status.AddTransfer(3, QStringLiteral("1.2.3.1.1"), pacs, "1.2.840.10008.1.2", QString(), 1));
        ASSERT_TRUE(m_status.AddTransfer(3, QStringLiteral("1.2.3.1.2"), pacs, "1.2.840.10008.1.2.1",
                                         QStringLiteral("Refused: out of resources"), 0));
    }

    testsupport::TempDir m_dir;
    CTarnwickLanguage m_language;
    CTarnwickConfiguration m_configuration;
    TarnwickStatus m_status{&m_language, &m_configuration};
    QStandardItemModel m_model;
};

} // namespace

TEST_F(MediaInfoTreeTest, SentFailedAndUnselectedInstancesWithTheirColours)
{
    QAbstractItemModelTester tester(&m_model, QAbstractItemModelTester::FailureReportingMode::Warning);
    LoadMediaInfo(m_model, m_status, m_language, 3);
    const QString red = kFailedColour.name();
    const QString grey = kNotSelectedColour.name();
    ASSERT_EQ(m_model.rowCount(), 2);
    EXPECT_EQ(At(m_model, {0}), std::make_pair(QStringLiteral("Alpha^Unselected"), grey)) << "sorted by name";
    // A failed instance turns its series, study and patient red; names are never formats.
    EXPECT_EQ(At(m_model, {1}), std::make_pair(QStringLiteral("Zeta^%s%n"), red));
    EXPECT_EQ(At(m_model, {1, 3}).second, red);
    EXPECT_EQ(At(m_model, {1, 3}).first, QStringLiteral("0001: Thorax"));
    EXPECT_EQ(At(m_model, {1, 3, 5}), std::make_pair(QStringLiteral("0001: "), red));
    // The first instance: its first transfer only, with the syntax it was sent in.
    EXPECT_EQ(At(m_model, {1, 3, 5, 2}), std::make_pair(QStringLiteral("0001: /media/cdrom/IMG1"), QString()));
    EXPECT_EQ(m_model.rowCount(m_model.index(2, 0, m_model.index(5, 0, m_model.index(3, 0, m_model.index(1, 0))))), 3);
    EXPECT_EQ(At(m_model, {1, 3, 5, 2, 1}).first, m_language.GetText(QStringLiteral("page4_stationdlg_title")) + ": PACS");
    EXPECT_EQ(At(m_model, {1, 3, 5, 2, 2}).first, QStringLiteral("Syntax: JPEG 2000 (Lossless only) (1.2.840.10008.1.2.4.90)"));
    EXPECT_EQ(At(m_model, {1, 3, 5, 3}), std::make_pair(QStringLiteral("0002: /media/cdrom/IMG2"), red));
    EXPECT_EQ(At(m_model, {1, 3, 5, 3, 1}), std::make_pair(QStringLiteral("Error: Refused: out of resources"), red));
    // The unselected series and what lies below it are grey, with no transfer lines.
    EXPECT_EQ(At(m_model, {1, 3, 6}).second, grey);
    EXPECT_EQ(At(m_model, {1, 3, 6, 2}), std::make_pair(QStringLiteral("0001: /media/cdrom/IMG3"), grey));
    EXPECT_EQ(m_model.rowCount(m_model.index(2, 0, m_model.index(6, 0, m_model.index(3, 0, m_model.index(1, 0))))), 1);
}

TEST_F(MediaInfoTreeTest, AMediumWithoutRecordedContentShowsTheNoDataLine)
{
    LoadMediaInfo(m_model, m_status, m_language, 99);
    ASSERT_EQ(m_model.rowCount(), 1);
    EXPECT_EQ(m_model.index(0, 0).data().toString(), m_language.GetText(QStringLiteral("mediainfo_nodatafound")));
    EXPECT_EQ(m_model.rowCount(m_model.index(0, 0)), 0);
}

// The dialog reads the medium on a thread of its own and fills the same tree when it arrives,
// while the window's event loop goes on; a dialog closed before its read ended goes cleanly.
TEST_F(MediaInfoTreeTest, TheDialogReadsOffTheWindowThreadAndFillsTheSameTree)
{
    const QString path = QString::fromStdString(m_dir.file("tarnwick.db"));
    LoadMediaInfo(m_model, m_status, m_language, 3);

    CInfoMediaInfoDlg dialog(m_language, path, 3);
    QAbstractItemModelTester tester(&dialog.Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_TRUE(dialog.windowTitle().endsWith(QStringLiteral(" ID: 3")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.IsLoading(); }, 30000));
    QStandardItemModel& shown = dialog.Model();
    ASSERT_EQ(shown.rowCount(), m_model.rowCount());
    EXPECT_EQ(At(shown, {1}), At(m_model, {1}));
    EXPECT_EQ(At(shown, {1, 3, 5, 2, 2}), At(m_model, {1, 3, 5, 2, 2}));
    EXPECT_EQ(At(shown, {1, 3, 5, 3, 1}), At(m_model, {1, 3, 5, 3, 1}));

    CInfoMediaInfoDlg missing(m_language, path, 99);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !missing.IsLoading(); }, 30000));
    EXPECT_EQ(missing.Model().index(0, 0).data().toString(), m_language.GetText(QStringLiteral("mediainfo_nodatafound")));

    for (int i = 0; i < 5; ++i)
        auto closedAtOnce = std::make_unique<CInfoMediaInfoDlg>(m_language, path, 3);
    // Their reads go on without them; they must end before the folder and the logger go.
    ASSERT_TRUE(AsyncTask::WaitForIdle(30000));
}

// Closing the dialog never waits for its read: here the read cannot even begin (every background
// thread is busy) while the dialog goes; it is not called back when it ends.
TEST_F(MediaInfoTreeTest, ClosingTheDialogWhileItsReadWaitsNeverBlocks)
{
    const QString path = QString::fromStdString(m_dir.file("tarnwick.db"));
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    for (int i = 0; i < AsyncTask::Pool().maxThreadCount(); ++i)
        AsyncTask::Pool().start([released] { released.wait(); });
    auto dialog = std::make_unique<CInfoMediaInfoDlg>(m_language, path, 3);
    EXPECT_TRUE(dialog->IsLoading());
    dialog.reset(); // would never return if it waited for the read
    release.set_value();
    ASSERT_TRUE(AsyncTask::WaitForIdle(30000));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}
