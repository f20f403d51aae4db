// Benchmark helper for bench/store-send.
//   store_send_bench make SOURCE DIR COUNT   writes COUNT copies of SOURCE with new UIDs
//   store_send_bench send HOST PORT AE DIR   sends every file of DIR over one association
#include "Dicom/Settings/DcmCodecParams.h"
#include "DcmStoreSCU.h"
#include "DcmTransfer.h"
#include "Dicom/Model/DcmUtilities.h"
#include "Dicom/Settings/DcmDicomOptions.h"
#include "Tools/TarnwickLog.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The source file is loaded once. Each copy changes only the SOP Instance UID, and it writes the
// same UID into the meta header so the two agree. A save that fails returns 1 and keeps the copies
// already written. DIR must already exist.
int Make(const char* source, const std::string& dir, int count)
{
    DcmFileFormat file;
    if (file.loadFile(source).bad())
        return 1;
    for (int i = 0; i < count; ++i) {
        DcmDataset* dataset = file.getDataset();
        const std::string uid = GenerateUid();
        dataset->putAndInsertString(DCM_SOPInstanceUID, uid.c_str());
        file.getMetaInfo()->putAndInsertString(DCM_MediaStorageSOPInstanceUID, uid.c_str());
        char name[32];
        // Five-digit zero padding keeps the alphabetical order used by Send equal to the creation
        // order.
        std::snprintf(name, sizeof(name), "/img%05d.dcm", i);
        if (file.saveFile((dir + name).c_str(), EXS_LittleEndianExplicit).bad())
            return 1;
    }
    return 0;
}

int Send(const char* host, int port, const char* ae, const std::string& dir)
{
    tarnwick::Log().setLogLevel(OFLogger::WARN_LOG_LEVEL);
    std::vector<std::string> paths;
    // Only the top level of DIR is listed, and every entry is treated as a file to send.
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());

    DcmDicomOptions options;
    options.SetOwnAeTitle("TARNWICK");
    options.SetMaxPdu(16384);
    DcmStation station;
    station.SetAeTitle(ae);
    station.SetHost(QString::fromUtf8(host));
    station.SetPort(static_cast<Uint16>(port));
    DcmCodecParams params;
    // The transfer names CT image storage and the same transfer syntax that Make saves with.
    DcmTransfer transfer(1, station, QString::fromLatin1(UID_CTImageStorage), EXS_LittleEndianExplicit);
    DcmStoreSCU scu(1, 1);
    if (scu.Connect(&options, &transfer, &params).bad())
        return 1;
    int failed = 0;
    OFCondition last = EC_Normal;
    // A file that cannot be loaded counts as failed, and the loop goes on, so every file is tried
    // over the one association.
    for (const auto& path : paths) {
        DcmFileFormat file;
        if (file.loadFile(path.c_str()).bad()) {
            ++failed;
            continue;
        }
        last = scu.TransferDataset(file.getDataset());
        if (last.bad())
            ++failed;
    }
    // Disconnect is given only the result of the last dataset, not of any earlier one.
    scu.Disconnect(last);
    std::printf("sent %zu, failed %d\n", paths.size() - size_t(failed), failed);
    return failed == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    // Each mode needs its exact argument count. Anything else prints the usage line and returns 2.
    // atoi turns a non-numeric count or port into 0.
    if (mode == "make" && argc == 5)
        return Make(argv[2], argv[3], std::atoi(argv[4]));
    if (mode == "send" && argc == 6)
        return Send(argv[2], std::atoi(argv[3]), argv[4], argv[5]);
    std::fprintf(stderr, "usage: store_send_bench make SOURCE DIR COUNT | send HOST PORT AE DIR\n");
    return 2;
}
