#include "dialogs/BrowseFolderDlg.h"

#include "common/Icons.h"

#include "Controls/CFileTreeCtrl.h"
#include "Controls/FolderRootsModel.h"
#include "Language/TarnwickLanguage.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick::app {

bool CanConfirmFolder(const QString& selectedPath)
{
    if (selectedPath.isEmpty())
        return false;
    const QFileInfo info(selectedPath);
    return info.isAbsolute() && info.isDir();
}

CBrowseFolderDlg::CBrowseFolderDlg(CTarnwickLanguage* language, QWidget* parent) : QDialog(parent)
{
    const CTarnwickLanguage builtIn;
    const CTarnwickLanguage& texts = language ? *language : builtIn;

    setObjectName(QStringLiteral("browseFolderDialog"));
    setWindowIcon(ProgramIcon());
    setWindowTitle(texts.GetText(QStringLiteral("browsefolder_title")));
    setSizeGripEnabled(true);

    auto* layout = new QVBoxLayout(this);
    m_tree = new CFileTreeCtrl(this);
    m_tree->setObjectName(QStringLiteral("folderTree"));
    m_tree->SetShowFiles(false);
    // Enter takes the folder (the default button) and never opens the desktop's file manager.
    m_tree->SetAllowOpen(false);
    layout->addWidget(m_tree, 1);
    auto* pathRow = new QHBoxLayout;
    auto* pathLabel = new QLabel(texts.GetText(QStringLiteral("browsefolder_path")), this);
    pathLabel->setObjectName(QStringLiteral("folderPathLabel"));
    m_pathEdit = new QLineEdit(this);
    m_pathEdit->setObjectName(QStringLiteral("folderPath"));
    m_pathEdit->setClearButtonEnabled(true);
    pathLabel->setBuddy(m_pathEdit);
    pathRow->addWidget(pathLabel);
    pathRow->addWidget(m_pathEdit, 1);
    layout->addLayout(pathRow);

    auto* bottom = new QHBoxLayout;
    m_recursiveBox = new QCheckBox(texts.GetText(QStringLiteral("browsefolder_recursivescan")), this);
    m_recursiveBox->setObjectName(QStringLiteral("recursiveCheck"));
    m_recursiveBox->setChecked(m_recursive);
    bottom->addWidget(m_recursiveBox);
    bottom->addStretch(1);
    auto* buttons = new QDialogButtonBox(this);
    buttons->setObjectName(QStringLiteral("browseFolderButtons"));
    m_ok = buttons->addButton(texts.GetText(QStringLiteral("ok_btn")), QDialogButtonBox::AcceptRole);
    m_ok->setObjectName(QStringLiteral("okButton"));
    m_ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(texts.GetText(QStringLiteral("cancel_btn")), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &CBrowseFolderDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CBrowseFolderDlg::reject);
    bottom->addWidget(buttons);
    layout->addLayout(bottom);

    // What the user typed or chose in the tree last is what OK takes. The field follows the
    // tree only when the user chose a folder there (a click, also on the folder already chosen,
    // or the keys); folders that the tree lists, sorts or drops later move neither the field
    // nor the selection.
    connect(m_tree, &CFileTreeCtrl::selectionChangedByUser, this, &CBrowseFolderDlg::TakeTreePath);
    connect(m_tree, &QAbstractItemView::clicked, this, &CBrowseFolderDlg::TakeTreePath);
    connect(m_pathEdit, &QLineEdit::textEdited, this, &CBrowseFolderDlg::UpdateOk);
    // A folder that goes away can no longer be taken.
    FolderRootsModel* model = m_tree->GetModel();
    connect(model, &QAbstractItemModel::modelReset, this, &CBrowseFolderDlg::UpdateOk);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &CBrowseFolderDlg::UpdateOk);
    connect(model, &QAbstractItemModel::layoutChanged, this, &CBrowseFolderDlg::UpdateOk);
    TakeTreePath();

    // The folders above the start folder are listed after it was selected, and sorted after
    // that; each listing or sort moves it, so it is brought back into view until the user does
    // anything in the dialog: from then on the tree never moves under the pointer.
    const auto follow = [this] {
        if (m_followSelection)
            ShowSelection();
    };
    connect(model, &QAbstractItemModel::rowsInserted, this, follow);
    connect(model, &QAbstractItemModel::layoutChanged, this, follow);
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);

    // Sized by the font, so the dialog grows with the desktop's scale; never smaller than this.
    const QFontMetrics metrics(font());
    const QSize initial = sizeHint().expandedTo(QSize(metrics.averageCharWidth() * 60, metrics.lineSpacing() * 26));
    resize(initial);
    setMinimumSize(initial);
}

void CBrowseFolderDlg::SetRootFolder(const QString& folder)
{
    m_rootFolder = folder;
    m_tree->SetRootFolder(folder);
    if (!m_selectFolder.isEmpty())
        m_tree->SetSelectedPath(m_selectFolder, true);
    m_followSelection = !m_tree->GetSelectedPath().isEmpty();
    TakeTreePath();
}

void CBrowseFolderDlg::SetSelectedFolder(const QString& folder)
{
    m_selectFolder = folder;
    if (folder.isEmpty())
        m_tree->clearSelection();
    else
        m_tree->SetSelectedPath(folder, true);
    m_followSelection = !m_tree->GetSelectedPath().isEmpty();
    TakeTreePath();
}

void CBrowseFolderDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    ShowSelection();
    // The path shown is selected, so typing replaces it.
    m_pathEdit->setFocus(Qt::OtherFocusReason);
    m_pathEdit->selectAll();
}

bool CBrowseFolderDlg::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::Wheel:
        m_followSelection = false;
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void CBrowseFolderDlg::ShowSelection()
{
    const QModelIndex current = m_tree->currentIndex();
    if (current.isValid() && !m_tree->GetSelectedPath().isEmpty())
        m_tree->scrollTo(current, QAbstractItemView::PositionAtCenter);
}

void CBrowseFolderDlg::SetRecursive(bool recursive)
{
    m_recursive = recursive;
    m_recursiveBox->setChecked(recursive);
}

void CBrowseFolderDlg::TakeTreePath()
{
    const QString selected = m_tree->GetSelectedPath();
    if (m_pathEdit->text() != selected)
        m_pathEdit->setText(selected);
    UpdateOk();
}

QString CBrowseFolderDlg::CandidateFolder() const
{
    QString path = m_pathEdit->text().trimmed();
    if (path.isEmpty())
        return QString();
    if (path == QStringLiteral("~") || path.startsWith(QStringLiteral("~/")))
        path = QDir::homePath() + path.mid(1);
    path = QDir::cleanPath(path);
    // Below a set root (a medium's sub-folder) nothing outside it may be typed.
    if (!m_rootFolder.isEmpty()) {
        const QString root = QDir::cleanPath(m_rootFolder);
        if (path != root && !path.startsWith(root == QStringLiteral("/") ? root : root + QLatin1Char('/')))
            return QString();
    }
    return path;
}

void CBrowseFolderDlg::UpdateOk()
{
    m_ok->setEnabled(CanConfirmFolder(CandidateFolder()));
}

void CBrowseFolderDlg::accept()
{
    const QString selected = CandidateFolder();
    if (!CanConfirmFolder(selected)) {
        // The folder went away since it was selected.
        UpdateOk();
        return;
    }
    m_recursive = m_recursiveBox->isChecked();
    m_chosenFolder = selected;
    QDialog::accept();
}

} // namespace tarnwick::app
