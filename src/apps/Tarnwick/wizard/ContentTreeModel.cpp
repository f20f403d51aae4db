/*
 * Presents a ContentCheckTree as a one-column Qt item model. Each index carries its Node as
 * internal pointer, and the node's stored parent and row answer parent() without any search. Fill
 * wraps the tree's rebuild in a model reset, because the rebuild destroys every node an earlier
 * index points to. Box changes from setData or SetAll go through the tree, which reports each
 * changed node; NotifyChanged turns that list into dataChanged signals for the check state role.
 */
#include "wizard/ContentTreeModel.h"

#include <QTextDocument>

#include <algorithm>
#include <map>

namespace tarnwick::app {

using Node = ContentCheckTree::Node;

ContentTreeModel::ContentTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

void ContentTreeModel::Fill(DcmMediaContent* content, const CLanguage* language)
{
    beginResetModel();
    m_tree.Fill(content, language);
    endResetModel();
}

void ContentTreeModel::SetAll(bool checked)
{
    std::vector<Node*> changed;
    // Changed nodes are collected first and announced once the tree has finished propagating.
    m_tree.SetAll(checked, [&changed](Node* node) { changed.push_back(node); });
    NotifyChanged(changed);
}

const Node* ContentTreeModel::NodeAt(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<const Node*>(index.internalPointer()) : nullptr;
}

QModelIndex ContentTreeModel::IndexOf(const Node* node) const
{
    // The null parent of a patient gives the invalid index, which stands for the root.
    return node ? createIndex(node->row, 0, const_cast<Node*>(node)) : QModelIndex();
}

QModelIndex ContentTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    const auto& list = parent.isValid() ? NodeAt(parent)->children : m_tree.Roots();
    if (row >= static_cast<int>(list.size()))
        return {};
    return createIndex(row, 0, list[static_cast<size_t>(row)].get());
}

QModelIndex ContentTreeModel::parent(const QModelIndex& child) const
{
    const Node* node = NodeAt(child);
    return node ? IndexOf(node->parent) : QModelIndex();
}

int ContentTreeModel::rowCount(const QModelIndex& parent) const
{
    // Only column zero has children.
    if (parent.column() > 0)
        return 0;
    return static_cast<int>(parent.isValid() ? NodeAt(parent)->children.size() : m_tree.Roots().size());
}

int ContentTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant ContentTreeModel::data(const QModelIndex& index, int role) const
{
    const Node* node = NodeAt(index);
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return node->text;
    case Qt::ToolTipRole:
        // Qt reads a tool tip as markup (an <img src> would open that file): plain text only.
        return Qt::convertFromPlainText(node->text, Qt::WhiteSpaceNormal);
    case Qt::CheckStateRole:
        // Information lines return nothing here, so the view draws no box for them.
        if (!node->HasBox())
            return {};
        return node->IsChecked() ? Qt::Checked : Qt::Unchecked;
    default:
        return {};
    }
}

bool ContentTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const Node* node = NodeAt(index);
    if (role != Qt::CheckStateRole || !node || !node->HasBox())
        return false;
    // Any state other than Unchecked, a partial one included, counts as checked.
    const bool checked = value.value<Qt::CheckState>() != Qt::Unchecked;
    std::vector<Node*> changed;
    m_tree.SetChecked(const_cast<Node*>(node), checked, [&changed](Node* n) { changed.push_back(n); });
    NotifyChanged(changed);
    return true;
}

Qt::ItemFlags ContentTreeModel::flags(const QModelIndex& index) const
{
    const Node* node = NodeAt(index);
    if (!node)
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (node->HasBox())
        result |= Qt::ItemIsUserCheckable;
    // Leaves say so, which spares the view asking rowCount for them.
    if (node->children.empty())
        result |= Qt::ItemNeverHasChildren;
    return result;
}

// Each changed node widens a row range kept per parent: rows 5, 2 and 3 under one study become one
// signal for rows 2 to 5, which also repaints the unchanged row 4. Signals follow the map's
// pointer order, not the tree's order.
void ContentTreeModel::NotifyChanged(std::vector<Node*>& changed)
{
    // One signal per run of rows under one parent keeps select-all on a large medium cheap.
    std::map<const Node*, std::pair<int, int>> ranges;
    for (const Node* node : changed) {
        auto [it, inserted] = ranges.try_emplace(node->parent, node->row, node->row);
        if (!inserted) {
            it->second.first = std::min(it->second.first, node->row);
            it->second.second = std::max(it->second.second, node->row);
        }
    }
    const QList<int> roles{Qt::CheckStateRole};
    for (const auto& [parentNode, range] : ranges) {
        const QModelIndex parentIndex = IndexOf(parentNode);
        emit dataChanged(index(range.first, 0, parentIndex), index(range.second, 0, parentIndex), roles);
    }
}

} // namespace tarnwick::app
