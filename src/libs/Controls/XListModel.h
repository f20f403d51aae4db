#pragma once
// The table model behind CXListCtrl: one XListCtrlData record per cell, plus per-row item data
// and per-column header records. The list changes it through its operations; views read it.
#include "XListCtrlData.h"

#include <QAbstractTableModel>
#include <QCollator>
#include <QIcon>
#include <QList>

#include <algorithm>
#include <vector>

class XListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Roles beyond Qt's own, for delegates and tests.
    enum Role {
        CheckboxRole = Qt::UserRole + 1, // int: XCheckState of the cell
        ProgressRole,                    // int: percent, or -1 for a cell without progress bar
        ButtonRole,                      // QString: caption, or null for a cell without button
        ModifiedRole,                    // bool
    };

    struct Column {
        QString heading;
        Qt::Alignment alignment = Qt::AlignLeft;
        int checkbox = kNoCheckbox; // header check box
        int boxes = 0;              // cells of the column with a check box
        int checkedBoxes = 0;       // ... of which are checked
    };
    struct Row {
        std::vector<XListCtrlData> cells;
        quintptr itemData = 0;
    };

    explicit XListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    bool IsCell(int row, int column) const;
    XListCtrlData* Cell(int row, int column);
    const XListCtrlData* Cell(int row, int column) const;
    Row* RowAt(int row);
    Column* ColumnAt(int column);
    const Column* ColumnAt(int column) const;

    int InsertColumn(int position, const Column& column);
    bool RemoveColumn(int column);
    int InsertRow(int position, const QString& text);
    bool RemoveRow(int row);
    void RemoveAllRows();
    // Gives a cell a check-box state (0 removes the box), keeping the column's counts.
    bool SetCheckState(int row, int column, int state);
    // Every check box of the column is checked (also when it has none).
    bool AllChecked(int column) const;
    // Tells the views that a cell (or, with column -1, a whole row) changed.
    void CellChanged(int row, int column);
    void HeaderChanged(int column);
    // Puts the rows into a new order: order[i] is the present index of the row that goes to
    // position i (a permutation of all rows; anything else is ignored).
    void ReorderRows(const std::vector<int>& order);

    void SetImages(const QList<QIcon>& images);
    QIcon Image(int index) const;
    bool HasImages() const { return !m_images.isEmpty(); }

    // The text a progress cell shows: the format with "%d" replaced by the percent and "%%" by
    // "%", nothing at 0 percent or with the text switched off. The format is never handed to a
    // printf-style function.
    static QString ProgressText(const XListCtrlData& cell);

    // The collator the lists sort with: case-insensitive, digit runs by value when numeric. The
    // C locale compares code points only, so it is replaced by English there.
    static QCollator TextCollator(bool numeric);

private:
    std::vector<Row> m_rows;
    std::vector<Column> m_columns;
    QList<QIcon> m_images;
};
