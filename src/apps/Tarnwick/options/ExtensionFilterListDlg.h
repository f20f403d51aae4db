#pragma once
// The extension filter: the extensions the media scan skips. Takes the list and gives it back;
// Add, Remove (every selected row), Reset to the defaults (asked first), double click or Return
// to edit one entry, which then moves to the end. OK stores the order shown.
#include "Dicom/Settings/CExtensionFilterList.h"

#include <QDialog>

class CTarnwickLanguage;
class QLabel;
class QPushButton;
class QTableWidget;

namespace tarnwick::app {

class CExtensionFilterListDlg : public QDialog {
    Q_OBJECT
public:
    CExtensionFilterListDlg(const CTarnwickLanguage* language, const CExtensionFilterList& list,
                            QWidget* parent = nullptr);

    // The list as edited; after OK in the order shown.
    const CExtensionFilterList& Record() const { return m_list; }

    void accept() override;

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
    QStringList SelectedExtensions() const;

    const CTarnwickLanguage* m_language;
    CExtensionFilterList m_list;
    QTableWidget* m_table = nullptr;
    QLabel* m_empty = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_reset = nullptr;
};

} // namespace tarnwick::app
