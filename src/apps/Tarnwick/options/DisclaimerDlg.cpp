/*
 * Edits a copy of a DisclaimerSettings record: the image path in a line edit with a browse button,
 * the position as a combo index, and the scaling on a 1 to 100 slider with a percent label. The
 * constructor builds and fills the form, UpdateTexts labels it from the language, and CheckInput
 * keeps OK enabled only while DisclaimerAcceptable holds. Browse opens a window-modal file picker
 * whose choice goes back into the path edit, which runs CheckInput again through textChanged.
 * accept checks once more and only then copies the widgets into m_record, so Record() holds the
 * new values after OK and the values given after Cancel.
 */
#include "options/DisclaimerDlg.h"

#include "options/OptionsPage.h"

#include "options/DisclaimerRules.h"

#include "Language/TarnwickLanguage.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarnwick::app {

COptionDisclaimerDlg::COptionDisclaimerDlg(CTarnwickLanguage* language, const DisclaimerSettings& record,
                                           QWidget* parent)
    : QDialog(parent), m_language(language), m_record(record)
{
    setObjectName(QStringLiteral("disclaimerDialog"));
    m_path = new QLineEdit(m_record.imagePath, this);
    m_path->setObjectName(QStringLiteral("imagePath"));
    // Wide enough for about 40 average characters, so a typical path shows without scrolling.
    m_path->setMinimumWidth(m_path->fontMetrics().averageCharWidth() * 40);
    m_browse = new QToolButton(this);
    m_browse->setObjectName(QStringLiteral("browse"));
    m_browse->setText(QStringLiteral("…"));
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(m_path, 1);
    pathRow->addWidget(m_browse);

    m_position = new QComboBox(this);
    m_position->setObjectName(QStringLiteral("position"));
    // The items get empty texts here and UpdateTexts names them later, so the item index is the
    // position value, in the order of the DisclaimerPosition enum.
    for (int i = 0; i < kDisclaimerPositionCount; ++i)
        m_position->addItem(QString());
    // A stored position outside 0..4 selects nothing (-1); CheckInput then keeps OK disabled until
    // the user picks one. For example, position 7 shows an empty combo.
    m_position->setCurrentIndex(m_record.position >= 0 && m_record.position < kDisclaimerPositionCount ? m_record.position
                                                                                                      : -1);

    m_scaling = new QSlider(Qt::Horizontal, this);
    m_scaling->setObjectName(QStringLiteral("scaling"));
    m_scaling->setRange(kDisclaimerScalingMin, kDisclaimerScalingMax);
    m_scaling->setTickPosition(QSlider::TicksBelow);
    m_scaling->setTickInterval(49); // marks at 1, 50 and 100
    // The stored double is clamped to 1..100 and truncated: 66.9 gives 66, 0.4 gives 1, 250 gives
    // 100, and NaN gives 100.
    m_scaling->setValue(DisclaimerSliderValue(m_record.scaling));
    m_percent = new QLabel(this);
    m_percent->setObjectName(QStringLiteral("scalingText"));
    m_percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Reserves room for the widest text, the one for 100, so the label does not change width and
    // the slider does not move as the value changes.
    m_percent->setMinimumWidth(m_percent->fontMetrics().horizontalAdvance(DisclaimerScalingText(100)));
    // Uses the slider's value rather than the record, so the label shows the clamped whole
    // percent.
    m_percent->setText(DisclaimerScalingText(m_scaling->value()));
    auto* scalingRow = new QHBoxLayout;
    scalingRow->addWidget(m_scaling, 1);
    scalingRow->addWidget(m_percent);

    m_pathLabel = new QLabel(this);
    m_positionLabel = new QLabel(this);
    m_scalingLabel = new QLabel(this);
    // Plain text, so a translated label is never taken as rich text.
    for (QLabel* label : {m_pathLabel, m_positionLabel, m_scalingLabel})
        label->setTextFormat(Qt::PlainText);
    // With buddies, a label's mnemonic moves focus to its field.
    m_pathLabel->setBuddy(m_path);
    m_positionLabel->setBuddy(m_position);
    m_scalingLabel->setBuddy(m_scaling);
    auto* form = new QFormLayout;
    form->addRow(m_pathLabel, pathRow);
    form->addRow(m_positionLabel, m_position);
    form->addRow(m_scalingLabel, scalingRow);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("ok"));
    m_buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancel"));
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    KeepTitleWhole(this);
    layout->addLayout(form);
    layout->addWidget(m_buttons);
    // The dialog's minimum size follows the layout's, so the form cannot be shrunk below what its
    // rows need.
    layout->setSizeConstraint(QLayout::SetMinimumSize);

    // Connected after the initial values are set, so building the form fires no handlers; the
    // label's first text was set above.
    connect(m_scaling, &QSlider::valueChanged, this,
            [this](int value) { m_percent->setText(DisclaimerScalingText(value)); });
    connect(m_path, &QLineEdit::textChanged, this, &COptionDisclaimerDlg::CheckInput);
    connect(m_position, &QComboBox::currentIndexChanged, this, &COptionDisclaimerDlg::CheckInput);
    connect(m_browse, &QToolButton::clicked, this, &COptionDisclaimerDlg::Browse);
    UpdateTexts();
    // Runs last so the OK button starts in the right state for the record given.
    CheckInput();
}

void COptionDisclaimerDlg::UpdateTexts()
{
    // Without a language the title, labels and combo items keep the texts they have, empty on
    // first use.
    if (m_language == nullptr)
        return;
    const auto text = [this](const char* key) { return m_language->GetText(QString::fromLatin1(key)); };
    setWindowTitle(text("page6_configuredisclaimer"));
    m_pathLabel->setText(text("page6_disclaimerimagefilepath"));
    m_positionLabel->setText(text("page6_disclaimerposition"));
    m_scalingLabel->setText(text("page6_scaling"));
    // This order must match the enum and hold kDisclaimerPositionCount keys, since the loop
    // indexes the array with the combo index.
    const char* positions[] = {"page6_top", "page6_bottom", "page6_left", "page6_right", "page6_center"};
    for (int i = 0; i < kDisclaimerPositionCount; ++i)
        m_position->setItemText(i, text(positions[i]));
    m_buttons->button(QDialogButtonBox::Ok)->setText(text("ok_btn"));
    m_buttons->button(QDialogButtonBox::Cancel)->setText(text("cancel_btn"));
}

bool COptionDisclaimerDlg::IsOkEnabled() const
{
    // Reads the state that CheckInput keeps.
    return m_buttons->button(QDialogButtonBox::Ok)->isEnabled();
}

void COptionDisclaimerDlg::CheckInput()
{
    // OK needs a position in range and a path that is not blank after trimming; a path of spaces
    // keeps OK disabled.
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(DisclaimerAcceptable(m_position->currentIndex(), m_path->text()));
}

void COptionDisclaimerDlg::Browse()
{
    // Window-modal and without a nested loop, like every other dialog of the program.
    auto* dialog = new QFileDialog(this);
    dialog->setObjectName(QStringLiteral("disclaimerFileDialog"));
    // The dialog outlives this method, so it deletes itself when closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Only an existing file can be picked.
    dialog->setFileMode(QFileDialog::ExistingFile);
    if (!m_path->text().isEmpty())
        dialog->selectFile(m_path->text());
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& file) {
        if (!file.isEmpty())
            m_path->setText(QDir::toNativeSeparators(file));
    });
    // open() returns at once; the choice arrives later through fileSelected.
    dialog->open();
}

void COptionDisclaimerDlg::accept()
{
    // Checks the rule again instead of trusting the button, so a direct call to accept also
    // refuses incomplete input and the dialog stays open.
    CheckInput();
    if (!IsOkEnabled())
        return;
    // The scaling is a whole percent within the slider's range: what the slider shows is stored.
    m_record.scaling = m_scaling->value();
    // The path is stored as typed, not trimmed.
    m_record.imagePath = m_path->text();
    m_record.position = m_position->currentIndex();
    // m_record is written before the dialog closes, so the caller reading Record() after OK sees
    // the new values.
    QDialog::accept();
}

} // namespace tarnwick::app
