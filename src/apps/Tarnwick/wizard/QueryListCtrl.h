#pragma once
// The sortable list of query results that the manual query dialog and the result picker share.
// The user chooses its columns from the header's menu, drags their widths and sorts by a click on
// a heading; the layout (sColumnList) keeps all of it. Each row's item data is its result dataset,
// which the dialog owns. Every text from a peer is shown as plain text.
#include "wizard/QueryLogic.h"

#include "Config/sColumnList.h"
#include "Controls/CSortedXListCtrl.h"

class CTarnwickLanguage;

namespace tarnwick::app {

class CQueryListCtrl : public CSortedXListCtrl {
    Q_OBJECT
public:
    explicit CQueryListCtrl(QWidget* parent = nullptr);

    // Takes the layout (the default one when it has no columns) and the language, and builds the
    // columns; sorting follows the layout's sort column and direction.
    void Init(const sColumnList& layout, const CTarnwickLanguage* language);
    void BuildColumns();
    const sColumnList& GetLayout() const { return m_layout; }

    // Appends one row per result, read the way kind says, then sorts once.
    void AddRows(const std::vector<std::shared_ptr<DcmUnicodeDataset>>& results, QueryKind kind);
    // The result of a row (not owned); null out of range.
    DcmUnicodeDataset* ResultAt(int row) const;
    // The selected rows, in list order.
    std::vector<int> SelectedRows() const;

    // Shows or hides a layout column (the header menu's command); the rows are removed.
    void ToggleColumn(int layoutIndex);

signals:
    // The rows were removed because the columns changed.
    void rowsCleared();

protected:
    void OnColumnClick(int column) override;

private:
    void ShowHeaderMenu(const QPoint& pos);
    int LayoutIndexOfColumn(int listColumn) const;

    sColumnList m_layout;
    const CTarnwickLanguage* m_language = nullptr;
    bool m_building = false;
};

} // namespace tarnwick::app
