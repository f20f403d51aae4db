// The query list's own behaviour: the header menu hides and shows columns (removing the rows),
// dragged widths and heading clicks are kept in the layout, rows are read by the results' kind.
#include "wizard/QueryListCtrl.h"

#include "Dicom/Model/DcmUnicodeDataset.h"
#include "Language/TarnwickLanguage.h"

#include <dcmtk/dcmdata/dcdeftag.h>

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

using namespace tarnwick::app;

namespace {

std::shared_ptr<DcmUnicodeDataset> Result(const char* id, const char* name, const char* studyDate, const char* stepDate)
{
    auto result = std::make_shared<DcmUnicodeDataset>();
    result->putAndInsertString(DCM_PatientID, id);
    result->PutAndInsertUnicodeString(DCM_PatientName, QString::fromUtf8(name));
    result->putAndInsertString(DCM_StudyDate, studyDate);
    DcmItem* step = nullptr;
    result->findOrCreateSequenceItem(DCM_ScheduledProcedureStepSequence, step, 0);
    step->putAndInsertString(DCM_ScheduledProcedureStepStartDate, stepDate);
    return result;
}

} // namespace

TEST(QueryListCtrlTest, ColumnsWidthsAndSortingLiveInTheLayout)
{
    CTarnwickLanguage language;
    CQueryListCtrl list;
    list.Init(sColumnList(), &language);
    list.resize(900, 300);
    list.show();
    ASSERT_EQ(list.GetColumns(), kQueryColumnCount);
    const std::vector<std::shared_ptr<DcmUnicodeDataset>> results{
        Result("B2", "Zeta^<b>Z</b>", "20200101", "20240102"), Result("A1", "Alpha^A", "20190101", "20240103")};
    list.AddRows(results, QueryKind::Worklist);
    ASSERT_EQ(list.GetItemCount(), 2);
    EXPECT_EQ(list.GetItemText(0, 5), QStringLiteral("20240102"));
    EXPECT_EQ(list.ResultAt(1), results[1].get());

    // A heading click sorts and is kept as the layout's sort column and direction.
    QHeaderView* header = list.horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + 10, header->height() / 2));
    EXPECT_EQ(list.GetItemText(0, 0), QStringLiteral("A1"));
    EXPECT_EQ(list.GetLayout().sortColumn, 0);
    EXPECT_TRUE(list.GetLayout().sortAscending);

    // A dragged width is kept for that column.
    header->resizeSection(1, 222);
    EXPECT_EQ(list.GetLayout().columns[1].width, 222);

    // Hiding a column through the header's menu removes the rows; the dialog keeps its results.
    QSignalSpy cleared(&list, &CQueryListCtrl::rowsCleared);
    emit header->customContextMenuRequested(QPoint(header->sectionViewportPosition(2) + 5, header->height() / 2));
    auto* menu = list.findChild<QMenu*>(QStringLiteral("queryColumnMenu"));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), kQueryColumnCount);
    EXPECT_TRUE(menu->actions().at(1)->isChecked());
    menu->actions().at(1)->trigger();
    menu->close();
    ASSERT_TRUE(cleared.wait(5000));
    EXPECT_EQ(list.GetItemCount(), 0);
    EXPECT_EQ(list.GetColumns(), kQueryColumnCount - 1);
    EXPECT_FALSE(list.GetLayout().columns[1].enabled);
    // Filled again, the remaining columns take the values; the study date column moved left.
    list.AddRows(results, QueryKind::Pacs);
    EXPECT_EQ(list.GetItemText(list.GetItemCount() - 1, 4), QStringLiteral("20200101"));
}
