#pragma once
// The study selection's tree as an item model: one column, a check box on every patient, study,
// series and instance, information lines without one. Checking goes through ContentCheckTree, so
// a change reaches ancestors and descendants; the content's selected flags change only in
// WriteBack. Texts from the medium are shown as plain text; tool tips are converted from it.
#include "wizard/ContentCheckTree.h"

#include <QAbstractItemModel>

namespace tarnwick::app {

class ContentTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit ContentTreeModel(QObject* parent = nullptr);

    // Rebuilds the rows from the content's flags (every time the page is entered).
    void Fill(DcmMediaContent* content, const CLanguage* language);
    // Writes the boxes into the content's selected flags (when the page is left).
    void WriteBack() const { m_tree.WriteBack(); }
    // Select all / deselect all.
    void SetAll(bool checked);

    const ContentCheckTree& Tree() const { return m_tree; }
    // The node of an index; null for an invalid one.
    const ContentCheckTree::Node* NodeAt(const QModelIndex& index) const;
    QModelIndex IndexOf(const ContentCheckTree::Node* node) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    // Emits dataChanged for the boxes that changed, one range per parent.
    void NotifyChanged(std::vector<ContentCheckTree::Node*>& changed);

    ContentCheckTree m_tree;
};

} // namespace tarnwick::app
