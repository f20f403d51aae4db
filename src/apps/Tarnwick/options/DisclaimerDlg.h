#pragma once
// The legal-disclaimer image: its bitmap file, its position and its scaling in whole percents.
// Takes the three values and gives them back.
#include <QDialog>
#include <QString>

class CTarnwickLanguage;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QSlider;
class QToolButton;

namespace tarnwick::app {

struct DisclaimerSettings {
    QString imagePath;
    int position = 4;
    double scaling = 66.0;
};

class COptionDisclaimerDlg : public QDialog {
    Q_OBJECT
public:
    COptionDisclaimerDlg(CTarnwickLanguage* language, const DisclaimerSettings& record, QWidget* parent = nullptr);

    const DisclaimerSettings& Record() const { return m_record; }
    void UpdateTexts();
    bool IsOkEnabled() const;

    void accept() override;

private:
    void CheckInput();
    void Browse();

    CTarnwickLanguage* m_language;
    DisclaimerSettings m_record;
    QLabel* m_pathLabel = nullptr;
    QLabel* m_positionLabel = nullptr;
    QLabel* m_scalingLabel = nullptr;
    QLineEdit* m_path = nullptr;
    QToolButton* m_browse = nullptr;
    QComboBox* m_position = nullptr;
    QSlider* m_scaling = nullptr;
    QLabel* m_percent = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};

} // namespace tarnwick::app
