#pragma once
// The attribute actions applied to every sent instance, in their order of execution. Takes the
// list and gives it back; Add, Remove and Edit (double click or Return) of exactly one selected
// action, Reset (asked first) removes all. An edited action moves to the end of the order.
#include "Dicom/Settings/DcmAttributeList.h"

#include <QDialog>

#include <optional>

class CTarnwickLanguage;
class QLabel;
class QPushButton;
class QTableWidget;

namespace tarnwick::app {

class CAttributeActionListDlg : public QDialog {
    Q_OBJECT
public:
    CAttributeActionListDlg(const CTarnwickLanguage* language, const DcmAttributeList& list, QWidget* parent = nullptr);

    const DcmAttributeList& Record() const { return m_list; }

    void Add();
    void EditSelected();
    void RemoveSelected();
    void Reset();

protected:
    // Return on a list edits its row; it does not end the dialog.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString Text(const char* key) const;
    void Fill();
    void UpdateButtons();
    // The tag of the one selected row; nothing for none or several.
    std::optional<DcmTagKey> SelectedTag() const;

    const CTarnwickLanguage* m_language;
    DcmAttributeList m_list;
    QTableWidget* m_table = nullptr;
    QLabel* m_empty = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_reset = nullptr;
};

} // namespace tarnwick::app
