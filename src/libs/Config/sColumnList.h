#pragma once
// The column layout of one list control: its columns in display order and its sorting.
#include <cstdint>
#include <vector>

struct sColumn {
    // Column kind: 0 to 14 for the status list, 0 to 7 for the query lists; -1 none.
    int32_t type = -1;
    int64_t width = 30; // pixels
    int32_t format = 1; // 0 left, 1 right, 2 centred
    bool enabled = true;
    // Position while shown, -1 otherwise; the list control's own, never stored.
    int32_t position = -1;
};

class sColumnList {
public:
    sColumnList() = default;
    sColumnList(const sColumnList&) = default;
    sColumnList& operator=(const sColumnList&) = default;

    // -1, and nothing added, when the type is -1 or already in the list; otherwise the index
    // of the appended column.
    int64_t AddColumn(const sColumn& column)
    {
        if (column.type == -1)
            return -1;
        for (const sColumn& existing : columns)
            if (existing.type == column.type)
                return -1;
        columns.push_back(column);
        return static_cast<int64_t>(columns.size()) - 1;
    }
    void RemoveAll() { columns.clear(); }
    int64_t GetCount() const { return static_cast<int64_t>(columns.size()); }

    std::vector<sColumn> columns;
    bool sortAscending = true;
    int32_t sortColumn = -1;
};
