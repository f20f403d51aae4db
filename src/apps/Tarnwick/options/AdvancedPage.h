#pragma once
// The advanced features page: the legal disclaimer, rule-based attribute changes, logging, the
// reset of the status database and the options password.
#include "options/AdvancedPageRules.h"
#include "options/DisclaimerDlg.h"
#include "options/OptionsPage.h"

#include "Dicom/Settings/DcmAttributeList.h"

#include <functional>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace tarnwick::app {

class COptionsPage6Additional : public COptionsPage {
    Q_OBJECT
public:
    // The dialogs of other rooms: each calls done with the result on OK or with no value on
    // Cancel. A button whose editor is not set stays hidden.
    struct Editors {
        std::function<void(QWidget* parent, const DcmAttributeList& actions,
                           std::function<void(std::optional<DcmAttributeList>)> done)>
            attributeActions;
        // done gets the value to store for the new password (its digest, or "" for none).
        std::function<void(QWidget* parent, std::function<void(std::optional<QString>)> done)> password;
    };
    // Asks the user whether to reset the database; true for Yes.
    using Question = std::function<bool(QWidget* parent, const QString& text)>;

    COptionsPage6Additional(OptionsContext& context, QWidget* parent = nullptr);

    void SetEditors(Editors editors);
    // Replaces the program's message box for the reset question (tests answer it).
    void SetQuestion(Question question);

    QString Title() const override;
    void UpdateTexts() override;
    void UpdateControls(bool load) override;
    void OnOK() override;

    AdvancedValues Values() const;
    const DisclaimerSettings& Disclaimer() const { return m_disclaimer; }
    const QString& PasswordDigest() const { return m_passwordDigest; }

    void OpenDisclaimer();
    // Resets the status database after the question; see ResetStatusDatabase.
    DatabaseResetResult ResetDatabase();

private:
    QString Text(const char* key) const;
    void SetValues(const AdvancedValues& values);
    void Changed();

    Editors m_editors;
    Question m_question;
    DisclaimerSettings m_disclaimer;
    DcmAttributeList m_attributeActions;
    QString m_passwordDigest;

    QGroupBox* m_workflowGroup = nullptr;
    QCheckBox* m_insertDisclaimer = nullptr;
    QPushButton* m_configureDisclaimer = nullptr;
    QButtonGroup* m_disclaimerTypeGroup = nullptr;
    QRadioButton* m_firstImage = nullptr;
    QRadioButton* m_burnIn = nullptr;
    QCheckBox* m_modifyAttributes = nullptr;
    QPushButton* m_configureAttributes = nullptr;
    QGroupBox* m_loggingGroup = nullptr;
    QLabel* m_logModeLabel = nullptr;
    QComboBox* m_logMode = nullptr;
    QLabel* m_logLevelLabel = nullptr;
    QComboBox* m_logLevel = nullptr;
    QLabel* m_maxSizeLabel = nullptr;
    QSpinBox* m_maxSize = nullptr;
    QLabel* m_maxCountLabel = nullptr;
    QSpinBox* m_maxCount = nullptr;
    QCheckBox* m_logDatabase = nullptr;
    QGroupBox* m_databaseGroup = nullptr;
    QPushButton* m_reset = nullptr;
    QGroupBox* m_passwordGroup = nullptr;
    QPushButton* m_changePassword = nullptr;
};

} // namespace tarnwick::app
