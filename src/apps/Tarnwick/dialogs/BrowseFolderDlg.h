#pragma once
// The folder picker of the manual import and of a USB medium's sub-folder: a folder tree, the
// chosen folder's path (which may also be typed) and a "recursive" box. Enter takes the folder:
// the one typed or chosen in the tree last, whatever the tree lists later. It opens with the
// path selected, so typing replaces it. Shown with open() and read after
// finished(QDialog::Accepted); a caller that must end it without the user (a stopped medium, the
// exit) calls done(QDialog::Rejected).
#include <QDialog>
#include <QString>

class CFileTreeCtrl;
class CTarnwickLanguage;
class QCheckBox;
class QLineEdit;
class QPushButton;

namespace tarnwick::app {

// Whether the tree's selected path can be confirmed: an existing folder. An empty path (nothing
// selected) or an entry that is no folder (gone since, or never one) cannot.
bool CanConfirmFolder(const QString& selectedPath);

class CBrowseFolderDlg : public QDialog {
    Q_OBJECT
public:
    // The language table is not owned and must outlive the dialog.
    explicit CBrowseFolderDlg(CTarnwickLanguage* language, QWidget* parent = nullptr);

    // Shows only this folder and what lies below it; empty: the tree's standard roots.
    void SetRootFolder(const QString& folder);
    // Opens the tree along this folder and selects it. A folder that no longer exists selects
    // its nearest existing parent within the roots; one outside the roots selects nothing.
    void SetSelectedFolder(const QString& folder);
    // The box's state; after OK the box's final state.
    void SetRecursive(bool recursive);
    bool GetRecursive() const { return m_recursive; }
    // The folder confirmed with OK; empty before.
    QString GetChosenFolder() const { return m_chosenFolder; }

    CFileTreeCtrl* Tree() const { return m_tree; }
    QLineEdit* PathEdit() const { return m_pathEdit; }

    // Ends with OK only while an existing folder is selected.
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateOk();
    void ShowSelection();
    // The path field shows the tree's selected folder (the start folder, or one the user chose).
    void TakeTreePath();
    // The folder OK would take: the path field's, made clean; a leading ~ is the home folder.
    QString CandidateFolder() const;

    QString m_rootFolder;
    QString m_selectFolder;
    QString m_chosenFolder;
    bool m_recursive = true;
    // The start folder is kept in view while the folders above it are listed, until the user
    // does anything in the dialog.
    bool m_followSelection = false;
    CFileTreeCtrl* m_tree = nullptr;
    QCheckBox* m_recursiveBox = nullptr;
    QLineEdit* m_pathEdit = nullptr;
    QPushButton* m_ok = nullptr;
};

} // namespace tarnwick::app
