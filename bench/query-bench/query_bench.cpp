// The manual query dialog against wlmscpfs with many worklist entries.
//   query_bench make <dir> <count>     writes <dir>/WLSCP/<n>.wl worklist entries and a lockfile
//   query_bench request <file>         writes the dialog's worklist identifier (name "*") for findscu
//   query_bench ours <port> <count>    opens the dialog (offscreen), queries every patient and prints
//                                      the seconds until the list shows all count matches
#include "wizard/QueryDlg.h"
#include "wizard/QueryListCtrl.h"

#include "Config/CTarnwickConfiguration.h"
#include "Dicom/Model/DcmUnicodeDataset.h"
#include "Dicom/Network/DcmFindScu.h"
#include "Language/TarnwickLanguage.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace tarnwick::app;

namespace {

// Writes `count` worklist files plus an empty lockfile. The mkdir result is ignored, so an
// existing folder is reused.
int Make(const std::string& dir, int count)
{
    const std::string folder = dir + "/WLSCP";
    ::mkdir(folder.c_str(), 0755);
    // The temporary stream creates the lockfile, or truncates it to empty if it already exists.
    std::ofstream(folder + "/lockfile").flush();
    for (int i = 0; i < count; ++i) {
        // IDs count up from WL100000, so below 900000 entries every ID has six digits.
        const std::string id = "WL" + std::to_string(100000 + i);
        DcmFileFormat file;
        DcmDataset* d = file.getDataset();
        d->putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192");
        d->putAndInsertString(DCM_AccessionNumber, ("ACC" + id).c_str());
        d->putAndInsertString(DCM_ReferringPhysicianName, "Ref^Doc");
        // The names differ only in their trailing index, so every entry matches the "*" name
        // filter that Request and Ours use.
        d->putAndInsertString(DCM_PatientName, ("Müller^Jürgen " + std::to_string(i)).c_str());
        d->putAndInsertString(DCM_PatientID, id.c_str());
        d->putAndInsertString(DCM_PatientBirthDate, "19700101");
        d->putAndInsertString(DCM_PatientSex, "O");
        d->putAndInsertString(DCM_StudyInstanceUID, ("1.2.826.0.1.3680043.9.7133.1." + std::to_string(i)).c_str());
        d->putAndInsertString(DCM_RequestedProcedureDescription, "Procedure");
        d->putAndInsertString(DCM_RequestedProcedureID, ("RP" + id).c_str());
        DcmItem* step = nullptr;
        // This creates the first item of the scheduled step sequence. Its result is not checked
        // before `step` is used.
        d->findOrCreateSequenceItem(DCM_ScheduledProcedureStepSequence, step, 0);
        // Odd indexes get CT and even ones MR.
        step->putAndInsertString(DCM_Modality, i % 2 ? "CT" : "MR");
        step->putAndInsertString(DCM_ScheduledStationAETitle, "STATION");
        step->putAndInsertString(DCM_ScheduledProcedureStepStartDate, "20240103");
        step->putAndInsertString(DCM_ScheduledProcedureStepStartTime, "101500");
        step->putAndInsertString(DCM_ScheduledPerformingPhysicianName, "Perf^Doc");
        step->putAndInsertString(DCM_ScheduledProcedureStepDescription, "Exam");
        step->putAndInsertString(DCM_ScheduledProcedureStepID, ("SPS" + id).c_str());
        step->putAndInsertString(DCM_ScheduledStationName, "STATION1");
        step->putAndInsertString(DCM_ScheduledProcedureStepLocation, "ROOM1");
        const std::string path = folder + "/" + std::to_string(i) + ".wl";
        if (file.saveFile(path.c_str(), EXS_LittleEndianExplicit).bad()) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

int Request(const std::string& path)
{
    DcmQueryLayout layout;
    DcmDicomOptions options;
    DcmFindScu client(DcmFindScu::kModeWorklist, &layout, &options);
    client.SetFilter(DCM_PatientName, QStringLiteral("*"));
    // The saved file is exactly the dataset the client would send, so findscu can replay it.
    DcmFileFormat file(client.GetRequest());
    return file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good() ? 0 : 1;
}

// Builds a configuration holding one worklist station on localhost, opens the dialog, then times
// one name query. It returns 1 when the dialog does not list exactly `count` rows.
int Ours(int argc, char** argv, Uint16 port, int count)
{
    QApplication app(argc, argv);
    DcmBaseSCU::PrepareProcess();
    CTarnwickConfiguration configuration;
    configuration.dicomoptions.SetOwnAeTitle("TARNWICK");
    DcmStation station;
    station.SetAlias(QStringLiteral("Worklist"));
    station.SetAeTitle("WLSCP");
    station.SetHost(QStringLiteral("127.0.0.1"));
    station.SetPort(port);
    station.SetWorklistScp(true);
    configuration.stationlist.AddStation(station);
    configuration.stationlist.SetDefaultWorklistAe("WLSCP");
    CTarnwickLanguage language;
    CQueryDlg dialog(&language, &configuration, nullptr);
    dialog.show();
    // The fields are cleared first, so the name "*" is the only filter set.
    dialog.OnClearAll();
    dialog.findChild<QLineEdit*>(QStringLiteral("queryPatientName"))->setText(QStringLiteral("*"));
    // Pending events are processed before the clock starts, so showing the dialog is not timed.
    QCoreApplication::processEvents();

    QElapsedTimer timer;
    double seconds = -1;
    int shown = 0;
    // The handler repaints the list synchronously before reading the time, so the painting counts.
    // It then ends the event loop that `app.exec` runs below.
    QObject::connect(&dialog, &CQueryDlg::queryFinished, &dialog, [&](bool ok) {
        // Shown: every row in the list and the list painted once with them.
        dialog.GetList()->viewport()->repaint();
        shown = dialog.GetList()->GetItemCount();
        seconds = timer.nsecsElapsed() / 1e9;
        if (!ok)
            std::fprintf(stderr, "query failed\n");
        app.quit();
    });
    // The timer starts just before OnQuery, so it covers the request, the replies and filling the
    // list.
    timer.start();
    dialog.OnQuery();
    app.exec();
    // A wrong row count fails the run even when a time was measured.
    if (shown != count) {
        std::fprintf(stderr, "the dialog shows %d of %d matches\n", shown, count);
        return 1;
    }
    std::printf("%.3f\n", seconds);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "make" && argc == 4)
        return Make(argv[2], std::atoi(argv[3]));
    if (mode == "request" && argc == 3)
        return Request(argv[2]);
    if (mode == "ours" && argc == 4)
        return Ours(argc, argv, static_cast<Uint16>(std::atoi(argv[2])), std::atoi(argv[3]));
    std::fprintf(stderr, "usage: query_bench make <dir> <count> | request <file> | ours <port> <count>\n");
    return 2;
}
