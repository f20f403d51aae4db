/*
 * Merges several QFileSystemModel instances, one per root folder, into one tree whose top-level
 * rows are the roots. Each proxy index carries an id into m_nodes, a Node holding the root number
 * and a persistent source index. FromSource finds or creates that id through m_ids, and NodeOf
 * maps it back. Connect forwards each source model's row, data, layout and reset signals,
 * translating parents and remapping persistent indexes across layout changes. hasChildren avoids
 * reading folders on file systems that MayProbeFolder rejects, judged from the mount table that
 * ReadFolderMounts parses.
 */
#include "FolderRootsModel.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QTextDocument>

namespace {

// Icons and type names from the entry's kind alone. The default provider looks into files to
// learn their type, which reads every file of a listed folder (slow on a CD) and blocks for ever
// on a pipe or a device file.
class KindIconProvider : public QFileIconProvider {
public:
    // The overload taking only an icon type is passed through unchanged. Only the per-entry
    // overloads answer from the entry's kind.
    QIcon icon(IconType type) const override { return QFileIconProvider::icon(type); }
    QIcon icon(const QFileInfo& info) const override
    {
        return QFileIconProvider::icon(info.isDir() ? QFileIconProvider::Folder : QFileIconProvider::File);
    }
    QString type(const QFileInfo& info) const override
    {
        return info.isDir() ? QStringLiteral("Folder") : QStringLiteral("File");
    }
};

} // namespace

// The provider is created before any file-system model, and SetRoots hands every model its raw
// pointer.
FolderRootsModel::FolderRootsModel(QObject* parent)
    : QAbstractItemModel(parent)
    , m_iconProvider(std::make_unique<KindIconProvider>())
{
}

FolderRootsModel::~FolderRootsModel()
{
    // The file-system models use the icon provider until they are gone.
    for (Root& root : m_roots)
        delete root.model;
    m_roots.clear();
}

void FolderRootsModel::Clear()
{
    for (Root& root : m_roots) {
        if (root.model) {
            // Disconnecting first means the lambdas set up by Connect, which index m_roots, are
            // not run by a model that is being deleted.
            root.model->disconnect(this);
            delete root.model;
        }
    }
    m_roots.clear();
    // Node ids are positions in m_nodes. Clearing them is only done inside SetRoots' reset, where
    // no proxy index survives.
    m_nodes.clear();
    m_ids.clear();
}

void FolderRootsModel::SetRoots(const QStringList& roots, const QStringList& mediaRoots, bool showFiles)
{
    // The whole tree is reset, so every existing proxy index becomes invalid.
    beginResetModel();
    Clear();
    m_showFiles = showFiles;
    for (const QString& path : roots) {
        if (!QFileInfo(path).isDir())
            continue;
        Root root;
        root.path = path;
        root.media = mediaRoots.contains(path);
        root.model = new QFileSystemModel(this);
        root.model->setIconProvider(m_iconProvider.get());
        root.model->setOption(QFileSystemModel::DontUseCustomDirectoryIcons);
        // Files are listed only with showFiles. QDir::Hidden is not in the filter, so hidden
        // entries are left out.
        root.model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | (showFiles ? QDir::Files : QDir::Filters()));
        root.model->setRootPath(path);
        // A path the model cannot index is dropped together with its model.
        root.index = root.model->index(path);
        if (!root.index.isValid()) {
            delete root.model;
            continue;
        }
        m_roots.push_back(root);
        // Connect takes the root's position in m_roots, and its lambdas use that number for every
        // later lookup.
        Connect(static_cast<int>(m_roots.size()) - 1);
    }
    endResetModel();
}

QStringList FolderRootsModel::Roots() const
{
    QStringList paths;
    for (const Root& root : m_roots)
        paths << root.path;
    return paths;
}

// Walks up from source and is true when the root's own item is source or one of its ancestors.
// Items above the root, which the file-system model also holds, and invalid indexes give false.
bool FolderRootsModel::InRoot(int root, const QModelIndex& source) const
{
    const QModelIndex top = m_roots[static_cast<size_t>(root)].index;
    for (QModelIndex at = source; at.isValid(); at = at.parent()) {
        if (at == top)
            return true;
    }
    return false;
}

void FolderRootsModel::Connect(int root)
{
    QFileSystemModel* model = m_roots[static_cast<size_t>(root)].model;
    // forward records in Root::forwarding whether the change lies under this root and returns the
    // proxy parent. forwarded reads and clears that flag, so an end is passed on only when its
    // begin was.
    auto forward = [this, root](const QModelIndex& parent) -> QModelIndex {
        Root& r = m_roots[static_cast<size_t>(root)];
        r.forwarding = InRoot(root, parent);
        return r.forwarding ? FromSource(root, parent) : QModelIndex();
    };
    auto forwarded = [this, root] {
        Root& r = m_roots[static_cast<size_t>(root)];
        const bool was = r.forwarding;
        r.forwarding = false;
        return was;
    };
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this, forward](const QModelIndex& parent, int first, int last) {
                const QModelIndex proxy = forward(parent);
                if (proxy.isValid())
                    beginInsertRows(proxy, first, last);
            });
    // After rows arrive, the parent's cached subfolder answer is reset to -1, so hasChildren looks
    // again.
    connect(model, &QAbstractItemModel::rowsInserted, this, [this, forwarded, root](const QModelIndex& parent) {
        if (forwarded()) {
            if (const Node* node = NodeOf(FromSource(root, parent)))
                node->hasSubfolders = -1;
            endInsertRows();
        }
    });
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this, forward](const QModelIndex& parent, int first, int last) {
                const QModelIndex proxy = forward(parent);
                if (proxy.isValid())
                    beginRemoveRows(proxy, first, last);
            });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this, forwarded, root](const QModelIndex& parent) {
        if (forwarded()) {
            endRemoveRows();
            // Removed source rows invalidate their persistent indexes, and ForgetRemovedNodes then
            // drops their lookup keys. The parent's cached answer is reset afterwards.
            ForgetRemovedNodes();
            if (const Node* node = NodeOf(FromSource(root, parent)))
                node->hasSubfolders = -1;
        }
    });
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this, root](const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
                // Only column-0 changes under this root are passed on, and only when both corners
                // map to the same proxy parent.
                if (topLeft.column() > 0 || !InRoot(root, topLeft))
                    return;
                const QModelIndex first = FromSource(root, topLeft);
                const QModelIndex last = FromSource(root, bottomRight.siblingAtColumn(0));
                if (first.isValid() && last.isValid() && first.parent() == last.parent())
                    emit dataChanged(first, last, roles);
            });
    connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] {
        emit layoutAboutToBeChanged();
        // Every persistent proxy index is saved with its node's source index. The source model
        // keeps that persistent source index up to date through the change.
        m_layoutBefore = persistentIndexList();
        m_layoutSources.clear();
        for (const QModelIndex& index : m_layoutBefore) {
            const Node* node = NodeOf(index);
            m_layoutSources.push_back(node ? node->source : QPersistentModelIndex());
        }
    });
    connect(model, &QAbstractItemModel::layoutChanged, this, [this] {
        QModelIndexList after;
        // Each saved proxy index is rebuilt from its moved source index in its original column. A
        // node whose source went away maps to an invalid index. A layout change in any root remaps
        // the whole proxy.
        for (size_t i = 0; i < m_layoutSources.size(); ++i) {
            const Node* node = NodeOf(m_layoutBefore.at(static_cast<qsizetype>(i)));
            after << (node ? FromSource(node->root, m_layoutSources[i]).siblingAtColumn(m_layoutBefore.at(static_cast<qsizetype>(i)).column())
                           : QModelIndex());
        }
        changePersistentIndexList(m_layoutBefore, after);
        m_layoutBefore.clear();
        m_layoutSources.clear();
        emit layoutChanged();
    });
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        // After a source reset all node ids are dropped, and every root's source index is looked
        // up again by its path.
        m_nodes.clear();
        m_ids.clear();
        for (Root& r : m_roots)
            r.index = r.model->index(r.path);
        endResetModel();
    });
}

void FolderRootsModel::ForgetRemovedNodes()
{
    // Ids stay unique (nodes are never reused); only the lookup of gone folders is dropped, as
    // the file-system model may give a new folder the address of a removed one.
    for (auto it = m_ids.begin(); it != m_ids.end();) {
        if (!m_nodes[it.value()].source.isValid())
            it = m_ids.erase(it);
        else
            ++it;
    }
}

QModelIndex FolderRootsModel::FromSource(int root, const QModelIndex& source) const
{
    if (root < 0 || static_cast<size_t>(root) >= m_roots.size() || !source.isValid())
        return {};
    // The proxy has one column, so every source column of an item maps to the same node.
    const QModelIndex first = source.siblingAtColumn(0);
    const QPair<int, const void*> key(root, first.internalPointer());
    quintptr id = m_ids.value(key, ~quintptr(0));
    // A stored id is reused only while its node still points at this very source item. Otherwise a
    // new node is appended, so m_nodes only grows until a reset.
    if (id == ~quintptr(0) || m_nodes[id].source != first) {
        id = m_nodes.size();
        m_nodes.push_back(Node{root, QPersistentModelIndex(first)});
        m_ids.insert(key, id);
    }
    // A root's own item is top-level row number root, and every other item keeps its source row.
    // E.g. the second root's folder is row 1, and its third listed subfolder is row 2.
    const int row = first == m_roots[static_cast<size_t>(root)].index ? root : first.row();
    return createIndex(row, 0, id);
}

const FolderRootsModel::Node* FolderRootsModel::NodeOf(const QModelIndex& index) const
{
    // Rejects indexes of other models, ids beyond m_nodes, and nodes whose source item has been
    // removed.
    if (!index.isValid() || index.model() != this || index.internalId() >= m_nodes.size())
        return nullptr;
    const Node& node = m_nodes[index.internalId()];
    return node.source.isValid() ? &node : nullptr;
}

QModelIndex FolderRootsModel::RootIndex(int root) const
{
    if (root < 0 || static_cast<size_t>(root) >= m_roots.size())
        return {};
    return FromSource(root, m_roots[static_cast<size_t>(root)].index);
}

QModelIndex FolderRootsModel::IndexOfPath(int root, const QString& path) const
{
    if (root < 0 || static_cast<size_t>(root) >= m_roots.size())
        return {};
    // model->index(path) may give an item above the root or an invalid one, and InRoot rejects
    // both.
    const QModelIndex source = m_roots[static_cast<size_t>(root)].model->index(path);
    return InRoot(root, source) ? FromSource(root, source) : QModelIndex();
}

QString FolderRootsModel::FilePath(const QModelIndex& index) const
{
    const Node* node = NodeOf(index);
    return node ? m_roots[static_cast<size_t>(node->root)].model->filePath(node->source) : QString();
}

QModelIndex FolderRootsModel::index(int row, int column, const QModelIndex& parent) const
{
    // Only column 0 exists. At the top level the row is the root number.
    if (row < 0 || column != 0)
        return {};
    if (!parent.isValid())
        return static_cast<size_t>(row) < m_roots.size() ? RootIndex(row) : QModelIndex();
    const Node* node = NodeOf(parent);
    if (!node)
        return {};
    const Root& root = m_roots[static_cast<size_t>(node->root)];
    // Rows beyond what the source has loaded so far give an invalid index.
    if (row >= root.model->rowCount(node->source))
        return {};
    return FromSource(node->root, root.model->index(row, 0, node->source));
}

QModelIndex FolderRootsModel::parent(const QModelIndex& child) const
{
    const Node* node = NodeOf(child);
    // A root's own item sits under the invisible top, even though its source item has a parent in
    // the file-system model.
    if (!node || node->source == m_roots[static_cast<size_t>(node->root)].index)
        return {};
    return FromSource(node->root, node->source.parent());
}

int FolderRootsModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return static_cast<int>(m_roots.size());
    if (parent.column() > 0)
        return 0;
    const Node* node = NodeOf(parent);
    return node ? m_roots[static_cast<size_t>(node->root)].model->rowCount(node->source) : 0;
}

int FolderRootsModel::columnCount(const QModelIndex& parent) const
{
    return parent.column() > 0 ? 0 : 1;
}

bool FolderRootsModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return !m_roots.empty();
    const Node* node = NodeOf(parent);
    if (!node)
        return false;
    const Root& root = m_roots[static_cast<size_t>(node->root)];
    // A root always shows an expand arrow.
    if (node->source == root.index)
        return true;
    if (root.model->rowCount(node->source) > 0)
        return true;
    if (!root.model->isDir(node->source))
        return false;
    if (root.media && node->source.parent() == root.index)
        return true; // a mount point: not read before it is opened
    if (node->hasSubfolders < 0 && !MayProbeFolder(root.model->filePath(node->source), Mounts()))
        return true; // offered for opening; listed off this thread when opened
    // The probe uses the source model's filter and stops at the first entry found. Its answer is
    // cached in the node until rows are inserted or removed under it.
    if (node->hasSubfolders < 0) {
        QDirIterator entries(root.model->filePath(node->source),
                             QDir::AllDirs | QDir::NoDotAndDotDot | (m_showFiles ? QDir::Files : QDir::Filters()));
        node->hasSubfolders = entries.hasNext() ? 1 : 0;
    }
    return node->hasSubfolders == 1;
}

void FolderRootsModel::SetMounts(std::vector<FolderMount> mounts)
{
    m_mounts = std::move(mounts);
    // A table set here is never replaced by a read from the system.
    m_mountsFixed = true;
}

const std::vector<FolderMount>& FolderRootsModel::Mounts() const
{
    // The table is small and read from memory; read again now and then, as shares come and go.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Without a fixed table, mounts are read on first use and again once the last read is more
    // than 3000 ms old.
    if (!m_mountsFixed && (m_mountsReadAt < 0 || now - m_mountsReadAt > 3000)) {
        m_mounts = ReadFolderMounts();
        m_mountsReadAt = now;
    }
    return m_mounts;
}

namespace {

// The table writes a space, tab, newline and backslash of a path as \040, \011, \012, \134.
QString DecodeMountField(const QByteArray& field)
{
    QByteArray decoded;
    decoded.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // Three characters must follow the backslash. toInt in base 8 turns them into one byte,
        // e.g. \040 gives 32, a space. A backslash without three octal digits after it is copied
        // as is.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int value = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                decoded.append(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        decoded.append(field[i]);
    }
    // Unescaping works on raw bytes and UTF-8 decoding comes last, so multibyte names stay intact.
    return QString::fromUtf8(decoded);
}

bool IsLocalFileSystemType(const QString& type)
{
    // Only these types count as local. Any other type, such as a network or FUSE file system, is
    // never probed.
    static const QStringList local = {
        QStringLiteral("ext2"),  QStringLiteral("ext3"),     QStringLiteral("ext4"),     QStringLiteral("xfs"),
        QStringLiteral("btrfs"), QStringLiteral("f2fs"),     QStringLiteral("jfs"),      QStringLiteral("reiserfs"),
        QStringLiteral("zfs"),   QStringLiteral("bcachefs"), QStringLiteral("tmpfs"),    QStringLiteral("ramfs"),
        QStringLiteral("overlay"), QStringLiteral("rootfs"), QStringLiteral("devtmpfs"),
    };
    return local.contains(type);
}

} // namespace

std::vector<FolderMount> ReadFolderMounts()
{
    std::vector<FolderMount> mounts;
    QFile file(QStringLiteral("/proc/self/mounts"));
    if (!file.open(QIODevice::ReadOnly))
        return mounts;
    // A file of the kernel's: its size is unknown, so read to its end.
    const QByteArray all = file.readAll();
    for (const QByteArray& line : all.split('\n')) {
        // Fields are split on single spaces. Lines with fewer than three fields, such as the empty
        // one after the final newline, are skipped.
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 3)
            continue;
        // The mount point is cleaned so it compares equal to the cleaned folder paths in
        // MayProbeFolder.
        mounts.push_back({QDir::cleanPath(DecodeMountField(fields[1])), QString::fromUtf8(fields[2])});
    }
    return mounts;
}

bool MayProbeFolder(const QString& folder, const std::vector<FolderMount>& mounts)
{
    const QString path = QDir::cleanPath(folder);
    const FolderMount* holder = nullptr;
    for (const FolderMount& mount : mounts) {
        // The "/" mount holds every path. Any other mount holds a path that equals its mount point
        // or continues it after a '/'. E.g. /mnt holds /mnt/usb but not /mnt2.
        const bool above = mount.mountPoint == QStringLiteral("/")
                           || path == mount.mountPoint || path.startsWith(mount.mountPoint + QLatin1Char('/'));
        // A longer mount point beats a shorter one. Among mount points of equal length, >= lets
        // the later entry in the table win.
        if (above && (holder == nullptr || mount.mountPoint.size() >= holder->mountPoint.size()))
            holder = &mount;
    }
    // A path with no holding mount, or one whose mount has a non-local type, is not probed.
    return holder != nullptr && IsLocalFileSystemType(holder->type);
}

bool FolderRootsModel::canFetchMore(const QModelIndex& parent) const
{
    const Node* node = NodeOf(parent);
    // Loading is delegated to the node's source model. The rows it adds reach the proxy through
    // the rowsInserted handler set up in Connect.
    return node && m_roots[static_cast<size_t>(node->root)].model->canFetchMore(node->source);
}

void FolderRootsModel::fetchMore(const QModelIndex& parent)
{
    if (const Node* node = NodeOf(parent))
        m_roots[static_cast<size_t>(node->root)].model->fetchMore(node->source);
}

QVariant FolderRootsModel::data(const QModelIndex& index, int role) const
{
    const Node* node = NodeOf(index);
    if (!node)
        return {};
    const Root& root = m_roots[static_cast<size_t>(node->root)];
    // A root's item shows its full path instead of a folder name. Its tooltip is that path
    // converted from plain text.
    if (node->source == root.index && role == Qt::DisplayRole)
        return root.path; // a root shows its whole path
    if (node->source == root.index && role == Qt::ToolTipRole)
        return Qt::convertFromPlainText(root.path); // a medium's name is never read as markup
    if (role == Qt::DisplayRole || role == Qt::DecorationRole || role == Qt::ToolTipRole
        || role == QFileSystemModel::FilePathRole || role == QFileSystemModel::FileNameRole) {
        // Other items take display, icon, path and name from the source model and have no tooltip.
        if (role == Qt::ToolTipRole)
            return {};
        return root.model->data(node->source, role);
    }
    return {};
}

Qt::ItemFlags FolderRootsModel::flags(const QModelIndex& index) const
{
    // An index whose node is gone, or that NodeOf rejects, gets no flags.
    return NodeOf(index) ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
