#pragma once
// The workflow page: whether patient and study data may be changed before sending, the
// institution written into sent instances, whether changes are stored, and the modification
// profile (none, the standard profile with its level, accession numbers and automatic query,
// or anonymisation with its profiles).
#include "options/OptionsPage.h"
#include "options/WorkflowPageRules.h"

#include "Config/CTarnwickConfiguration.h"
#include "Dicom/Settings/DcmAnonymProfileList.h"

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

class COptionsPage3Workflow : public COptionsPage {
    Q_OBJECT
public:
    // The dialogs of other rooms that edit a working copy: each gets the copy and calls done with
    // the edited value on OK or with no value on Cancel. A button whose editor is not set stays
    // hidden.
    template <typename T>
    using Editor = std::function<void(QWidget* parent, const T& value, std::function<void(std::optional<T>)> done)>;
    struct Editors {
        Editor<sInstitution> institution;
        Editor<DcmAnonymProfileList> anonymizeProfiles;
    };

    COptionsPage3Workflow(OptionsContext& context, QWidget* parent = nullptr);

    void SetEditors(Editors editors);

    QString Title() const override;
    void UpdateTexts() override;
    void UpdateControls(bool load) override;
    void OnOK() override;

    // The values as the controls show them.
    WorkflowValues Values() const;
    const sInstitution& Institution() const { return m_institution; }
    const DcmAnonymProfileList& AnonymizeProfiles() const { return m_profiles; }

private:
    QString Text(const char* key) const;
    void SetValues(const WorkflowValues& values);
    void Changed();

    Editors m_editors;
    sInstitution m_institution;
    DcmAnonymProfileList m_profiles;

    QGroupBox* m_group = nullptr;
    QCheckBox* m_modifyData = nullptr;
    QCheckBox* m_changeInstitution = nullptr;
    QPushButton* m_configureInstitution = nullptr;
    QCheckBox* m_storeModifications = nullptr;
    QButtonGroup* m_profileGroup = nullptr;
    QRadioButton* m_noProfile = nullptr;
    QRadioButton* m_standardProfile = nullptr;
    QRadioButton* m_anonymizeProfile = nullptr;
    QLabel* m_levelLabel = nullptr;
    QComboBox* m_level = nullptr;
    QCheckBox* m_sameAccessionNo = nullptr;
    QLabel* m_autoQueryLabel = nullptr;
    QComboBox* m_autoQuery = nullptr;
    QCheckBox* m_weakQuery = nullptr;
    QLabel* m_weakCharactersLabel = nullptr;
    QSpinBox* m_weakCharacters = nullptr;
    QPushButton* m_configureAnonymize = nullptr;
};

} // namespace tarnwick::app
