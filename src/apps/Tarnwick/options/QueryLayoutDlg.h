#pragma once
// One query layout (the PACS query's or the worklist query's): per key whether it is sent and
// whether its value is taken over from a chosen result. Takes the query layouts and gives them
// back with the one of its mode changed; every tick changes the layout at once and the rows are
// shown again in layout order.
#include "Dicom/Settings/DcmQueryLayout.h"

#include <QDialog>

class CTarnwickLanguage;
class QTableWidget;
class QTableWidgetItem;

namespace tarnwick::app {

class CQueryLayoutDlg : public QDialog {
    Q_OBJECT
public:
    enum Mode { WORKLIST = 0, PACS = 1 };
    enum Column { TAG = 0, TAG_NAME = 1, ENABLED = 2, APPLY = 3, COMMENT = 4 };

    CQueryLayoutDlg(const CTarnwickLanguage* language, const DcmQueryLayout& layout, Mode mode,
                    QWidget* parent = nullptr);

    const DcmQueryLayout& Record() const { return m_layout; }

    // The row of a tag as shown now; -1 when not shown.
    int RowOf(const DcmTagKey& tag) const;

private:
    QString Text(const char* key) const;
    DcmBaseQueryLayout& Layout();
    void Fill();
    void OnItemChanged(QTableWidgetItem* item);

    const CTarnwickLanguage* m_language;
    DcmQueryLayout m_layout;
    Mode m_mode;
    QTableWidget* m_table = nullptr;
    bool m_filling = false;
};

} // namespace tarnwick::app
