#pragma once
// The wizard's anonymisation page: per selected patient and study of the medium, every rule of
// the current anonymisation profile that gives a value, with the medium's value and the value
// that will be sent, which the user can edit. What a row shows is what the transfer sends: a
// reset puts the profile's value back (never the medium's own), and the transfer button writes
// every row's value into the content tree.
#include "wizard/AnonymAttributeModel.h"
#include "wizard/AnonymRows.h"
#include "wizard/AnonymizationTreeModel.h"
#include "wizard/ProcessPage.h"
#include "wizard/UserSetValues.h"

#include "Dicom/Settings/DcmAnonymProfileList.h"

class QAction;
class QGroupBox;
class QMenu;
class QToolButton;
class QTreeView;

namespace tarnwick::app {

class AnonymAttributeView;

class CProcessPageAnonymization : public CProcessPage {
    Q_OBJECT
public:
    CProcessPageAnonymization(ProcessContext& context, QWidget* parent = nullptr);
    ~CProcessPageAnonymization() override;

    int GetPageType() const override { return Anonymization; }
    // Rebuilds the tree and selects its first patient.
    void OnSetActive() override;
    void OnKillActive() override;
    // Writes the value of every row of every patient and study into the content tree. The
    // wizard calls it whether or not the page was shown: without it the transfer refuses every
    // instance whose EDIT rule got no value.
    void OnOK() override;
    void SetTexts() override;

    // The list's menu commands and the navigation buttons.
    void ResetAttribute();
    void ResetAllAttributes();
    void OnPrevious();
    void OnNext();

    AnonymizationTreeModel& TreeModel() { return m_treeModel; }
    AnonymAttributeModel& ListModel() { return m_listModel; }
    QTreeView* Tree() const { return m_tree; }
    AnonymAttributeView* List() const { return m_list; }
    QMenu* ContextMenu() const { return m_menu; }
    // The node whose rows the list shows; level -1 before the first selection.
    const AnonymNode& CurrentNode() const { return m_currentNode; }
    bool HasProfile() const { return m_hasProfile; }

    // The page's columns, in order.
    static std::vector<AnonymColumn> PageColumns();

private:
    QString Text(const char* key) const;
    void OnContentSelChange(const QModelIndex& index);
    DcmMediaContentItem* CurrentItem() const;
    int CurrentLevel() const;
    // Reads the rows of the current node again from the tree (rows stay in place when their
    // number is the same, so an open editor or the selection is not lost).
    void FillList(bool keepRows);
    bool OnEditEnd(int row, AnonymColumn column, const QString& text);
    void ShowContextMenu(const QPoint& position);
    void SelectNode(const QModelIndex& index);

    DcmAnonymProfileList m_profiles;
    DcmAnonymProfile m_profile;
    bool m_hasProfile = false;
    AnonymNode m_currentNode{nullptr, nullptr, -1};
    std::vector<AnonymRow> m_rows;
    // What the user typed, marked as changed until a reset.
    UserSetValues m_userSet;

    AnonymizationTreeModel m_treeModel;
    AnonymAttributeModel m_listModel;
    QGroupBox* m_treeGroup = nullptr;
    QGroupBox* m_listGroup = nullptr;
    QTreeView* m_tree = nullptr;
    AnonymAttributeView* m_list = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_next = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_resetAttribute = nullptr;
    QAction* m_resetAll = nullptr;
};

} // namespace tarnwick::app
