#pragma once
// The attribute actions applied to every sent instance, in their order of execution. Takes the
// list and gives it back; Add, Remove and Edit (double click or Return) of exactly one selected
// action, Reset (asked first) removes all. An edited action moves to the end of the order.
#include "options/ListEditorLogic.h"

#include "Dicom/Settings/DcmAttributeList.h"

#include <QDialog>

#include <optional>
#include <vector>

class CTarnwickLanguage;
class QDialogButtonBox;

namespace tarnwick::app {

class CListEditor;

class CAttributeActionListDlg : public QDialog {
    Q_OBJECT
public:
    enum Column { TAG = 0, TAG_NAME = 1, ACTION = 2, VALUE = 3 };

    CAttributeActionListDlg(const CTarnwickLanguage* language, const DcmAttributeList& list, QWidget* parent = nullptr);

    const DcmAttributeList& Record() const { return m_list; }
    CListEditor* Editor() const { return m_editor; }

    void Add();
    void EditSelected();
    void RemoveSelected();
    // Asks first.
    void Reset();
    // Texts every control anew from the language.
    void UpdateTexts();

private:
    void Fill(const std::vector<std::size_t>& select = {});
    // Add (no index) or edit of the action at index through the action dialog.
    void OpenEntry(std::optional<std::size_t> index);
    void Remove(const std::vector<std::size_t>& indexes);
    void Store();

    const CTarnwickLanguage* m_language;
    DcmAttributeList m_list;
    ListEditorLogic<DcmAttributeAction> m_actions;
    CListEditor* m_editor = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};

} // namespace tarnwick::app
