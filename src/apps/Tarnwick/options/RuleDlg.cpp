/*
 * Edits the destination and the logic of a copy of one rule. Record starts from that copy, so its
 * conditions pass through unchanged. The destinations come from StorageDestinations, and the logic
 * items carry DcmRule::AND and DcmRule::OR as data, which UpdateTexts uses to find them. OK is
 * enabled, and accepting is allowed, only when CanConfirmRule sees a choice in both combo boxes.
 */
#include "RuleDlg.h"

#include "RuleListEdit.h"

#include "Language/TarnwickLanguage.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick::app {

// A current index of -1 means nothing is chosen in that combo box.
bool CanConfirmRule(int destinationEntry, int logicEntry)
{
    return destinationEntry >= 0 && logicEntry >= 0;
}

CRuleDlg::CRuleDlg(CTarnwickLanguage* language, const DcmRule& rule, bool editing, const DcmStationList* stations,
                   QWidget* parent)
    : QDialog(parent), m_language(language), m_rule(rule)
{
    setObjectName(QStringLiteral("ruleDialog"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    m_destinationLabel = new QLabel(this);
    m_logicLabel = new QLabel(this);
    m_destination = new QComboBox(this);
    m_destination->setObjectName(QStringLiteral("destination"));
    // Room for a station's whole alias.
    m_destination->setMinimumContentsLength(32);
    m_logic = new QComboBox(this);
    m_logic->setObjectName(QStringLiteral("logic"));
    m_destinationLabel->setBuddy(m_destination);
    m_logicLabel->setBuddy(m_logic);
    form->addRow(m_destinationLabel, m_destination);
    form->addRow(m_logicLabel, m_logic);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("okButton"));
    layout->addWidget(m_buttons);

    QStringList destinations = StorageDestinations(stations);
    // A destination that is no longer a storage station is appended to the end. For example, with
    // stations "A", "B" and a rule sent to "OLD", the list becomes A, B, OLD and "OLD" stays
    // selected.
    if (editing && !rule.GetDestination().isEmpty() && ExactEntry(destinations, rule.GetDestination()) < 0)
        destinations << rule.GetDestination();
    m_destination->addItems(destinations);
    // The items start without text. UpdateTexts finds them by their data, so their order does not
    // matter there.
    m_logic->addItem(QString(), DcmRule::AND);
    m_logic->addItem(QString(), DcmRule::OR);
    UpdateTexts();
    // ExactEntry compares case-sensitively, so "pacs" does not select "PACS". A new rule starts
    // with no destination.
    m_destination->setCurrentIndex(editing ? ExactEntry(destinations, rule.GetDestination()) : -1);
    // Any logic value other than AND or OR, or a new rule, leaves no logic chosen.
    m_logic->setCurrentIndex(editing && (rule.GetLogic() == DcmRule::AND || rule.GetLogic() == DcmRule::OR)
                                 ? rule.GetLogic()
                                 : -1);

    connect(m_buttons, &QDialogButtonBox::accepted, this, [this] {
        if (CanConfirmRule(m_destination->currentIndex(), m_logic->currentIndex()))
            accept();
    });
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_destination, &QComboBox::currentIndexChanged, this, &CRuleDlg::UpdateButtons);
    connect(m_logic, &QComboBox::currentIndexChanged, this, &CRuleDlg::UpdateButtons);
    UpdateButtons();
}

void CRuleDlg::UpdateTexts()
{
    const auto text = [this](const char* key) {
        return m_language ? m_language->GetText(QLatin1String(key)) : QString::fromLatin1(key);
    };
    setWindowTitle(text("page4_rules_ruledlg_title"));
    m_destinationLabel->setText(text("page4_rules_ruledlg_destination"));
    m_logicLabel->setText(text("page4_rules_ruledlg_logic"));
    m_logic->setItemText(m_logic->findData(DcmRule::AND), text("page4_rules_logic_and"));
    m_logic->setItemText(m_logic->findData(DcmRule::OR), text("page4_rules_logic_or"));
    m_buttons->button(QDialogButtonBox::Ok)->setText(text("ok_btn"));
    m_buttons->button(QDialogButtonBox::Cancel)->setText(text("cancel_btn"));
}

DcmRule CRuleDlg::Record() const
{
    DcmRule rule = m_rule;
    // With nothing chosen, the rule's own destination and logic are kept.
    if (m_destination->currentIndex() >= 0)
        rule.SetDestination(m_destination->currentText());
    if (m_logic->currentIndex() >= 0)
        rule.SetLogic(m_logic->currentData().toInt());
    return rule;
}

void CRuleDlg::UpdateButtons()
{
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(
        CanConfirmRule(m_destination->currentIndex(), m_logic->currentIndex()));
}

} // namespace tarnwick::app
