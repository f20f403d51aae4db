/*
 * Turns the query dialog's input into C-FIND keys, decides what an automatic query does with its
 * matches, and maps result datasets to list cells and captions. Each key carries an inStep flag,
 * and ApplyQueryFilters uses that flag to put the key either at the top level or inside the
 * Scheduled Procedure Step Sequence. Worklist results are read from that same sequence for the
 * date, time and description columns. Column kinds 0 to 7 index the width table, the caption keys
 * and the tag switch in the same order.
 */
#include "wizard/QueryLogic.h"

#include "Config/sColumnList.h"
#include "Dicom/Model/DcmUnicodeDataset.h"
#include "Dicom/Network/DcmFindScu.h"
#include "Language/TarnwickLanguage.h"

#include <dcmtk/dcmdata/dcdeftag.h>

#include <algorithm>

namespace tarnwick::app {

namespace {

// This is the sequence that every inStep filter is written into.
const DcmTagKey kStepSequence = DCM_ScheduledProcedureStepSequence;

} // namespace

QString DicomDate(const QDate& date)
{
    // Each part is zero-padded: year 987 gives "0987", and month 3 gives "03".
    if (!date.isValid())
        return {};
    return QStringLiteral("%1%2%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString QueryDateRange(bool fromUsed, const QDate& from, bool toUsed, const QDate& to)
{
    // These are DICOM range forms: both ends "A-B", open-ended "A-", or up to "-B".
    if (fromUsed && toUsed)
        return DicomDate(from) + QLatin1Char('-') + DicomDate(to);
    if (fromUsed)
        return DicomDate(from) + QLatin1Char('-');
    if (toUsed)
        return QLatin1Char('-') + DicomDate(to);
    return {};
}

std::vector<QueryFilter> BuildQueryFilters(const QueryFilterInput& input, QueryKind kind)
{
    std::vector<QueryFilter> filters;
    // Empty values add no key, so a field left blank does not narrow the query.
    auto add = [&](const DcmTagKey& tag, const QString& value, bool inStep) {
        if (!value.isEmpty())
            filters.push_back({tag, value, inStep});
    };
    add(DCM_PatientName, input.patientName, false);
    add(DCM_PatientID, input.patientId, false);
    add(DCM_AccessionNumber, input.accessionNumber, false);
    // Station name, AE title and modality exist only in the worklist's step sequence, so a
    // study-root query never sends them.
    const bool worklist = kind == QueryKind::Worklist;
    if (worklist) {
        add(DCM_ScheduledStationName, input.stationName, true);
        add(DCM_ScheduledStationAETitle, input.stationAe, true);
        add(DCM_Modality, input.modality, true);
    }
    // The one date range goes to the step's start date for a worklist, and to the top-level study
    // date otherwise.
    const QString range = QueryDateRange(input.fromUsed, input.from, input.toUsed, input.to);
    if (worklist)
        add(DCM_ScheduledProcedureStepStartDate, range, true);
    else
        add(DCM_StudyDate, range, false);
    // The birth date is sent only when switched on. An invalid date gives an empty string, so no
    // key is added.
    if (input.birthUsed)
        add(DCM_PatientBirthDate, DicomDate(input.birth), false);
    return filters;
}

int ApplyQueryFilters(DcmFindScu& client, const std::vector<QueryFilter>& filters)
{
    // Only keys that SetFilter accepted are counted, so a result below filters.size() means some
    // were not stored.
    int stored = 0;
    for (const QueryFilter& filter : filters) {
        const bool ok = filter.inStep ? client.SetFilter(kStepSequence, filter.tag, filter.value)
                                      : client.SetFilter(filter.tag, filter.value);
        if (ok)
            ++stored;
    }
    return stored;
}

QDate QueryToday(const tarnwick::LocalClock& clock)
{
    return tarnwick::ReadLocalClock(clock).date();
}

QDate QueryYesterday(const tarnwick::LocalClock& clock)
{
    // A calendar day back, not 86,400 seconds: days around a daylight-saving change are longer
    // or shorter than that.
    return QueryToday(clock).addDays(-1);
}

QString WeakNameFilter(const QString& name, int count)
{
    QString prefix;
    int taken = 0;
    // i counts UTF-16 units and taken counts characters. A surrogate pair is copied whole and
    // counts once. For "AB" with count 0 the result is "*".
    for (int i = 0; i < name.size() && taken < count; ++i, ++taken) {
        prefix += name.at(i);
        if (name.at(i).isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate())
            prefix += name.at(++i);
    }
    return prefix + QLatin1Char('*');
}

bool IsUniversalNameFilter(const QString& filter)
{
    // An empty filter also counts as universal, because all_of holds on no characters. "^", "*^*"
    // and "? " are universal too.
    return std::all_of(filter.begin(), filter.end(), [](QChar c) {
        return c == QLatin1Char('*') || c == QLatin1Char('?') || c.isSpace() || c == QLatin1Char('^');
    });
}

bool IsSpecificNameFilter(const QString& filter)
{
    // "DOE*" is not universal, but its wildcard still makes it not specific.
    return !IsUniversalNameFilter(filter) && !filter.contains(QLatin1Char('*')) && !filter.contains(QLatin1Char('?'));
}

AutoQueryStep NextAutoQueryStep(int resultCount, bool capped, bool weakQueryDone, bool weakQueryOn,
                                bool specificName)
{
    // The order decides the outcome. A capped result always goes to the user. After a weak query,
    // matches are shown and none marks the node reconciled. On the first query, no match leads to
    // the weak query only when it is on. Exactly one match is applied alone only for a specific
    // name: one match with specificName false still gives AskUser.
    if (capped)
        return AutoQueryStep::AskUser;
    if (weakQueryDone)
        return resultCount > 0 ? AutoQueryStep::AskUser : AutoQueryStep::MarkReconciled;
    if (resultCount == 0)
        return weakQueryOn ? AutoQueryStep::WeakQuery : AutoQueryStep::Nothing;
    if (resultCount == 1 && specificName)
        return AutoQueryStep::Apply;
    return AutoQueryStep::AskUser;
}

bool QueryMatchAgrees(DcmUnicodeDataset& match, const std::vector<QueryFilter>& filters)
{
    auto normal = [](QString value, bool name) {
        value = value.trimmed();
        if (name) {
            // "DOE^JOHN^^" and "Doe^John" name the same patient.
            while (value.endsWith(QLatin1Char('^')) || value.endsWith(QLatin1Char('=')))
                value.chop(1);
            value = value.toCaseFolded();
        }
        return value;
    };
    for (const QueryFilter& filter : filters) {
        const QString sent = filter.value.trimmed();
        // Keys with wildcards are skipped, and so is a non-name value with '-', which is taken as
        // a range. A name may contain '-', so names are always compared.
        if (sent.isEmpty() || sent.contains(QLatin1Char('*')) || sent.contains(QLatin1Char('?'))
            || (filter.tag != DCM_PatientName && sent.contains(QLatin1Char('-'))))
            continue;
        QString received;
        // A key the match does not carry counts as disagreement.
        if (match.FindAndGetUnicodeString(filter.tag, received, filter.inStep).bad())
            return false;
        const bool name = filter.tag == DCM_PatientName;
        // Names are trimmed, stripped of trailing '^' and '=' and case-folded, so "Doe^John^^ "
        // equals "DOE^JOHN". Other values are only trimmed.
        if (received.trimmed().isEmpty() || normal(received, name) != normal(sent, name))
            return false;
    }
    return true;
}

const std::vector<QString>& QueryModalityCodes()
{
    // The list is built once on first call and keeps the order shown in the modality filter.
    static const std::vector<QString> codes = {
        "CR", "CT", "MR", "NM", "US", "OT", "BI", "CD", "DD", "DG", "ES", "LS", "PT",
        "RG", "ST", "TG", "XA", "RF", "RTIMAGE", "RTDOSE", "RTSTRUCT", "RTPLAN", "RTRECORD", "HC", "DX", "MG",
        "IO", "PX", "GM", "SM", "XC", "PR", "AU", "ECG", "EPS", "HD", "SR", "IVUS", "OP", "SMR", "OCT",
        "OPR", "OPV", "OPM", "KO", "SEG", "REG", "OPT", "BDUS", "BMD", "DOC"};
    return codes;
}

int DefaultQueryColumnWidth(int columnKind)
{
    static const int widths[kQueryColumnCount] = {80, 150, 40, 80, 80, 80, 80, 140};
    // An unknown column kind falls back to 80 pixels.
    return columnKind >= 0 && columnKind < kQueryColumnCount ? widths[columnKind] : 80;
}

sColumnList DefaultQueryColumns()
{
    sColumnList list;
    // The defaults are all eight kinds in order, each enabled and left-aligned (format 0).
    for (int kind = 0; kind < kQueryColumnCount; ++kind) {
        sColumn column;
        column.type = kind;
        column.width = DefaultQueryColumnWidth(kind);
        column.format = 0;
        column.enabled = true;
        list.AddColumn(column);
    }
    return list;
}

QString QueryColumnCaption(int columnKind, const CTarnwickLanguage* language)
{
    static const char* keys[kQueryColumnCount] = {
        "process_query_col_patid",        "process_query_col_patname",   "process_query_col_patsex",
        "process_query_col_patdob",       "process_query_col_accessionno", "process_query_col_studydate",
        "process_query_col_studytime",    "process_query_col_studydesc"};
    if (!language)
        return QStringLiteral("???");
    if (columnKind < 0 || columnKind >= kQueryColumnCount)
        return QStringLiteral("UNKNOWN");
    return language->GetText(QString::fromLatin1(keys[columnKind]));
}

QString QueryColumnText(DcmUnicodeDataset* result, int columnKind, QueryKind kind)
{
    if (!result)
        return {};
    const bool worklist = kind == QueryKind::Worklist;
    DcmTagKey tag;
    bool nested = false;
    // Kinds 5 to 7 read the scheduled step's fields inside the step sequence for a worklist, and
    // the study fields at the top level otherwise.
    switch (columnKind) {
    case 0: tag = DCM_PatientID; break;
    case 1: tag = DCM_PatientName; break;
    case 2: tag = DCM_PatientSex; break;
    case 3: tag = DCM_PatientBirthDate; break;
    case 4: tag = DCM_AccessionNumber; break;
    case 5:
        tag = worklist ? DCM_ScheduledProcedureStepStartDate : DCM_StudyDate;
        nested = worklist;
        break;
    case 6:
        tag = worklist ? DCM_ScheduledProcedureStepStartTime : DCM_StudyTime;
        nested = worklist;
        break;
    case 7:
        tag = worklist ? DCM_ScheduledProcedureStepDescription : DCM_StudyDescription;
        nested = worklist;
        break;
    default: return {};
    }
    QString value;
    // A missing tag gives an empty cell rather than an error.
    if (result->FindAndGetUnicodeString(tag, value, nested).bad())
        return {};
    return value;
}

QString AutoQueryDescription(const CTarnwickLanguage* language, const QString& name, const QString* birthDate)
{
    auto quoted = [](const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); };
    auto caption = [&](const char* key) {
        return language ? language->GetText(QString::fromLatin1(key)) : QStringLiteral("???");
    };
    // The result is "caption"="name". With birthDate null, as in the weak query, the birth-date
    // part is left out.
    QString text = quoted(caption("process_query_col_patname")) + QLatin1Char('=') + quoted(name);
    if (birthDate)
        text += QStringLiteral(" + ") + quoted(caption("process_query_col_patdob")) + QLatin1Char('=') + quoted(*birthDate);
    return text;
}

QRect ClampQueryPlacement(const QPoint& storedPos, const QSize& storedSize, const QRect& workArea)
{
    // Each side is limited to the work area and is never below 1.
    const int width = std::max(1, std::min(storedSize.width(), workArea.width()));
    const int height = std::max(1, std::min(storedSize.height(), workArea.height()));
    // Per axis, on area 0..1000 with size 400: stored -50 becomes 200, and stored 700 (past 600)
    // becomes 595. With size 1000, stored 900 gives -5, which is raised to 0.
    auto hold = [](int stored, int size, int low, int high) {
        int pos = stored;
        if (stored < low)
            pos = low + 200;
        if (pos > high - size)
            pos = high - size - 5;
        // A work area smaller than the rules assume still keeps the window's corner on it.
        return std::max(pos, low);
    };
    const int x = hold(storedPos.x(), width, workArea.left(), workArea.left() + workArea.width());
    const int y = hold(storedPos.y(), height, workArea.top(), workArea.top() + workArea.height());
    return QRect(x, y, width, height);
}

} // namespace tarnwick::app
