/*
 * Builds the read-only tree of what the status database holds for one medium. ReadMediaInfo takes
 * the content and the transfer rows from a status handle, FillMediaInfo turns them into rows for
 * patients, studies, series and instances, and LoadMediaInfo chains the two on the calling thread.
 * The dialog reads through a handle of its own away from the window thread, then fills its member
 * model in the callback, clears m_loading and emits loaded(). Row colours follow each item's
 * selection flag and the first transfer row recorded for each instance.
 */
#include "dialogs/InfoMediaInfoDlg.h"

#include "common/AsyncTask.h"

#include "common/Icons.h"
#include "common/ShownText.h"

#include "Controls/ReadableItemDelegate.h"
#include "Dicom/Model/DcmMediaContent.h"
#include "Dicom/Status/TarnwickStatus.h"
#include "Language/TarnwickLanguage.h"

#include <dcmtk/dcmdata/dcxfer.h>

#include <algorithm>

#include <QDialogButtonBox>
#include <QApplication>
#include <QHash>
#include <QPointer>
#include <QHeaderView>
#include <QTreeView>
#include <QVBoxLayout>

namespace tarnwick::app {

namespace {

// A line of the tree: texts of the database shown cut (a name of megabytes is not laid out on
// every paint) and with a tool tip that never reads them as markup.
QStandardItem* NewLine(const QString& text)
{
    auto* item = new QStandardItem(ShownText(text));
    item->setEditable(false);
    item->setToolTip(PlainToolTip(text));
    return item;
}

// Appends a new row under parent and returns it so children can hang below it; an invalid colour
// keeps the palette's foreground.
QStandardItem* Line(QStandardItem* parent, const QString& text, const QColor& colour)
{
    QStandardItem* item = NewLine(text);
    if (colour.isValid())
        item->setForeground(colour);
    parent->appendRow(item);
    return item;
}

// Prefixes a running number padded with zeros to four digits, e.g. 7 and "Head" give "0007: Head";
// numbers above 9999 keep all their digits.
QString Numbered(int number, const QString& text)
{
    return QStringLiteral("%1: ").arg(number, 4, 10, QLatin1Char('0')) + text;
}

} // namespace

// The content object exists even when the read fails, so found alone tells whether the records
// hold anything. The && short-circuits: the transfers are not read when the content is not found.
MediaInfoRecords ReadMediaInfo(TarnwickStatus& status, int mediaId)
{
    MediaInfoRecords records;
    records.content = std::make_unique<DcmMediaContent>(mediaId, DcmContentOptions{});
    records.found = status.GetMediaContent(mediaId, records.content.get()) && status.GetTransfers(mediaId, records.transfers);
    return records;
}

// Reads and fills on the caller's thread with the caller's handle.
void LoadMediaInfo(QStandardItemModel& model, TarnwickStatus& status, const CTarnwickLanguage& language, int mediaId)
{
    FillMediaInfo(model, ReadMediaInfo(status, mediaId), language);
}

void FillMediaInfo(QStandardItemModel& model, const MediaInfoRecords& records, const CTarnwickLanguage& language)
{
    // Clearing first makes a second fill replace the tree instead of adding to it.
    model.clear();
    auto text = [&](const char* key) { return language.GetText(QString::fromLatin1(key)); };
    auto labelled = [&](const char* key, const QString& value) { return text(key) + QStringLiteral(": ") + value; };
    // Missing records give one "no data" row and no tree.
    if (!records.found || records.content == nullptr) {
        auto* none = new QStandardItem(text("mediainfo_nodatafound"));
        none->setEditable(false);
        model.appendRow(none);
        return;
    }
    const DcmMediaContent& content = *records.content;
    const std::vector<TarnwickStatus::sTransfer>& transfers = records.transfers;
    // The first row of each instance, found by its UID without a walk of the whole list per instance.
    QHash<QString, const TarnwickStatus::sTransfer*> firstTransfer;
    firstTransfer.reserve(static_cast<qsizetype>(transfers.size()));
    for (const auto& transfer : transfers) {
        // Only the first row per UID is kept; later rows for the same instance are never shown.
        if (!firstTransfer.contains(transfer.instanceUid))
            firstTransfer.insert(transfer.instanceUid, &transfer);
    }
    // The default colour follows the palette, so a dark desktop stays readable.
    auto colourOf = [](bool selected) { return selected ? QColor() : kNotSelectedColour; };
    // Patient rows are collected unattached and appended only after sorting, so the model gets
    // them once, in name order.
    std::vector<QStandardItem*> patientLines;
    for (const auto& patient : content.patients) {
        const QColor pc = colourOf(patient->IsSelected());
        // NewLine, not Line, because the patient row has no parent yet.
        QStandardItem* patientLine = NewLine(patient->GetPatientName());
        if (pc.isValid())
            patientLine->setForeground(pc);
        patientLines.push_back(patientLine);
        Line(patientLine, labelled("process_content_id", patient->GetPatientID()), pc);
        Line(patientLine, labelled("process_content_dateofbirth", patient->GetPatientBirthDateText()), pc);
        Line(patientLine, labelled("process_content_sex", patient->GetPatientSex()), pc);
        // Numbering starts again at 1 under each patient, and likewise for series within a study
        // and instances within a series.
        int studyNumber = 0;
        for (const auto& study : *patient) {
            const QColor sc = colourOf(study->IsSelected());
            QStandardItem* studyLine = Line(patientLine, Numbered(++studyNumber, study->GetStudyDescription()), sc);
            Line(studyLine, labelled("process_content_accessionno", study->GetAccessionNumber()), sc);
            Line(studyLine, labelled("process_content_studyuid", study->GetStudyInstanceUID()), sc);
            Line(studyLine, labelled("process_content_studydate", study->GetStudyDate(true)), sc);
            Line(studyLine, labelled("process_content_studytime", study->GetStudyTime(true)), sc);
            Line(studyLine, labelled("process_content_modalities", study->GetModalities()), sc);
            int seriesNumber = 0;
            for (const auto& series : *study) {
                const QColor rc = colourOf(series->IsSelected());
                QStandardItem* seriesLine = Line(studyLine, Numbered(++seriesNumber, series->GetSeriesDescription()), rc);
                Line(seriesLine, labelled("process_content_seriesuid", series->GetSeriesInstanceUID()), rc);
                Line(seriesLine, labelled("process_content_modality", series->GetModality()), rc);
                int instanceNumber = 0;
                for (const auto& instance : *series) {
                    const QColor ic = colourOf(instance->IsSelected());
                    QStandardItem* instanceLine = Line(seriesLine, Numbered(++instanceNumber, instance->GetFilePath()), ic);
                    Line(instanceLine, QStringLiteral("UID: ") + instance->GetSOPInstanceUID(), ic);
                    // Transfer lines appear only under selected instances; an unselected one shows
                    // just its path and UID.
                    if (!instance->IsSelected())
                        continue;
                    const auto found = firstTransfer.constFind(instance->GetSOPInstanceUID());
                    // A selected instance without a transfer row gets no status line and keeps its
                    // own colour.
                    if (found == firstTransfer.cend())
                        continue;
                    const TarnwickStatus::sTransfer* transfer = found.value();
                    if (transfer->status) {
                        // The invalid colour gives the palette's default, so a success line reads
                        // normally even under a grey parent.
                        Line(instanceLine, labelled("page4_stationdlg_title", transfer->destination), QColor());
                        // DcmXfer takes a C string, so the UID text is converted to Latin-1 and
                        // looked up in DCMTK's transfer syntax table for its name.
                        const QByteArray uid = transfer->syntax.toLatin1();
                        const DcmXfer xfer(uid.constData());
                        Line(instanceLine,
                             QStringLiteral("Syntax: ") + QString::fromLatin1(xfer.getXferName()) + QStringLiteral(" (")
                                 + transfer->syntax + QLatin1Char(')'),
                             QColor());
                    } else {
                        // A failure turns the instance and every row above it red, over any grey,
                        // so it shows even while the patient is collapsed.
                        for (QStandardItem* failed : {instanceLine, seriesLine, studyLine, patientLine})
                            failed->setForeground(kFailedColour);
                        Line(instanceLine, QStringLiteral("Error: ") + transfer->reason, kFailedColour);
                    }
                }
            }
        }
    }
    // The patients stand sorted by name; what lies below keeps its order.
    std::stable_sort(patientLines.begin(), patientLines.end(), [](const QStandardItem* a, const QStandardItem* b) {
        // localeAwareCompare orders by the user's locale; stable_sort keeps patients of equal name
        // in content order.
        return QString::localeAwareCompare(a->text(), b->text()) < 0;
    });
    for (QStandardItem* line : patientLines)
        model.appendRow(line);
}

CInfoMediaInfoDlg::CInfoMediaInfoDlg(const CTarnwickLanguage& language, const QString& databasePath, int mediaId,
                                     QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("mediaInfoDialog"));
    setWindowIcon(ProgramIcon());
    // The title is the language's title text followed by " ID: " and the medium number.
    setWindowTitle(language.GetText(QStringLiteral("mediainfo_title")) + QStringLiteral(" ID: ") + QString::number(mediaId));
    auto* layout = new QVBoxLayout(this);
    auto* tree = new QTreeView(this);
    tree->setObjectName(QStringLiteral("mediaInfoTree"));
    tree->setHeaderHidden(true);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Uniform heights spare the view measuring each row, which counts for a medium with thousands
    // of instances.
    tree->setUniformRowHeights(true);
    // The model is a member, so the view does not own it and it lives as long as the dialog.
    tree->setModel(&m_model);
    // Red and grey keep their meaning on a dark palette and stay readable.
    tree->setItemDelegate(new CReadableItemDelegate(tree));
    layout->addWidget(tree, 1);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(language.GetText(QStringLiteral("ok_btn")), QDialogButtonBox::AcceptRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    resize(640, 480);

    // The language stays on this thread; the reader's handle is its own, on the same file. A
    // dialog closed while the read runs is not called back and does not wait for it.
    const CTarnwickLanguage* texts = &language;
    AsyncTask::RunThenCallback(
        this,
        [databasePath, mediaId] {
            MediaInfoRecords records;
            // A status object built with two null arguments, with its own reader on the path; when
            // attaching fails the records stay default, found is false and the tree shows the "no
            // data" row.
            TarnwickStatus reader(nullptr, nullptr);
            if (reader.AttachReader(databasePath))
                records = ReadMediaInfo(reader, mediaId);
            return records;
        },
        [this, texts](MediaInfoRecords records) {
            FillMediaInfo(m_model, records, *texts);
            // IsLoading turns false only after the model is filled, and loaded() follows, so a
            // listener finds the tree complete.
            m_loading = false;
            emit loaded();
        });
}

CInfoMediaInfoDlg::~CInfoMediaInfoDlg() = default;

} // namespace tarnwick::app
