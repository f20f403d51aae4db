#pragma once
// The ignore-images filter: SOP classes and attribute values whose instances the scan leaves
// out, each list with its switch. Takes the filter and gives it back; per list Add, Remove and
// Edit (double click or Return) of exactly one selected row and Reset (asked first). A list
// whose switch is off is disabled, its entries kept.
#include "Dicom/Settings/DcmIgnoreImageList.h"

#include <QDialog>

#include <optional>

class CTarnwickLanguage;
class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace tarnwick::app {

class CIgnoreImageListDlg : public QDialog {
    Q_OBJECT
public:
    CIgnoreImageListDlg(const CTarnwickLanguage* language, const DcmIgnoreImageList& filter, QWidget* parent = nullptr);

    // The filter with the switches as ticked.
    DcmIgnoreImageList Record() const;

    void AddSopClass();
    void EditSopClass();
    void RemoveSopClass();
    void ResetSopClasses();
    void AddAttribute();
    void EditAttribute();
    void RemoveAttribute();
    void ResetAttributes();

protected:
    // Return on a list edits its row; it does not end the dialog.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Pane {
        QCheckBox* check = nullptr;
        QTableWidget* table = nullptr;
        QLabel* empty = nullptr;
        QPushButton* add = nullptr;
        QPushButton* remove = nullptr;
        QPushButton* reset = nullptr;
    };

    QString Text(const char* key) const;
    QWidget* BuildPane(Pane& pane, const QString& name, const char* checkKey, const char* boxKey,
                       const QStringList& headers, const char* emptyKey);
    void FillSopClasses();
    void FillAttributes();
    static void UpdatePane(Pane& pane);
    std::optional<QString> SelectedSopClass() const;
    std::optional<DcmIgnoreAttribute> SelectedAttribute() const;

    const CTarnwickLanguage* m_language;
    DcmIgnoreImageList m_filter;
    Pane m_sop;
    Pane m_attributes;
};

} // namespace tarnwick::app
