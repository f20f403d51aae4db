#pragma once
// The anonymisation profiles with the one in use ticked. Takes the profile list and gives it
// back; Add (name, optional copy, then the profile itself), Edit (double click or Return) and
// Remove of exactly one selected profile, Reset (asked first) to the basic profile. The profile
// in use cannot be removed, and OK needs a profile in use: with anonymisation on, a medium must
// never go out without rules.
#include "Dicom/Settings/DcmAnonymProfileList.h"

#include <QDialog>

#include <optional>
#include <vector>

class CTarnwickLanguage;
class QDialogButtonBox;
class QGroupBox;

namespace tarnwick::app {

class CListEditor;

class CAnonymProfileListDlg : public QDialog {
    Q_OBJECT
public:
    enum Column { ACTIVE = 0, NAME = 1 };

    CAnonymProfileListDlg(const CTarnwickLanguage* language, const DcmAnonymProfileList& list,
                          QWidget* parent = nullptr);

    const DcmAnonymProfileList& Record() const { return m_list; }
    CListEditor* Editor() const { return m_editor; }

    void accept() override;

    void Add();
    void EditSelected();
    void RemoveSelected();
    // Asks first.
    void Reset();
    // Texts every control anew from the language.
    void UpdateTexts();

private:
    // Fills the list and selects the profiles with the ids given.
    void Fill(const std::vector<int>& selectIds = {});
    std::vector<int> SelectedIds() const;
    void Edit(std::size_t index);
    void Remove(const std::vector<std::size_t>& indexes);
    void Tick(std::size_t index, bool checked);
    // The profile dialog for a new profile (no id) or the profile with the id.
    void OpenProfile(const DcmAnonymProfile& profile, std::optional<int> id);

    const CTarnwickLanguage* m_language;
    DcmAnonymProfileList m_list;
    QGroupBox* m_box = nullptr;
    CListEditor* m_editor = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};

} // namespace tarnwick::app
