/*
 * Presents a vector of plain attribute records as a flat Qt table whose columns are the
 * AnonymColumn kinds given at construction, in that order. data turns each cell into text through
 * Text, looking up the level and action names by index, and adds colours and alignment only when
 * the view switches them on. An edit passes through flags, which asks the editable predicate, and
 * then setData, which gives the text to the edit handler if one is set and otherwise writes it
 * into the record. SetRows resets the whole model, while SetRow and the text setters only signal a
 * repaint.
 */
#include "wizard/AnonymAttributeModel.h"

#include "Controls/PaletteColours.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>
#include <QTextDocument>

namespace tarnwick::app {

AnonymAttributeModel::AnonymAttributeModel(std::vector<AnonymColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), m_columns(std::move(columns))
{
}

int AnonymAttributeModel::ColumnOf(AnonymColumn column) const
{
    // A linear search is enough, since a view shows only a few columns.
    for (size_t i = 0; i < m_columns.size(); ++i)
        if (m_columns[i] == column)
            return static_cast<int>(i);
    return -1;
}

void AnonymAttributeModel::SetHeaderTexts(const QStringList& texts)
{
    m_headers = texts;
    // The range must be valid; with no columns the last section would be -1.
    if (!m_columns.empty())
        emit headerDataChanged(Qt::Horizontal, 0, static_cast<int>(m_columns.size()) - 1);
}

void AnonymAttributeModel::SetLevelTexts(const QStringList& texts)
{
    m_levelTexts = texts;
    // The level names appear in every row's Level cell, so the whole table is repainted. With no
    // rows, index(0, 0) would be invalid.
    if (!m_rows.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void AnonymAttributeModel::SetActionTexts(const QStringList& texts)
{
    m_actionTexts = texts;
    // This is the same full repaint as for the level names.
    if (!m_rows.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void AnonymAttributeModel::SetRows(std::vector<AnonymAttributeRecord> rows)
{
    // A reset rather than dataChanged, because the row count may change and views must drop their
    // old indexes.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void AnonymAttributeModel::SetRow(int row, const AnonymAttributeRecord& record)
{
    // A row out of range is ignored, and no signal is sent.
    if (row < 0 || row >= rowCount())
        return;
    m_rows[static_cast<size_t>(row)] = record;
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

QString AnonymAttributeModel::TagText(const DcmTagKey& tag)
{
    return QString::fromLatin1(tag.toString().c_str());
}

AnonymAttributeRecord AnonymAttributeModel::RecordOf(const DcmAnonymAttribute& rule, const QString& name)
{
    AnonymAttributeRecord record;
    record.id = rule.id;
    record.tag = rule.tag;
    record.name = name;
    record.level = rule.level;
    record.action = rule.action;
    record.newValue = rule.newValue;
    // (ffff,ffff) means there is no source tag, so the record's text stays empty.
    if (rule.sourceTag != DcmTagKey(0xffff, 0xffff))
        record.sourceTag = TagText(rule.sourceTag);
    return record;
}

int AnonymAttributeModel::rowCount(const QModelIndex& parent) const
{
    // Only the root has rows, which keeps the model a flat table.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int AnonymAttributeModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QString AnonymAttributeModel::Text(const AnonymAttributeRecord& record, AnonymColumn column) const
{
    switch (column) {
    case AnonymColumn::Name:
        return record.name;
    case AnonymColumn::Tag:
        return TagText(record.tag);
    case AnonymColumn::Level:
        // A level with no name, such as 3 when there are three names, shows as empty instead of
        // reaching past the end in at().
        return record.level >= 0 && record.level < m_levelTexts.size() ? m_levelTexts.at(record.level) : QString();
    case AnonymColumn::Action:
        return record.action >= 0 && record.action < m_actionTexts.size() ? m_actionTexts.at(record.action)
                                                                          : QString();
    case AnonymColumn::MediumValue:
        return record.mediumValue;
    case AnonymColumn::NewValue:
        return record.newValue;
    case AnonymColumn::SourceTag:
        return record.sourceTag;
    }
    // Reached only for a value outside the enum.
    return QString();
}

QColor AnonymAttributeModel::EmptyValueBackground(const QPalette& palette)
{
    return palettecolours::WarmTintOfBase(palette);
}

QColor AnonymAttributeModel::ChangedValueForeground(const QPalette& palette)
{
    return palettecolours::ChangedText(palette);
}

QVariant AnonymAttributeModel::data(const QModelIndex& index, int role) const
{
    // Rejects indexes outside the current rows and columns, so the vector lookups below stay in
    // range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const AnonymAttributeRecord& record = m_rows[static_cast<size_t>(index.row())];
    const AnonymColumn column = m_columns[static_cast<size_t>(index.column())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return Text(record, column);
    case Qt::ToolTipRole: {
        // A value from the medium is never taken as markup.
        const QString text = Text(record, column);
        // The text is escaped, so any angle brackets in a value appear as themselves. An empty
        // cell has no tool tip.
        return text.isEmpty() ? QVariant() : QVariant(Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal));
    }
    case Qt::ForegroundRole:
        if (m_markNewValues && column == AnonymColumn::NewValue && record.changed)
            return ChangedValueForeground(QGuiApplication::palette());
        return QVariant();
    case Qt::BackgroundRole:
        if (m_markNewValues && column == AnonymColumn::NewValue && record.newValue.isEmpty())
            return EmptyValueBackground(QGuiApplication::palette());
        return QVariant();
    case Qt::TextAlignmentRole:
        // The first column always stays left-aligned.
        if (m_rightAligned && index.column() > 0)
            return QVariant(static_cast<int>(Qt::AlignRight | Qt::AlignVCenter));
        return QVariant();
    default:
        return QVariant();
    }
}

bool AnonymAttributeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    // A cell that the predicate refuses is not written, even if a delegate calls setData.
    if (!(flags(index) & Qt::ItemIsEditable))
        return false;
    const AnonymColumn column = m_columns[static_cast<size_t>(index.column())];
    const QString text = value.toString();
    if (m_editHandler)
        return m_editHandler(index.row(), column, text);
    AnonymAttributeRecord& record = m_rows[static_cast<size_t>(index.row())];
    if (column == AnonymColumn::NewValue)
        record.newValue = text;
    else if (column == AnonymColumn::SourceTag)
        record.sourceTag = text;
    else if (column == AnonymColumn::Name)
        record.name = text;
    else
        return false;
    emit dataChanged(index, index);
    return true;
}

QVariant AnonymAttributeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and sections out of range are left to the base class.
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return section < m_headers.size() ? m_headers.at(section) : QString();
    if (role == Qt::TextAlignmentRole && m_rightAligned && section > 0)
        return QVariant(static_cast<int>(Qt::AlignRight | Qt::AlignVCenter));
    return QVariant();
}

Qt::ItemFlags AnonymAttributeModel::flags(const QModelIndex& index) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    // Without a predicate, no cell is editable.
    if (m_editable && m_editable(m_rows[static_cast<size_t>(index.row())], m_columns[static_cast<size_t>(index.column())]))
        result |= Qt::ItemIsEditable;
    return result;
}

} // namespace tarnwick::app
