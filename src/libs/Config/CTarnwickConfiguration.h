#pragma once
// Every setting of the program in one object, read from and written to the configuration
// file. The main window owns the live one; each media worker gets its own copy by assignment.
#include "Dicom/Settings/DcmCodecParams.h"
#include "sColumnList.h"

#include "Dicom/Settings/CExtensionFilterList.h"
#include "Dicom/Settings/DcmAccessionNumberFormat.h"
#include "Dicom/Settings/DcmAnonymProfileList.h"
#include "Dicom/Settings/DcmAttributeList.h"
#include "Dicom/Settings/DcmDicomOptions.h"
#include "Dicom/Settings/DcmIgnoreImageList.h"
#include "Dicom/Settings/DcmQueryLayout.h"
#include "Dicom/Settings/DcmRuleList.h"
#include "Dicom/Settings/DcmStationList.h"
#include "Dicom/Settings/TarnwickObject.h"

#include "Dicom/Model/DcmContentOptions.h"

#include <QString>
#include <QStringList>

// Written into every sent instance while changeinstitution is on.
struct sInstitution {
    QString name;
    QString department;
    QString address;
};

class CTarnwickConfiguration : public TarnwickObject {
public:
    CTarnwickConfiguration() = default;
    // A copy carries every member, the options password and the codec settings included: a
    // page that edits a working copy must hand back everything it was given.
    CTarnwickConfiguration(const CTarnwickConfiguration&) = default;
    CTarnwickConfiguration& operator=(const CTarnwickConfiguration&) = default;
    ~CTarnwickConfiguration() override = default;

    // Reads the file; false, with errorText set and nothing else changed, when it cannot be
    // loaded (or is missing): only an empty anonymisation profile list then gets the basic
    // profile, as an empty list in a file reads.
    // errorText then says which file, and for a file that is not well-formed XML the line
    // (also in errorLine) and TinyXML-2's reason. A value of a loaded file that is no value at
    // all (a number with a typo such as "113O1", a bool that is none of the bool words) keeps
    // its default and is told in loadWarnings (and the log), one line each with the file, the
    // line, the element, the attribute and the text; so are a number out of range (unless it
    // reads as the default anyway), text that is not UTF-8, an entry of a list that is left out
    // (a station without AE title, a repeated alias ...) and an element that is not read
    // because one of its name comes first. Such a file is kept beside before the next Save.
    bool Load(const QString& path);
    // Rebuilds the whole file from the members; false when it cannot be written. A file that
    // exists but failed to load (LoadFailed) is first kept beside as
    // "<file>.broken-<yyyyMMdd-hhmmss>" (the path in keptBrokenFile, said in the log); when no
    // copy can be made, the file is not written over and the answer is false. A file whose
    // load left values out (loadWarnings) is kept likewise, as "<file>.refused-<...>"
    // (keptRefusedFile). No new copy is made when any copy of that kind, whatever time its
    // name carries, holds the same bytes: the kept path is then that copy's.
    bool Save(const QString& path) const;

    // The last Load found a file that it could not load: the settings are the defaults and
    // the user's file is still in its place. A missing file is not a failure of this kind.
    bool LoadFailed() const { return !m_brokenFile.isEmpty(); }

    // What a medium's content tree needs of these settings: the modify switches and the
    // current anonymisation profile's rules.
    DcmContentOptions GetContentOptions() const;

    // application
    int windowposx = 0;
    int windowposy = 0;
    int windowsizex = 533;
    int windowsizey = 330;
    QString language = QStringLiteral("English");
    QString lastmanualimportpath;
    sColumnList statuscolumnlist;
    int statusfilter = 1;
    sColumnList querycolumnlist;
    int querywindowsizex = 800;
    int querywindowsizey = 600;
    int querywindowposx = 100;
    int querywindowposy = 100;
    // general
    bool stayontop = false;
    bool startminimized = false;
    bool exitonclose = false;
    int transparancy = 255;
    // media
    bool usedicomdir = false;
    bool promptdicomdir = false;
    bool useextensionfilter = true;
    bool ignoreimages = false;
    bool selectedindividualstudies = true;
    bool enablepreview = true;
    bool suppressautorun = true;
    bool detectcd = true;
    bool openmediatray = false;
    bool detectusb = true;
    bool openfolderdialog = false;
    // workflow
    bool modifydicomdata = false;
    bool changeinstitution = false;
    bool storemodifications = false;
    int modifyprofile = 1; // 0 none, 1 reconciliation, 2 anonymisation
    int defaultmodifylevel = 0;
    bool sameaccessionnoforpatient = false;
    int defaultmodifyautoquery = 0;
    bool weakquery = false;
    int weaknumberofcharacter = 3;
    sInstitution institution;
    DcmAnonymProfileList anonymizeparams;
    // dicom
    int sendmode = -1; // -1 not configured, 0 default destination, 1 ask, 2 rules
    QString defaultdestination;
    DcmAccessionNumberFormat accessionnumbertemplate;
    DcmQueryLayout querylayout;
    DcmDicomOptions dicomoptions;
    DcmCodecParams codecParams;
    // advanced
    bool insertdisclaimer = false;
    int disclaimertype = 0;
    QString disclaimerimagefilepath;
    int disclaimerposition = 4;
    double disclaimerscaling = 66.0;
    bool modifyattributes = false;
    int logmode = 0;
    int loglevel = 30000;
    int logmaxsize = 10485760;
    int logmaxcount = 1;
    bool logdatabase = false;
    // The options password's digest; empty: no password.
    QString adminpassword;
    // lists
    CExtensionFilterList extensionfilterlist;
    DcmIgnoreImageList ignoreimagelist;
    DcmRuleList rulelist;
    DcmStationList stationlist;
    DcmAttributeList attributeactionlist;
    // Reason of the last failed load.
    QString errorText;
    // The line of the fault in a file that is not well-formed XML; 0 when none is known.
    int errorLine = 0;
    // The values of the last load that were not taken, each said with where it is.
    QStringList loadWarnings;
    // Where Save kept the file that failed to load before writing over it; empty until then.
    mutable QString keptBrokenFile;
    // Where Save kept the file whose load left values out; empty until then.
    mutable QString keptRefusedFile;

private:
    // The file that failed to load and has not been kept beside yet. Neither is copied by
    // assignment: the options sheet's copy given back must not make the file look loaded.
    mutable QString m_brokenFile;
    // The loaded file that holds values the load did not take, not kept beside yet.
    mutable QString m_refusedFile;
};
