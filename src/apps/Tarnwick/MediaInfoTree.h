#pragma once
// What the status database recorded for one medium, as a read-only tree: patients, studies,
// series and instances with their attributes, where each selected instance went and in which
// transfer syntax, or why it failed. Unselected items are grey; a failed instance and its
// series, study and patient are red.
#include <QColor>
#include <QDialog>
#include <QStandardItemModel>

class CTarnwickLanguage;
class TarnwickStatus;

namespace tarnwick::app {

inline const QColor kNotSelectedColour(128, 128, 128);
inline const QColor kFailedColour(255, 0, 0);

// Fills the model from the database (it is cleared first). Texts from the medium and the
// database are shown as they are.
void LoadMediaInfo(QStandardItemModel& model, TarnwickStatus& status, const CTarnwickLanguage& language, int mediaId);

class CInfoMediaInfoDlg : public QDialog {
    Q_OBJECT
public:
    CInfoMediaInfoDlg(const CTarnwickLanguage& language, TarnwickStatus& status, int mediaId, QWidget* parent = nullptr);
    QStandardItemModel& Model() { return m_model; }

private:
    QStandardItemModel m_model;
};

} // namespace tarnwick::app
