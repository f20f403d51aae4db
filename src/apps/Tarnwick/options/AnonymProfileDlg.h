#pragma once
// One anonymisation profile: its name, the overlay, curve and private-attribute switches, and
// per rule its level, action, new value and source tag, in the attribute table the wizard's
// anonymisation page uses too. Takes a profile and gives one back; OK refuses a profile without
// rules. A new value typed that its attribute cannot hold is refused and named; one the profile
// holds already is shown and given back as it is.
#include "Dicom/Settings/DcmAnonymProfile.h"

#include <QDialog>
#include <QMessageBox>

class CTarnwickLanguage;
class QCheckBox;
class QLabel;
class QDialogButtonBox;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;

namespace tarnwick::app {

class AnonymAttributeModel;
class AnonymAttributeView;
class AnonymProfileComboDelegate;

class CAnonymProfileDlg : public QDialog {
    Q_OBJECT
public:
    CAnonymProfileDlg(const CTarnwickLanguage* language, const DcmAnonymProfile& profile, QWidget* parent = nullptr);

    // The profile as edited: name, switches, rules; values a rule's action does not use emptied.
    DcmAnonymProfile Record() const;

    AnonymAttributeModel* Model() const { return m_model; }
    AnonymAttributeView* View() const { return m_view; }

    void accept() override;

    void AddAttribute();
    void RemoveSelected();

    // Takes every text from the language again.
    void UpdateTexts();

private:
    QString Text(const char* key) const;
    void Fill();
    void UpdateButtons();
    bool OnEdit(int row, int column, const QString& text);
    void ShowLater(const QString& message, QMessageBox::Icon icon = QMessageBox::NoIcon);
    QList<int> SelectedIds() const;

    const CTarnwickLanguage* m_language;
    DcmAnonymProfile m_profile;
    QStringList m_levelTexts;
    QStringList m_actionTexts;
    AnonymAttributeModel* m_model = nullptr;
    QSortFilterProxyModel* m_proxy = nullptr;
    AnonymAttributeView* m_view = nullptr;
    AnonymProfileComboDelegate* m_levelDelegate = nullptr;
    AnonymProfileComboDelegate* m_actionDelegate = nullptr;
    QLabel* m_nameLabel = nullptr;
    QLineEdit* m_name = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
    QCheckBox* m_overlayData = nullptr;
    QCheckBox* m_overlayComments = nullptr;
    QCheckBox* m_curveData = nullptr;
    QCheckBox* m_privateAttributes = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_remove = nullptr;
    // A typed new value was refused and its message has not been shown yet.
    bool m_refusedValue = false;
};

} // namespace tarnwick::app
