#pragma once
// The anonymisation profiles with the one in use ticked. Takes the profile list and gives it
// back; Add (name, optional copy, then the profile itself), Edit (double click or Return) and
// Remove of exactly one selected profile, Reset (asked first) to the basic profile. The profile
// in use cannot be removed, and OK needs a profile in use: with anonymisation on, a medium must
// never go out without rules.
#include "Dicom/Settings/DcmAnonymProfileList.h"

#include <QDialog>

#include <optional>

class CTarnwickLanguage;
class QLabel;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

namespace tarnwick::app {

class CAnonymProfileListDlg : public QDialog {
    Q_OBJECT
public:
    enum Column { ACTIVE = 0, NAME = 1 };

    CAnonymProfileListDlg(const CTarnwickLanguage* language, const DcmAnonymProfileList& list,
                          QWidget* parent = nullptr);

    const DcmAnonymProfileList& Record() const { return m_list; }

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
    void OnItemChanged(QTableWidgetItem* item);
    // The profile id of the one selected row; nothing for none or several.
    std::optional<int> SelectedId() const;
    void OpenProfile(const DcmAnonymProfile& profile, std::optional<int> id);

    const CTarnwickLanguage* m_language;
    DcmAnonymProfileList m_list;
    QTableWidget* m_table = nullptr;
    QLabel* m_empty = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_reset = nullptr;
    QPushButton* m_ok = nullptr;
    bool m_filling = false;
};

} // namespace tarnwick::app
