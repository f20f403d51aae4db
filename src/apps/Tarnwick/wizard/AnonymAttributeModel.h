#pragma once
// The rows of an anonymisation profile's attributes as a table: the wizard's anonymisation page
// shows name, tag, the medium's value and the new value of each rule; the options' profile
// dialog shows tag, name, level, action, new value and source tag of the same rules. Each view
// picks its columns; the model holds plain records and never interprets a value (values from a
// medium are shown as plain text, also in tool tips).
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctag.h>

#include "Dicom/Model/DcmAnonymAttribute.h"

#include <QAbstractTableModel>
#include <QPalette>
#include <QStringList>

#include <functional>
#include <vector>

namespace tarnwick::app {

enum class AnonymColumn { Name, Tag, Level, Action, MediumValue, NewValue, SourceTag };

struct AnonymAttributeRecord {
    int id = -1; // the rule's attribute id in its profile
    DcmTag tag{0xffff, 0xffff};
    QString name;
    int level = 0;
    int action = 0;
    QString mediumValue;
    QString newValue;
    QString sourceTag; // "(gggg,eeee)" or empty
    // The new value differs from the medium's value or the user set it (drawn red).
    bool changed = false;
};

class AnonymAttributeModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Called for an edit of an editable cell; it decides what is stored (the handler calls
    // SetRow with the result) and returns whether the edit was taken. Without a handler the
    // text goes into the record.
    using EditHandler = std::function<bool(int row, AnonymColumn column, const QString& text)>;
    using EditablePredicate = std::function<bool(const AnonymAttributeRecord&, AnonymColumn)>;

    explicit AnonymAttributeModel(std::vector<AnonymColumn> columns, QObject* parent = nullptr);

    const std::vector<AnonymColumn>& Columns() const { return m_columns; }
    // The model column of a kind, -1 when the view does not show it.
    int ColumnOf(AnonymColumn column) const;

    void SetHeaderTexts(const QStringList& texts);
    // Index = DcmAnonymAttribute::eLevel / eAction.
    void SetLevelTexts(const QStringList& texts);
    void SetActionTexts(const QStringList& texts);
    // The new-value cell in red when it is changed and on a beige ground when empty (the
    // anonymisation page), both made from the application's palette; off: plain cells.
    void SetMarkNewValues(bool on) { m_markNewValues = on; }
    // Every column but the first right-aligned, cells and headers (the anonymisation page).
    void SetRightAligned(bool on) { m_rightAligned = on; }
    void SetEditable(EditablePredicate predicate) { m_editable = std::move(predicate); }
    void SetEditHandler(EditHandler handler) { m_editHandler = std::move(handler); }

    void SetRows(std::vector<AnonymAttributeRecord> rows);
    void SetRow(int row, const AnonymAttributeRecord& record);
    const AnonymAttributeRecord& Row(int row) const { return m_rows.at(static_cast<size_t>(row)); }
    const std::vector<AnonymAttributeRecord>& Rows() const { return m_rows; }

    // The tag as "(gggg,eeee)".
    static QString TagText(const DcmTagKey& tag);
    // A profile rule as a record: its id, tag, level, action, new value and source tag (empty for
    // (ffff,ffff)), under the name given (the page shows the dictionary's name, the profile
    // dialog its own texts for private and unknown tags).
    static AnonymAttributeRecord RecordOf(const DcmAnonymAttribute& rule, const QString& name);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The ground of an empty new value: beige on a white base, the same tint of a dark one.
    static QColor EmptyValueBackground(const QPalette& palette);
    // A changed new value: red, readable on the palette's base.
    static QColor ChangedValueForeground(const QPalette& palette);

private:
    QString Text(const AnonymAttributeRecord& record, AnonymColumn column) const;

    std::vector<AnonymColumn> m_columns;
    QStringList m_headers;
    QStringList m_levelTexts;
    QStringList m_actionTexts;
    bool m_markNewValues = false;
    bool m_rightAligned = false;
    EditablePredicate m_editable;
    EditHandler m_editHandler;
    std::vector<AnonymAttributeRecord> m_rows;
};

} // namespace tarnwick::app
