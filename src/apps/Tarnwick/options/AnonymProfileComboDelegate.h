#pragma once
// The level and action cells of the profile dialog: a drop-down list of their texts; a choice is
// taken at once.
#include <QStringList>
#include <QStyledItemDelegate>

namespace tarnwick::app {

class AnonymProfileComboDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit AnonymProfileComboDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

    void SetTexts(const QStringList& texts) { m_texts = texts; }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

private:
    QStringList m_texts;
};

} // namespace tarnwick::app
