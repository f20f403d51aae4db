#pragma once
// What the status database recorded for one medium, as a read-only tree: patients, studies,
// series and instances with their attributes, where each selected instance went and in which
// transfer syntax, or why it failed. Unselected items are grey; a failed instance and its
// series, study and patient are red.
#include "Dicom/Model/DcmMediaContent.h"
#include "Dicom/Status/TarnwickStatus.h"

#include <QColor>
#include <QDialog>
#include <QStandardItemModel>

#include <memory>
#include <vector>

class CTarnwickLanguage;

namespace tarnwick::app {

inline const QColor kNotSelectedColour(128, 128, 128);
inline const QColor kFailedColour(255, 0, 0);

// What the database recorded for one medium; found is false when its content or its transfers
// could not be read.
struct MediaInfoRecords {
    bool found = false;
    std::unique_ptr<DcmMediaContent> content;
    std::vector<TarnwickStatus::sTransfer> transfers;
};

// Reads a medium's records; on any thread, with a handle of that thread's own.
MediaInfoRecords ReadMediaInfo(TarnwickStatus& status, int mediaId);
// Fills the model from the records (it is cleared first). Texts from the medium and the database
// are shown as they are.
void FillMediaInfo(QStandardItemModel& model, const MediaInfoRecords& records, const CTarnwickLanguage& language);
// Both at once.
void LoadMediaInfo(QStandardItemModel& model, TarnwickStatus& status, const CTarnwickLanguage& language, int mediaId);

// The dialog reads the medium away from the window thread (a medium may hold many thousands of
// instances) and fills the tree when the records arrive; closing it never waits for the read.
class CInfoMediaInfoDlg : public QDialog {
    Q_OBJECT
public:
    CInfoMediaInfoDlg(const CTarnwickLanguage& language, const QString& databasePath, int mediaId,
                      QWidget* parent = nullptr);
    ~CInfoMediaInfoDlg() override;
    QStandardItemModel& Model() { return m_model; }
    bool IsLoading() const { return m_loading; }

signals:
    void loaded();

private:
    QStandardItemModel m_model;
    bool m_loading = true;
};

} // namespace tarnwick::app
