#pragma once
// The status list of the main window: a table over StatusListModel through a sorting proxy, with
// a progress bar in the progress column, the header menu of shown columns and the list menu of
// date filters, stop and media information.
#include "mainwindow/StatusListModel.h"

#include <QSortFilterProxyModel>
#include <QTableView>

#include <functional>
#include <vector>

class QMenu;

namespace tarnwick::app {

// What the list menu offers for a selection: stop only for one running medium, the information
// only for one medium without a running worker; nothing for no, several or a zero id.
struct StatusMenuState {
    bool stopEnabled = false;
    bool infoEnabled = false;
};
StatusMenuState ContextMenuState(const std::vector<int>& selectedIds, const std::function<bool(int)>& isRunning);

// Sorts the status list's rows through the model's own comparison.
class StatusSortProxy : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};

class CStatusListCtrl : public QTableView {
    Q_OBJECT
public:
    explicit CStatusListCtrl(QWidget* parent = nullptr);
    ~CStatusListCtrl() override;

    StatusListModel& Model() { return m_model; }
    const StatusListModel& Model() const { return m_model; }
    QSortFilterProxyModel& Proxy() { return m_proxy; }

    // Init of the model, then the columns, their widths and the sort of the layout.
    void Init(const sColumnList& layout, CTarnwickLanguage* language, CTarnwickConfiguration* configuration,
              const QString& databasePath, bool logDatabase);
    void SetEmptyText(const QString& text) { m_emptyText = text; viewport()->update(); }
    // Asks whether a medium's worker runs (the main window knows its workers).
    void SetRunningQuery(std::function<bool(int)> query) { m_isRunning = std::move(query); }

    // The media ids of the selected rows.
    std::vector<int> SelectedMediaIds() const;
    // The list menu as it would open now (built fresh; the caller owns it).
    QMenu* BuildContextMenu(QWidget* parent);
    // The header menu: one checkable entry per layout column.
    QMenu* BuildHeaderMenu(QWidget* parent);

signals:
    void cancelRequested(int mediaId);
    void mediaInfoRequested(int mediaId);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // compact: the layout is the built-in one, whose widths give way to what the headings and
    // contents need (the list then fits a small screen at a large scale).
    void ApplyLayoutToView(bool compact = false);
    void ShowMediaInfoOfSelection();
    bool IsRunning(int mediaId) const { return m_isRunning && m_isRunning(mediaId); }

    StatusListModel m_model;
    StatusSortProxy m_proxy;
    CTarnwickLanguage* m_language = nullptr;
    QString m_emptyText;
    std::function<bool(int)> m_isRunning;
    bool m_applyingLayout = false;
};

} // namespace tarnwick::app
