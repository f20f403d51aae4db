/*
 * Shows a QTreeView over a FolderRootsModel whose roots Refresh rebuilds, either from the root
 * folder alone or from home, "/" and the user's existing media folders, then selects the previous
 * path again. SetSelectedPath picks the longest root that contains an absolute path and walks its
 * components through the model, opening each parent on the way. The currentChanged handler records
 * each folder the selection leaves in the back history unless m_navigating is set; Navigate sets
 * that flag while Back and Forward move paths between the two history lists. Key and mouse input
 * runs through AsUser, which compares the selected path before and after to decide whether
 * selectionChangedByUser is emitted.
 */
#include "CFileTreeCtrl.h"

#include "FolderRootsModel.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QUrl>

#include <unistd.h>
#include <pwd.h>

namespace {

// Prefers the USER environment variable; otherwise looks up the effective user id in the password
// database. Answers empty when both fail, and Refresh then adds no media roots.
QString UserName()
{
    const QString fromEnvironment = qEnvironmentVariable("USER");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    struct passwd entry {};
    struct passwd* result = nullptr;
    char buffer[4096];
    // getpwuid_r can return 0 with result still null when no entry exists, so both are checked.
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &result) == 0 && result)
        return QString::fromLocal8Bit(result->pw_name);
    return {};
}

// True when path lies in root or is root (component-wise, case-sensitive).
bool IsInside(const QString& path, const QString& root)
{
    // Under the root "/" every absolute path is inside. For other roots, the check for a following
    // "/" keeps "/home/ab" from counting as inside "/home/a".
    if (root == QLatin1String("/"))
        return path.startsWith(u'/');
    return path == root || path.startsWith(root + u'/');
}

} // namespace

CFileTreeCtrl::CFileTreeCtrl(QWidget* parent)
    : QTreeView(parent)
    , m_model(new FolderRootsModel(this))
{
    setObjectName(QStringLiteral("FileTreeCtrl"));
    setModel(m_model);
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The handler records the item being left (previous), not the new one, so the back history
    // ends with the folder shown just before the current one.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex&, const QModelIndex& previous) {
                const QString path = m_model->FilePath(previous);
                // Moves made by Navigate are not recorded here, because Navigate does its own
                // bookkeeping on both lists. A previous index without a path, as before the first
                // selection, is skipped.
                if (m_navigating || path.isEmpty())
                    return;
                // Repeats in a row collapse: leaving /a, returning to it and leaving it again adds
                // /a only once.
                if (!m_backHistory.isEmpty() && m_backHistory.last() == path)
                    return;
                m_backHistory << path;
                // Drops the oldest entries so the list holds at most m_maxHistory paths; with a
                // limit of 0 it stays empty.
                while (m_backHistory.size() > m_maxHistory)
                    m_backHistory.removeFirst();
            });
    // Builds the roots at once, so the tree is filled before Initialize is called.
    Refresh();
}

// Takes the newest path from `from`, selects it, and pushes the path selected before onto `to`,
// trimming the oldest entries of `to` beyond m_maxHistory. takeLast needs a non-empty `from`; Back
// and Forward check this first.
void CFileTreeCtrl::Navigate(QStringList& from, QStringList& to)
{
    const QString current = GetSelectedPath();
    const QString target = from.takeLast();
    // Without the flag, the currentChanged handler would also push the left path onto the back
    // history, so a Back would record it there a second time.
    m_navigating = true;
    SetSelectedPath(target);
    m_navigating = false;
    // With nothing selected before, nothing is pushed, so the other list gains no empty entry.
    if (!current.isEmpty()) {
        to << current;
        while (to.size() > m_maxHistory)
            to.removeFirst();
    }
}

bool CFileTreeCtrl::Back()
{
    if (m_backHistory.isEmpty())
        return false;
    Navigate(m_backHistory, m_forwardHistory);
    return true;
}

bool CFileTreeCtrl::Forward()
{
    if (m_forwardHistory.isEmpty())
        return false;
    Navigate(m_forwardHistory, m_backHistory);
    return true;
}

void CFileTreeCtrl::SetMaxHistory(int n)
{
    // A negative n is taken as 0. Lowering the limit drops entries from the newest end of each
    // list, while the handler and Navigate trim from the oldest end.
    m_maxHistory = std::max(0, n);
    while (m_backHistory.size() > m_maxHistory)
        m_backHistory.removeLast();
    while (m_forwardHistory.size() > m_maxHistory)
        m_forwardHistory.removeLast();
}

void CFileTreeCtrl::SetShowFiles(bool show)
{
    m_showFiles = show;
    Refresh();
}

void CFileTreeCtrl::SetRootFolder(const QString& path)
{
    QString root = path;
    // A lone "/" is kept, so SetRootFolder("/") still names the file-system root; "/data/" becomes
    // "/data".
    if (root.size() > 1 && root.endsWith(u'/'))
        root.chop(1);
    m_rootFolder = root;
    Refresh();
}

QStringList CFileTreeCtrl::GetRoots() const
{
    return m_model->Roots();
}

void CFileTreeCtrl::Refresh()
{
    // The selection is read before SetRoots, so it can be applied again afterwards without
    // expanding.
    const QString selected = GetSelectedPath();
    QStringList roots;
    QStringList mediaRoots;
    if (!m_rootFolder.isEmpty()) {
        roots << QDir::cleanPath(m_rootFolder);
    } else {
        // Home comes first. When home lies under "/", SetSelectedPath still prefers home because
        // it is the longer root.
        roots << QDir::cleanPath(QDir::homePath()) << QStringLiteral("/");
        const QString user = UserName();
        if (!user.isEmpty()) {
            for (const QString& media : {QStringLiteral("/media/") + user, QStringLiteral("/run/media/") + user}) {
                // A media folder is added only when it exists as a directory; both the /media and
                // the /run/media form are tried.
                if (QFileInfo(media).isDir()) {
                    roots << media;
                    mediaRoots << media;
                }
            }
        }
    }
    // Removes repeats; a home folder of "/" would otherwise appear twice.
    roots.removeDuplicates();
    m_model->SetRoots(roots, mediaRoots, m_showFiles);
    if (!selected.isEmpty())
        SetSelectedPath(selected, false);
}

QModelIndex CFileTreeCtrl::SetSelectedPath(const QString& path, bool expand)
{
    // Empty and relative paths select nothing and answer an invalid index.
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return {};
    // Cleaning first, so that ".." can never lead out of a root.
    const QString clean = QDir::cleanPath(path);
    const QStringList roots = m_model->Roots();
    int root = -1;
    // Picks the longest root that contains the path. With roots "/home/u" and "/", "/home/u/docs"
    // goes to the home root and "/etc" goes to "/".
    for (int i = 0; i < roots.size(); ++i) {
        if (IsInside(clean, roots.at(i)) && (root < 0 || roots.at(i).size() > roots.at(root).size()))
            root = i;
    }
    if (root < 0)
        return {};

    QModelIndex current = m_model->RootIndex(root);
    QString currentPath = roots.at(root);
    // The part below the root, split into names: "/home/u/docs/x" under "/home/u" gives "docs" and
    // "x".
    const QString rest = clean.mid(currentPath.size());
    const QStringList components = rest.split(u'/', Qt::SkipEmptyParts);
    QModelIndex found = current;
    for (qsizetype i = 0; i < components.size(); ++i) {
        const QString& name = components.at(i);
        // Joining under "/" this way avoids a double slash.
        const QString next = currentPath == QLatin1String("/") ? currentPath + name : currentPath + u'/' + name;
        const QFileInfo info(next);
        // Hidden entries are never shown, so they are never found either.
        const bool listed = !name.startsWith(u'.') && (info.isDir() || (m_showFiles && info.isFile()));
        // Only an entry that would be listed is looked up in the model.
        const QModelIndex item = listed ? m_model->IndexOfPath(root, next) : QModelIndex();
        if (!item.isValid()) {
            // When the last component is missing, its parent is the answer. When an earlier
            // component is missing, the answer is invalid, though the deepest folder reached still
            // becomes current below.
            found = i + 1 == components.size() ? current : QModelIndex();
            break;
        }
        // Each parent on the way is opened, so the selected folder is visible in the tree.
        setExpanded(current, true);
        current = item;
        currentPath = next;
        found = current;
    }
    // The deepest folder reached becomes current and is scrolled into view, whatever the answer
    // is.
    setCurrentIndex(current);
    scrollTo(current);
    // Only a valid answer is expanded, so an invalid answer opens nothing further.
    if (expand && found.isValid())
        setExpanded(found, true);
    return found;
}

QString CFileTreeCtrl::GetSelectedPath() const
{
    // The selection model can be missing; in that case, or with nothing selected, the path is
    // empty. Only the first selected index is read.
    const QModelIndexList selected = selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
    return selected.isEmpty() ? QString() : m_model->FilePath(selected.first());
}

void CFileTreeCtrl::UpOneLevel()
{
    // At a root the parent is invalid and the selection stays.
    const QModelIndex parent = currentIndex().parent();
    if (parent.isValid())
        setCurrentIndex(parent);
}

// Compares the selected path before and after running handle. It emits only when the selection
// changed to a non-empty path, so moving to no selection emits nothing.
template <typename Handle>
void CFileTreeCtrl::AsUser(Handle handle)
{
    const QString before = GetSelectedPath();
    handle();
    const QString after = GetSelectedPath();
    if (!after.isEmpty() && after != before)
        emit selectionChangedByUser();
}

void CFileTreeCtrl::keyPressEvent(QKeyEvent* event)
{
    AsUser([this, event] { HandleKey(event); });
}

void CFileTreeCtrl::mousePressEvent(QMouseEvent* event)
{
    AsUser([this, event] { QTreeView::mousePressEvent(event); });
}

void CFileTreeCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    AsUser([this, event] { QTreeView::mouseReleaseEvent(event); });
}

void CFileTreeCtrl::HandleKey(QKeyEvent* event)
{
    // Backspace without modifiers, Alt+Left/Right and F5 are handled here. All of them run inside
    // AsUser, so they emit selectionChangedByUser when they move the selection.
    if (event->key() == Qt::Key_Backspace && event->modifiers() == Qt::NoModifier) {
        UpOneLevel();
        return;
    }
    if (event->modifiers() == Qt::AltModifier && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
        event->key() == Qt::Key_Left ? Back() : Forward();
        return;
    }
    if (event->key() == Qt::Key_F5) {
        Refresh();
        return;
    }
    // Enter opens the folder where opening is allowed; in a dialog that picks a folder it goes on
    // to the dialog's default button, which takes the selected one.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        if (!m_allowOpen) {
            // An ignored event propagates to the parent widget, which is how a dialog's default
            // button receives Enter.
            event->ignore();
            return;
        }
        Open(currentIndex());
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

// Answers false when opening is off, the item is invalid or it has no path. Otherwise the opener
// given to SetOpener decides, or else QDesktopServices opens the path as a local file URL.
bool CFileTreeCtrl::Open(const QModelIndex& item)
{
    if (!m_allowOpen || !item.isValid())
        return false;
    const QString path = m_model->FilePath(item);
    if (path.isEmpty())
        return false;
    if (m_opener)
        return m_opener(path);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void CFileTreeCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A folder with sub-folders opens in the tree as usual; one without opens on the desktop.
    const QModelIndex hit = indexAt(event->position().toPoint());
    // The hit must also be the current item, so a double click on an item that did not become
    // current falls through to the tree.
    if (hit.isValid() && hit == currentIndex() && !m_model->hasChildren(hit)) {
        Open(hit);
        event->accept();
        return;
    }
    // Other double clicks go to the tree's own handling inside AsUser, so an expansion that moves
    // the selection is reported.
    AsUser([this, event] { QTreeView::mouseDoubleClickEvent(event); });
}
