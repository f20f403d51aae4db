/*
 * Builds a tag entry widget from an optional common-tag choice (two radios and a combo over
 * kCommonTags) and two hexadecimal edits for group and element. Choosing a common tag copies its
 * parts into the edits. Each edit or radio change runs Refresh and emits changed. Tag reads either
 * the chosen combo entry or the strictly parsed edits. Without a commonTag key only the edits and
 * the error label are created, and the radio and combo pointers stay null.
 */
#include "options/TagField.h"

#include "options/TagInput.h"
#include "common/TransferSyntaxTable.h"

#include "Language/TarnwickLanguage.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace tarnwick::app {

namespace {

QString Text(const CTarnwickLanguage* language, const QString& key)
{
    // Gives an empty text when there is no language or the key is empty.
    return language != nullptr && !key.isEmpty() ? language->GetText(key) : QString();
}

} // namespace

TagField::TagField(const CTarnwickLanguage* language, const Keys& keys, QWidget* parent)
    : QWidget(parent), m_language(language), m_keys(keys)
{
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    int row = 0;
    if (!keys.commonTag.isEmpty()) {
        m_commonRadio = new QRadioButton(this);
        m_commonRadio->setObjectName(QStringLiteral("commonTagRadio"));
        m_userRadio = new QRadioButton(this);
        m_userRadio->setObjectName(QStringLiteral("userDefinedRadio"));
        auto* group = new QButtonGroup(this);
        group->addButton(m_commonRadio);
        group->addButton(m_userRadio);
        m_commonRadio->setChecked(true);
        m_commonCombo = new QComboBox(this);
        m_commonCombo->setObjectName(QStringLiteral("commonTagCombo"));
        // Each item stores its kCommonTags index as data, because sorting by name below makes
        // combo rows differ from table indexes.
        for (size_t i = 0; i < kCommonTags.size(); ++i)
            m_commonCombo->addItem(QString::fromLatin1(kCommonTags[i].name), static_cast<int>(i));
        m_commonCombo->model()->sort(0);
        // No common tag is chosen at first. Tag therefore gives nothing until the user picks one,
        // even though the common radio is checked.
        m_commonCombo->setCurrentIndex(-1);
        layout->addWidget(m_commonRadio, row, 0);
        layout->addWidget(m_commonCombo, row, 1, 1, 3);
        ++row;
        layout->addWidget(m_userRadio, row, 0, 1, 4);
        ++row;
        connect(m_commonRadio, &QRadioButton::toggled, this, [this] {
            Refresh();
            emit changed();
        });
        connect(m_commonCombo, &QComboBox::activated, this, &TagField::OnCommonTagChosen);
    }
    m_groupLabel = new QLabel(this);
    m_elementLabel = new QLabel(this);
    m_group = new QLineEdit(this);
    m_group->setObjectName(QStringLiteral("groupEdit"));
    m_element = new QLineEdit(this);
    m_element->setObjectName(QStringLiteral("elementEdit"));
    for (QLineEdit* edit : {m_group, m_element}) {
        edit->setMaxLength(4);
        edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("WWWWWW")));
        connect(edit, &QLineEdit::textChanged, this, [this] {
            Refresh();
            emit changed();
        });
    }
    m_groupLabel->setBuddy(m_group);
    m_elementLabel->setBuddy(m_element);
    layout->addWidget(m_groupLabel, row, 0);
    layout->addWidget(m_group, row, 1);
    layout->addWidget(m_elementLabel, row, 2);
    layout->addWidget(m_element, row, 3);
    ++row;
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("tagError"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_error, row, 1, 1, 3);
    layout->setColumnStretch(1, 1);
    layout->setColumnStretch(3, 1);
    UpdateTexts();
    Refresh();
}

void TagField::UpdateTexts()
{
    if (m_commonRadio != nullptr) {
        m_commonRadio->setText(Text(m_language, m_keys.commonTag));
        m_userRadio->setText(Text(m_language, m_keys.userDefined));
    }
    m_groupLabel->setText(Text(m_language, m_keys.group));
    m_elementLabel->setText(Text(m_language, m_keys.element));
    Refresh();
}

bool TagField::CommonTagChosen() const
{
    return m_commonRadio != nullptr && m_commonRadio->isChecked();
}

std::optional<DcmTagKey> TagField::Tag() const
{
    if (CommonTagChosen()) {
        const QVariant row = m_commonCombo->currentData();
        if (!row.isValid())
            return std::nullopt;
        // The row's data, not its position, indexes the table. With no selection the data is
        // invalid, and no tag is returned.
        const CommonTag& common = kCommonTags.at(static_cast<size_t>(row.toInt()));
        return DcmTagKey(common.group, common.element);
    }
    return ParseUserTag(m_group->text(), m_element->text());
}

void TagField::SetTag(const DcmTagKey& tag)
{
    int found = -1;
    if (m_commonCombo != nullptr) {
        // The loop does not stop at a match, so if two entries share a tag the last one is chosen.
        // No match unselects the combo and checks the user-defined radio.
        for (int i = 0; i < m_commonCombo->count(); ++i) {
            const CommonTag& common = kCommonTags.at(static_cast<size_t>(m_commonCombo->itemData(i).toInt()));
            if (DcmTagKey(common.group, common.element) == tag)
                found = i;
        }
        m_commonCombo->setCurrentIndex(found);
        (found >= 0 ? m_commonRadio : m_userRadio)->setChecked(true);
    }
    // The edits are filled in both modes, so switching to user-defined later shows this tag. Each
    // setText also emits changed through the textChanged connection.
    m_group->setText(TagPartText(tag.getGroup()));
    m_element->setText(TagPartText(tag.getElement()));
    Refresh();
}

void TagField::OnCommonTagChosen()
{
    const QVariant row = m_commonCombo->currentData();
    // Without a selection the edits keep what they had.
    if (row.isValid()) {
        const CommonTag& common = kCommonTags.at(static_cast<size_t>(row.toInt()));
        m_group->setText(TagPartText(common.group));
        m_element->setText(TagPartText(common.element));
    }
    Refresh();
    emit changed();
}

void TagField::Refresh()
{
    const bool common = CommonTagChosen();
    if (m_commonCombo != nullptr)
        m_commonCombo->setEnabled(common);
    // The combo is usable only in common-tag mode, and the edits and their labels only outside it.
    // Without a common choice the edits are always enabled.
    for (QWidget* widget : std::initializer_list<QWidget*>{m_group, m_element, m_groupLabel, m_elementLabel})
        widget->setEnabled(!common);
    // A part typed but refused is said at once; an empty part only keeps OK off.
    bool refused = false;
    if (!common) {
        // Example: a group of "001O" is refused and shows the error, while an empty element alone
        // shows none.
        for (const QLineEdit* edit : {m_group, m_element})
            refused = refused || (!edit->text().isEmpty() && !ParseTagPartStrict(edit->text()));
    }
    m_error->setText(refused ? Text(m_language, QStringLiteral("page3_anonymize_addattribute_hexerror")) : QString());
}

} // namespace tarnwick::app
