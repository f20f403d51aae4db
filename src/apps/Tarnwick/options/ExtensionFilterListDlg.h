#pragma once
// The extension filter: the extensions the media scan skips. Takes the list and gives it back;
// Add, Remove (every selected row), Reset to the defaults (asked first), double click or Return
// to edit one entry, which then moves to the end. OK stores the order shown.
#include "options/ListEditorLogic.h"

#include "Dicom/Settings/CExtensionFilterList.h"

#include <QDialog>

#include <optional>
#include <vector>

class CTarnwickLanguage;
class QDialogButtonBox;

namespace tarnwick::app {

class CListEditor;

class CExtensionFilterListDlg : public QDialog {
    Q_OBJECT
public:
    enum Column { EXTENSION = 0, DESCRIPTION = 1 };

    CExtensionFilterListDlg(const CTarnwickLanguage* language, const CExtensionFilterList& list,
                            QWidget* parent = nullptr);

    // The list as edited; after OK in the order shown.
    const CExtensionFilterList& Record() const { return m_list; }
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
    void Fill(const std::vector<std::size_t>& select = {});
    // Add (no index) or edit of the entry at index through the entry dialog.
    void OpenEntry(std::optional<std::size_t> index);
    void Remove(const std::vector<std::size_t>& indexes);
    // Takes the edited entries into the list handed back.
    void Store();

    const CTarnwickLanguage* m_language;
    CExtensionFilterList m_list;
    ListEditorLogic<CExtensionFilter> m_entries;
    // The entries as given, and whether the user sorted the rows: a list left as it was keeps
    // its stored order.
    std::vector<CExtensionFilter> m_given;
    bool m_sorted = false;
    CListEditor* m_editor = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};

} // namespace tarnwick::app
