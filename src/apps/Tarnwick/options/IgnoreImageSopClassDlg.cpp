/*
 * Yields one SOP class UID for the ignore-images filter, picked from a list of class names, a list
 * of UIDs or a free text field, each behind its own radio button. Both combo boxes are filled from
 * the same choice table, and each item carries its table index as item data. After each box is
 * sorted by its own text, Choose uses that index to find the matching item in both boxes and
 * copies the UID into the text field. Record reads the control whose radio is checked; CheckInput
 * enables only that control, and OK only while Record is non-empty; accept leaves the decision to
 * CheckIgnoreSopClass.
 */
#include "options/IgnoreImageSopClassDlg.h"
#include "options/OptionsPage.h"

#include "options/IgnoreImageLogic.h"
#include "dialogs/MessageBox.h"

#include "Language/TarnwickLanguage.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tarnwick::app {

CIgnoreImageSopClassDlg::CIgnoreImageSopClassDlg(const CTarnwickLanguage* language, const DcmIgnoreImageList& filter,
                                                 const std::optional<QString>& editing, QWidget* parent)
    : QDialog(parent), m_language(language), m_filter(filter), m_former(editing)
{
    setObjectName(QStringLiteral("ignoreImageSopClassDlg"));
    m_byName = new QRadioButton(this);
    m_byName->setObjectName(QStringLiteral("byNameRadio"));
    m_byUid = new QRadioButton(this);
    m_byUid->setObjectName(QStringLiteral("byUidRadio"));
    m_byText = new QRadioButton(this);
    m_byText->setObjectName(QStringLiteral("userDefinedRadio"));
    // The button group makes the three radios exclusive, so exactly one source is checked at a
    // time.
    auto* group = new QButtonGroup(this);
    for (QRadioButton* radio : {m_byName, m_byUid, m_byText})
        group->addButton(radio);
    // A new entry starts with the choice by class name.
    m_byName->setChecked(true);
    m_names = new QComboBox(this);
    m_names->setObjectName(QStringLiteral("nameCombo"));
    m_uids = new QComboBox(this);
    m_uids->setObjectName(QStringLiteral("uidCombo"));
    const std::vector<QString>& choices = IgnoreImageSopClassChoices();
    for (size_t i = 0; i < choices.size(); ++i) {
        // The table index goes into the item data because sorting below moves items, after which a
        // row number no longer equals a table index.
        m_names->addItem(IgnoreImageSopClassName(choices[i], m_language), static_cast<int>(i));
        m_uids->addItem(choices[i], static_cast<int>(i));
    }
    // From here on an item is found through findData on its table index, never through its row.
    m_names->model()->sort(0);
    m_uids->model()->sort(0);
    // With no current item, Record gives an empty UID, so OK starts disabled for a new entry.
    m_names->setCurrentIndex(-1);
    m_uids->setCurrentIndex(-1);
    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("uidEdit"));
    m_buttons = AddDialogButtons(this);
    auto* grid = new QGridLayout;
    grid->addWidget(m_byName, 0, 0);
    grid->addWidget(m_names, 0, 1);
    grid->addWidget(m_byUid, 1, 0);
    grid->addWidget(m_uids, 1, 1);
    grid->addWidget(m_byText, 2, 0);
    grid->addWidget(m_text, 2, 1);
    grid->setColumnStretch(1, 1);
    // The field column is at least 48 'x' glyphs wide, so that long UIDs and class names fit.
    grid->setColumnMinimumWidth(1, fontMetrics().horizontalAdvance(QLatin1Char('x')) * 48);
    auto* layout = new QVBoxLayout(this);
    MakeSmallDialog(this);
    layout->addLayout(grid);
    layout->addStretch();
    layout->addWidget(m_buttons);
    UpdateTexts();

    if (editing) {
        // A listed UID selects its item in both boxes through Choose, and the name radio stays
        // checked. A UID that is not listed checks the typed choice. In both cases the text field
        // gets the edited UID.
        const auto it = std::find(choices.begin(), choices.end(), *editing);
        if (it != choices.end())
            Choose(static_cast<int>(it - choices.begin()));
        else
            m_byText->setChecked(true); // a UID of no listed class is shown as typed
        m_text->setText(*editing);
    }
    // activated is emitted only on the user's choice, not on the setCurrentIndex calls in Choose,
    // so the two boxes keep each other in step without a loop.
    connect(m_names, &QComboBox::activated, this, [this] { Choose(m_names->currentData().toInt()); });
    connect(m_uids, &QComboBox::activated, this, [this] { Choose(m_uids->currentData().toInt()); });
    // These are connected only after the initial state is set; the explicit call below then runs
    // the check once.
    for (QRadioButton* radio : {m_byName, m_byUid, m_byText})
        connect(radio, &QRadioButton::toggled, this, &CIgnoreImageSopClassDlg::CheckInput);
    connect(m_text, &QLineEdit::textChanged, this, &CIgnoreImageSopClassDlg::CheckInput);
    CheckInput();
}

void CIgnoreImageSopClassDlg::UpdateTexts()
{
    setWindowTitle(Text("page2_ignoreimages_sopdlg_title"));
    m_byName->setText(Text("page2_ignoreimages_sopdlg_classname"));
    m_byUid->setText(Text("page2_ignoreimages_sopdlg_uid"));
    m_byText->setText(Text("page2_ignoreimages_sopdlg_userdefined"));
    TextDialogButtons(m_buttons, m_language);
}

QString CIgnoreImageSopClassDlg::Text(const char* key) const
{
    // Without a language, every text is empty.
    return m_language != nullptr ? m_language->GetText(QString::fromLatin1(key)) : QString();
}

void CIgnoreImageSopClassDlg::Choose(int tableIndex)
{
    // findData turns the table index into each box's own row after sorting.
    m_names->setCurrentIndex(m_names->findData(tableIndex));
    m_uids->setCurrentIndex(m_uids->findData(tableIndex));
    // The index comes from item data set in the constructor, so it is always within the table that
    // at() checks against.
    m_text->setText(IgnoreImageSopClassChoices().at(static_cast<size_t>(tableIndex)));
    CheckInput();
}

QString CIgnoreImageSopClassDlg::Record() const
{
    // The checked radio selects the source: the name box, the UID box, or, when neither of these
    // is checked, the trimmed text field.
    const QComboBox* combo = m_byName->isChecked() ? m_names : m_byUid->isChecked() ? m_uids : nullptr;
    if (combo == nullptr)
        return m_text->text().trimmed();
    const QVariant index = combo->currentData();
    // A box with no current item gives invalid data and thus an empty UID, as right after opening
    // a new entry, where the index is -1.
    return index.isValid() ? IgnoreImageSopClassChoices().at(static_cast<size_t>(index.toInt())) : QString();
}

void CIgnoreImageSopClassDlg::CheckInput()
{
    m_names->setEnabled(m_byName->isChecked());
    m_uids->setEnabled(m_byUid->isChecked());
    m_text->setEnabled(m_byText->isChecked());
    // Runs on every radio toggle, text change and choice, so OK follows Record as it stands.
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(!Record().isEmpty());
}

void CIgnoreImageSopClassDlg::accept()
{
    // The filter copy and the former UID let an edit that keeps its UID pass. Incomplete keeps the
    // dialog open without a message.
    switch (CheckIgnoreSopClass(m_filter, Record(), m_former)) {
    case IgnoreImageVerdict::Incomplete:
        return;
    case IgnoreImageVerdict::Duplicate:
        // A Duplicate is reported and the dialog stays open, so the user can choose again.
        ShowMessageBox(this, QMessageBox::NoIcon, Text("page2_ignoreimages_sopdlg_tagexists"));
        return;
    case IgnoreImageVerdict::Accepted:
        QDialog::accept();
        return;
    }
}

} // namespace tarnwick::app
