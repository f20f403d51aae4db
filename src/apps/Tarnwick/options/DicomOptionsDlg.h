#pragma once
// The program's own side of its associations: own AE title, maximum PDU size, the request, ACSE
// and DIMSE timeouts and two switches. Takes the options and gives them back; the switches it
// does not show come back as they were.
#include "Dicom/Settings/DcmDicomOptions.h"

#include <QDialog>

#include <optional>

class CTarnwickLanguage;
class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace tarnwick::app {

class COptionDicomDlg : public QDialog {
    Q_OBJECT
public:
    COptionDicomDlg(CTarnwickLanguage* language, const DcmDicomOptions& record, QWidget* parent = nullptr);

    const DcmDicomOptions& Record() const { return m_record; }
    void UpdateTexts();
    bool IsOkEnabled() const;

    void accept() override;

private:
    void CheckInput();
    static std::optional<int> Value(const QSpinBox* box);

    CTarnwickLanguage* m_language;
    DcmDicomOptions m_record;
    QLabel* m_labels[5] = {};
    QLineEdit* m_aeTitle = nullptr;
    QSpinBox* m_maxPdu = nullptr;
    QSpinBox* m_requestTimeout = nullptr;
    QSpinBox* m_acseTimeout = nullptr;
    QSpinBox* m_dimseTimeout = nullptr;
    QCheckBox* m_required = nullptr;
    QCheckBox* m_correctUids = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};

} // namespace tarnwick::app
