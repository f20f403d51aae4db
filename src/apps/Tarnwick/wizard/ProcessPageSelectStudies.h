#pragma once
// The wizard's study selection page: the medium's patients, studies, series and instances with a
// check box each and read-only information lines, and the preview strip of the current item.
// Entering the page rebuilds the tree from the selected flags; leaving it writes the boxes back.
#include "wizard/ProcessPage.h"

class QCheckBox;
class QMenu;
class QTreeView;

namespace tarnwick::app {

class CMediaContentPreviewCtrl;
class ContentTreeModel;

class CProcessPageSelectStudies : public CProcessPage {
    Q_OBJECT
public:
    explicit CProcessPageSelectStudies(ProcessContext& context, QWidget* parent = nullptr);

    int GetPageType() const override { return SelectStudies; }
    void OnSetActive() override;
    void OnKillActive() override;
    void SetTexts() override;

    QTreeView* Tree() const { return m_tree; }
    ContentTreeModel* Model() const { return m_model; }
    CMediaContentPreviewCtrl* Preview() const { return m_preview; }
    QCheckBox* PreviewCheck() const { return m_previewCheck; }
    QMenu* ContextMenu() const { return m_menu; }
    // Whether a click on an item fills the preview.
    bool IsPreviewAttached() const { return m_previewAttached; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnPreviewCheck(bool on);
    // Fills the preview with what stands for the item at index; an information line leaves it,
    // no item empties it.
    void ShowInPreview(const QModelIndex& index);

    ContentTreeModel* m_model;
    QTreeView* m_tree;
    QCheckBox* m_previewCheck;
    CMediaContentPreviewCtrl* m_preview;
    QMenu* m_menu;
    QAction* m_selectAll;
    QAction* m_deselectAll;
    bool m_previewAttached = false;
};

} // namespace tarnwick::app
