#include "options/QueryLayoutDlg.h"

#include "options/QueryLayoutLogic.h"
#include "dialogs/MessageBox.h"

#include "Dicom/Settings/ParseTagKey.h"
#include "Language/TarnwickLanguage.h"

#include <dcmtk/dcmdata/dctag.h>

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tarnwick::app {

namespace {

QTableWidgetItem* Cell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

QTableWidgetItem* CheckCell(bool checked)
{
    auto* item = new QTableWidgetItem;
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    return item;
}

} // namespace

CQueryLayoutDlg::CQueryLayoutDlg(const CTarnwickLanguage* language, const DcmQueryLayout& layout, Mode mode,
                                 QWidget* parent)
    : QDialog(parent), m_language(language), m_layout(layout), m_mode(mode)
{
    setObjectName(QStringLiteral("queryLayoutDlg"));
    setWindowTitle(Text(mode == PACS ? "page4_querylayout_pacsquery_title" : "page4_querylayout_worklist_title"));
    m_table = new QTableWidget(0, 5, this);
    m_table->setObjectName(QStringLiteral("list"));
    m_table->setHorizontalHeaderLabels({Text("page4_querylayout_tag"), Text("page4_querylayout_tagname"),
                                        Text("page4_querylayout_enabled"), Text("page4_querylayout_default"),
                                        Text("page4_querylayout_comment")});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->setWordWrap(false);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setSortIndicatorShown(true);
    m_table->horizontalHeader()->setSectionsClickable(true);
    const int x = m_table->fontMetrics().horizontalAdvance(QLatin1Char('x'));
    m_table->setColumnWidth(TAG, x * 16);
    m_table->setColumnWidth(TAG_NAME, x * 36);
    m_table->setColumnWidth(ENABLED, x * 12);
    m_table->setColumnWidth(APPLY, x * 12);
    m_table->setMinimumSize(x * 110, m_table->fontMetrics().height() * 24);
    // Sorting by a header holds until the next tick, which shows the layout order again.
    connect(m_table->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        QHeaderView* header = m_table->horizontalHeader();
        m_table->sortItems(section, header->sortIndicatorOrder());
    });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("okButton"));
    buttons->button(QDialogButtonBox::Ok)->setText(Text("ok_btn"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));
    buttons->button(QDialogButtonBox::Cancel)->setText(Text("cancel_btn"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layoutBox = new QVBoxLayout(this);
    layoutBox->addWidget(m_table, 1);
    layoutBox->addWidget(buttons);
    connect(m_table, &QTableWidget::itemChanged, this, &CQueryLayoutDlg::OnItemChanged);
    Fill();
}

QString CQueryLayoutDlg::Text(const char* key) const
{
    return m_language != nullptr ? m_language->GetText(QString::fromLatin1(key)) : QString();
}

DcmBaseQueryLayout& CQueryLayoutDlg::Layout()
{
    if (m_mode == PACS)
        return m_layout.GetPacsLayout();
    return m_layout.GetWorklistLayout();
}

int CQueryLayoutDlg::RowOf(const DcmTagKey& tag) const
{
    const uint packed = static_cast<uint>(tag.getGroup()) << 16 | tag.getElement();
    for (int row = 0; row < m_table->rowCount(); ++row)
        if (m_table->item(row, TAG)->data(Qt::UserRole).toUInt() == packed)
            return row;
    return -1;
}

void CQueryLayoutDlg::Fill()
{
    m_filling = true;
    const int current = m_table->currentRow();
    m_table->clearContents();
    m_table->setRowCount(0);
    m_table->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    const std::vector<DcmQueryLayoutEntry> entries = Layout().GetEntries();
    for (const DcmQueryLayoutEntry& entry : entries) {
        const int row = m_table->rowCount();
        m_table->insertRow(row);
        QTableWidgetItem* tag = Cell(TagKeyToText(entry.tag));
        tag->setData(Qt::UserRole, static_cast<uint>(entry.tag.getGroup()) << 16 | entry.tag.getElement());
        QTableWidgetItem* name = Cell(QString::fromLatin1(DcmTag(entry.tag).getTagName()));
        if (!entry.enabled && !entry.critical) {
            tag->setForeground(QColor(128, 128, 128));
            name->setForeground(QColor(128, 128, 128));
        }
        m_table->setItem(row, TAG, tag);
        m_table->setItem(row, TAG_NAME, name);
        // A critical key is always sent: no tick to take away.
        m_table->setItem(row, ENABLED, entry.critical ? Cell(QString()) : CheckCell(entry.enabled));
        m_table->setItem(row, APPLY, CheckCell(entry.isDefault));
        m_table->setItem(row, COMMENT, Cell(QueryLayoutComment(entry.tag)));
    }
    if (current >= 0 && current < m_table->rowCount())
        m_table->setCurrentCell(current, m_table->currentColumn() >= 0 ? m_table->currentColumn() : 0);
    m_filling = false;
}

void CQueryLayoutDlg::OnItemChanged(QTableWidgetItem* item)
{
    if (m_filling || item == nullptr || (item->column() != ENABLED && item->column() != APPLY)
        || !(item->flags() & Qt::ItemIsUserCheckable))
        return;
    const uint packed = m_table->item(item->row(), TAG)->data(Qt::UserRole).toUInt();
    const DcmTagKey tag(static_cast<Uint16>(packed >> 16), static_cast<Uint16>(packed & 0xffff));
    if (tag == DcmTagKey(0xffff, 0xffff))
        return;
    const bool checked = item->checkState() == Qt::Checked;
    const int column = item->column();
    // The list is built anew after the change; not inside the item's own signal.
    QMetaObject::invokeMethod(
        this,
        [this, tag, checked, column] {
            if (column == ENABLED) {
                QueryLayoutSetEnabled(Layout(), tag, checked);
            } else if (checked && QueryLayoutApplyNeedsConfirmation(tag)
                       && ShowMessageBox(this, QMessageBox::Warning, Text("page4_querylayout_criticalattribute"),
                                         QMessageBox::Yes | QMessageBox::No)
                              != QMessageBox::Yes) {
                // No: the tick goes again, nothing changes.
            } else {
                QueryLayoutSetApply(Layout(), tag, checked);
            }
            Fill();
        },
        Qt::QueuedConnection);
}

} // namespace tarnwick::app
