// Shows every control filled with real-looking rows, for looking at them on a desktop.
// With "--shots FOLDER" it saves a picture of each control there and exits.
#include "CAdvComboBox.h"
#include "CFileTreeCtrl.h"
#include "CHexEdit.h"
#include "CSortedXListCtrl.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// One row of the status list: each field feeds one column in StatusList, with percent going to the
// progress cell and send choosing the checkbox state.
struct Medium {
    const char* number;
    const char* date;
    const char* state;
    int percent;
    const char* destination;
    const char* patient;
    bool send;
};

// The rows cover awkward cases: empty destination and patient with 0 percent, characters outside
// ASCII, a patient text with an ampersand and angle brackets, a state starting with "FAILED", and
// numbers of one, two and three digits.
const Medium kMedia[] = {
    {"12", "2026-12-14 09:12:44", "FINISHED", 100, "PACS_MAIN", "DOE^JOHN", true},
    {"13", "2026-12-14 09:40:02", "SENDING", 50, "PACS_MAIN", "MÜLLER^JÖRG", true},
    {"14", "2026-12-14 10:03:19", "SCANNING", 0, "", "", false},
    {"2", "2026-12-13 16:21:08", "FAILED", 37, "ARCHIVE_2", "ROE^JANE & <b>SMITH</b>", true},
    {"110", "2026-12-12 11:05:55", "FINISHED ERROR", 92, "PACS_MAIN, ARCHIVE_2", "Yamada^Tarou=山田^太郎", false},
};

// Builds an eight-column list and appends one row per kMedia entry. Using GetItemCount as the
// insert position puts each row at the end. The list is sorted only after every row is filled.
CSortedXListCtrl* StatusList(QWidget* parent)
{
    auto* list = new CSortedXListCtrl(parent);
    list->setObjectName("GalleryStatusList");
    list->EnableSorting(0);
    list->InsertColumn(0, "No.", Qt::AlignRight, 60);
    list->InsertColumn(1, "Send", Qt::AlignLeft, 70, kUnchecked);
    list->InsertColumn(2, "Started", Qt::AlignLeft, 150);
    list->InsertColumn(3, "State", Qt::AlignLeft, 120);
    list->InsertColumn(4, "Progress", Qt::AlignLeft, 120);
    list->InsertColumn(5, "Destination", Qt::AlignLeft, 150);
    list->InsertColumn(6, "Patient", Qt::AlignLeft, 170);
    list->InsertColumn(7, "Echo", Qt::AlignCenter, 80);
    for (const Medium& medium : kMedia) {
        // InsertItem returns the index that the following setters use for the rest of the row's
        // cells.
        const int row = list->InsertItem(list->GetItemCount(), medium.number);
        list->SetCheckbox(row, 1, medium.send ? kChecked : kUnchecked);
        list->SetItemText(row, 2, medium.date);
        list->SetItemText(row, 3, medium.state);
        // Only the entry whose state is "FAILED" passes this test, so only the row numbered "2" is
        // recoloured to (200, 0, 0). "FINISHED ERROR" does not start with "FAILED".
        if (QString(medium.state).startsWith("FAILED"))
            list->SetItemTextEx(row, 3, medium.state, QColor(200, 0, 0));
        // The cell is made a progress cell first, and its value is set from percent after that.
        list->SetProgress(row, 4);
        list->UpdateProgress(row, 4, medium.percent);
        list->SetItemText(row, 5, medium.destination);
        list->SetItemText(row, 6, medium.patient);
        list->SetButton(row, 7, "Echo");
    }
    // Sorting comes after all rows are in place, so SetCurSel(1) selects the row that sorts
    // second, which need not be kMedia[1].
    list->Sort();
    list->SetCurSel(1);
    return list;
}

// Builds a plain CXListCtrl with four tag rows. In each row, column 3 is editable, column 4 is an
// in-cell combo and column 5 is a checkbox.
CXListCtrl* AttributeList(QWidget* parent)
{
    auto* list = new CXListCtrl(parent);
    list->setObjectName("GalleryAttributeList");
    list->InsertColumn(0, "Tag", Qt::AlignLeft, 110);
    list->InsertColumn(1, "Attribute", Qt::AlignLeft, 180);
    list->InsertColumn(2, "Medium value", Qt::AlignLeft, 170);
    list->InsertColumn(3, "New value", Qt::AlignLeft, 170);
    list->InsertColumn(4, "Action", Qt::AlignLeft, 140);
    list->InsertColumn(5, "Use", Qt::AlignCenter, 60, kChecked);
    const char* rows[][4] = {{"(0010,0010)", "Patient's Name", "DOE^JOHN", "ANONYMOUS"},
                             {"(0010,0020)", "Patient ID", "PAT-000123", "A7F3"},
                             {"(0010,0030)", "Patient's Birth Date", "19600101", ""},
                             {"(0008,0080)", "Institution Name", "St. Example Hospital, Department of Radiology", "Hospital"}};
    for (const auto& r : rows) {
        const int row = list->InsertItem(list->GetItemCount(), r[0]);
        list->SetItemText(row, 1, r[1]);
        list->SetItemText(row, 2, r[2]);
        list->SetItemText(row, 3, r[3]);
        list->SetEdit(row, 3);
        // row % 4 passes 0, 1, 2 and 3 for the four rows.
        list->SetComboBox(row, 4, true, {"Keep", "Remove", "Replace", "Empty"}, 10, row % 4);
        list->SetCheckbox(row, 5, kChecked);
    }
    return list;
}

} // namespace

// Lays out the two filled lists, an empty list with a hex-edit and combo box beside it, and a
// folder tree. With "--shots FOLDER" it then saves pictures through a delayed timer and quits.
int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle("Controls");
    auto* layout = new QVBoxLayout(&window);
    CSortedXListCtrl* status = StatusList(&window);
    CXListCtrl* attributes = AttributeList(&window);
    // This list has columns only and no rows, so it shows the empty state.
    auto* empty = new CSortedXListCtrl(&window);
    empty->setObjectName("GalleryEmptyList");
    empty->InsertColumn(0, "Station", Qt::AlignLeft, 200);
    empty->InsertColumn(1, "Address", Qt::AlignLeft, 200);
    // The stretch factors 3, 2 and 1 share the window height between the status list, the
    // attribute list and the bottom row in the ratio 3:2:1.
    layout->addWidget(status, 3);
    layout->addWidget(attributes, 2);
    auto* row = new QHBoxLayout;
    row->addWidget(empty, 1);
    auto* tagBox = new QGroupBox("Attribute tag", &window);
    auto* form = new QFormLayout(tagBox);
    auto* group = new CHexEdit(tagBox);
    group->setObjectName("GalleryGroup");
    group->setText("0010");
    auto* element = new CHexEdit(tagBox);
    element->setObjectName("GalleryElement");
    element->setText("0020");
    auto* combo = new CAdvComboBox(tagBox);
    for (const char* text : {"Keep", "Remove", "Replace"})
        combo->AddString(text);
    form->addRow("Group", group);
    form->addRow("Element", element);
    form->addRow("Action", combo);
    row->addWidget(tagBox);
    auto* tree = new CFileTreeCtrl(&window);
    // The tree opens on the user's home folder, so its contents depend on the machine.
    tree->SetSelectedPath(QDir::homePath(), true);
    row->addWidget(tree, 1);
    layout->addLayout(row, 1);
    window.resize(1100, 720);
    window.show();

    const QStringList arguments = application.arguments();
    const qsizetype shots = arguments.indexOf("--shots");
    // The flag needs a folder after it. If "--shots" is the last argument, nothing is saved and
    // the window stays open as usual.
    if (shots >= 0 && shots + 1 < arguments.size()) {
        const QDir folder(arguments.at(shots + 1));
        // The 300 ms delay starts counting once the event loop runs, which lets the shown window
        // lay out and paint before grab() captures it.
        QTimer::singleShot(300, &application, [&] {
            window.grab().save(folder.filePath("gallery.png"));
            status->grab().save(folder.filePath("status-list.png"));
            attributes->grab().save(folder.filePath("attribute-list.png"));
            empty->grab().save(folder.filePath("empty-list.png"));
            tagBox->grab().save(folder.filePath("hex-edit.png"));
            tree->grab().save(folder.filePath("folder-tree.png"));
            // The in-place edit, then the in-cell combo with its list open, as a user opens them.
            auto cell = [&](int row, int column) {
                return attributes->visualRect(attributes->model()->index(row, column)).center();
            };
            // Row 1, column 3 is the editable "New value" of Patient ID. The click opens the edit,
            // "B12" is typed into it, and the shot is taken while the edit is still open.
            QTest::mouseClick(attributes->viewport(), Qt::LeftButton, {}, cell(1, 3));
            QTest::keyClicks(attributes->GetEditControl(), "B12");
            attributes->grab().save(folder.filePath("attribute-edit.png"));
            // Return closes the edit before the next cell is clicked.
            QTest::keyClick(attributes->GetEditControl(), Qt::Key_Return);
            // Row 2, column 4 is that row's action combo. It is pictured closed first and then
            // opened with showPopup.
            QTest::mouseClick(attributes->viewport(), Qt::LeftButton, {}, cell(2, 4));
            attributes->grab().save(folder.filePath("attribute-combo.png"));
            attributes->GetComboControl()->showPopup();
            // The popup list is a separate window, so the whole primary screen is grabbed after a
            // second delay. That delay lets the popup appear.
            QTimer::singleShot(300, &application, [&] {
                window.screen()->grabWindow(0).save(folder.filePath("attribute-combo-open.png"));
                // Quitting makes exec return, so the process exits after the last shot.
                application.quit();
            });
        });
    }
    return application.exec();
}
