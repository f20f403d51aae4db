#pragma once
// The ignore-images filter: SOP classes and attribute values whose instances the scan leaves
// out, each list with its switch. Takes the filter and gives it back; per list Add, Remove and
// Edit (double click or Return) of exactly one selected row and Reset (asked first). A list
// whose switch is off is disabled, its entries kept.
#include "options/ListEditorLogic.h"

#include "Dicom/Settings/DcmIgnoreImageList.h"

#include <QDialog>

#include <optional>
#include <vector>

class CTarnwickLanguage;
class QCheckBox;
class QDialogButtonBox;
class QGroupBox;

namespace tarnwick::app {

class CListEditor;

class CIgnoreImageListDlg : public QDialog {
    Q_OBJECT
public:
    enum SopColumn { SOP_NAME = 0, SOP_UID = 1 };
    enum AttributeColumn { ATTRIBUTE_TAG = 0, ATTRIBUTE_TAG_NAME = 1, ATTRIBUTE_VALUE = 2 };

    CIgnoreImageListDlg(const CTarnwickLanguage* language, const DcmIgnoreImageList& filter, QWidget* parent = nullptr);

    // The filter with the switches as ticked.
    DcmIgnoreImageList Record() const;
    CListEditor* SopClassEditor() const { return m_sopEditor; }
    CListEditor* AttributeEditor() const { return m_attributeEditor; }

    void AddSopClass();
    void EditSopClass();
    void RemoveSopClass();
    // Asks first.
    void ResetSopClasses();
    void AddAttribute();
    void EditAttribute();
    void RemoveAttribute();
    // Asks first.
    void ResetAttributes();
    // Texts every control anew from the language.
    void UpdateTexts();

private:
    CListEditor* BuildPane(QGroupBox*& box, QCheckBox*& check, const QString& name, const char* resetKey);
    void FillSopClasses(const std::vector<std::size_t>& select = {});
    void FillAttributes(const std::vector<std::size_t>& select = {});
    // Add (no index) or edit of the entry at index through the entry dialog.
    void OpenSopClass(std::optional<std::size_t> index);
    void OpenAttribute(std::optional<std::size_t> index);
    // Takes the edited lists into the filter handed back.
    void Store();

    const CTarnwickLanguage* m_language;
    DcmIgnoreImageList m_filter;
    ListEditorLogic<QString> m_sopClasses;
    ListEditorLogic<DcmIgnoreAttribute> m_attributes;
    QGroupBox* m_sopBox = nullptr;
    QGroupBox* m_attributeBox = nullptr;
    QCheckBox* m_sopCheck = nullptr;
    QCheckBox* m_attributeCheck = nullptr;
    CListEditor* m_sopEditor = nullptr;
    CListEditor* m_attributeEditor = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};

} // namespace tarnwick::app
