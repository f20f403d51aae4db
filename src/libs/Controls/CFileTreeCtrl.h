#pragma once
// The folder tree of the folder picker: the user's home folder, "/" and the folders where
// removable media are mounted (/media/$USER, /run/media/$USER), or only a root folder when one is
// set. Folders are listed when opened; hidden (dot) folders never appear. Paths are compared
// case-sensitively. The picker calls SetShowFiles(false), SetRootFolder (optional),
// SetSelectedPath(start folder, true), Initialize, and reads GetSelectedPath on OK.
#include <QString>
#include <QTreeView>

#include <functional>

class FolderRootsModel;

class CFileTreeCtrl : public QTreeView {
    Q_OBJECT
public:
    explicit CFileTreeCtrl(QWidget* parent = nullptr);

    // Files are listed besides folders (default false); rebuilds the tree.
    void SetShowFiles(bool show);
    bool GetShowFiles() const { return m_showFiles; }
    // Shows only this folder (one trailing "/" removed) and what lies below it; empty: the
    // standard roots. Rebuilds the tree.
    void SetRootFolder(const QString& path);
    QString GetRootFolder() const { return m_rootFolder; }
    // The roots shown now, in order.
    QStringList GetRoots() const;

    // Opens the tree along an absolute path and selects its folder. A path outside the roots
    // selects nothing; a missing (or hidden) last component selects its parent; a missing
    // component before the last leaves the deepest folder found selected and answers an invalid
    // index. With expand the selected folder is opened too. Answers the selected item.
    QModelIndex SetSelectedPath(const QString& path, bool expand = false);
    // The selected folder's path; empty when nothing is selected.
    QString GetSelectedPath() const;
    // Rebuilds the tree, keeping the selected path.
    void Initialize() { Refresh(); }
    void Refresh();
    // Selects the parent of the selected folder.
    void UpOneLevel();

    // Visited selections (paths), newest last: Back and Forward select the previous or next one
    // (Alt+Left, Alt+Right) and answer false when there is none.
    bool Back();
    bool Forward();
    bool CanGoBack() const { return !m_backHistory.isEmpty(); }
    bool CanGoForward() const { return !m_forwardHistory.isEmpty(); }
    int GetMaxHistory() const { return m_maxHistory; }
    // Keeps at most n entries in each history, dropping the newest beyond n.
    void SetMaxHistory(int n);

    FolderRootsModel* GetModel() const { return m_model; }

signals:
    // The user moved the selection to another folder with a key or the mouse. Nothing else emits
    // it: neither the program's own calls nor folders listed or removed while the tree is open.
    void selectionChangedByUser();

public:

    // Opens an item's folder with the desktop's own handler (Enter, or a double click on a folder
    // without sub-folders), when allowed (default true; where it is not, Enter is left to the
    // tree's parent). Answers whether the desktop took it.
    bool Open(const QModelIndex& item);
    void SetAllowOpen(bool allow) { m_allowOpen = allow; }
    // Replaces the desktop's handler, e.g. in tests.
    using Opener = std::function<bool(const QString& path)>;
    void SetOpener(Opener opener) { m_opener = std::move(opener); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void Navigate(QStringList& from, QStringList& to);
    void HandleKey(QKeyEvent* event);
    // Runs the user's input and tells when it moved the selection.
    template <typename Handle>
    void AsUser(Handle handle);

    FolderRootsModel* m_model;
    QStringList m_backHistory;
    QStringList m_forwardHistory;
    int m_maxHistory = 20;
    bool m_navigating = false;
    QString m_rootFolder;
    bool m_showFiles = false;
    bool m_allowOpen = true;
    Opener m_opener;
};
