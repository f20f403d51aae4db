// The manual query dialog on its own: where and how large it opens again after it was closed.
#include "wizard/QueryDlg.h"
#include "wizard/QueryListCtrl.h"

#include "Config/CTarnwickConfiguration.h"
#include "Dicom/Model/DcmUnicodeDataset.h"
#include "Language/TarnwickLanguage.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QWindow>

using namespace tarnwick::app;

namespace {

// A window manager frames a window only after it is first shown, and may place it once more when
// it does: waits until the window has its frame and its geometry has held still for a while. The
// frame is read from the window itself; the widget's copy of it may lag behind under X11.
bool WaitUntilFramed(const QWidget& widget)
{
    const QWindow* window = widget.windowHandle();
    if (!window || !QTest::qWaitFor([&] { return !window->frameMargins().isNull(); }, 10000))
        return false;
    QRect frame = window->frameGeometry();
    QRect inner = widget.geometry();
    int unchanged = 0;
    return QTest::qWaitFor(
        [&] {
            const bool same = window->frameGeometry() == frame && widget.geometry() == inner;
            unchanged = same ? unchanged + 1 : 0;
            frame = window->frameGeometry();
            inner = widget.geometry();
            return unchanged >= 10;
        },
        10000);
}

} // namespace

// The placement stored on Select is the one the next dialog opens with: a window with a frame
// neither grows nor climbs from one opening to the next.
TEST(QueryDlgTest, PlacementRoundTrips)
{
    CTarnwickConfiguration configuration;
    CTarnwickLanguage language;
    configuration.querywindowposx = 40;
    configuration.querywindowposy = 30;
    configuration.querywindowsizex = 700;
    configuration.querywindowsizey = 480;
    QRect firstOpened;
    QRect firstStored;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        CQueryDlg dialog(&language, &configuration, nullptr);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        // The frame is what the test is about.
        ASSERT_TRUE(WaitUntilFramed(dialog));
        // The first opening may still fit the stored values to the screen and the controls.
        const QRect opened = dialog.windowHandle()->frameGeometry();
        if (round == 1) {
            firstOpened = opened;
        } else if (round > 1) {
            EXPECT_EQ(opened, firstOpened);
        }
        // A row as a query would have listed it, chosen with the mouse; the list does not own it.
        CQueryListCtrl* list = dialog.GetList();
        const auto row = std::make_shared<DcmUnicodeDataset>();
        list->AddRows({row}, QueryKind::Worklist);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("querySelect")), Qt::LeftButton);
        ASSERT_EQ(dialog.result(), QDialog::Accepted);
        const QRect stored(configuration.querywindowposx, configuration.querywindowposy,
                           configuration.querywindowsizex, configuration.querywindowsizey);
        if (round == 0) {
            firstStored = stored;
        } else {
            EXPECT_EQ(stored, firstStored) << stored.x() << "," << stored.y() << " " << stored.width() << "x"
                                           << stored.height() << " first " << firstStored.x() << ","
                                           << firstStored.y() << " " << firstStored.width() << "x"
                                           << firstStored.height();
        }
    }
}
