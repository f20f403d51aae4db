/*
 * A dialog over a copy of DcmDicomOptions: a line edit for the own AE title, spin boxes for the
 * PDU size and three timeouts, and two check boxes. Every edit runs CheckInput, which enables OK
 * only when DicomOptionsAcceptable takes the title and PDU size and every timeout box holds a
 * number. accept checks once more, writes the fields into m_record and closes; Cancel leaves
 * m_record as it was given.
 */
#include "options/DicomOptionsDlg.h"

#include "options/OptionsPage.h"

#include "options/DicomOptionsRules.h"

#include "Language/TarnwickLanguage.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnwick::app {

COptionDicomDlg::COptionDicomDlg(CTarnwickLanguage* language, const DcmDicomOptions& record, QWidget* parent)
    : QDialog(parent), m_language(language), m_record(record)
{
    setObjectName(QStringLiteral("dicomOptionsDialog"));
    m_aeTitle = new QLineEdit(QString::fromLatin1(m_record.GetOwnAeTitle()), this);
    m_aeTitle->setObjectName(QStringLiteral("ownAeTitle"));
    // 16 characters is the DICOM limit for an AE title; the validator then restricts the
    // characters to AeTitlePattern.
    m_aeTitle->setMaxLength(16);
    m_aeTitle->setValidator(new QRegularExpressionValidator(AeTitlePattern(), m_aeTitle));
    const auto spin = [this](const char* name, int value, int maximum) {
        auto* box = new QSpinBox(this);
        box->setObjectName(QString::fromLatin1(name));
        box->setRange(0, maximum);
        // A stored value outside 0 to maximum is clamped for display, e.g. -5 shows as 0, and OK
        // saves the clamped value.
        box->setValue(std::clamp(value, 0, maximum));
        box->setAlignment(Qt::AlignRight);
        // The box reports no change while its field is empty, so its editor is watched.
        connect(box->findChild<QLineEdit*>(), &QLineEdit::textChanged, this, &COptionDicomDlg::CheckInput);
        return box;
    };
    m_maxPdu = spin("maxPdu", m_record.GetMaxPdu(), kDicomNumberMax);
    m_requestTimeout = spin("requestTimeout", m_record.GetRequestTimeout(), kDicomTimeoutMax);
    m_acseTimeout = spin("acseTimeout", m_record.GetAcseTimeout(), kDicomTimeoutMax);
    m_dimseTimeout = spin("dimseTimeout", m_record.GetDimseTimeout(), kDicomTimeoutMax);
    m_required = new QCheckBox(this);
    m_required->setObjectName(QStringLiteral("required"));
    m_required->setChecked(m_record.GetRequired());
    m_correctUids = new QCheckBox(this);
    m_correctUids->setObjectName(QStringLiteral("correctUids"));
    m_correctUids->setChecked(m_record.GetCorrectUids());

    auto* form = new QFormLayout;
    QWidget* fields[] = {m_aeTitle, m_maxPdu, m_requestTimeout, m_acseTimeout, m_dimseTimeout};
    // Labels and fields share one order, which UpdateTexts's keys follow too.
    for (int i = 0; i < 5; ++i) {
        m_labels[i] = new QLabel(this);
        m_labels[i]->setTextFormat(Qt::PlainText);
        m_labels[i]->setBuddy(fields[i]);
        form->addRow(m_labels[i], fields[i]);
    }
    // The check boxes carry their own text and span the row without a label.
    form->addRow(m_required);
    form->addRow(m_correctUids);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("ok"));
    m_buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancel"));
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    KeepTitleWhole(this);
    layout->addLayout(form);
    layout->addWidget(m_buttons);
    // The dialog cannot be shrunk below what its layout needs.
    layout->setSizeConstraint(QLayout::SetMinimumSize);

    connect(m_aeTitle, &QLineEdit::textChanged, this, &COptionDicomDlg::CheckInput);
    UpdateTexts();
    CheckInput();
}

void COptionDicomDlg::UpdateTexts()
{
    // Without a language every text stays empty.
    if (m_language == nullptr)
        return;
    const auto text = [this](const char* key) { return m_language->GetText(QString::fromLatin1(key)); };
    setWindowTitle(text("page4_dicomdlg_title"));
    const char* keys[] = {"page4_dicomdlg_ownaetitle", "page4_dicomdlg_maxpdu", "page4_dicomdlg_requesttimeout",
                          "page4_dicomdlg_acsetimeout", "page4_dicomdlg_dimsetimeout"};
    for (int i = 0; i < 5; ++i)
        m_labels[i]->setText(text(keys[i]));
    m_required->setText(text("page4_dicomdlg_required"));
    m_correctUids->setText(text("page4_dicomdlg_correctuid"));
    m_buttons->button(QDialogButtonBox::Ok)->setText(text("ok_btn"));
    m_buttons->button(QDialogButtonBox::Cancel)->setText(text("cancel_btn"));
}

std::optional<int> COptionDicomDlg::Value(const QSpinBox* box)
{
    // While the field is empty the box still reports its last value; an empty field has none.
    if (box->cleanText().isEmpty() || !box->hasAcceptableInput())
        return std::nullopt;
    return box->value();
}

bool COptionDicomDlg::IsOkEnabled() const
{
    return m_buttons->button(QDialogButtonBox::Ok)->isEnabled();
}

void COptionDicomDlg::CheckInput()
{
    // The PDU size is nothing while its field is empty; the stored title is passed along with the
    // typed one.
    bool ok = DicomOptionsAcceptable(m_aeTitle->text(), Value(m_maxPdu), QString::fromLatin1(m_record.GetOwnAeTitle()));
    for (const QSpinBox* box : {m_requestTimeout, m_acseTimeout, m_dimseTimeout})
        ok = ok && Value(box).has_value();
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(ok);
}

void COptionDicomDlg::accept()
{
    // Checked again because accept can also be reached by a direct call, not only through the
    // button.
    CheckInput();
    if (!IsOkEnabled())
        return;
    // A title left as it was is not set again.
    if (m_aeTitle->text() != QString::fromLatin1(m_record.GetOwnAeTitle()))
        m_record.SetOwnAeTitle(m_aeTitle->text().toLatin1().constData());
    // The values are read only after CheckInput has refused empty fields, so a last value kept by
    // an emptied box is never stored.
    m_record.SetMaxPdu(m_maxPdu->value());
    m_record.SetRequestTimeout(m_requestTimeout->value());
    m_record.SetAcseTimeout(m_acseTimeout->value());
    m_record.SetDimseTimeout(m_dimseTimeout->value());
    m_record.SetRequired(m_required->isChecked());
    m_record.SetCorrectUids(m_correctUids->isChecked());
    QDialog::accept();
}

} // namespace tarnwick::app
