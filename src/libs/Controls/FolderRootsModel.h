#pragma once
// The folder tree's model: several root folders side by side at the top level (home, "/", the
// folders where removable media are mounted), each showing its folder tree below it from a
// QFileSystemModel of its own. Hidden (dot) folders are never listed. A folder that has not been
// listed yet gets an expand arrow only when it holds a visible subfolder (found by a listing that
// stops at the first one); the roots and the media mount points get one without looking, so no
// medium is read before the user opens it. Nor is a folder on a network share, a medium or any
// other file system that is not a local disk looked into: a hung server would freeze the window.
#include <QAbstractItemModel>
#include <QHash>
#include <QPersistentModelIndex>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QAbstractFileIconProvider;
class QFileSystemModel;

// A mounted file system: where it is mounted and its type ("ext4", "nfs4", "fuse.sshfs" ...).
struct FolderMount {
    QString mountPoint;
    QString type;
};

// The mounts of /proc/self/mounts, in their order.
std::vector<FolderMount> ReadFolderMounts();
// Whether a folder may be listed on the window thread to see whether it has subfolders: it lies
// on a local disk or memory file system (the mount that holds it is the last one, in the
// table's order, whose mount point is the folder or above it). Unknown: not.
bool MayProbeFolder(const QString& folder, const std::vector<FolderMount>& mounts);

class FolderRootsModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit FolderRootsModel(QObject* parent = nullptr);
    ~FolderRootsModel() override;

    // Replaces the roots (absolute, clean paths; ones that are no folder are left out). With
    // showFiles the files of each folder are listed too. mediaRoots are the roots whose direct
    // subfolders are media mount points.
    void SetRoots(const QStringList& roots, const QStringList& mediaRoots, bool showFiles);
    QStringList Roots() const;
    // Where the file systems are mounted; read from the system (again every few seconds) unless
    // set here.
    void SetMounts(std::vector<FolderMount> mounts);

    // The item of a path that lies in root number root; invalid when it is not listed.
    QModelIndex IndexOfPath(int root, const QString& path) const;
    QModelIndex RootIndex(int root) const;
    // The item's full path; empty for an invalid index.
    QString FilePath(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Root {
        QString path;
        bool media = false;
        QFileSystemModel* model = nullptr;
        QPersistentModelIndex index;
        bool forwarding = false; // a begin of the source's change was passed on
    };
    struct Node {
        int root;
        QPersistentModelIndex source;
        mutable signed char hasSubfolders = -1; // -1 not looked yet
    };

    QModelIndex FromSource(int root, const QModelIndex& source) const;
    const Node* NodeOf(const QModelIndex& index) const;
    bool InRoot(int root, const QModelIndex& source) const;
    void Connect(int root);
    void ForgetRemovedNodes();
    void Clear();

    const std::vector<FolderMount>& Mounts() const;

    std::unique_ptr<QAbstractFileIconProvider> m_iconProvider;
    mutable std::vector<FolderMount> m_mounts;
    mutable qint64 m_mountsReadAt = -1; // ms since the epoch; -1: never, or set from outside
    bool m_mountsFixed = false;
    std::vector<Root> m_roots;
    bool m_showFiles = false;
    mutable std::vector<Node> m_nodes;
    mutable QHash<QPair<int, const void*>, quintptr> m_ids;
    QModelIndexList m_layoutBefore;
    std::vector<QPersistentModelIndex> m_layoutSources;
};
