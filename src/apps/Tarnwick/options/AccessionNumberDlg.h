#pragma once
// The template of new accession numbers: prefix, suffix, the current date and time and the user
// name, with a sample built from what is typed and a warning below it while the sample is too
// long for an accession number or the prefix or suffix holds a character the attribute does not
// take. Takes a template and gives one back; OK refuses a changed
// template none of whose numbers fits an accession number, or with a character the attribute
// does not take (a backslash) in its prefix or suffix, saying why.
#include "Dicom/Settings/DcmAccessionNumberFormat.h"
#include "Dicom/Settings/LocalClock.h"

#include <QDialog>

class CTarnwickLanguage;
class QCheckBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace tarnwick::app {

class COptionAccessionNoDlg : public QDialog {
    Q_OBJECT
public:
    COptionAccessionNoDlg(CTarnwickLanguage* language, const DcmAccessionNumberFormat& record,
                          QWidget* parent = nullptr);

    // The template as accepted; the one passed in until OK.
    const DcmAccessionNumberFormat& Record() const { return m_record; }
    // The clock of the sample (tests fix it); empty: the system clock.
    void SetClock(tarnwick::LocalClock clock);
    void UpdateTexts();
    QString SampleText() const;
    // The warning below the sample; empty while none shows.
    QString SampleWarning() const;

    void accept() override;

private:
    DcmAccessionNumberFormat Input() const;
    void UpdateSample();

    CTarnwickLanguage* m_language;
    DcmAccessionNumberFormat m_record;
    tarnwick::LocalClock m_clock;
    QGroupBox* m_templateGroup = nullptr;
    QGroupBox* m_sampleGroup = nullptr;
    QLabel* m_prefixLabel = nullptr;
    QLabel* m_suffixLabel = nullptr;
    QLineEdit* m_prefix = nullptr;
    QLineEdit* m_suffix = nullptr;
    QCheckBox* m_dateTime = nullptr;
    QCheckBox* m_userName = nullptr;
    QLineEdit* m_sample = nullptr;
    QLabel* m_sampleWarningIcon = nullptr;
    QLabel* m_sampleWarning = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};

} // namespace tarnwick::app
