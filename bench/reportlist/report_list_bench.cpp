// Fills a list with 100,000 rows of 8 columns and scrolls it from top to bottom, painting every
// page. "ours": the report list (texts, a check-box column, a progress column); "plain": a plain
// QTableView over a QStandardItemModel holding the same texts. Prints "fill_s", "scroll_s" and
// "peak_mb" (the process's peak resident memory).
#include "CXListCtrl.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Both variants use these sizes, so the two lists hold the same rows and columns.
constexpr int kRows = 100000;
constexpr int kColumns = 8;

// In the plain model every column gets this text. The report list uses it only for columns 0 and 3
// to 7. Column 1 is empty because it holds the check box there. Column 2 shows row % 101 with a
// percent sign, the same value given to UpdateProgress. For row 205, column 2 is "3%", and column
// 3 gets its two fields as 10 and 25, padded with zeros to two digits.
QString Text(int row, int column)
{
    switch (column) {
    case 0: return QString::number(row + 1);
    case 1: return QString();
    case 2: return QStringLiteral("%1%").arg(row % 101);
    case 3: return QStringLiteral("2026-12-%1 09:%2:44").arg(1 + row % 28, 2, 10, QChar('0')).arg(row % 60, 2, 10, QChar('0'));
    case 4: return row % 7 == 0 ? QStringLiteral("FAILED") : QStringLiteral("FINISHED");
    case 5: return QStringLiteral("PACS_MAIN");
    case 6: return QStringLiteral("PATIENT^NUMBER %1").arg(row);
    default: return QString::number(row % 400);
    }
}

// Returns 0 when /proc/self/status cannot be opened or has no VmHWM line. For "VmHWM:   204800
// kB", mid(6) and trimmed give "204800 kB", the first word is 204800, and dividing by 1024 gives
// 200.0.
double PeakMb()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

double ScrollThrough(QTableView& view)
{
    QScrollBar* bar = view.verticalScrollBar();
    QElapsedTimer timer;
    timer.start();
    // The loop advances by one page per step and checks the maximum only after painting. setValue
    // clamps a value past the maximum, so the last page is always painted. With maximum 1000 and
    // page step 300, the values are 0, 300, 600, 900 and 1200, which becomes 1000, and then the
    // loop stops.
    for (int value = 0;; value += bar->pageStep()) {
        bar->setValue(value);
        // repaint paints at once, unlike update, so the elapsed time covers the painting of each
        // page.
        view.viewport()->repaint();
        if (value >= bar->maximum())
            break;
    }
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // Any other argument, or none, runs the plain QTableView.
    const bool ours = argc > 1 && std::strcmp(argv[1], "ours") == 0;
    QElapsedTimer timer;
    std::unique_ptr<QTableView> view;
    std::unique_ptr<QStandardItemModel> plainModel;
    timer.start();
    if (ours) {
        auto list = std::make_unique<CXListCtrl>();
        for (int column = 0; column < kColumns; ++column)
            list->InsertColumn(column, QStringLiteral("Column %1").arg(column), Qt::AlignLeft, 110);
        for (int row = 0; row < kRows; ++row) {
            list->InsertItem(row, Text(row, 0));
            // Two rows in three are checked, because any row not divisible by 3 gives a non-zero
            // remainder.
            list->SetCheckbox(row, 1, row % 3 ? kChecked : kUnchecked);
            list->SetProgress(row, 2);
            list->UpdateProgress(row, 2, row % 101);
            for (int column = 3; column < kColumns; ++column)
                list->SetItemText(row, column, Text(row, column));
        }
        // This compiles only because the report list converts to a QTableView, so one pointer
        // serves both variants.
        view = std::move(list);
    } else {
        // The model is created with its full size, so setItem fills cells that already exist.
        plainModel = std::make_unique<QStandardItemModel>(kRows, kColumns);
        for (int row = 0; row < kRows; ++row)
            for (int column = 0; column < kColumns; ++column)
                plainModel->setItem(row, column, new QStandardItem(Text(row, column)));
        view = std::make_unique<QTableView>();
        view->setModel(plainModel.get());
        for (int column = 0; column < kColumns; ++column)
            view->setColumnWidth(column, 110);
        view->verticalHeader()->hide();
        view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    }
    // The same row height for both, so both paint the same number of pages.
    view->verticalHeader()->setDefaultSectionSize(24);
    // The fill time is taken before resize and show, so it leaves out the first layout and paint.
    const double fill = timer.nsecsElapsed() / 1e9;
    view->resize(900, 640);
    view->show();
    // Letting the pending show and layout events run first gives the scroll bar its real maximum
    // before timing starts.
    QApplication::processEvents();
    const double scroll = ScrollThrough(*view);
    std::printf("fill_s: %.3f\nscroll_s: %.3f\npeak_mb: %.1f\n", fill, scroll, PeakMb());
    return 0;
}
