#include "dialogs/ChooseDestinationDlg.h"

#include "common/Icons.h"
#include "common/ShownText.h"
#include "dialogs/MessageBox.h"

#include "Controls/XListModel.h"
#include "Dicom/Settings/DcmStationList.h"
#include "Language/TarnwickLanguage.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnwick::app {

std::vector<DestinationChoice> DestinationChoices(const DcmStationList* stations)
{
    std::vector<DestinationChoice> choices;
    if (!stations)
        return choices;
    const std::vector<DcmStation>& all = stations->GetStations();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].IsStorageScp())
            choices.push_back({all[i].GetAlias(), i});
    }
    // The order of the sorted lists elsewhere in the program.
    const QCollator collator = XListModel::TextCollator(false);
    std::stable_sort(choices.begin(), choices.end(), [&collator](const DestinationChoice& a, const DestinationChoice& b) {
        return collator.compare(a.alias, b.alias) < 0;
    });
    return choices;
}

bool FindChosenStation(const DcmStationList* stations, const DestinationChoice& choice, DcmStation& station)
{
    if (!stations)
        return false;
    // By place first, so that of two stations with one alias the one chosen is the one taken.
    const std::vector<DcmStation>& all = stations->GetStations();
    if (choice.index < all.size() && all[choice.index].GetAlias() == choice.alias) {
        station = all[choice.index];
        return true;
    }
    return stations->GetStationByAlias(choice.alias, station);
}

bool CanConfirmDestination(const DcmStationList* stations, int selectedEntry)
{
    return stations && selectedEntry >= 0;
}

CChooseDestinationDlg::CChooseDestinationDlg(CTarnwickLanguage* language, QWidget* parent) : QDialog(parent)
{
    const CTarnwickLanguage builtIn;
    const CTarnwickLanguage& texts = language ? *language : builtIn;
    m_question = texts.GetText(QStringLiteral("choosedestination_question_cancel"));
    m_mediumText = texts.GetText(QStringLiteral("choosedestination_medium"));

    setObjectName(QStringLiteral("chooseDestinationDialog"));
    setWindowIcon(ProgramIcon());
    setWindowTitle(texts.GetText(QStringLiteral("choosedestination_title")));
    setSizeGripEnabled(true);

    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(this);
    group->setObjectName(QStringLiteral("destinationGroup"));
    auto* groupLayout = new QVBoxLayout(group);
    m_medium = new QLabel(group);
    m_medium->setObjectName(QStringLiteral("mediumLabel"));
    m_medium->setTextFormat(Qt::PlainText); // names come from the medium
    m_medium->setWordWrap(true);
    m_medium->setVisible(false);
    groupLayout->addWidget(m_medium);
    m_combo = new QComboBox(group);
    m_combo->setObjectName(QStringLiteral("destinationCombo"));
    m_combo->setEditable(false);
    m_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_combo->setMinimumContentsLength(24);
    groupLayout->addWidget(m_combo);
    groupLayout->addStretch(1);
    layout->addWidget(group, 1);

    auto* buttons = new QDialogButtonBox(this);
    buttons->setObjectName(QStringLiteral("chooseDestinationButtons"));
    m_ok = buttons->addButton(texts.GetText(QStringLiteral("ok_btn")), QDialogButtonBox::AcceptRole);
    m_ok->setObjectName(QStringLiteral("okButton"));
    m_ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(texts.GetText(QStringLiteral("cancel_btn")), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &CChooseDestinationDlg::accept);
    // As Escape: the medium is not sent, so the user is asked first.
    connect(buttons, &QDialogButtonBox::rejected, this, &CChooseDestinationDlg::AskToCancel);
    layout->addWidget(buttons);

    connect(m_combo, &QComboBox::currentIndexChanged, this, &CChooseDestinationDlg::UpdateOk);
    UpdateOk();

    const QFontMetrics metrics(font());
    const QSize initial = sizeHint().expandedTo(QSize(metrics.averageCharWidth() * 44, 0));
    resize(initial);
    setMinimumSize(initial);
}

void CChooseDestinationDlg::SetStationList(const DcmStationList* stations)
{
    m_stations = stations;
    m_choices = DestinationChoices(stations);
    m_combo->clear();
    for (std::size_t i = 0; i < m_choices.size(); ++i)
        m_combo->addItem(m_choices[i].alias, QVariant::fromValue(static_cast<qulonglong>(i)));
    // Nothing chosen until the user chooses (the combo would take its first entry).
    m_combo->setCurrentIndex(-1);
    UpdateOk();
}

void CChooseDestinationDlg::SetMedium(int mediaId, const QStringList& patientNames)
{
    m_medium->setText(DescribeMedium(m_mediumText, mediaId, patientNames));
    m_medium->setVisible(mediaId > 0);
    // The line came after the first size was fixed: grow so neither it nor the list is squeezed.
    layout()->activate();
    const QSize needed = sizeHint();
    setMinimumSize(minimumSize().expandedTo(needed));
    resize(size().expandedTo(needed));
}

void CChooseDestinationDlg::UpdateOk()
{
    m_ok->setEnabled(CanConfirmDestination(m_stations, m_combo->currentIndex()));
}

void CChooseDestinationDlg::accept()
{
    const int selected = m_combo->currentIndex();
    if (!CanConfirmDestination(m_stations, selected))
        return;
    const auto entry = static_cast<std::size_t>(m_combo->itemData(selected).toULongLong());
    if (entry >= m_choices.size())
        return;
    DcmStation station;
    if (!FindChosenStation(m_stations, m_choices[entry], station))
        return; // the station is gone: the dialog stays for another choice
    m_chosen = station;
    QDialog::accept();
}

bool CChooseDestinationDlg::event(QEvent* event)
{
    // The question box would block every window of the program (a message box is application
    // modal); made modal to this dialog only, it leaves the other media's dialogs usable.
    if (event->type() == QEvent::ChildPolished) {
        auto* box = qobject_cast<QMessageBox*>(static_cast<QChildEvent*>(event)->child());
        if (box && box->windowModality() != Qt::WindowModal)
            box->setWindowModality(Qt::WindowModal);
    }
    return QDialog::event(event);
}

void CChooseDestinationDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        AskToCancel();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CChooseDestinationDlg::closeEvent(QCloseEvent* event)
{
    const QPointer<CChooseDestinationDlg> self(this);
    if (isVisible())
        AskToCancel();
    if (self && isVisible())
        event->ignore();
    else
        event->accept();
}

void CChooseDestinationDlg::AskToCancel()
{
    if (m_asking)
        return;
    m_asking = true;
    m_endedWhileAsking = false;
    // The message box may run an event loop of its own, in which the program can end the dialog
    // (done() below) and even delete it.
    const QPointer<CChooseDestinationDlg> self(this);
    const QMessageBox::StandardButton answer =
        ShowMessageBox(this, QMessageBox::Question, m_question, QMessageBox::Yes | QMessageBox::No);
    if (!self)
        return;
    m_asking = false;
    if (!m_endedWhileAsking && answer == QMessageBox::Yes)
        QDialog::done(QDialog::Rejected);
}

void CChooseDestinationDlg::done(int result)
{
    if (m_asking && !m_endedWhileAsking) {
        // The question is moot now: close it, and take it from the dialog, whose deletion must
        // not delete the box while its loop still runs.
        m_endedWhileAsking = true;
        if (auto* box = findChild<QMessageBox*>(QString(), Qt::FindDirectChildrenOnly)) {
            box->reject();
            box->setParent(nullptr, box->windowFlags());
        }
    }
    QDialog::done(result);
}

} // namespace tarnwick::app
