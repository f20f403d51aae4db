#pragma once
// One query layout (the PACS query's or the worklist query's): per key whether it is sent and
// whether its value is taken over from a chosen result. Takes the query layouts and gives them
// back with the one of its mode changed; every tick changes the layout at once and the rows are
// shown again in layout order.
#include "Dicom/Settings/DcmQueryLayout.h"

#include <QDialog>

#include <vector>

class CTarnwickLanguage;
class QDialogButtonBox;

namespace tarnwick::app {

class CListEditor;

class CQueryLayoutDlg : public QDialog {
    Q_OBJECT
public:
    enum Mode { WORKLIST = 0, PACS = 1 };
    enum Column { TAG = 0, TAG_NAME = 1, ENABLED = 2, APPLY = 3, COMMENT = 4 };

    CQueryLayoutDlg(const CTarnwickLanguage* language, const DcmQueryLayout& layout, Mode mode,
                    QWidget* parent = nullptr);

    const DcmQueryLayout& Record() const { return m_layout; }
    CListEditor* Editor() const { return m_editor; }

    // The row of a tag as shown now; -1 when not shown.
    int RowOf(const DcmTagKey& tag) const;
    // Texts every control anew from the language.
    void UpdateTexts();

private:
    DcmBaseQueryLayout& Layout();
    // Fills the list in layout order; the keyboard stays on the cell of tag and column.
    void Fill(const DcmTagKey& current = DcmTagKey(0xffff, 0xffff), int column = TAG);
    void Tick(std::size_t entry, int column, bool checked);

    const CTarnwickLanguage* m_language;
    DcmQueryLayout m_layout;
    Mode m_mode;
    std::vector<DcmTagKey> m_tags; // the tag of each entry shown
    CListEditor* m_editor = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};

} // namespace tarnwick::app
