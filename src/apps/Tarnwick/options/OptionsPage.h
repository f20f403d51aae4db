#pragma once
// The shape of the options sheet's pages and of the small dialogs that edit one record of a list
// (a station, a rule, a filter ...).
//
// A page never touches the program's live configuration. The sheet hands every page one working
// copy (a complete copy: CTarnwickConfiguration copies every member); each page shows what the
// copy holds, checks what the user typed, and writes it back into the copy. Only when every page
// is valid does the sheet assign the copy to the live configuration; Cancel drops the copy.
//
//   class CStationsPage : public COptionsPage {
//   public:
//       using COptionsPage::COptionsPage;
//       void Load(const CTarnwickConfiguration& c) override { m_stations = c.stationlist; Fill(); }
//       bool Validate(QString* why) const override;            // e.g. two stations with one alias
//       void Save(CTarnwickConfiguration& c) const override { c.stationlist = m_stations; }
//       void Retranslate(const CTarnwickLanguage& l) override; // every text from the language
//   private:
//       DcmStationList m_stations;
//   };
//
// A record dialog takes a record, lets the user change its own copy, and gives one back only
// when it was accepted; the page then puts it into its list:
//
//   auto* dialog = new CStationDlg(language, station, this);   // a CRecordDialog<DcmStation>
//   connect(dialog, &QDialog::finished, this, [this, dialog] {
//       if (std::optional<DcmStation> changed = dialog->Result()) Replace(*changed);
//   });
//   dialog->open();
//
// Text that comes from a medium, the database or a peer is shown as plain text on every page and
// in every record dialog. Work that waits on a peer (C-ECHO, ping, C-FIND) runs through
// AsyncTask::RunThenCallback with a cancel token, never on the window thread.
#include <QDialog>
#include <QString>
#include <QWidget>

#include <optional>
#include <utility>

class CTarnwickConfiguration;
class CTarnwickLanguage;

namespace tarnwick::app {

class COptionsPage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // Shows what the working copy holds (called once before the page is first shown).
    virtual void Load(const CTarnwickConfiguration& configuration) = 0;
    // Whether what the page holds may be saved; when not, why (shown to the user, page raised).
    virtual bool Validate(QString* why) const = 0;
    // Writes what the page holds into the working copy (only after every page validated).
    virtual void Save(CTarnwickConfiguration& configuration) const = 0;
    // Every text of the page again, after the language changed.
    virtual void Retranslate(const CTarnwickLanguage& language) = 0;

signals:
    // The user changed something (the sheet enables Apply).
    void changed();
};

// A dialog that edits one record: built with the record, it keeps its own copy and gives it back
// only when accepted.
template <typename Record>
class CRecordDialog : public QDialog {
public:
    CRecordDialog(Record record, QWidget* parent = nullptr) : QDialog(parent), m_record(std::move(record)) {}

    // The edited record once the dialog was accepted; nothing otherwise.
    std::optional<Record> Result() const
    {
        if (result() != QDialog::Accepted)
            return std::nullopt;
        return m_record;
    }

protected:
    // The dialog's own copy, which its widgets change.
    Record& Edited() { return m_record; }

private:
    Record m_record;
};

} // namespace tarnwick::app
