/*
 * Presents the selected patients of the media content, sorted by name, as a two-level Qt item
 * model with each patient's selected studies beneath. Fill(true) rebuilds m_patients from the
 * content and resets the model; Fill(false) only signals foreground changes, so modified nodes
 * turn red. An index's internal id tells the levels apart: 0 for a patient, and the patient's row
 * plus one for a study. That lets parent() and Node() find the patient from the index alone. The
 * page uses Node to map the current index to a patient or study, and Next or Previous to step
 * through the nodes in display order.
 */
#include "wizard/AnonymizationTreeModel.h"

#include "Dicom/Model/DcmMediaContent.h"

#include "Controls/PaletteColours.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>
#include <QTextDocument>

#include <algorithm>

namespace tarnwick::app {

namespace {
// Study nodes carry their patient's row + 1 as internal id; patient nodes carry 0.
constexpr quintptr kPatientNode = 0;
} // namespace

AnonymizationTreeModel::AnonymizationTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

void AnonymizationTreeModel::SetContent(DcmMediaContent* content)
{
    // A null content is ignored, and the content set before is kept.
    if (content != nullptr)
        m_content = content;
}

QString AnonymizationTreeModel::StudyText(int number, const QString& description)
{
    // The number is zero-padded to four digits, so 7 and "Head" give "0007: Head".
    return QStringLiteral("%1: ").arg(number, 4, 10, QLatin1Char('0')) + description;
}

void AnonymizationTreeModel::Fill(bool rebuild)
{
    if (!rebuild) {
        // Only the colours change.
        if (!m_patients.empty()) {
            // Patients are signalled first, then each patient's studies, because one dataChanged
            // covers only siblings under a single parent.
            emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::ForegroundRole});
            for (int row = 0; row < rowCount(); ++row) {
                const QModelIndex parent = index(row, 0);
                if (rowCount(parent) > 0)
                    emit dataChanged(index(0, 0, parent), index(rowCount(parent) - 1, 0, parent), {Qt::ForegroundRole});
            }
        }
        return;
    }
    beginResetModel();
    m_patients.clear();
    if (m_content != nullptr) {
        for (const auto& patient : m_content->patients) {
            // Unselected patients are left out, and so are unselected studies below.
            if (!patient->IsSelected())
                continue;
            PatientEntry entry{patient.get(), {}};
            int number = 0;
            for (const auto& study : *patient) {
                // The number counts every study of the patient, selected or not, so the third
                // study keeps number 3 when the second is unselected.
                ++number;
                if (study->IsSelected())
                    entry.studies.push_back({study.get(), number});
            }
            m_patients.push_back(std::move(entry));
        }
        // The stable sort keeps the content's order for patients whose names compare equal.
        std::stable_sort(m_patients.begin(), m_patients.end(), [](const PatientEntry& a, const PatientEntry& b) {
            return QString::localeAwareCompare(a.patient->GetPatientName(), b.patient->GetPatientName()) < 0;
        });
    }
    endResetModel();
}

AnonymNode AnonymizationTreeModel::Node(const QModelIndex& index) const
{
    // An invalid index, or one of another model, gives an empty node.
    if (!index.isValid() || index.model() != this)
        return {};
    if (index.internalId() == kPatientNode)
        return {m_patients[static_cast<size_t>(index.row())].patient, nullptr, 0};
    const PatientEntry& patient = m_patients[static_cast<size_t>(index.internalId() - 1)];
    return {patient.patient, patient.studies[static_cast<size_t>(index.row())].study, 1};
}

QModelIndex AnonymizationTreeModel::Next(const QModelIndex& current) const
{
    // Steps in display order: into a patient's first study, else to the next sibling. From a
    // patient's last study it moves to the next patient, and past the last node it gives an
    // invalid index.
    if (!current.isValid())
        return QModelIndex();
    if (rowCount(current) > 0)
        return index(0, 0, current);
    const QModelIndex parentIndex = parent(current);
    if (current.row() + 1 < rowCount(parentIndex))
        return index(current.row() + 1, 0, parentIndex);
    if (parentIndex.isValid() && parentIndex.row() + 1 < rowCount())
        return index(parentIndex.row() + 1, 0);
    return QModelIndex();
}

QModelIndex AnonymizationTreeModel::Previous(const QModelIndex& current) const
{
    if (!current.isValid())
        return QModelIndex();
    const QModelIndex parentIndex = parent(current);
    // A study in row 0 goes back to its patient, and any other node to its previous sibling. A
    // patient therefore goes to the previous patient, not into that patient's last study.
    if (current.row() > 0)
        return index(current.row() - 1, 0, parentIndex);
    return parentIndex;
}

QModelIndex AnonymizationTreeModel::index(int row, int column, const QModelIndex& parentIndex) const
{
    if (column != 0 || row < 0)
        return QModelIndex();
    if (!parentIndex.isValid())
        return row < static_cast<int>(m_patients.size()) ? createIndex(row, 0, kPatientNode) : QModelIndex();
    // Only patient indices of this model have children.
    if (parentIndex.model() != this || parentIndex.internalId() != kPatientNode)
        return QModelIndex();
    const PatientEntry& patient = m_patients[static_cast<size_t>(parentIndex.row())];
    if (row >= static_cast<int>(patient.studies.size()))
        return QModelIndex();
    return createIndex(row, 0, static_cast<quintptr>(parentIndex.row()) + 1);
}

QModelIndex AnonymizationTreeModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == kPatientNode)
        return QModelIndex();
    // A study's internal id minus one is its patient's row.
    return createIndex(static_cast<int>(child.internalId() - 1), 0, kPatientNode);
}

int AnonymizationTreeModel::rowCount(const QModelIndex& parentIndex) const
{
    if (!parentIndex.isValid())
        return static_cast<int>(m_patients.size());
    if (parentIndex.column() != 0 || parentIndex.internalId() != kPatientNode)
        return 0;
    return static_cast<int>(m_patients[static_cast<size_t>(parentIndex.row())].studies.size());
}

int AnonymizationTreeModel::columnCount(const QModelIndex&) const { return 1; }

bool AnonymizationTreeModel::IsRed(const QModelIndex& index) const
{
    const AnonymNode node = Node(index);
    // The red mark comes from IsModified of the node's patient at level 0, and of its study
    // otherwise.
    if (node.level == 0)
        return node.patient != nullptr && node.patient->IsModified();
    return node.study != nullptr && node.study->IsModified();
}

QVariant AnonymizationTreeModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return QVariant();
    const AnonymNode node = Node(index);
    switch (role) {
    case Qt::DisplayRole:
        if (node.level == 0)
            return node.patient->GetPatientName();
        // The internal id minus one picks the patient entry, and the row picks the study whose
        // stored number is shown.
        return StudyText(m_patients[static_cast<size_t>(index.internalId() - 1)].studies[static_cast<size_t>(index.row())].number,
                         node.study->GetStudyDescription());
    case Qt::ToolTipRole: {
        // The tooltip reuses the display text, which convertFromPlainText turns into rich text; an
        // empty text gives no tooltip.
        const QString text = data(index, Qt::DisplayRole).toString();
        return text.isEmpty() ? QVariant() : QVariant(Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal));
    }
    case Qt::ForegroundRole:
        // Unchanged nodes keep the palette's text colour (a dark desktop stays readable).
        return IsRed(index) ? QVariant(palettecolours::ChangedText(QGuiApplication::palette())) : QVariant();
    default:
        return QVariant();
    }
}

Qt::ItemFlags AnonymizationTreeModel::flags(const QModelIndex& index) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Study rows are flagged as never having children, so the view need not ask for them.
    if (index.internalId() != kPatientNode)
        result |= Qt::ItemNeverHasChildren;
    return result;
}

} // namespace tarnwick::app
