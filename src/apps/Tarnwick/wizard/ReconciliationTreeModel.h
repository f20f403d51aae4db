#pragma once
// The reconciliation page's tree over the medium's content: on the patient level the selected
// patients (sorted by name) with their selected studies, on the study level one root per selected
// study. Changed nodes are red. Texts from the medium are plain display text, never a format.
#include "wizard/ReconciliationRows.h"

#include <QAbstractItemModel>

#include <vector>

class DcmMediaContent;

namespace tarnwick::app {

class ReconciliationTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit ReconciliationTreeModel(QObject* parent = nullptr);

    // Rebuilds the nodes from the content (null: no nodes) at a level (0 patient, 1 study).
    void Fill(DcmMediaContent* content, int level);
    // Tells the views that the colours may have changed.
    void Recolour();

    int Level() const { return m_level; }
    ReconcileNode NodeAt(const QModelIndex& index) const;

    // Navigation of the previous and next buttons.
    QModelIndex First() const;
    QModelIndex Next(const QModelIndex& current) const;
    QModelIndex Previous(const QModelIndex& current) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    struct Node {
        ReconcileNode item;
        QString text;
        int parent = -1; // index of the root; -1 for a root
        std::vector<int> children;
    };
    bool IsModified(const Node& node) const;

    // Every node; roots listed in m_roots in their shown order.
    std::vector<Node> m_nodes;
    std::vector<int> m_roots;
    int m_level = 0;
};

} // namespace tarnwick::app
