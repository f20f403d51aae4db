/*
 * Writes the application's settings to an XML file through an XMLParser, and hands out the content
 * options built from them. Save first deals with a file that earlier failed to load, or whose
 * values were refused. If the target is that file, it is kept beside under a timestamped name, as
 * a hard link or else a copy. No new copy is made when a kept copy already holds the same bytes.
 * When no copy can be made, nothing is written. Save then fills the parser section by section,
 * adding each list item before setting its values by index, and saves the file last.
 */
#include "CTarnwickConfiguration.h"

#include "XMLParser.h"

#include "TarnwickLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <optional>
#include <utility>

#include <unistd.h>

namespace {

// Short-hands for the writer; every value goes through the parser's null rule.
class Writer {
public:
    // Holds only a reference, so the parser must outlive the Writer.
    explicit Writer(XMLParser& parser) : p(parser) {}

    void Text(const char* section, const char* key, const QString& value)
    {
        p.SetValue(section, key, XmlText(value).Get());
    }
    void Int(const char* section, const char* key, int value)
    {
        p.SetValue(section, key, XmlFormatInt(value).c_str());
    }
    void Bool(const char* section, const char* key, bool value)
    {
        p.SetValue(section, key, XmlFormatBool(value));
    }
    // These forms address a key one level down, below a child element of the section, such as an
    // institution or the DICOM options.
    void Text(const char* section, const char* child, const char* key, const QString& value)
    {
        p.SetValue(section, child, key, XmlText(value).Get());
    }
    void Int(const char* section, const char* child, const char* key, int value)
    {
        p.SetValue(section, child, key, XmlFormatInt(value).c_str());
    }
    void Bool(const char* section, const char* child, const char* key, bool value)
    {
        p.SetValue(section, child, key, XmlFormatBool(value));
    }

    XMLParser& p;
};

void SaveColumns(XMLParser& parser, const char* list, const sColumnList& columns)
{
    // The sort settings are set on the list element itself, before any column items are added
    // under it.
    parser.SetValue("application", list, "sortascending", XmlFormatBool(columns.sortAscending));
    parser.SetValue("application", list, "sortcolumn", XmlFormatInt(columns.sortColumn).c_str());
    // The index counts the items added so far, so each SetListValue names the item that the
    // AddListItem just before it created. The two calls must stay in this order and in step.
    int index = 0;
    for (const sColumn& column : columns.columns) {
        // Below the section the column list is a child, so items go through the child path.
        parser.AddListItem("application", list, "column");
        parser.SetListValue("application", list, index, "type", XmlFormatInt(column.type).c_str());
        parser.SetListValue("application", list, index, "width",
                            XmlFormatInt(static_cast<int>(column.width)).c_str());
        parser.SetListValue("application", list, index, "format", XmlFormatInt(column.format).c_str());
        parser.SetListValue("application", list, index, "enabled", XmlFormatBool(column.enabled));
        ++index;
    }
}

// Whether the two files hold the same bytes; false when either cannot be read.
bool SameContent(const QString& first, const QString& second)
{
    QFile a(first);
    QFile b(second);
    // Files of different size differ at once. Two empty files pass this test, skip the loop and
    // compare as the same.
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.size() != b.size())
        return false;
    // Files are compared 1 MiB at a time, so a large file is never held whole in memory.
    constexpr qint64 kChunk = 1 << 20;
    while (!a.atEnd()) {
        const QByteArray chunk = a.read(kChunk);
        // An empty read before the end counts as a read failure and is taken as different content.
        if (chunk.isEmpty() || chunk != b.read(kChunk))
            return false;
    }
    // Checks that the second file has no bytes left over after the first one ended.
    return b.atEnd();
}

// The copies KeepBeside made of path with mark ("<file><mark><yyyyMMdd-hhmmss>", a number
// perhaps added), links left out.
QStringList KeptCopies(const QString& path, const QString& mark)
{
    const QFileInfo file(path);
    const QRegularExpression kept(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(file.fileName() + mark) + QStringLiteral("\\d{8}-\\d{6}(?:-\\d{1,2})?")));
    QStringList copies;
    // Only the file's own directory is searched, and hidden and system files count too.
    for (const QFileInfo& entry : file.dir().entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
        if (!entry.isSymLink() && kept.match(entry.fileName()).hasMatch())
            copies.append(entry.filePath());
    return copies;
}

// The copy of path kept beside it as "<file><mark><yyyyMMdd-hhmmss>" (a number added where
// that name is taken): a second name of the same file where the file system allows one, else a
// copy. Never replaces another file. When a copy kept with mark holds the same bytes, whatever
// time its name carries (a clock that once ran ahead names copies after later ones), no further
// one is made (a file that comes back the same at every start would otherwise pile up copies)
// and that copy is the answer, with fresh false. Nullopt when no copy could be made.
std::optional<QString> KeepBeside(const QString& path, const QString& mark, bool& fresh)
{
    // Stays false when an existing copy is returned.
    fresh = false;
    // Each kept copy is compared byte by byte, and the first one that matches is the answer.
    for (const QString& copy : KeptCopies(path, mark))
        if (SameContent(path, copy))
            return copy;
    fresh = true;
    // link() takes a local 8-bit file name, so both paths are encoded for the file system.
    const QByteArray from = QFile::encodeName(path);
    // The timestamp has a resolution of one second and uses local time. Two saves within one
    // second share a stem and are told apart by the numbered suffix.
    const QString stem = path + mark +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    // Tries at most 100 names: the bare stem, then stem-1 to stem-99.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = attempt == 0 ? stem : stem + QStringLiteral("-%1").arg(attempt);
        const QByteArray to = QFile::encodeName(name);
        // link() never replaces an existing name. It fails with EEXIST instead, and this is what
        // keeps other files safe.
        if (::link(from.constData(), to.constData()) == 0)
            return name;
        // That name is taken, so the next number is tried.
        if (errno == EEXIST)
            continue;
        // No hard links here (or another reason): a copy, created exclusively.
        if (QFile::exists(name))
            continue;
        // Any failure to copy under a free name ends the search with no copy. It does not move on
        // to another number.
        if (QFile::copy(path, name))
            return name;
        return std::nullopt;
    }
    // All 100 names were taken.
    return std::nullopt;
}

} // namespace

// The current profile's attributes are moved out of a local copy. When there is no current
// profile, profileAttributes keeps its default.
DcmContentOptions CTarnwickConfiguration::GetContentOptions() const
{
    DcmContentOptions options;
    options.modifyDicomData = modifydicomdata;
    options.modifyProfile = modifyprofile;
    DcmAnonymProfile current;
    if (anonymizeparams.GetCurrentProfile(current))
        options.profileAttributes = std::move(current.attributes);
    return options;
}

// Returns false when a pending file cannot be kept beside. Otherwise it returns the parser's
// result for writing the file.
bool CTarnwickConfiguration::Save(const QString& path) const
{
    // A file that failed to load holds the user's settings, and one whose load left values out
    // still holds those: it is kept beside before it is written over, or not written over at all.
    const auto keepPending = [&path](QString& pending, const QString& mark, const char* why, QString& kept) {
        // Nothing is kept when no file is pending, or when this save goes to another path. Such a
        // pending file stays pending for a later save to its own path.
        if (pending.isEmpty() || QFileInfo(path).absoluteFilePath() != QFileInfo(pending).absoluteFilePath())
            return true;
        bool fresh = false;
        const std::optional<QString> copy = KeepBeside(path, mark, fresh);
        if (!copy) {
            TW_ERROR("Configuration file '" << path << "' " << why << " and no copy of it can be kept; it is not written over");
            return false;
        }
        // The kept name is recorded and the pending name is cleared. A later save in the same run
        // therefore writes over the file without keeping it again.
        kept = *copy;
        pending.clear();
        // fresh tells a copy just made from an identical one found beside the file. The warning
        // says which case it was.
        if (fresh)
            TW_WARN("Configuration file '" << path << "' " << why << "; it is kept as '" << *copy << "' before it is written again");
        else
            TW_WARN("Configuration file '" << path << "' " << why << "; the same file is already kept as '" << *copy
                                           << "', it is written again");
        return true;
    };
    // The broken file is handled first. If it cannot be kept, the refused file is not tried
    // (short-circuit) and nothing is written.
    if (!keepPending(m_brokenFile, QStringLiteral(".broken-"), "could not be loaded", keptBrokenFile) ||
        !keepPending(m_refusedFile, QStringLiteral(".refused-"), "held values that were not taken", keptRefusedFile))
        return false;
    // A new parser on each save builds the file from nothing. Only keys set below appear in it, so
    // a value left unset, such as a port of 0, is absent.
    XMLParser parser;
    Writer w(parser);

    // s names the current section, and the same Writer calls are reused under each one.
    const char* s = "application";
    w.Int(s, "windowposx", windowposx);
    w.Int(s, "windowposy", windowposy);
    w.Int(s, "windowsizex", windowsizex);
    w.Int(s, "windowsizey", windowsizey);
    w.Text(s, "language", language);
    w.Text(s, "lastmanualimportpath", lastmanualimportpath);
    w.Int(s, "statusfilter", statusfilter);
    w.Int(s, "querywindowsizex", querywindowsizex);
    w.Int(s, "querywindowsizey", querywindowsizey);
    w.Int(s, "querywindowposx", querywindowposx);
    w.Int(s, "querywindowposy", querywindowposy);
    // Both column lists are written as children of the "application" section.
    SaveColumns(parser, "statuscolumnlist", statuscolumnlist);
    SaveColumns(parser, "querycolumnlist", querycolumnlist);

    s = "general";
    w.Bool(s, "stayontop", stayontop);
    w.Bool(s, "startminimized", startminimized);
    w.Bool(s, "exitonclose", exitonclose);
    w.Int(s, "transparancy", transparancy);

    s = "media";
    w.Bool(s, "usedicomdir", usedicomdir);
    w.Bool(s, "promptdicomdir", promptdicomdir);
    w.Bool(s, "useextensionfilter", useextensionfilter);
    w.Bool(s, "ignoreimages", ignoreimages);
    w.Bool(s, "selectedindividualstudies", selectedindividualstudies);
    w.Bool(s, "enablepreview", enablepreview);
    w.Bool(s, "suppressautorun", suppressautorun);
    w.Bool(s, "detectcd", detectcd);
    w.Bool(s, "openmediatray", openmediatray);
    w.Bool(s, "detectusb", detectusb);
    w.Bool(s, "openfolderdialog", openfolderdialog);
    // index restarts at 0 for every list, because list values are addressed by their position
    // within that list.
    int index = 0;
    for (const CExtensionFilter& filter : extensionfilterlist.filters) {
        parser.AddListItem(s, "extensionfilterlist", "extensionfilter");
        parser.SetListValue(s, "extensionfilterlist", index, "description", XmlText(filter.description).Get());
        parser.SetListValue(s, "extensionfilterlist", index, "extension", XmlText(filter.extension).Get());
        ++index;
    }

    s = "workflow";
    w.Bool(s, "modifydicomdata", modifydicomdata);
    w.Bool(s, "changeinstitution", changeinstitution);
    w.Bool(s, "storemodifications", storemodifications);
    w.Int(s, "modifyprofile", modifyprofile);
    w.Int(s, "defaultmodifylevel", defaultmodifylevel);
    w.Bool(s, "sameaccessionnoforpatient", sameaccessionnoforpatient);
    w.Int(s, "defaultmodifyautoquery", defaultmodifyautoquery);
    w.Bool(s, "weakquery", weakquery);
    w.Int(s, "weaknumberofcharacter", weaknumberofcharacter);
    w.Text(s, "institution", "name", institution.name);
    w.Text(s, "institution", "department", institution.department);
    w.Text(s, "institution", "adress", institution.address);
    // Loading numbers the profiles 0, 1, 2, ... in file order, so the current profile is
    // stored by its position: its id may be higher after earlier profiles were removed.
    int currentPosition = -1;
    // Example: profiles with ids 0, 2, 5 and current id 5 store position 2. When no profile has
    // the current id, -1 is stored.
    for (size_t i = 0; i < anonymizeparams.profiles.size(); ++i)
        if (anonymizeparams.profiles[i].id == anonymizeparams.currentProfileId)
            currentPosition = static_cast<int>(i);
    w.Int(s, "anonymizeparams", "currentprofile", currentPosition);
    index = 0;
    for (const DcmAnonymProfile& profile : anonymizeparams.profiles) {
        const char* l = "anonymizeparams";
        parser.AddListItem(s, l, "anonymizeprofile");
        parser.SetListValue(s, l, index, "name", XmlText(profile.name).Get());
        parser.SetListValue(s, l, index, "deletecurvedata", XmlFormatBool(profile.deleteCurveData));
        parser.SetListValue(s, l, index, "deleteoverlaydata", XmlFormatBool(profile.deleteOverlayData));
        parser.SetListValue(s, l, index, "deleteoverlaycomments", XmlFormatBool(profile.deleteOverlayComments));
        parser.SetListValue(s, l, index, "deleteprivateattributes", XmlFormatBool(profile.deletePrivateAttributes));
        int sub = 0;
        for (const DcmAnonymAttribute& attribute : profile.attributes) {
            // Attribute items lie under profile number index. sub counts them within that profile
            // from 0.
            parser.AddListItem(s, l, index, "attribute");
            parser.SetListValue(s, l, index, sub, "group", XmlFormatHex(attribute.tag.getGroup()).c_str());
            parser.SetListValue(s, l, index, sub, "element", XmlFormatHex(attribute.tag.getElement()).c_str());
            parser.SetListValue(s, l, index, sub, "level", XmlFormatInt(attribute.level).c_str());
            parser.SetListValue(s, l, index, sub, "action", XmlFormatInt(attribute.action).c_str());
            parser.SetListValue(s, l, index, sub, "newvalue", XmlText(attribute.newValue).Get());
            parser.SetListValue(s, l, index, sub, "sourcegroup", XmlFormatHex(attribute.sourceTag.getGroup()).c_str());
            parser.SetListValue(s, l, index, sub, "sourceelement",
                                XmlFormatHex(attribute.sourceTag.getElement()).c_str());
            ++sub;
        }
        ++index;
    }

    s = "dicom";
    w.Int(s, "sendmode", sendmode);
    w.Text(s, "defaultdestination", defaultdestination);
    const char* c = "accessionnumbertemplate";
    w.Text(s, c, "prefix", accessionnumbertemplate.prefix);
    w.Text(s, c, "suffix", accessionnumbertemplate.suffix);
    w.Bool(s, c, "usedatetime", accessionnumbertemplate.useDateTime);
    w.Bool(s, c, "useusername", accessionnumbertemplate.useUserName);
    c = "dicomoptions";
    parser.SetValue(s, c, "ownaetitle", dicomoptions.ownAeTitle);
    w.Int(s, c, "maxpdu", dicomoptions.maxPdu);
    // Set in the DICOM options dialog like the other timeouts, so kept like them; a file
    // without it keeps the default (0: the toolkit's own connect timeout).
    w.Int(s, c, "requesttimeout", dicomoptions.requestTimeout);
    w.Int(s, c, "dimsetimeout", dicomoptions.dimseTimeout);
    w.Int(s, c, "acsetimeout", dicomoptions.acseTimeout);
    w.Bool(s, c, "correctuids", dicomoptions.correctUids);
    w.Bool(s, c, "required", dicomoptions.required);
    w.Bool(s, c, "ignoreparsingerrors", dicomoptions.ignoreParsingErrors);
    w.Bool(s, c, "acceptunexpectedimplicitencoding", dicomoptions.acceptUnexpectedImplicitEncoding);
    w.Bool(s, c, "autodetectdatasetxfer", dicomoptions.autoDetectDatasetXfer);
    c = "stationlist";
    parser.SetValue(s, c, "defaultpacsae", stationlist.defaultPacsAe.c_str());
    parser.SetValue(s, c, "defaultworklistae", stationlist.defaultWorklistAe.c_str());
    index = 0;
    for (const DcmStation& station : stationlist.stations) {
        parser.AddListItem(s, c, "station");
        parser.SetListValue(s, c, index, "alias", XmlText(station.alias).Get());
        parser.SetListValue(s, c, index, "aetitle", station.aeTitle);
        parser.SetListValue(s, c, index, "host", XmlText(station.host).Get());
        // A station kept without a valid port (the load told which) is written without one,
        // which reads back as port 0 without a word; its dialog asks for a port before OK.
        if (station.port != 0)
            parser.SetListValue(s, c, index, "port", XmlFormatInt(station.port).c_str());
        parser.SetListValue(s, c, index, "xfer", XmlFormatInt(station.transferSyntax).c_str());
        parser.SetListValue(s, c, index, "ismppsscp", XmlFormatBool(station.isMppsScp));
        parser.SetListValue(s, c, index, "isqueryscp", XmlFormatBool(station.isQueryScp));
        parser.SetListValue(s, c, index, "isstoragescp", XmlFormatBool(station.isStorageScp));
        parser.SetListValue(s, c, index, "isworklistscp", XmlFormatBool(station.isWorklistScp));
        parser.SetListValue(s, c, index, "iscommitmentscp", XmlFormatBool(station.isCommitmentScp));
        ++index;
    }
    c = "ignoreimagelist";
    w.Bool(s, c, "ignoreattributes", ignoreimagelist.checkAttributes);
    w.Bool(s, c, "ignoresops", ignoreimagelist.checkSopClasses);
    index = 0;
    for (const DcmIgnoreAttribute& attribute : ignoreimagelist.attributes) {
        const char* l = "ignoreattributelist";
        parser.AddListItem(s, c, l, "attribute");
        parser.SetListValue(s, c, l, index, "group", XmlFormatHex(attribute.tag.getGroup()).c_str());
        parser.SetListValue(s, c, l, index, "element", XmlFormatHex(attribute.tag.getElement()).c_str());
        parser.SetListValue(s, c, l, index, "matchvalue", XmlText(attribute.matchValue).Get());
        ++index;
    }
    index = 0;
    for (const QString& uid : ignoreimagelist.sopClasses) {
        parser.AddListItem(s, c, "ignoresoplist", "sop");
        parser.SetListValue(s, c, "ignoresoplist", index, "sopclass", XmlText(uid).Get());
        ++index;
    }
    c = "querylayout";
    w.Bool(s, c, "setstationname", querylayout.setStationName);
    w.Text(s, c, "stationname", querylayout.stationName);
    // The PACS and worklist layouts are written by the same loop, each under its own child name,
    // and index restarts for each layout.
    const std::pair<const char*, const DcmBaseQueryLayout*> layouts[] = {
        {"pacslayout", &querylayout.pacsLayout}, {"worklistlayout", &querylayout.worklistLayout}};
    for (const auto& [layoutName, layout] : layouts) {
        index = 0;
        for (const DcmQueryLayoutEntry& entry : layout->entries) {
            parser.AddListItem(s, c, layoutName, "queryelement");
            parser.SetListValue(s, c, layoutName, index, "group", XmlFormatHex(entry.tag.getGroup()).c_str());
            parser.SetListValue(s, c, layoutName, index, "element", XmlFormatHex(entry.tag.getElement()).c_str());
            parser.SetListValue(s, c, layoutName, index, "enabled", XmlFormatBool(entry.enabled));
            parser.SetListValue(s, c, layoutName, index, "default", XmlFormatBool(entry.isDefault));
            ++index;
        }
    }
    c = "rulelist";
    w.Text(s, c, "defaultdestination", rulelist.defaultDestination);
    index = 0;
    for (const DcmRule& rule : rulelist.rules) {
        parser.AddListItem(s, c, "rule");
        parser.SetListValue(s, c, index, "logic", XmlFormatInt(rule.logic).c_str());
        parser.SetListValue(s, c, index, "alias", XmlText(rule.destination).Get());
        int sub = 0;
        for (const DcmRuleCondition& condition : rule.conditions) {
            // Conditions are nested under rule number index, and sub counts them within that rule.
            parser.AddListItem(s, c, index, "condition");
            parser.SetListValue(s, c, index, sub, "type", XmlFormatInt(condition.type).c_str());
            parser.SetListValue(s, c, index, sub, "timestart", XmlFormatInt(condition.timeStart).c_str());
            parser.SetListValue(s, c, index, sub, "timeend", XmlFormatInt(condition.timeEnd).c_str());
            parser.SetListValue(s, c, index, sub, "daystart", XmlFormatInt(condition.dayStart).c_str());
            parser.SetListValue(s, c, index, sub, "dayend", XmlFormatInt(condition.dayEnd).c_str());
            parser.SetListValue(s, c, index, sub, "group", XmlFormatHex(condition.tag.getGroup()).c_str());
            parser.SetListValue(s, c, index, sub, "element", XmlFormatHex(condition.tag.getElement()).c_str());
            parser.SetListValue(s, c, index, sub, "stringvalue", XmlText(condition.compareValue).Get());
            // A negated condition must reload negated, not as its opposite.
            parser.SetListValue(s, c, index, sub, "true", XmlFormatBool(condition.positive));
            ++sub;
        }
        ++index;
    }

    s = "advanced";
    w.Bool(s, "insertdisclaimer", insertdisclaimer);
    w.Int(s, "disclaimertype", disclaimertype);
    w.Text(s, "disclaimerimagefilepath", disclaimerimagefilepath);
    w.Int(s, "disclaimerposition", disclaimerposition);
    // The Writer has no form for a double, so the scaling is formatted and set directly.
    parser.SetValue(s, "disclaimerscaling", XmlFormatDouble(disclaimerscaling).c_str());
    w.Bool(s, "modifyattributes", modifyattributes);
    w.Int(s, "logmode", logmode);
    w.Int(s, "loglevel", loglevel);
    w.Int(s, "logmaxsize", logmaxsize);
    w.Int(s, "logmaxcount", logmaxcount);
    w.Bool(s, "logdatabase", logdatabase);
    w.Text(s, "adminpassword", adminpassword);

    // Last child of "dicom", after the whole "advanced" section.
    index = 0;
    for (const DcmAttributeAction& action : attributeactionlist.actionList.actions) {
        const char* l = "attributeactionlist";
        // The sections are built in the parser, so writing this list after "advanced" still places
        // it inside "dicom". Its index starts from 0 again.
        parser.AddListItem("dicom", l, "attributeaction");
        parser.SetListValue("dicom", l, index, "group", XmlFormatHex(action.tag.getGroup()).c_str());
        parser.SetListValue("dicom", l, index, "element", XmlFormatHex(action.tag.getElement()).c_str());
        parser.SetListValue("dicom", l, index, "type", XmlFormatInt(action.type).c_str());
        parser.SetListValue("dicom", l, index, "value", XmlText(action.value).Get());
        ++index;
    }

    // The path is handed to the parser as UTF-8.
    return parser.Save(path.toUtf8().constData());
}
