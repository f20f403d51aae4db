#pragma once
// The study selection's tree view: a click on an item's check box only toggles the box (with the
// levels above and below, through the model); it neither selects the item nor makes it current,
// so what the preview follows stays where it was. Everything else is the tree's own handling.
#include <QTreeView>

namespace tarnwick::app {

class ContentTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit ContentTreeView(QWidget* parent = nullptr);

    // Where the check box of an item is drawn, in viewport coordinates; empty without a box.
    QRect CheckRect(const QModelIndex& index) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // Toggles the box under a left-button event; false when the event is not on a box.
    bool ToggleBoxAt(QMouseEvent* event);

    // A press toggled a box: its moves and release belong to it.
    bool m_boxPressed = false;
};

} // namespace tarnwick::app
