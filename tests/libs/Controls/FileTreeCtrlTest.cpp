// The folder tree on a temporary folder tree.
#include "CFileTreeCtrl.h"
#include "FolderRootsModel.h"
#include "TestSupport.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// Fixture that builds a temporary tree and shows a CFileTreeCtrl on it. The temporary root holds
// "CT study" (with "series 1" and "series 2"), "empty", ".hidden" (with "inside"), "Case" and the
// file "readme.txt". A model tester watches the tree's model for the whole test.
class FileTreeCtrlTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Every expected path in these tests is m_root followed by "/" and a relative part, so
        // m_root must not end in a slash.
        m_root = QString::fromStdString(m_temp.path());
        QDir dir(m_root);
        // mkpath also creates missing parents, so "CT study" and ".hidden" come into being through
        // their children.
        for (const char* folder : {"CT study/series 1", "CT study/series 2", "empty", ".hidden/inside", "Case"})
            ASSERT_TRUE(dir.mkpath(folder));
        // The file in "series 1" gives it content but no subfolder. "readme.txt" at the root is a
        // file the tree must not list.
        ASSERT_TRUE(testsupport::WriteFileBytes(m_temp.file("CT study/series 1/IM0001"), "x"));
        ASSERT_TRUE(testsupport::WriteFileBytes(m_temp.file("readme.txt"), "x"));
        m_tree = std::make_unique<CFileTreeCtrl>();
        // In Fatal mode the tester aborts at the first breach of the item-model contract. It
        // checks every change the model reports while the tree lists folders in the background.
        m_tester = std::make_unique<QAbstractItemModelTester>(m_tree->GetModel(),
                                                              QAbstractItemModelTester::FailureReportingMode::Fatal);
        // The window is shown and exposed so visualRect gives real geometry for the mouse clicks
        // in later tests.
        m_tree->resize(400, 500);
        m_tree->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_tree.get()));
    }
    void TearDown() override
    {
        // The tester is released first, so it no longer watches the model while the tree is
        // destroyed.
        m_tester.reset();
        m_tree.reset();
    }

    QStringList ChildNames(const QModelIndex& parent)
    {
        FolderRootsModel* model = m_tree->GetModel();
        QStringList names;
        // Reads the display text of column 0 for each row. Sorting makes the comparison
        // independent of the order in which the listing arrived.
        for (int row = 0; row < model->rowCount(parent); ++row)
            names << model->index(row, 0, parent).data().toString();
        names.sort();
        return names;
    }
    // Opens a folder and waits until its listing arrived.
    QStringList Open(const QModelIndex& parent, int expected)
    {
        // The listing arrives later, so the helper polls rowCount until it equals expected, within
        // qWaitFor's default timeout. If it times out, the EXPECT fails but the names are still
        // returned, so the caller's comparison shows what did arrive.
        m_tree->expand(parent);
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_tree->GetModel()->rowCount(parent) == expected; }));
        return ChildNames(parent);
    }

    testsupport::TempDir m_temp;
    QString m_root;
    std::unique_ptr<CFileTreeCtrl> m_tree;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

TEST_F(FileTreeCtrlTest, ListsVisibleFoldersOnlyWithArrowsOnlyWhereSubfoldersAre)
{
    // The trailing slash is dropped: GetRoots and the root item both answer m_root without it.
    m_tree->SetRootFolder(m_root + "/");
    FolderRootsModel* model = m_tree->GetModel();
    ASSERT_EQ(m_tree->GetRoots(), QStringList({m_root}));
    const QModelIndex root = model->RootIndex(0);
    EXPECT_EQ(root.data().toString(), m_root);
    // Only 3 of the root's 5 entries are shown: ".hidden" is hidden and "readme.txt" is a file.
    // The sort is case-sensitive, so "CT study" comes before "Case" because 'T' (0x54) sorts below
    // 'a' (0x61).
    EXPECT_EQ(Open(root, 3), QStringList({"CT study", "Case", "empty"}));

    const QModelIndex study = model->IndexOfPath(0, m_root + "/CT study");
    const QModelIndex empty = model->IndexOfPath(0, m_root + "/empty");
    // The arrow depends on subfolders: "CT study" has two and gets one, "empty" has none and gets
    // none.
    EXPECT_TRUE(model->hasChildren(study));
    EXPECT_FALSE(model->hasChildren(empty));
    EXPECT_EQ(Open(study, 2), QStringList({"series 1", "series 2"}));
    // A folder holding only a file has no arrow while files are not shown.
    EXPECT_FALSE(model->hasChildren(model->IndexOfPath(0, m_root + "/CT study/series 1")));
}

// A folder on a network share or any other file system that is not a local disk is never listed
// on the window thread to find whether it has subfolders: it gets an arrow without looking.
TEST_F(FileTreeCtrlTest, FoldersOfNetworkAndOtherMountsAreNotLookedInto)
{
    FolderRootsModel* model = m_tree->GetModel();
    // SetMounts gives the model its own mount table in place of the system's. The root is ext4,
    // "empty" is an nfs4 mount, and "Case" is an ext4 mount.
    model->SetMounts({{QStringLiteral("/"), QStringLiteral("ext4")},
                      {m_root + "/empty", QStringLiteral("nfs4")},
                      {m_root + "/Case", QStringLiteral("ext4")}});
    m_tree->SetRootFolder(m_root);
    const QModelIndex root = model->RootIndex(0);
    Open(root, 3);
    // "empty" reports children although it has none, because an nfs4 folder is not listed just to
    // decide the arrow.
    EXPECT_TRUE(model->hasChildren(model->IndexOfPath(0, m_root + "/empty"))) << "not looked into";
    EXPECT_FALSE(model->hasChildren(model->IndexOfPath(0, m_root + "/Case"))) << "a local disk is";
    // Opened, it is listed as every folder is (off this thread) and shows it is empty.
    EXPECT_TRUE(Open(model->IndexOfPath(0, m_root + "/empty"), 0).isEmpty());
}

TEST(MayProbeFolder, OnlyFoldersOnALocalDiskOrInMemory)
{
    // Each entry is a mount point and its file system type. Two entries share "/mnt/win" to test
    // which one wins.
    const std::vector<FolderMount> mounts = {
        {"/", "ext4"},          {"/home", "xfs"},          {"/mnt/share", "nfs4"},       {"/mnt/share/local", "tmpfs"},
        {"/media/u/CD", "iso9660"}, {"/home/u/remote", "fuse.sshfs"}, {"/mnt/win", "cifs"}, {"/mnt/win", "ext4"},
    };
    struct Case {
        const char* folder;
        bool probe;
    };
    // Each folder is decided by the deepest mount point that contains it at a folder boundary.
    // "/mnt/shared" is not under "/mnt/share", so it falls to "/" (ext4) and may be probed.
    // "/mnt/share/local/a" falls to the tmpfs mount rather than nfs4. "/home/u/remote/" still
    // matches fuse.sshfs despite the trailing slash. ext4, xfs and tmpfs allow a probe; nfs4,
    // iso9660, fuse.sshfs and cifs do not.
    for (const Case c : {Case{"/", true}, Case{"/usr/share", true}, Case{"/home/u", true}, Case{"/mnt/share", false},
                         Case{"/mnt/share/x/y", false}, Case{"/mnt/shared", true}, Case{"/mnt/share/local/a", true},
                         Case{"/media/u/CD/DICOM", false}, Case{"/home/u/remote/", false},
                         Case{"/mnt/win/a", true} /* the later mount on the same place hides the first */}) {
        EXPECT_EQ(MayProbeFolder(QString::fromLatin1(c.folder), mounts), c.probe) << c.folder;
    }
    EXPECT_FALSE(MayProbeFolder(QStringLiteral("/x"), {})) << "nothing known: not looked into";
    // The system's own table holds at least the root file system.
    const std::vector<FolderMount> system = ReadFolderMounts();
    EXPECT_TRUE(std::any_of(system.begin(), system.end(), [](const FolderMount& m) { return m.mountPoint == "/"; }));
}

// One selection case. found is whether SetSelectedPath returns a valid index. An empty selected
// means nothing is selected, so GetSelectedPath is empty.
struct SelectCase {
    const char* name;
    const char* path;     // below the temporary root; absolute when it starts with "/"
    const char* selected; // expected selected path below the root; "-" for the root itself
    bool found;
};
void PrintTo(const SelectCase& c, std::ostream* out) { *out << c.name; }

class FileTreeCtrlSelectTest : public FileTreeCtrlTest, public testing::WithParamInterface<SelectCase> {};

TEST_P(FileTreeCtrlSelectTest, SelectsWhatThePathReaches)
{
    const SelectCase& c = GetParam();
    m_tree->SetRootFolder(m_root);
    // A relative case path is joined to the temporary root with one slash. An absolute one is used
    // as it is.
    const QString path = QString(c.path).startsWith('/') ? QString(c.path) : m_root + "/" + c.path;
    const QModelIndex item = m_tree->SetSelectedPath(path, true);
    EXPECT_EQ(item.isValid(), c.found);
    // Maps the case's selected field to a full path: "-" is the root itself, "" is no selection,
    // and anything else is a path below the root.
    const QString expected = QString(c.selected) == "-" ? m_root
                           : QString(c.selected).isEmpty() ? QString()
                                                           : m_root + "/" + c.selected;
    EXPECT_EQ(m_tree->GetSelectedPath(), expected);
    if (c.found) {
        EXPECT_EQ(m_tree->GetModel()->FilePath(item), expected);
        // The found item must be visible: either its parent is expanded, or it is a top-level root
        // with no parent.
        EXPECT_TRUE(m_tree->isExpanded(item.parent()) || !item.parent().isValid());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileTreeCtrlSelectTest,
    testing::Values(SelectCase{"DeepFolder", "CT study/series 2", "CT study/series 2", true},
                    SelectCase{"TrailingSlash", "CT study/", "CT study", true},
                    SelectCase{"MissingLastSelectsParent", "CT study/series 9", "CT study", true},
                    SelectCase{"HiddenLastSelectsParent", ".hidden", "-", true},
                    SelectCase{"HiddenInTheMiddle", ".hidden/inside", "-", false},
                    SelectCase{"MissingInTheMiddle", "CT study/none/series 1", "CT study", false},
                    SelectCase{"CaseMatters", "case", "-", true},
                    SelectCase{"FileIsNoFolder", "readme.txt", "-", true},
                    SelectCase{"OutsideTheRoot", "/", "", false},
                    SelectCase{"DotsLeadingOutside", "CT study/../../..", "", false}),
    [](const testing::TestParamInfo<SelectCase>& info) { return std::string(info.param.name); });

TEST_F(FileTreeCtrlTest, StandardRootsAreHomeAndTheFileSystemRoot)
{
    const QByteArray home = qgetenv("HOME");
    // HOME points at the temporary root only while Refresh builds the standard roots, then it is
    // restored for the rest of the process.
    qputenv("HOME", m_root.toUtf8());
    m_tree->Refresh();
    qputenv("HOME", home);
    const QStringList roots = m_tree->GetRoots();
    ASSERT_GE(roots.size(), 2);
    EXPECT_EQ(roots.at(0), m_root);
    EXPECT_EQ(roots.at(1), "/");
    // A path below home is found under the home root, the closest one.
    const QModelIndex item = m_tree->SetSelectedPath(m_root + "/Case");
    ASSERT_TRUE(item.isValid());
    // m_root also lies below "/", yet the item hangs under root 0 (home), the closer root.
    EXPECT_EQ(item.parent(), m_tree->GetModel()->RootIndex(0));
    EXPECT_EQ(m_tree->GetSelectedPath(), m_root + "/Case");
    // The selection survives a rebuild.
    m_tree->Refresh();
    EXPECT_EQ(m_tree->GetSelectedPath(), m_root + "/Case");
    // Backspace moves the selection up to the parent folder.
    QTest::keyClick(m_tree.get(), Qt::Key_Backspace);
    EXPECT_EQ(m_tree->GetSelectedPath(), m_root);
}

TEST_F(FileTreeCtrlTest, BackAndForwardRevisitSelections)
{
    m_tree->SetRootFolder(m_root);
    // Right after SetRootFolder there is no earlier selection to go back to.
    EXPECT_FALSE(m_tree->Back());
    m_tree->SetSelectedPath(m_root + "/CT study");
    m_tree->SetSelectedPath(m_root + "/CT study/series 2");
    m_tree->SetSelectedPath(m_root + "/Case");
    ASSERT_TRUE(m_tree->CanGoBack());
    // Alt+Left does the same as Back(): one step back in the selection history.
    QTest::keyClick(m_tree.get(), Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(m_tree->GetSelectedPath(), m_root + "/CT study/series 2");
    EXPECT_TRUE(m_tree->Back());
    EXPECT_EQ(m_tree->GetSelectedPath(), m_root + "/CT study");
    EXPECT_TRUE(m_tree->CanGoForward());
    QTest::keyClick(m_tree.get(), Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(m_tree->GetSelectedPath(), m_root + "/CT study/series 2");
    EXPECT_TRUE(m_tree->Forward());
    EXPECT_EQ(m_tree->GetSelectedPath(), m_root + "/Case");
    EXPECT_FALSE(m_tree->Forward());

    // With the limit lowered to 1, one step back still succeeds and then no further step remains.
    m_tree->SetMaxHistory(1);
    EXPECT_TRUE(m_tree->Back());
    EXPECT_FALSE(m_tree->CanGoBack());
}

TEST_F(FileTreeCtrlTest, EnterAndADoubleClickOnAFolderWithoutSubfoldersOpenItOnTheDesktop)
{
    QStringList opened;
    // The opener records the paths it is given instead of opening them on the desktop. Returning
    // true reports success.
    m_tree->SetOpener([&](const QString& path) {
        opened << path;
        return true;
    });
    m_tree->SetRootFolder(m_root);
    const QModelIndex study = m_tree->SetSelectedPath(m_root + "/CT study");
    // Return opens the selected folder through the opener even though "CT study" has subfolders.
    QTest::keyClick(m_tree.get(), Qt::Key_Return);
    EXPECT_EQ(opened, QStringList{m_root + "/CT study"});

    // A folder with sub-folders opens in the tree, one without on the desktop.
    opened.clear();
    // Collapsed first, so the double click on a folder with subfolders acts in the tree, which the
    // empty opened list confirms.
    m_tree->collapse(study);
    QTest::mouseDClick(m_tree->viewport(), Qt::LeftButton, {}, m_tree->visualRect(study).center());
    EXPECT_TRUE(opened.isEmpty());
    const QModelIndex empty = m_tree->SetSelectedPath(m_root + "/empty");
    // The double click chooses by hasChildren, so the test waits until the model reports that
    // "empty" has none.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_tree->GetModel()->hasChildren(empty); }));
    QTest::mouseDClick(m_tree->viewport(), Qt::LeftButton, {}, m_tree->visualRect(empty).center());
    EXPECT_EQ(opened, QStringList{m_root + "/empty"});

    opened.clear();
    // With opening disallowed, Return no longer calls the opener.
    m_tree->SetAllowOpen(false);
    QTest::keyClick(m_tree.get(), Qt::Key_Return);
    EXPECT_TRUE(opened.isEmpty());
}

} // namespace
