// Reading the configuration file into the members, each value not taken told with its place.
#include "CTarnwickConfiguration.h"

#include "XMLParser.h"

#include "Dicom/Model/DcmUtilities.h"
#include "TarnwickLog.h"

#include <QSet>

#include <cstring>
#include <optional>
#include <set>
#include <utility>

namespace {

// The count a saved status column list must have to be used; a list of any other length is dropped
// by LoadColumns, and the valid column types run from 0 to 14.
constexpr int kStatusColumns = 15;
// The same for the query column list: eight columns, types 0 to 7.
constexpr int kQueryColumns = 8;

// The AE title as stored: its 8-bit characters; nullopt when missing, empty or over 16 bytes.
std::optional<std::string> ReadAeTitle(const char* text)
{
    // strlen counts bytes, not characters, so a title of 17 bytes or more is refused just as a
    // missing or empty one is; the text is not checked further for its characters.
    if (text == nullptr || *text == 0 || std::strlen(text) > 16)
        return std::nullopt;
    return std::string(text);
}

// A tag from its two stored parts; nullopt when a part is missing (such items are dropped).
std::optional<DcmTagKey> ReadTag(const char* group, const char* element)
{
    // Only a missing part drops the item here; how a part that is present but not hex is read is
    // left to ParseHexTagPart.
    if (group == nullptr || element == nullptr)
        return std::nullopt;
    return DcmTagKey(static_cast<Uint16>(ParseHexTagPart(group)),
                     static_cast<Uint16>(ParseHexTagPart(element)));
}

// Group and element both 0xffff count as no tag; the attribute action, ignored attribute, rule
// condition and query layout readers drop or skip such a tag, the profile attribute reader does
// not test for it.
bool IsUnsetTag(const DcmTagKey& tag) { return tag.getGroup() == 0xffff && tag.getElement() == 0xffff; }

// The value readers of the loader, which say which value of the file they did not take as it
// stands. The value's text comes from the getter just called, which the parser remembers with
// its place.
class ValueReader {
public:
    // Holds references to the parser, the path and the warning list, so a reader must not outlive
    // any of them; in Load all three live until the function returns.
    ValueReader(const XMLParser& parser, const QString& path, QStringList& warnings)
        : m_parser(parser), m_path(path), m_warnings(warnings)
    {
    }
    // The value is checked first, to tell the user, and then read separately; with "300" for
    // transparancy (0 to 255, default 255) the range check is not Taken and neither is the check
    // against 255 alone, so "300 is out of range" is told and 255 is returned.
    int Int(const char* text, int defaultValue, int minimum, int maximum)
    {
        CheckNumber(XmlCheckInt(text, minimum, maximum), text, XmlCheckInt(text, defaultValue, defaultValue));
        return XmlGetInt(text, defaultValue, minimum, maximum);
    }
    // Tells the same as Int; only the getter differs, XmlGetIntA instead of XmlGetInt.
    int IntA(const char* text, int defaultValue, int minimum, int maximum)
    {
        CheckNumber(XmlCheckInt(text, minimum, maximum), text, XmlCheckInt(text, defaultValue, defaultValue));
        return XmlGetIntA(text, defaultValue, minimum, maximum);
    }
    // The place and size of windows and columns, which the program records itself (a window
    // left of the first screen has a negative place): refused without a word, as before.
    static int Geometry(const char* text, int defaultValue, int minimum, int maximum)
    {
        // Static and silent: it needs no reader, so LoadColumns and Load call it through the class
        // name, and nothing it refuses ever reaches loadWarnings.
        return XmlGetIntA(text, defaultValue, minimum, maximum);
    }
    double Double(const char* text, double defaultValue, double minimum, double maximum)
    {
        // The second check, against the default alone, keeps an out-of-range text that equals the
        // default from being told.
        CheckNumber(XmlCheckDouble(text, minimum, maximum), text,
                    XmlCheckDouble(text, defaultValue, defaultValue));
        return XmlGetDouble(text, defaultValue, minimum, maximum);
    }
    bool Bool(const char* text, bool defaultValue)
    {
        // Only text that is no bool word at all is told; the default is then what XmlGetBool
        // returns.
        if (XmlCheckBool(text) == XmlValueCheck::NotAValue)
            Tell(QStringLiteral("\"%1\" is not a valid value; the default is used").arg(QString::fromUtf8(text)));
        return XmlGetBool(text, defaultValue);
    }
    QString Text(const char* text, const QString& defaultValue)
    {
        const QString value = XmlGetString(text, defaultValue);
        // Any non-empty stored text that comes back empty is taken to be invalid UTF-8 and told; a
        // stored empty text is returned without a word.
        if (text != nullptr && *text != 0 && value.isEmpty())
            Tell(QStringLiteral("\"%1\" is not valid UTF-8 text; it is left empty")
                     .arg(QString::fromUtf8(text)));
        return value;
    }

    // What the file holds at the place of the value read last.
    void Tell(const QString& what) { TellAt(QString::fromStdString(m_parser.DescribeLastValue()), what); }
    // Each warning goes both to the log and into loadWarnings; a non-empty list at the end of Load
    // is what marks the file to be kept beside before the next Save.
    void TellAt(const QString& place, const QString& what)
    {
        // The place is whatever the caller passes, so an empty place from DescribeItem would give
        // a warning with no position; the list readers test for that before calling.
        const QString warning = QStringLiteral("Configuration file '%1', %2: %3").arg(m_path, place, what);
        TW_WARN(warning);
        m_warnings.append(warning);
    }

private:
    // A number out of range that reads as the default anyway (the program writes -1 for "not
    // set" into fields of 0 to n) changes nothing and is not told.
    void CheckNumber(XmlValueCheck check, const char* text, XmlValueCheck asDefault)
    {
        // NotAValue is told whatever the default; OutOfRange only when the text is not the default
        // itself, so "-1" in a field with default -1 passes silently.
        if (check == XmlValueCheck::NotAValue)
            Tell(QStringLiteral("\"%1\" is not a valid value; the default is used").arg(QString::fromUtf8(text)));
        else if (check == XmlValueCheck::OutOfRange && asDefault != XmlValueCheck::Taken)
            Tell(QStringLiteral("%1 is out of range; the default is used").arg(QString::fromUtf8(text)));
    }

    const XMLParser& m_parser;
    const QString& m_path;
    QStringList& m_warnings;
};

void LoadColumns(const XMLParser& parser, ValueReader& r, const char* list, int expectedCount, sColumnList& columns)
{
    // Types run from 0 to expectedCount - 1; for the status list, 15 columns give types 0 to 14.
    const int maxType = expectedCount - 1;
    // The sort settings are read before the list is emptied and are kept even when the column
    // count below does not match.
    columns.sortAscending = r.Bool(parser.GetValue("application", list, "sortascending"),
                                       columns.sortAscending);
    columns.sortColumn = r.Int(parser.GetValue("application", list, "sortcolumn"),
                                   columns.sortColumn, 0, maxType);
    // The list is emptied before the count test, so a saved list of the wrong length leaves it
    // empty rather than holding the previous layout.
    columns.RemoveAll();
    // Any other count lets the list control build its own default layout.
    const int count = parser.GetCount("application", list);
    if (count != expectedCount)
        return;
    // Each column's default type is its position, so a column without a type reads as column i.
    for (int i = 0; i < count; ++i) {
        sColumn column;
        // The program records the columns as the user drags them, like the windows' places.
        column.type = ValueReader::Geometry(parser.GetListValue("application", list, i, "type"), i, 0, maxType);
        // Widths from 1 to 1000, 30 when missing or refused, again without a warning.
        column.width = ValueReader::Geometry(parser.GetListValue("application", list, i, "width"), 30, 1, 1000);
        column.format = r.Int(parser.GetListValue("application", list, i, "format"), 1, 0, 2);
        column.enabled = r.Bool(parser.GetListValue("application", list, i, "enabled"), true);
        // For example, saved types 0, 1, 1, 3 with an expected count of 4: the second 1 is dropped
        // here, and the loop below adds type 2 disabled.
        columns.AddColumn(column);
    }
    // AddColumn drops a repeated type. The kinds left out are appended, not shown, so the
    // layout keeps its full count: saved and loaded again it comes back as it is, instead of
    // being discarded for its count at the next load.
    for (int type = 0; type < expectedCount; ++type) {
        // A fresh column each time, so width and format are sColumn's own defaults; only types not
        // yet in the list survive AddColumn.
        sColumn column;
        column.type = type;
        column.enabled = false;
        columns.AddColumn(column);
    }
}

} // namespace

// Members are given new values one by one; those read with the member itself as default keep what
// the object held before when the file lacks them, while those read with an empty default are
// cleared.
bool CTarnwickConfiguration::Load(const QString& path)
{
    XMLParser parser;
    // These four are reset first so that loadWarnings, errorLine, LoadFailed and the kept-file
    // state describe only this load, including one that fails below.
    loadWarnings.clear();
    errorLine = 0;
    m_brokenFile.clear();
    m_refusedFile.clear();
    // The parser takes the path as UTF-8 bytes.
    if (!parser.Load(path.toUtf8().constData())) {
        // The program goes on with these settings and writes them at exit (or when the user saves
        // them): they must be what that file then reads as. An empty profile list reads as the
        // basic profile, so a first start offers and applies it at once, and the next start and
        // save find the same settings.
        if (anonymizeparams.GetCount() == 0)
            anonymizeparams.CreateDefaultProfile();
        // Built before the switch so that each case only appends its detail to the same text.
        errorText = QStringLiteral("Could not load XML configuration file '%1'").arg(path);
        const std::string& reason = parser.GetErrorReason();
        switch (parser.GetLoadError()) {
        // Returns before m_brokenFile is set: a missing file makes LoadFailed false, so Save
        // writes the defaults without keeping anything beside, and nothing is logged as an error.
        case XMLParser::LoadError::Missing:
            // The first start: the defaults, written at exit.
            errorText += QStringLiteral(" (it does not exist)");
            return false;
        case XMLParser::LoadError::Malformed:
            // Only a malformed file gives a line; it stays 0 for every other failure and when the
            // parser knows no line.
            errorLine = parser.GetErrorLine();
            if (errorLine > 0)
                errorText += QStringLiteral(": line %1").arg(errorLine);
            errorText += QStringLiteral(": %1").arg(QString::fromStdString(reason));
            break;
        default:
            // Any other load error gets the parser's reason without a line.
            errorText += QStringLiteral(": %1").arg(QString::fromStdString(reason));
            break;
        }
        // The user's settings are in that file: it is kept until they are written again.
        m_brokenFile = path;
        // From here LoadFailed is true until Save has kept the file.
        TW_ERROR(errorText);
        return false;
    }
    // A const view, so only the parser's reading methods are used for the rest of the load.
    const XMLParser& x = parser;
    ValueReader r(x, path, loadWarnings);
    // Only these two element names are searched for repeats; each repeat found is told once with
    // its place, and the readers below use the first of them.
    for (const std::string& place : x.DescribeRepeatedElements({{"dicom", "ignoreimagelist"}, {"dicom", "querylayout"}}))
        r.TellAt(QString::fromStdString(place), QStringLiteral("a repeated element is not read; only the first of its name is"));

    // application
    const char* s = "application";
    // Window places are held to 0 to 4000 and sizes to 0 to 2000; a refused value keeps the
    // member's current value without a warning.
    windowposx = ValueReader::Geometry(x.GetValue(s, "windowposx"), windowposx, 0, 4000);
    windowposy = ValueReader::Geometry(x.GetValue(s, "windowposy"), windowposy, 0, 4000);
    windowsizex = ValueReader::Geometry(x.GetValue(s, "windowsizex"), windowsizex, 0, 2000);
    windowsizey = ValueReader::Geometry(x.GetValue(s, "windowsizey"), windowsizey, 0, 2000);
    // The member's current value is the default, so a file without a language keeps "English" from
    // construction.
    language = r.Text(x.GetValue(s, "language"), language);
    lastmanualimportpath = r.Text(x.GetValue(s, "lastmanualimportpath"), lastmanualimportpath);
    // Filter values 0 to 7; anything else is told unless it equals the current value.
    statusfilter = r.IntA(x.GetValue(s, "statusfilter"), statusfilter, 0, 7);
    querywindowsizex = ValueReader::Geometry(x.GetValue(s, "querywindowsizex"), querywindowsizex, 0, 2000);
    querywindowsizey = ValueReader::Geometry(x.GetValue(s, "querywindowsizey"), querywindowsizey, 0, 2000);
    querywindowposx = ValueReader::Geometry(x.GetValue(s, "querywindowposx"), querywindowposx, 0, 4000);
    querywindowposy = ValueReader::Geometry(x.GetValue(s, "querywindowposy"), querywindowposy, 0, 4000);
    // The status list must hold exactly kStatusColumns columns and the query list kQueryColumns;
    // otherwise each is left empty.
    LoadColumns(x, r, "statuscolumnlist", kStatusColumns, statuscolumnlist);
    LoadColumns(x, r, "querycolumnlist", kQueryColumns, querycolumnlist);

    // general
    s = "general";
    stayontop = r.Bool(x.GetValue(s, "stayontop"), stayontop);
    startminimized = r.Bool(x.GetValue(s, "startminimized"), startminimized);
    exitonclose = r.Bool(x.GetValue(s, "exitonclose"), exitonclose);
    // 0 to 255, as an alpha value.
    transparancy = r.Int(x.GetValue(s, "transparancy"), transparancy, 0, 255);

    // media
    s = "media";
    usedicomdir = r.Bool(x.GetValue(s, "usedicomdir"), usedicomdir);
    promptdicomdir = r.Bool(x.GetValue(s, "promptdicomdir"), promptdicomdir);
    useextensionfilter = r.Bool(x.GetValue(s, "useextensionfilter"), useextensionfilter);
    ignoreimages = r.Bool(x.GetValue(s, "ignoreimages"), ignoreimages);
    selectedindividualstudies = r.Bool(x.GetValue(s, "selectedindividualstudies"), selectedindividualstudies);
    enablepreview = r.Bool(x.GetValue(s, "enablepreview"), enablepreview);
    suppressautorun = r.Bool(x.GetValue(s, "suppressautorun"), suppressautorun);
    detectcd = r.Bool(x.GetValue(s, "detectcd"), detectcd);
    openmediatray = r.Bool(x.GetValue(s, "openmediatray"), openmediatray);
    detectusb = r.Bool(x.GetValue(s, "detectusb"), detectusb);
    openfolderdialog = r.Bool(x.GetValue(s, "openfolderdialog"), openfolderdialog);
    // The lists' own Add methods search the whole list for a duplicate, which makes a long list
    // load in quadratic time; loading checks through sets and appends directly instead.
    extensionfilterlist.RemoveAll();
    // Holds each kept extension case-folded, so ".DCM" after ".dcm" is told as already in the list
    // and dropped.
    QSet<QString> extensions;
    for (int i = 0, n = x.GetCount(s, "extensionfilterlist"); i < n; ++i) {
        CExtensionFilter filter;
        filter.description = r.Text(x.GetListValue(s, "extensionfilterlist", i, "description"), {});
        filter.extension = r.Text(x.GetListValue(s, "extensionfilterlist", i, "extension"), {});
        // An entry without extension (a comment, a broken item) would make the scan skip
        // every file without extension, which is how DICOM files usually lie on media.
        const QString place = QString::fromStdString(x.DescribeItem(s, nullptr, "extensionfilterlist", i));
        if (filter.extension.isEmpty()) {
            if (!place.isEmpty())
                r.TellAt(place, QStringLiteral("the extension filter '%1' has no extension; it is left out")
                                    .arg(filter.description));
            continue;
        }
        // White space anywhere in the extension drops the entry.
        if (CExtensionFilter::HasWhiteSpace(filter.extension)) {
            r.TellAt(place, QStringLiteral("the extension \"%1\" holds white space; it is left out").arg(filter.extension));
            continue;
        }
        // Letter case ignored, as the list's own check does.
        if (!extensions.contains(filter.extension.toCaseFolded())) {
            // Appending to filters directly skips the list's own duplicate search; the set here
            // does that search instead, with the same case rule.
            extensions.insert(filter.extension.toCaseFolded());
            extensionfilterlist.filters.push_back(filter);
        } else {
            r.TellAt(place, QStringLiteral("the extension \"%1\" is already in the list; it is left out")
                                .arg(filter.extension));
        }
    }

    // workflow
    s = "workflow";
    modifydicomdata = r.Bool(x.GetValue(s, "modifydicomdata"), modifydicomdata);
    changeinstitution = r.Bool(x.GetValue(s, "changeinstitution"), changeinstitution);
    storemodifications = r.Bool(x.GetValue(s, "storemodifications"), storemodifications);
    // Read with range 0 to 3; a refused value keeps the current profile setting.
    modifyprofile = r.IntA(x.GetValue(s, "modifyprofile"), modifyprofile, 0, 3);
    // Only levels 0 and 1 are accepted.
    defaultmodifylevel = r.IntA(x.GetValue(s, "defaultmodifylevel"), defaultmodifylevel, 0, 1);
    sameaccessionnoforpatient = r.Bool(x.GetValue(s, "sameaccessionnoforpatient"), sameaccessionnoforpatient);
    // Auto query modes 0 to 2.
    defaultmodifyautoquery = r.IntA(x.GetValue(s, "defaultmodifyautoquery"), defaultmodifyautoquery, 0, 2);
    weakquery = r.Bool(x.GetValue(s, "weakquery"), weakquery);
    // Between 1 and 64 characters; the default is the current value, 3 from construction.
    weaknumberofcharacter = r.Int(x.GetValue(s, "weaknumberofcharacter"), weaknumberofcharacter, 1, 64);
    // The institution is cleared when the file lacks it, since its default is empty rather than
    // the current value.
    institution.name = r.Text(x.GetValue(s, "institution", "name"), {});
    institution.department = r.Text(x.GetValue(s, "institution", "department"), {});
    // The address is read from an attribute spelled "adress".
    institution.address = r.Text(x.GetValue(s, "institution", "adress"), {});

    // Numbering starts again at 0, so that ids equal file positions.
    anonymizeparams.RemoveAll();
    // Both ids go back to -1 before any profile is added, so the ids given by AddProfile begin
    // again rather than carrying on from an earlier load.
    anonymizeparams.lastProfileId = -1;
    anonymizeparams.currentProfileId = -1;
    const char* profiles = "anonymizeparams";
    for (int i = 0, n = x.GetCount(s, profiles); i < n; ++i) {
        DcmAnonymProfile profile;
        // A profile without name keeps DcmAnonymProfile's own default name, which also decides the
        // private-attribute default below, so the name must be read first.
        profile.name = r.Text(x.GetListValue(s, profiles, i, "name"), profile.name);
        profile.deleteCurveData = r.Bool(x.GetListValue(s, profiles, i, "deletecurvedata"), false);
        profile.deleteOverlayData = r.Bool(x.GetListValue(s, profiles, i, "deleteoverlaydata"), false);
        profile.deleteOverlayComments = r.Bool(x.GetListValue(s, profiles, i, "deleteoverlaycomments"), false);
        profile.deletePrivateAttributes = r.Bool(x.GetListValue(s, profiles, i, "deleteprivateattributes"),
                                                 DcmAnonymProfileList::DefaultDeletePrivateAttributes(profile.name));
        // The count of attribute items under profile i.
        for (int j = 0, m = x.GetCount(s, profiles, i); j < m; ++j) {
            const std::optional<DcmTagKey> tag =
                ReadTag(x.GetListValue(s, profiles, i, j, "group"), x.GetListValue(s, profiles, i, j, "element"));
            // Only a missing group or element drops the attribute; an unset 0xffff tag is not
            // tested for here.
            if (!tag) {
                const QString place = QString::fromStdString(x.DescribeItem(s, nullptr, profiles, i, j));
                if (!place.isEmpty())
                    r.TellAt(place, QStringLiteral("an attribute of the profile '%1' has no tag; it is left out")
                                        .arg(profile.name));
                continue;
            }
            DcmAnonymAttribute attribute;
            attribute.SetTag(*tag);
            // Level 0 or 1 and action 0 to 8, each 0 when missing or refused.
            attribute.level = r.IntA(x.GetListValue(s, profiles, i, j, "level"), 0, 0, 1);
            attribute.action = r.IntA(x.GetListValue(s, profiles, i, j, "action"), 0, 0, 8);
            attribute.newValue = r.Text(x.GetListValue(s, profiles, i, j, "newvalue"), {});
            // A source tag is set only when both of its parts are stored; otherwise the attribute
            // keeps none.
            if (const std::optional<DcmTagKey> source = ReadTag(
                    x.GetListValue(s, profiles, i, j, "sourcegroup"), x.GetListValue(s, profiles, i, j, "sourceelement")))
                attribute.SetSourceTag(*source);
            profile.AddAttribute(attribute);
        }
        anonymizeparams.AddProfile(profile);
    }
    // Saving stores the current profile's position in the list, which is the id that
    // numbering on load gives it; -1 (no current profile) reads as the default.
    anonymizeparams.SetCurrentProfileId(
        r.Int(x.GetValue(s, profiles, "currentprofile"), anonymizeparams.GetCurrentProfileId(), 0, 255));
    // A file with no profile gets the basic one, as a file that fails to load does, so the two
    // paths give the same list.
    if (anonymizeparams.GetCount() == 0)
        anonymizeparams.CreateDefaultProfile();

    // dicom
    s = "dicom";
    // Accepts 0 to 2; the usual "-1" for not configured is out of range but equals the default -1,
    // so it is kept without a warning.
    sendmode = r.IntA(x.GetValue(s, "sendmode"), sendmode, 0, 2);
    // Cleared when missing, like the other destination and template texts.
    defaultdestination = r.Text(x.GetValue(s, "defaultdestination"), {});
    const char* c = "accessionnumbertemplate";
    accessionnumbertemplate.prefix = r.Text(x.GetValue(s, c, "prefix"), {});
    accessionnumbertemplate.suffix = r.Text(x.GetValue(s, c, "suffix"), {});
    // Both template switches are false when missing, not the current value.
    accessionnumbertemplate.useDateTime = r.Bool(x.GetValue(s, c, "usedatetime"), false);
    accessionnumbertemplate.useUserName = r.Bool(x.GetValue(s, c, "useusername"), false);
    c = "dicomoptions";
    const char* ownAeText = x.GetValue(s, c, "ownaetitle");
    const std::optional<std::string> ownAe = ReadAeTitle(ownAeText);
    // A stored title that is empty or too long is told; a missing one falls back to "TARNWICK"
    // silently.
    if (ownAeText != nullptr && !ownAe)
        r.Tell(QStringLiteral("the own AE title \"%1\" is empty or longer than 16 characters; \"TARNWICK\" is used")
                   .arg(QString::fromUtf8(ownAeText)));
    dicomoptions.SetOwnAeTitle(ownAe ? ownAe->c_str() : "TARNWICK");
    // The PDU size is held to 4096 to 131072 bytes.
    dicomoptions.maxPdu = r.Int(x.GetValue(s, c, "maxpdu"), dicomoptions.maxPdu, 4096, 131072);
    // Timeouts from 0 to 10000, each keeping its current value when refused.
    dicomoptions.requestTimeout = r.Int(x.GetValue(s, c, "requesttimeout"), dicomoptions.requestTimeout, 0, 10000);
    dicomoptions.dimseTimeout = r.Int(x.GetValue(s, c, "dimsetimeout"), dicomoptions.dimseTimeout, 0, 10000);
    dicomoptions.acseTimeout = r.Int(x.GetValue(s, c, "acsetimeout"), dicomoptions.acseTimeout, 0, 10000);
    dicomoptions.correctUids = r.Bool(x.GetValue(s, c, "correctuids"), dicomoptions.correctUids);
    dicomoptions.required = r.Bool(x.GetValue(s, c, "required"), dicomoptions.required);
    dicomoptions.ignoreParsingErrors =
        r.Bool(x.GetValue(s, c, "ignoreparsingerrors"), dicomoptions.ignoreParsingErrors);
    dicomoptions.acceptUnexpectedImplicitEncoding = r.Bool(
        x.GetValue(s, c, "acceptunexpectedimplicitencoding"), dicomoptions.acceptUnexpectedImplicitEncoding);
    dicomoptions.autoDetectDatasetXfer =
        r.Bool(x.GetValue(s, c, "autodetectdatasetxfer"), dicomoptions.autoDetectDatasetXfer);

    c = "stationlist";
    const char* defaultPacs = x.GetValue(s, c, "defaultpacsae");
    const char* defaultWorklist = x.GetValue(s, c, "defaultworklistae");
    // The default AE titles are taken as their stored bytes, not through Text, so they get no
    // UTF-8 check and no warning, and a missing one becomes empty.
    stationlist.defaultPacsAe = defaultPacs != nullptr ? defaultPacs : "";
    stationlist.defaultWorklistAe = defaultWorklist != nullptr ? defaultWorklist : "";
    stationlist.stations.clear();
    // AE titles are compared as GetAeTitle returns them and aliases exactly, letter case included.
    std::set<std::string> aeTitles;
    QSet<QString> aliases;
    for (int i = 0, n = x.GetCount(s, c); i < n; ++i) {
        // A comment between the stations is no station.
        const QString place = QString::fromStdString(x.DescribeItem(s, nullptr, c, i));
        // Checked before any value is read, so a comment among the stations never produces a
        // warning.
        if (place.isEmpty())
            continue;
        DcmStation station;
        station.alias = r.Text(x.GetListValue(s, c, i, "alias"), {});
        const char* aeText = x.GetListValue(s, c, i, "aetitle");
        const std::optional<std::string> ae = ReadAeTitle(aeText);
        station.host = r.Text(x.GetListValue(s, c, i, "host"), {});
        const char* portText = x.GetListValue(s, c, i, "port");
        // Read straight with XmlGetInt, not through the reader, so the warning below is the only
        // one for a port.
        station.port = static_cast<Uint16>(XmlGetInt(portText, 0, 0, 65535));
        // The station is kept, so that the user can correct it in the options; a port written
        // as 0 is told as one out of range is (no peer listens on 0). A station without port
        // is one the program kept so before: it reads as port 0 without a word.
        if (portText != nullptr && XmlCheckInt(portText, 1, 65535) != XmlValueCheck::Taken)
            r.TellAt(place, QStringLiteral("the station '%1' has no valid port (\"%2\", 1 to 65535); it is kept with port 0")
                                .arg(station.alias, QString::fromUtf8(portText)));
        // Transfer syntax 0 to 27, -1 when missing or refused.
        station.transferSyntax = r.IntA(x.GetListValue(s, c, i, "xfer"), -1, 0, 27);
        station.isMppsScp = r.Bool(x.GetListValue(s, c, i, "ismppsscp"), false);
        station.isQueryScp = r.Bool(x.GetListValue(s, c, i, "isqueryscp"), false);
        station.isStorageScp = r.Bool(x.GetListValue(s, c, i, "isstoragescp"), false);
        station.isWorklistScp = r.Bool(x.GetListValue(s, c, i, "isworklistscp"), false);
        station.isCommitmentScp = r.Bool(x.GetListValue(s, c, i, "iscommitmentscp"), false);
        const bool anyService = station.isMppsScp || station.isQueryScp || station.isStorageScp ||
                                station.isWorklistScp || station.isCommitmentScp;
        QString reason;
        // The reasons are tried in this order and only the first that applies is told: AE title,
        // alias, host, then at least one service.
        if (!ae)
            reason = aeText == nullptr || *aeText == 0
                         ? QStringLiteral("it has no AE title")
                         : QStringLiteral("its AE title \"%1\" is longer than 16 characters").arg(QString::fromUtf8(aeText));
        else if (station.alias.isEmpty())
            reason = QStringLiteral("it has no valid alias");
        else if (station.host.isEmpty())
            reason = QStringLiteral("it has no host");
        else if (!anyService)
            reason = QStringLiteral("it offers no service");
        if (reason.isEmpty()) {
            // The title is set only once it is known valid, and the duplicate test compares what
            // the station then holds.
            station.SetAeTitle(*ae);
            if (aeTitles.count(station.GetAeTitle()) != 0)
                reason = QStringLiteral("its AE title is that of an earlier station");
            else if (aliases.contains(station.alias))
                reason = QStringLiteral("its alias is that of an earlier station");
        }
        if (!reason.isEmpty()) {
            r.TellAt(place, QStringLiteral("the station '%1' (AE title \"%2\") is left out: %3")
                                .arg(station.alias, QString::fromUtf8(aeText != nullptr ? aeText : ""), reason));
            continue;
        }
        // Only stations that are kept enter the sets, so a station left out does not block a later
        // one with the same AE title or alias.
        aeTitles.insert(station.GetAeTitle());
        aliases.insert(station.alias);
        stationlist.stations.push_back(station);
    }

    // The action list is emptied first; each entry is appended with AppendAction.
    attributeactionlist.actionList.RemoveAll();
    const char* actions = "attributeactionlist";
    for (int i = 0, n = x.GetCount(s, actions); i < n; ++i) {
        const std::optional<DcmTagKey> tag =
            ReadTag(x.GetListValue(s, actions, i, "group"), x.GetListValue(s, actions, i, "element"));
        // Types 0 to 7 with default -1, so a missing or refused type reads as -1 and drops the
        // entry with the message below.
        const int type = r.IntA(x.GetListValue(s, actions, i, "type"), -1, 0, 7);
        if (!tag || IsUnsetTag(*tag) || type == -1) {
            const QString place = QString::fromStdString(x.DescribeItem(s, nullptr, actions, i));
            if (!place.isEmpty())
                r.TellAt(place, QStringLiteral("the attribute action has no tag or no valid type; it is left out"));
            continue;
        }
        attributeactionlist.actionList.AppendAction(
            DcmAttributeAction(type, *tag, r.Text(x.GetListValue(s, actions, i, "value"), {})));
    }

    c = "ignoreimagelist";
    ignoreimagelist.ClearAttributes();
    // Keyed on tag and match value together: the same tag with another match value is kept, only
    // an exact pair repeated is told and dropped.
    std::set<std::pair<DcmTagKey, QString>> ignoreRules;
    // The switch keeps its current value when the file lacks it.
    ignoreimagelist.checkAttributes = r.Bool(x.GetValue(s, c, "ignoreattributes"), ignoreimagelist.checkAttributes);
    for (int i = 0, n = x.GetCount(s, c, "ignoreattributelist"); i < n; ++i) {
        const std::optional<DcmTagKey> tag = ReadTag(x.GetListValue(s, c, "ignoreattributelist", i, "group"),
                                                     x.GetListValue(s, c, "ignoreattributelist", i, "element"));
        const QString place = QString::fromStdString(x.DescribeItem(s, c, "ignoreattributelist", i));
        if (!tag || IsUnsetTag(*tag)) {
            if (!place.isEmpty())
                r.TellAt(place, QStringLiteral("the ignored attribute has no tag; it is left out"));
            continue;
        }
        // A missing match value reads as empty and is still a valid rule.
        const QString match = r.Text(x.GetListValue(s, c, "ignoreattributelist", i, "matchvalue"), {});
        if (ignoreRules.emplace(*tag, match).second)
            ignoreimagelist.attributes.push_back(DcmIgnoreAttribute(*tag, match));
        else
            r.TellAt(place, QStringLiteral("the ignored attribute is already in the list; it is left out"));
    }
    ignoreimagelist.ClearSopClasses();
    QSet<QString> sopClasses;
    ignoreimagelist.checkSopClasses = r.Bool(x.GetValue(s, c, "ignoresops"), ignoreimagelist.checkSopClasses);
    for (int i = 0, n = x.GetCount(s, c, "ignoresoplist"); i < n; ++i) {
        const char* uid = x.GetListValue(s, c, "ignoresoplist", i, "sopclass");
        // An item without sopclass is skipped with no warning.
        if (uid == nullptr)
            continue;
        const QString sopClass = r.Text(uid, {});
        // A repeated SOP class is dropped silently, unlike the other lists.
        if (!sopClasses.contains(sopClass)) {
            sopClasses.insert(sopClass);
            ignoreimagelist.sopClasses.append(sopClass);
        }
    }

    c = "rulelist";
    // The rules' default destination is cleared when missing.
    rulelist.defaultDestination = r.Text(x.GetValue(s, c, "defaultdestination"), {});
    for (int i = 0, n = x.GetCount(s, c); i < n; ++i) {
        DcmRule rule;
        // Logic 0 or 1, -1 when missing or refused.
        rule.logic = r.IntA(x.GetListValue(s, c, i, "logic"), -1, 0, 1);
        rule.destination = r.Text(x.GetListValue(s, c, i, "alias"), {});
        for (int j = 0, m = x.GetCount(s, c, i); j < m; ++j) {
            DcmRuleCondition condition;
            // Condition types 0 to 3, -1 when missing or refused; the switch below decides what
            // each type needs.
            condition.type = r.IntA(x.GetListValue(s, c, i, j, "type"), -1, 0, 3);
            const std::optional<DcmTagKey> tag =
                ReadTag(x.GetListValue(s, c, i, j, "group"), x.GetListValue(s, c, i, j, "element"));
            const bool hasTag = tag && !IsUnsetTag(*tag);
            bool keep = true;
            // A time span is kept even with unread hours, days of the week need a start day, tag
            // existence needs a tag, and a tag compare needs a tag and a non-empty value; any
            // other type is kept as read.
            switch (condition.type) {
            case DcmRuleCondition::TIMESPAN:
                condition.timeStart = r.Int(x.GetListValue(s, c, i, j, "timestart"), -1, 0, 23);
                condition.timeEnd = r.Int(x.GetListValue(s, c, i, j, "timeend"), -1, 0, 23);
                break;
            case DcmRuleCondition::DAYSOFTHEWEEK:
                condition.dayStart = r.IntA(x.GetListValue(s, c, i, j, "daystart"), -1, 0, 6);
                condition.dayEnd = r.IntA(x.GetListValue(s, c, i, j, "dayend"), -1, 0, 6);
                keep = condition.dayStart != -1;
                break;
            case DcmRuleCondition::TAGEXISTS:
                keep = hasTag;
                break;
            case DcmRuleCondition::TAGCOMPARE:
                condition.compareValue = r.Text(x.GetListValue(s, c, i, j, "stringvalue"), {});
                keep = hasTag && !condition.compareValue.isEmpty();
                break;
            default:
                break;
            }
            if (!keep) {
                // Only conditions dropped here are told; a rule whose conditions are all dropped
                // is still added.
                const QString place = QString::fromStdString(x.DescribeItem(s, nullptr, c, i, j));
                if (!place.isEmpty())
                    r.TellAt(place, QStringLiteral("a condition of the rule for '%1' is incomplete; it is left out")
                                        .arg(rule.destination));
                continue;
            }
            // The tag is stored whenever both parts were present, also for types that do not use
            // it.
            if (tag)
                condition.tag = *tag;
            // Read from the attribute named "true"; the default is the condition's own.
            condition.positive = r.Bool(x.GetListValue(s, c, i, j, "true"), condition.positive);
            rule.AddCondition(condition);
        }
        rulelist.AddRule(rule);
    }

    c = "querylayout";
    querylayout.setStationName = r.Bool(x.GetValue(s, c, "setstationname"), querylayout.setStationName);
    querylayout.stationName = r.Text(x.GetValue(s, c, "stationname"), querylayout.stationName);
    for (const char* layoutName : {"pacslayout", "worklistlayout"}) {
        // Chooses the layout by its name, so the same loop fills the PACS and the worklist layout.
        DcmBaseQueryLayout& layout = std::strcmp(layoutName, "pacslayout") == 0
                                         ? static_cast<DcmBaseQueryLayout&>(querylayout.pacsLayout)
                                         : static_cast<DcmBaseQueryLayout&>(querylayout.worklistLayout);
        for (int i = 0, n = x.GetCount(s, c, layoutName); i < n; ++i) {
            const std::optional<DcmTagKey> tag =
                ReadTag(x.GetListValue(s, c, layoutName, i, "group"), x.GetListValue(s, c, layoutName, i, "element"));
            // Entries without a usable tag are skipped without a warning.
            if (!tag || IsUnsetTag(*tag))
                continue;
            DcmQueryLayoutEntry entry;
            entry.tag = *tag;
            entry.enabled = r.Bool(x.GetListValue(s, c, layoutName, i, "enabled"), true);
            // Both switches default to true when missing.
            entry.isDefault = r.Bool(x.GetListValue(s, c, layoutName, i, "default"), true);
            layout.SetEntry(entry);
        }
    }

    // advanced
    s = "advanced";
    insertdisclaimer = r.Bool(x.GetValue(s, "insertdisclaimer"), insertdisclaimer);
    // Disclaimer type 0 or 1 and position 0 to 4 keep their current values when refused.
    disclaimertype = r.IntA(x.GetValue(s, "disclaimertype"), disclaimertype, 0, 1);
    disclaimerimagefilepath = r.Text(x.GetValue(s, "disclaimerimagefilepath"), {});
    disclaimerposition = r.IntA(x.GetValue(s, "disclaimerposition"), disclaimerposition, 0, 4);
    // Scaling from 0.0 to 100.0, 66.0 from construction.
    disclaimerscaling = r.Double(x.GetValue(s, "disclaimerscaling"), disclaimerscaling, 0.0, 100.0);
    modifyattributes = r.Bool(x.GetValue(s, "modifyattributes"), modifyattributes);
    logmode = r.IntA(x.GetValue(s, "logmode"), logmode, 0, 1);
    // Log level 0 to 60000.
    loglevel = r.Int(x.GetValue(s, "loglevel"), loglevel, 0, 60000);
    // The log size must be at least 204800 bytes; the upper bound is the largest int.
    logmaxsize = r.Int(x.GetValue(s, "logmaxsize"), logmaxsize, 204800, 2147483647);
    logmaxcount = r.Int(x.GetValue(s, "logmaxcount"), logmaxcount, 0, 2147483647);
    logdatabase = r.Bool(x.GetValue(s, "logdatabase"), logdatabase);
    // A missing password element reads as empty, which means no password is set.
    adminpassword = r.Text(x.GetValue(s, "adminpassword"), {});
    // The next save writes the file without what was not taken: the file as it is now is kept
    // beside first.
    if (!loadWarnings.isEmpty())
        m_refusedFile = path;
    // A load with warnings still succeeds; the warnings only mark the file to be kept before Save
    // writes over it.
    return true;
}
