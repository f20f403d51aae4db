#include "options/AccessionNumberDlg.h"

#include "options/OptionsPage.h"

#include "options/AccessionNumberRules.h"
#include "options/OptionValueCheck.h"

#include "dialogs/MessageBox.h"

#include "Dicom/Model/DcmValueCheck.h"
#include "Language/TarnwickLanguage.h"

#include <dcmtk/dcmdata/dcdeftag.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace tarnwick::app {

COptionAccessionNoDlg::COptionAccessionNoDlg(CTarnwickLanguage* language, const DcmAccessionNumberFormat& record,
                                             QWidget* parent)
    : QDialog(parent), m_language(language), m_record(record)
{
    setObjectName(QStringLiteral("accessionNumberDialog"));
    m_templateGroup = new QGroupBox(this);
    m_prefix = new QLineEdit(m_record.prefix, m_templateGroup);
    m_prefix->setObjectName(QStringLiteral("prefix"));
    m_suffix = new QLineEdit(m_record.suffix, m_templateGroup);
    m_suffix->setObjectName(QStringLiteral("suffix"));
    // No validator: a character the attribute does not take (a backslash) would vanish without a
    // word. The warning below the sample names it as it is typed, and OK refuses it.
    m_dateTime = new QCheckBox(m_templateGroup);
    m_dateTime->setObjectName(QStringLiteral("useDateTime"));
    m_dateTime->setChecked(m_record.useDateTime);
    m_userName = new QCheckBox(m_templateGroup);
    m_userName->setObjectName(QStringLiteral("useUserName"));
    m_userName->setChecked(m_record.useUserName);
    m_prefixLabel = new QLabel(m_templateGroup);
    m_prefixLabel->setBuddy(m_prefix);
    m_prefixLabel->setTextFormat(Qt::PlainText);
    m_suffixLabel = new QLabel(m_templateGroup);
    m_suffixLabel->setBuddy(m_suffix);
    m_suffixLabel->setTextFormat(Qt::PlainText);
    auto* form = new QFormLayout(m_templateGroup);
    form->addRow(m_prefixLabel, m_prefix);
    form->addRow(m_suffixLabel, m_suffix);
    form->addRow(m_dateTime);
    form->addRow(m_userName);

    m_sampleGroup = new QGroupBox(this);
    m_sample = new QLineEdit(m_sampleGroup);
    m_sample->setObjectName(QStringLiteral("sample"));
    m_sample->setReadOnly(true);
    // Room for a prefix, the 14 digits of date and time and a user name, and for the warning below
    // in lines long enough to read it without the dialog growing sideways when it shows.
    m_sample->setMinimumWidth(m_sample->fontMetrics().averageCharWidth() * 40);
    // Below the sample while it is too long for an accession number (the template is kept all the
    // same, as the login name at the wizard may be shorter) or a field holds a character OK refuses.
    m_sampleWarningIcon = new QLabel(m_sampleGroup);
    m_sampleWarningIcon->setObjectName(QStringLiteral("sampleWarningIcon"));
    const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    m_sampleWarningIcon->setPixmap(
        style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(iconSize, iconSize));
    m_sampleWarning = new QLabel(m_sampleGroup);
    m_sampleWarning->setObjectName(QStringLiteral("sampleWarning"));
    m_sampleWarning->setTextFormat(Qt::PlainText);
    m_sampleWarning->setWordWrap(true);
    auto* warningRow = new QHBoxLayout;
    warningRow->addWidget(m_sampleWarningIcon, 0, Qt::AlignTop);
    warningRow->addWidget(m_sampleWarning, 1);
    auto* sampleLayout = new QVBoxLayout(m_sampleGroup);
    sampleLayout->addWidget(m_sample);
    sampleLayout->addLayout(warningRow);
    // Beside its icon as wide as the sample: the dialog keeps its width when the warning shows.
    m_sampleWarning->setMinimumWidth(m_sample->minimumWidth() - iconSize - warningRow->spacing());

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("ok"));
    m_buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancel"));
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    KeepTitleWhole(this);
    layout->addWidget(m_templateGroup);
    layout->addWidget(m_sampleGroup);
    layout->addWidget(m_buttons);
    // As large as its texts need, the warning's wrapped lines included, and no larger: it grows
    // and shrinks with the warning.
    MakeSmallDialog(this);

    connect(m_prefix, &QLineEdit::textChanged, this, &COptionAccessionNoDlg::UpdateSample);
    connect(m_suffix, &QLineEdit::textChanged, this, &COptionAccessionNoDlg::UpdateSample);
    connect(m_dateTime, &QCheckBox::toggled, this, &COptionAccessionNoDlg::UpdateSample);
    connect(m_userName, &QCheckBox::toggled, this, &COptionAccessionNoDlg::UpdateSample);
    UpdateTexts();
    UpdateSample();
}

void COptionAccessionNoDlg::SetClock(tarnwick::LocalClock clock)
{
    m_clock = std::move(clock);
    UpdateSample();
}

void COptionAccessionNoDlg::UpdateTexts()
{
    if (m_language == nullptr)
        return;
    const auto text = [this](const char* key) { return m_language->GetText(QString::fromLatin1(key)); };
    setWindowTitle(text("page4_accessionnodlg_title"));
    m_templateGroup->setTitle(text("page4_accessionnodlg_template"));
    m_sampleGroup->setTitle(text("page4_accessionnodlg_sample"));
    m_prefixLabel->setText(text("page4_accessionnodlg_prefix"));
    m_suffixLabel->setText(text("page4_accessionnodlg_suffix"));
    m_dateTime->setText(text("page4_accessionnodlg_datetime"));
    m_userName->setText(text("page4_accessionnodlg_username"));
    m_buttons->button(QDialogButtonBox::Ok)->setText(text("ok_btn"));
    m_buttons->button(QDialogButtonBox::Cancel)->setText(text("cancel_btn"));
    UpdateSample();
}

QString COptionAccessionNoDlg::SampleText() const
{
    return m_sample->text();
}

DcmAccessionNumberFormat COptionAccessionNoDlg::Input() const
{
    DcmAccessionNumberFormat input = m_record;
    input.prefix = m_prefix->text();
    input.suffix = m_suffix->text();
    input.useDateTime = m_dateTime->isChecked();
    input.useUserName = m_userName->isChecked();
    return input;
}

QString COptionAccessionNoDlg::SampleWarning() const
{
    return m_sampleWarning->isVisibleTo(this) ? m_sampleWarning->text() : QString();
}

void COptionAccessionNoDlg::UpdateSample()
{
    const DcmAccessionNumberFormat input = Input();
    if (const auto sample = AccessionNumberSample(input, m_clock))
        m_sample->setText(*sample);
    // Of the sample shown: an empty template keeps the last one on screen.
    const QString warning = AccessionNumberSampleWarning(m_language, input, m_sample->text());
    m_sampleWarning->setText(warning);
    m_sampleWarning->setVisible(!warning.isEmpty());
    m_sampleWarningIcon->setVisible(!warning.isEmpty());
}

void COptionAccessionNoDlg::accept()
{
    const DcmAccessionNumberFormat input = Input();
    // The wizard's accession button writes what the template makes into Accession Number: a
    // template none of whose numbers fits it would be refused at every press, so it is refused
    // here and the dialog stays open on it. One left as the settings hold it goes back as it is.
    const bool unchanged = input.prefix == m_record.prefix && input.suffix == m_record.suffix
                           && input.useDateTime == m_record.useDateTime && input.useUserName == m_record.useUserName;
    if (!unchanged) {
        if (const QString refused = RefusedAccessionNumberTemplate(m_language, input); !refused.isEmpty()) {
            ShowMessageBox(this, QMessageBox::Warning, refused);
            // In the field whose character is refused; a template too long as a whole is
            // shortened in the prefix as well as anywhere.
            const auto refusesCharacter = [](const QString& part) {
                const DcmValueFault::Kind kind = CheckValueForTag(DCM_AccessionNumber, part).kind;
                return kind != DcmValueFault::NONE && kind != DcmValueFault::LENGTH;
            };
            QLineEdit* field = !refusesCharacter(input.prefix) && refusesCharacter(input.suffix) ? m_suffix : m_prefix;
            field->setFocus();
            field->selectAll();
            return;
        }
    }
    m_record = input;
    QDialog::accept();
}

} // namespace tarnwick::app
