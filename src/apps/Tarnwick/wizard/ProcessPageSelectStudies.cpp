#include "wizard/ProcessPageSelectStudies.h"

#include "wizard/ContentTreeModel.h"
#include "wizard/ContentTreeView.h"
#include "wizard/MediaContentPreviewCtrl.h"

#include "Config/CTarnwickConfiguration.h"
#include "Language/TarnwickLanguage.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QTreeView>
#include <QVBoxLayout>

namespace tarnwick::app {

CProcessPageSelectStudies::CProcessPageSelectStudies(ProcessContext& context, QWidget* parent)
    : CProcessPage(context, parent),
      m_model(new ContentTreeModel(this)),
      m_tree(new ContentTreeView(this)),
      m_previewCheck(new QCheckBox(this)),
      m_preview(new CMediaContentPreviewCtrl(this)),
      m_menu(new QMenu(this)),
      m_selectAll(m_menu->addAction(QString())),
      m_deselectAll(m_menu->addAction(QString()))
{
    setObjectName(QStringLiteral("selectStudiesPage"));
    m_tree->setObjectName(QStringLiteral("contentTree"));
    m_tree->setModel(m_model);
    m_tree->setHeaderHidden(true);
    m_tree->setUniformRowHeights(true);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setTextElideMode(Qt::ElideMiddle);
    m_tree->header()->setStretchLastSection(false);
    m_tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->viewport()->installEventFilter(this);
    m_previewCheck->setObjectName(QStringLiteral("previewCheck"));
    m_selectAll->setObjectName(QStringLiteral("selectAllAction"));
    m_deselectAll->setObjectName(QStringLiteral("deselectAllAction"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tree, 5);
    layout->addWidget(m_previewCheck);
    layout->addWidget(m_preview, 2);

    if (m_context.configuration)
        m_preview->SetCodecParams(m_context.configuration->codecParams);
    const bool on = !m_context.configuration || m_context.configuration->enablepreview;
    m_previewCheck->setChecked(on);
    m_previewAttached = on;

    connect(m_previewCheck, &QCheckBox::toggled, this, &CProcessPageSelectStudies::OnPreviewCheck);
    // The preview follows the current item however it became current (a click or the keys); a
    // click on the current item's label fills it again after the preview was switched on.
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { ShowInPreview(current); });
    connect(m_tree, &QTreeView::clicked, this, &CProcessPageSelectStudies::ShowInPreview);
    connect(m_tree, &QTreeView::customContextMenuRequested, this,
            [this](const QPoint& pos) {
                // From the keyboard's menu key; the right button opened it already.
                if (!m_menu->isVisible())
                    m_menu->popup(m_tree->viewport()->mapToGlobal(pos));
            });
    connect(m_selectAll, &QAction::triggered, this, [this] { m_model->SetAll(true); });
    connect(m_deselectAll, &QAction::triggered, this, [this] { m_model->SetAll(false); });
    SetTexts();
}

void CProcessPageSelectStudies::SetTexts()
{
    const CTarnwickLanguage fallback;
    const CLanguage& language = m_context.language ? *m_context.language : fallback;
    m_previewCheck->setText(language.GetText(QStringLiteral("process_content_preview")));
    m_preview->SetTooLargeText(language.GetText(QStringLiteral("process_content_previewtoolarge")));
    m_selectAll->setText(language.GetText(QStringLiteral("process_selectall")));
    m_deselectAll->setText(language.GetText(QStringLiteral("process_deselectall")));
}

void CProcessPageSelectStudies::OnSetActive()
{
    m_model->Fill(m_context.content, m_context.language);
    // Nothing is current in the new tree, so nothing is previewed.
    m_preview->Clear();
    // Patients open, so the studies show at once; the levels below open on demand.
    for (int row = 0; row < m_model->rowCount(); ++row)
        m_tree->expand(m_model->index(row, 0));
}

void CProcessPageSelectStudies::OnKillActive()
{
    m_model->WriteBack();
}

void CProcessPageSelectStudies::OnPreviewCheck(bool on)
{
    m_previewAttached = on;
    // Empty until the next click, also when switched on.
    m_preview->Clear();
    if (m_context.configuration)
        m_context.configuration->enablepreview = on;
    if (m_context.sink)
        m_context.sink->PreviewEnabledChanged(on);
}

void CProcessPageSelectStudies::ShowInPreview(const QModelIndex& index)
{
    if (!m_previewAttached)
        return;
    const ContentCheckTree::Node* node = m_model->NodeAt(index);
    if (!node) {
        m_preview->Clear();
        return;
    }
    // An information line leaves the preview as it is.
    if (node->level == ContentCheckTree::InfoLine)
        return;
    std::vector<QString> files = ContentCheckTree::PreviewFiles(node);
    if (files != m_preview->Files())
        m_preview->ShowFiles(files);
}

bool CProcessPageSelectStudies::eventFilter(QObject* watched, QEvent* event)
{
    // The menu of the right button acts on the whole tree: the item under the cursor is not
    // selected by it.
    if (watched == m_tree->viewport()
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
        && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        if (event->type() == QEvent::MouseButtonPress)
            m_menu->popup(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
        return true;
    }
    return CProcessPage::eventFilter(watched, event);
}

} // namespace tarnwick::app
