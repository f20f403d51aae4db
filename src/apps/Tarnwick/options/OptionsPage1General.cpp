/*
 * The general page. Three check boxes and a transparency slider map one to one onto configuration
 * fields. A language combo loads the chosen language at once, for a look. OnOK stores the chosen
 * name and makes it the language to restore. OnCancel reloads that language, the one in effect
 * when the page was built or last applied, but only if a choice was made since then.
 */
#include "options/OptionsPage1General.h"

#include "options/OptionsTexts.h"

#include "Config/CTarnwickConfiguration.h"
#include "Language/TarnwickLanguage.h"
#include "TarnwickLog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnwick::app {

// Keeps a stored value inside the slider's range: below kTransparencyMinimum it shows as the
// minimum, above kTransparencyMaximum as the maximum. OnOK then writes back the clamped slider
// value.
int TransparencyShown(int stored)
{
    return std::clamp(stored, kTransparencyMinimum, kTransparencyMaximum);
}

QStringList SortedLanguageNames(QStringList names)
{
    // The sort is stable, so names differing only in case keep the table's order among themselves.
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    // Drops each name equal to the one just before it, so an exact repeat that sorts beside its
    // twin is listed once.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// Example: with shown {Deutsch, English} and current "Français", this gives 1. With English absent
// too, indexOf gives -1, which leaves the combo with no row selected.
int LanguageToSelect(const QStringList& shown, const QString& current)
{
    const qsizetype index = shown.indexOf(current);
    if (index >= 0)
        return static_cast<int>(index);
    return static_cast<int>(shown.indexOf(QStringLiteral("English")));
}

COptionsPage1General::COptionsPage1General(OptionsContext& context, QWidget* parent)
    : COptionsPage(context, parent),
      m_application(new QGroupBox(this)),
      m_stayOnTop(new QCheckBox(m_application)),
      m_startMinimized(new QCheckBox(m_application)),
      m_exitOnClose(new QCheckBox(m_application)),
      m_transparencyLabel(new QLabel(m_application)),
      m_transparency(new QSlider(Qt::Horizontal, m_application)),
      m_languageGroup(new QGroupBox(this)),
      m_language(new QComboBox(m_languageGroup))
{
    setObjectName(QStringLiteral("optionsPageGeneral"));
    m_stayOnTop->setObjectName(QStringLiteral("stayontop"));
    m_startMinimized->setObjectName(QStringLiteral("startminimized"));
    m_exitOnClose->setObjectName(QStringLiteral("exitonclose"));
    m_transparency->setObjectName(QStringLiteral("transparancy"));
    m_language->setObjectName(QStringLiteral("language"));
    m_transparency->setRange(kTransparencyMinimum, kTransparencyMaximum);
    m_transparency->setPageStep(16);
    m_transparencyLabel->setBuddy(m_transparency);
    m_language->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    auto* transparency = new QHBoxLayout;
    transparency->addWidget(m_transparencyLabel);
    transparency->addWidget(m_transparency, 1);
    auto* application = new QVBoxLayout(m_application);
    application->addWidget(m_stayOnTop);
    application->addWidget(m_startMinimized);
    application->addWidget(m_exitOnClose);
    application->addLayout(transparency);
    auto* language = new QHBoxLayout(m_languageGroup);
    language->addWidget(m_language);
    language->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_application);
    layout->addWidget(m_languageGroup);
    layout->addStretch(1);

    for (QCheckBox* box : {m_stayOnTop, m_startMinimized, m_exitOnClose})
        connect(box, &QCheckBox::clicked, this, &COptionsPage::modified);
    // User acts only, so loading the value marks nothing.
    connect(m_transparency, &QSlider::actionTriggered, this, &COptionsPage::modified);
    // activated fires only on a user's choice, not on the setCurrentIndex below, so building the
    // page loads no language.
    connect(m_language, &QComboBox::activated, this, &COptionsPage1General::OnLanguageChosen);

    if (const CTarnwickLanguage* table = m_context.language) {
        QStringList names;
        // The loop ends only at kEndPosition, so GetNextLanguage must move position on.
        CLanguage::Position position = table->GetFirstLanguagePosition();
        while (position != CLanguage::kEndPosition)
            names.append(table->GetNextLanguage(position));
        names = SortedLanguageNames(names);
        m_language->addItems(names);
        // The language to return to on Cancel, taken before any choice is made.
        m_restoreLanguage = table->GetCurrentLanguage();
        m_language->setCurrentIndex(LanguageToSelect(names, m_restoreLanguage));
    }
    UpdateTexts();
    UpdateControls(true);
}

QString COptionsPage1General::Title() const
{
    return OptionsTexts(m_context.language)("page1_title");
}

void COptionsPage1General::UpdateTexts()
{
    const OptionsTexts texts(m_context.language);
    m_application->setTitle(texts("page1_application"));
    m_languageGroup->setTitle(texts("page1_language"));
    m_transparencyLabel->setText(texts("page1_transparency"));
    m_stayOnTop->setText(texts("page1_stayontop"));
    m_startMinimized->setText(texts("page1_startintray"));
    m_exitOnClose->setText(texts("page1_exitonclose"));
}

void COptionsPage1General::UpdateControls(bool load)
{
    const CTarnwickConfiguration* configuration = m_context.configuration;
    // No control here enables another, so a recompute without loading has nothing to do.
    if (!load || !configuration)
        return;
    m_stayOnTop->setChecked(configuration->stayontop);
    m_startMinimized->setChecked(configuration->startminimized);
    m_exitOnClose->setChecked(configuration->exitonclose);
    m_transparency->setValue(TransparencyShown(configuration->transparancy));
}

void COptionsPage1General::OnOK()
{
    CTarnwickConfiguration* configuration = m_context.configuration;
    if (!configuration)
        return;
    configuration->stayontop = m_stayOnTop->isChecked();
    configuration->startminimized = m_startMinimized->isChecked();
    configuration->exitonclose = m_exitOnClose->isChecked();
    configuration->transparancy = m_transparency->value();
    // With no language to choose from the stored name stays as it was.
    if (m_language->currentIndex() >= 0 && !m_language->currentText().isEmpty()) {
        configuration->language = m_language->currentText();
        // An applied language stays when the sheet is then cancelled, as the stored name does.
        m_restoreLanguage = configuration->language;
        // Cleared so that a later Cancel does not reload a language that is already stored.
        m_languageChosen = false;
    }
}

void COptionsPage1General::OnCancel()
{
    CTarnwickLanguage* language = m_context.language;
    if (!language || !m_languageChosen)
        return;
    m_languageChosen = false;
    // The reload goes back to the language last applied or in effect at build; new texts and
    // languageChanged let the sheet re-text too. m_context.refresh stays set.
    language->LoadLanguage(m_restoreLanguage);
    UpdateTexts();
    emit languageChanged();
}

void COptionsPage1General::OnLanguageChosen(int index)
{
    CTarnwickLanguage* language = m_context.language;
    const QString name = m_language->itemText(index);
    if (!language || index < 0 || name.isEmpty())
        return;
    // Marked before loading, so even a failed load counts as a choice that Cancel undoes.
    emit modified();
    m_languageChosen = true;
    if (!language->LoadLanguage(name)) {
        TW_ERROR("Option dialog: could not load language '" << name << "' (" << language->GetErrorText() << ")");
        return;
    }
    // Set only after a successful load; a page never clears it.
    m_context.refresh = true;
    UpdateTexts();
    emit languageChanged();
}

} // namespace tarnwick::app
