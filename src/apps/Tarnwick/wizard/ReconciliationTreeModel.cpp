/*
 * Flattens the selected patients and studies of the media content into a two-level tree model over
 * one vector of nodes, where each node holds its ReconcileNode, its text, its parent's position
 * and its children's positions. Fill rebuilds everything, and index and parent carry a node's
 * position in the vector as the index's internal id. NodeAt maps an index back to its patient and
 * study. Next and Previous move through the tree for the page's buttons. data colours modified
 * nodes, and Recolour asks the views to repaint that colour after new values change.
 */
#include "wizard/ReconciliationTreeModel.h"

#include "Dicom/Model/DcmMediaContent.h"

#include <QTextDocument>

#include <algorithm>

namespace tarnwick::app {

ReconciliationTreeModel::ReconciliationTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

void ReconciliationTreeModel::Fill(DcmMediaContent* content, int level)
{
    // Everything is rebuilt inside one model reset, so views drop every index they held.
    beginResetModel();
    m_nodes.clear();
    m_roots.clear();
    // Level 1 puts each study at the root as a study-level node; any other value gives the patient
    // level, with patients as roots and their studies as children.
    m_level = level == 1 ? 1 : 0;
    if (content) {
        for (const auto& patient : content->patients) {
            // Unselected patients are left out entirely. At patient level, a selected patient with
            // no selected study is still a root, with no children.
            if (!patient->IsSelected())
                continue;
            int parent = -1;
            if (m_level == 0) {
                parent = static_cast<int>(m_nodes.size());
                m_nodes.push_back({{patient.get(), nullptr}, patient->GetPatientName(), -1, {}});
                m_roots.push_back(parent);
            }
            int number = 0;
            for (const auto& study : *patient) {
                ++number; // unselected studies keep their number
                if (!study->IsSelected())
                    continue;
                const int id = static_cast<int>(m_nodes.size());
                if (m_level == 0) {
                    m_nodes.push_back({{patient.get(), study.get()},
                                       ReconcileStudyText(number, study->GetStudyDescription()), parent, {}});
                    // Children refer to nodes by position, not by pointer, as positions stay valid
                    // when later push_back calls grow the vector.
                    m_nodes[static_cast<size_t>(parent)].children.push_back(id);
                } else {
                    m_nodes.push_back({{patient.get(), study.get()},
                                       ReconcileStudyRootText(patient->GetPatientName(), number,
                                                              study->GetStudyDescription()),
                                       -1, {}});
                    m_roots.push_back(id);
                }
            }
        }
        // Roots are sorted by their text, as the tree inserts them.
        std::stable_sort(m_roots.begin(), m_roots.end(), [this](int a, int b) {
            // The comparison ignores case, and the sort is stable, so equal texts keep their fill
            // order. Only the roots are sorted; children stay in study order.
            return m_nodes[static_cast<size_t>(a)].text.compare(m_nodes[static_cast<size_t>(b)].text,
                                                               Qt::CaseInsensitive) < 0;
        });
    }
    endResetModel();
}

// Signals a foreground change for every root and for each root's children, the only two levels the
// tree has. An empty tree signals nothing.
void ReconciliationTreeModel::Recolour()
{
    if (m_roots.empty())
        return;
    emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::ForegroundRole});
    for (int row = 0; row < rowCount(); ++row) {
        const QModelIndex root = index(row, 0);
        if (rowCount(root) > 0)
            emit dataChanged(index(0, 0, root), index(rowCount(root) - 1, 0, root), {Qt::ForegroundRole});
    }
}

ReconcileNode ReconciliationTreeModel::NodeAt(const QModelIndex& index) const
{
    // An invalid index, or one from another model, gives an empty node, with both patient and
    // study null.
    if (!index.isValid() || index.model() != this)
        return {};
    return m_nodes[static_cast<size_t>(index.internalId())].item;
}

QModelIndex ReconciliationTreeModel::First() const { return index(0, 0); }

// Walks in pre-order: for patient A with studies 1 and 2, then patient B, the order is A, A/1,
// A/2, B. The last node returns itself, so the button stays put.
QModelIndex ReconciliationTreeModel::Next(const QModelIndex& current) const
{
    if (!current.isValid())
        return First();
    if (rowCount(current) > 0)
        return index(0, 0, current);
    const QModelIndex sibling = current.siblingAtRow(current.row() + 1);
    if (sibling.isValid())
        return sibling;
    const QModelIndex parentIndex = current.parent();
    if (parentIndex.isValid()) {
        const QModelIndex uncle = parentIndex.siblingAtRow(parentIndex.row() + 1);
        if (uncle.isValid())
            return uncle;
    }
    return current;
}

// Steps to the previous sibling itself, not its last child, or else to the parent. From B this
// goes to A, not to A/2, and the first root returns itself.
QModelIndex ReconciliationTreeModel::Previous(const QModelIndex& current) const
{
    if (!current.isValid())
        return First();
    if (current.row() > 0)
        return current.siblingAtRow(current.row() - 1);
    const QModelIndex parentIndex = current.parent();
    return parentIndex.isValid() ? parentIndex : current;
}

QModelIndex ReconciliationTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid()) {
        if (row >= static_cast<int>(m_roots.size()))
            return {};
        return createIndex(row, 0, static_cast<quintptr>(m_roots[static_cast<size_t>(row)]));
    }
    if (parent.model() != this)
        return {};
    // The parent's internal id is its position in the nodes vector, which is how its children are
    // found.
    const Node& node = m_nodes[static_cast<size_t>(parent.internalId())];
    if (row >= static_cast<int>(node.children.size()))
        return {};
    return createIndex(row, 0, static_cast<quintptr>(node.children[static_cast<size_t>(row)]));
}

QModelIndex ReconciliationTreeModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    // Only roots have children, so the parent's row is found by its position among the roots.
    const int parentId = m_nodes[static_cast<size_t>(child.internalId())].parent;
    if (parentId < 0)
        return {};
    const auto it = std::find(m_roots.begin(), m_roots.end(), parentId);
    return createIndex(static_cast<int>(it - m_roots.begin()), 0, static_cast<quintptr>(parentId));
}

int ReconciliationTreeModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return static_cast<int>(m_roots.size());
    if (parent.column() != 0)
        return 0;
    return static_cast<int>(m_nodes[static_cast<size_t>(parent.internalId())].children.size());
}

int ReconciliationTreeModel::columnCount(const QModelIndex&) const { return 1; }

// A study node is modified when its study is; at study level, where the study is a root, it is
// also modified when the patient's own item-level state is, read through the base
// DcmMediaContentItem::IsModified.
bool ReconciliationTreeModel::IsModified(const Node& node) const
{
    if (node.item.study)
        return node.item.study->IsModified()
               || (node.parent < 0 && node.item.patient->DcmMediaContentItem::IsModified());
    return node.item.patient && node.item.patient->IsModified();
}

QVariant ReconciliationTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const Node& node = m_nodes[static_cast<size_t>(index.internalId())];
    switch (role) {
    case Qt::DisplayRole:
        return node.text;
    case Qt::ToolTipRole:
        // Qt reads a tool tip that looks like markup as markup.
        return Qt::convertFromPlainText(node.text);
    case Qt::ForegroundRole:
        // Unchanged nodes keep the palette's text colour (a dark desktop stays readable).
        return IsModified(node) ? QVariant(ReconcileChangedColour()) : QVariant();
    default:
        return {};
    }
}

} // namespace tarnwick::app
