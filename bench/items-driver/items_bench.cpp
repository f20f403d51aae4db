// Benchmark helper for bench/items: a dataset of many items and elements through the program's
// roads, each timed alone.
//   items_bench make DIR N          below DIR: instance/IMG (pydicom's chrH31.dcm, Japanese in
//                                   ISO 2022 IR 87, with a per-frame functional groups sequence of
//                                   N items, each with a private element and a text element, N
//                                   private elements at the top level, an overlay group and a
//                                   curve group), preview.dcm (the same around one frame of 4200 x
//                                   4200 8-bit pixels, above the preview's direct decoding) and
//                                   dicomdir/ (a DICOMDIR of one series of N image records, each
//                                   file a hard link to one small instance)
//   items_bench changes FILE        the per-instance changes on the loaded dataset: overlays,
//                                   curves and private data deleted, a Japanese patient name
//                                   written that re-encodes every value
//   items_bench transfer DIR DB PORT  DIR scanned for anonymisation under the basic profile
//                                   (overlays and curves deleted too, the typed patient name
//                                   Japanese) and sent to storescp on PORT; the transfer timed
//   items_bench preview FILE        the preview's frame 0 of FILE
//   items_bench dicomdir DIR DB     the media scan of DIR through its DICOMDIR
// Each mode but make prints "seconds: X" as its last line, and fails when the road's result is
// not the expected one.
#include "Config/CTarnwickConfiguration.h"
#include "Dicom/Import/DcmMediaScan.h"
#include "Dicom/Import/DcmMediaTransfer.h"
#include "Dicom/Model/DcmInstance.h"
#include "Dicom/Model/DcmMediaContent.h"
#include "Dicom/Model/DcmPatient.h"
#include "Dicom/Model/DcmUnicodeDataset.h"
#include "Dicom/Model/DcmUtilities.h"
#include "Dicom/Network/DcmTransferInstance.h"
#include "Dicom/Status/TarnwickStatus.h"
#include "Tools/TarnwickLog.h"
#include "Tools/TarnwickMessages.h"
#include "wizard/PreviewRenderer.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcdirrec.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcvrulup.h>

#include <QCoreApplication>

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

const char* const kSource = "/usr/lib/python3/dist-packages/pydicom/data/charset_files/chrH31.dcm";
constexpr Uint16 kPrivateGroup = 0x0029;
constexpr Uint16 kLargeSide = 4200;
// Its first character is in none of the sets that ISO 2022 IR 87 may be extended with: written,
// it turns the file to UTF-8, and every value with it.
const QString kJapaneseName = QStringLiteral("𠮷田^太郎");

double ProcessorSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Wall and processor time (of every thread of the process) from its making to Stop.
class Stopwatch {
public:
    void Stop()
    {
        m_wall = std::chrono::duration<double>(Clock::now() - m_start).count();
        m_processor = ProcessorSeconds() - m_processorStart;
    }
    // The road's figure is its processor time: the work it does, which the load of a shared
    // machine changes less than the wall time.
    void Print() const { std::printf("wall %.4f s\nseconds: %.4f\n", m_wall, m_processor); }

private:
    Clock::time_point m_start = Clock::now();
    double m_processorStart = ProcessorSeconds();
    double m_wall = 0;
    double m_processor = 0;
};

int Fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    return 1;
}

// "tile 12 山田" in ISO 2022 IR 87: ASCII, then JIS X 0208 between its escapes.
std::string JapaneseText(long number)
{
    return "tile " + std::to_string(number) + " \x1b$B;3ED\x1b(B";
}

// N items in the per-frame functional groups sequence, each with a private block of one element
// and a Japanese text; N private elements at the top level in blocks of 256; an overlay group and
// a curve group.
bool AddItemsAndElements(DcmDataset& dataset, long count)
{
    auto* sequence = new DcmSequenceOfItems(DCM_PerFrameFunctionalGroupsSequence);
    if (dataset.insert(sequence).bad())
        return false;
    for (long i = 0; i < count; ++i) {
        auto* item = new DcmItem();
        if (sequence->append(item).bad())
            return false;
        const std::string value = "frame " + std::to_string(i + 1);
        if (item->putAndInsertString(DCM_ImageComments, JapaneseText(i + 1).c_str()).bad()
            || item->putAndInsertString(DcmTag(kPrivateGroup, 0x0010, EVR_LO), "TARNWICK BENCH").bad()
            || item->putAndInsertString(DcmTag(kPrivateGroup, 0x1001, EVR_LO), value.c_str()).bad())
            return false;
    }
    for (long i = 0; i < count; ++i) {
        const Uint16 block = static_cast<Uint16>(0x10 + i / 256);
        if (i % 256 == 0) {
            const std::string creator = "TARNWICK BENCH " + std::to_string(block);
            if (dataset.putAndInsertString(DcmTag(kPrivateGroup, block, EVR_LO), creator.c_str()).bad())
                return false;
        }
        const std::string value = "value " + std::to_string(i + 1);
        if (dataset.putAndInsertString(DcmTag(kPrivateGroup, static_cast<Uint16>(block << 8 | (i % 256)), EVR_LO),
                                       value.c_str())
                .bad())
            return false;
    }
    const Uint16 overlay[32 * 32 / 16] = {0xffff};
    return dataset.putAndInsertUint16(DcmTag(0x6000, 0x0010), 32).good()
           && dataset.putAndInsertUint16(DcmTag(0x6000, 0x0011), 32).good()
           && dataset.putAndInsertString(DcmTag(0x6000, 0x0040), "G").good()
           && dataset.putAndInsertString(DcmTag(0x6000, 0x0050), "1\\1").good()
           && dataset.putAndInsertUint16(DcmTag(0x6000, 0x0100), 1).good()
           && dataset.putAndInsertUint16(DcmTag(0x6000, 0x0102), 0).good()
           && dataset.putAndInsertUint16Array(DcmTag(0x6000, 0x3000, EVR_OW), overlay, 32 * 32 / 16).good()
           && dataset.putAndInsertString(DcmTag(0x6000, 0x4000), "overlay comment").good()
           && dataset.putAndInsertUint16(DcmTag(0x5000, 0x0005), 1).good()
           && dataset.putAndInsertString(DcmTag(0x5000, 0x3000, EVR_OW), "").good();
}

bool Save(DcmFileFormat& file, const fs::path& path)
{
    const std::string uid = GenerateUid();
    file.getDataset()->putAndInsertString(DCM_SOPInstanceUID, uid.c_str());
    file.getMetaInfo()->putAndInsertString(DCM_MediaStorageSOPInstanceUID, uid.c_str());
    return file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good();
}

// An offset of 0 for now: of its final size, so the records do not move when it is set.
void InsertOffset(DcmItem& item, const DcmTagKey& tag)
{
    auto* offset = new DcmUnsignedLongOffset(DcmTag(tag, EVR_up));
    offset->putUint32(0);
    item.insert(offset);
}

// One patient, study and series of count image records, every file a hard link to target.
bool MakeDicomdir(const fs::path& dir, const fs::path& target, long count)
{
    std::error_code ec;
    fs::create_directories(dir / "IMAGES", ec);
    DcmFileFormat file;
    DcmDataset& dataset = *file.getDataset();
    file.getMetaInfo()->putAndInsertString(DCM_MediaStorageSOPClassUID, UID_MediaStorageDirectoryStorage);
    file.getMetaInfo()->putAndInsertString(DCM_MediaStorageSOPInstanceUID, GenerateUid().c_str());
    dataset.putAndInsertString(DCM_FileSetID, "BENCH");
    for (const DcmTagKey& tag :
         {DCM_OffsetOfTheFirstDirectoryRecordOfTheRootDirectoryEntity, DCM_OffsetOfTheLastDirectoryRecordOfTheRootDirectoryEntity})
        InsertOffset(dataset, tag);
    dataset.putAndInsertUint16(DCM_FileSetConsistencyFlag, 0);
    auto* records = new DcmSequenceOfItems(DCM_DirectoryRecordSequence);
    dataset.insert(records);
    const std::string study = GenerateUid();
    const std::string series = GenerateUid();
    std::vector<DcmItem*> items;
    for (long i = 0; i < count + 3; ++i) {
        auto* item = new DcmItem(DCM_Item);
        records->append(item);
        items.push_back(item);
        for (const DcmTagKey& tag : {DCM_OffsetOfTheNextDirectoryRecord, DCM_OffsetOfReferencedLowerLevelDirectoryEntity})
            InsertOffset(*item, tag);
        item->putAndInsertUint16(DCM_RecordInUseFlag, 0xffff);
        if (i == 0) {
            item->putAndInsertString(DCM_DirectoryRecordType, "PATIENT");
            item->putAndInsertString(DCM_PatientName, "Bench^Items");
            item->putAndInsertString(DCM_PatientID, "ITEMS");
        } else if (i == 1) {
            item->putAndInsertString(DCM_DirectoryRecordType, "STUDY");
            item->putAndInsertString(DCM_StudyDate, "20240101");
            item->putAndInsertString(DCM_StudyTime, "120000");
            item->putAndInsertString(DCM_StudyInstanceUID, study.c_str());
            item->putAndInsertString(DCM_StudyID, "1");
            item->putAndInsertString(DCM_AccessionNumber, "");
        } else if (i == 2) {
            item->putAndInsertString(DCM_DirectoryRecordType, "SERIES");
            item->putAndInsertString(DCM_Modality, "OT");
            item->putAndInsertString(DCM_SeriesInstanceUID, series.c_str());
            item->putAndInsertString(DCM_SeriesNumber, "1");
        } else {
            char name[32];
            std::snprintf(name, sizeof name, "I%07ld", i - 2);
            fs::create_hard_link(target, dir / "IMAGES" / name, ec);
            if (ec)
                return false;
            item->putAndInsertString(DCM_DirectoryRecordType, "IMAGE");
            item->putAndInsertString(DCM_ReferencedFileID, (std::string("IMAGES\\") + name).c_str());
            item->putAndInsertString(DCM_ReferencedSOPClassUIDInFile, UID_SecondaryCaptureImageStorage);
            item->putAndInsertString(DCM_ReferencedSOPInstanceUIDInFile, GenerateUid().c_str());
            item->putAndInsertString(DCM_ReferencedTransferSyntaxUIDInFile, UID_LittleEndianExplicitTransferSyntax);
            item->putAndInsertString(DCM_InstanceNumber, std::to_string(i - 2).c_str());
        }
    }
    // Written once to learn where each record starts (read back, the toolkit tells), then again
    // with the offsets: they are of fixed size, so nothing moves.
    const fs::path path = dir / "DICOMDIR";
    if (file.saveFile(path.c_str(), EXS_LittleEndianExplicit).bad())
        return false;
    std::vector<Uint32> offsets;
    {
        DcmFileFormat read;
        DcmSequenceOfItems* sequence = nullptr;
        if (read.loadFile(path.c_str()).bad()
            || read.getDataset()->findAndGetSequence(DCM_DirectoryRecordSequence, sequence).bad())
            return false;
        for (DcmObject* o = sequence->nextInContainer(nullptr); o; o = sequence->nextInContainer(o))
            offsets.push_back(static_cast<Uint32>(static_cast<DcmDirectoryRecord*>(o)->getFileOffset()));
    }
    if (offsets.size() != items.size())
        return false;
    const auto set = [](DcmItem& item, const DcmTagKey& tag, Uint32 value) {
        DcmElement* element = nullptr;
        return item.findAndGetElement(tag, element).good() && element->putUint32(value).good();
    };
    bool ok = set(dataset, DCM_OffsetOfTheFirstDirectoryRecordOfTheRootDirectoryEntity, offsets[0])
              && set(dataset, DCM_OffsetOfTheLastDirectoryRecordOfTheRootDirectoryEntity, offsets[0]);
    for (size_t i = 0; i < items.size() && ok; ++i) {
        const bool image = i >= 3;
        ok = set(*items[i], DCM_OffsetOfReferencedLowerLevelDirectoryEntity, image ? 0 : offsets[i + 1])
             && set(*items[i], DCM_OffsetOfTheNextDirectoryRecord, image && i + 1 < items.size() ? offsets[i + 1] : 0);
    }
    return ok && file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good();
}

int Make(const fs::path& dir, long count)
{
    std::error_code ec;
    fs::create_directories(dir / "instance", ec);
    DcmFileFormat file;
    if (file.loadFile(kSource).bad())
        return Fail("cannot load pydicom's chrH31.dcm");
    const fs::path small = dir / "small.dcm";
    if (!Save(file, small))
        return Fail("cannot write the DICOMDIR's instance");
    DcmDataset& dataset = *file.getDataset();
    if (!AddItemsAndElements(dataset, count) || !Save(file, dir / "instance" / "IMG"))
        return Fail("cannot write the instance");
    std::vector<Uint8> pixels(size_t{kLargeSide} * kLargeSide);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<Uint8>((i % kLargeSide + i / kLargeSide) / 32);
    if (dataset.putAndInsertUint16(DCM_Rows, kLargeSide).bad() || dataset.putAndInsertUint16(DCM_Columns, kLargeSide).bad()
        || dataset.putAndInsertUint8Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size())).bad()
        || !Save(file, dir / "preview.dcm"))
        return Fail("cannot write the preview's file");
    if (!MakeDicomdir(dir / "dicomdir", small, count))
        return Fail("cannot write the DICOMDIR");
    return 0;
}

int Changes(const char* path)
{
    DcmFileFormat file(new DcmUnicodeDataset(), OFFalse);
    if (file.loadFile(path).bad())
        return Fail("cannot load the instance");
    auto* dataset = dynamic_cast<DcmUnicodeDataset*>(file.getDataset());
    DcmInstance instance(std::make_shared<const DcmContentOptions>(), QString::fromUtf8(path), nullptr,
                         EXS_LittleEndianExplicit, true, false);
    DcmTransferInstance changes(1, 1, &instance);
    const DcmTagKey none(0xffff, 0xffff);
    for (const int action : {DcmTransferChange::DELETE_OVERLAY_DATA, DcmTransferChange::DELETE_OVERLAY_COMMENTS,
                             DcmTransferChange::DELETE_CURVE_DATA, DcmTransferChange::DELETE_PRIVATE_DATA})
        changes.AddChange(DcmTransferChange(action, none, QString()));
    changes.AddChange(DcmTransferChange(DcmTransferChange::MODIFY, DCM_PatientName, kJapaneseName));
    Stopwatch stopwatch;
    const OFCondition applied = changes.ApplyChanges(dataset);
    stopwatch.Stop();
    OFString charset;
    dataset->findAndGetOFStringArray(DCM_SpecificCharacterSet, charset);
    if (applied.bad() || charset != "ISO_IR 192" || dataset->tagExists(DcmTag(0x6000, 0x3000))
        || dataset->tagExists(DcmTag(kPrivateGroup, 0x0010)))
        return Fail("the changes were not made");
    stopwatch.Print();
    return 0;
}

// One medium as the worker holds it: its row in the status database, its content tree and the
// stop flag its scan and transfer look at.
class Medium {
public:
    Medium(CTarnwickConfiguration& config, const QString& dir, const QString& database)
        : m_config(config), m_dir(dir), m_status(nullptr, &config), m_content(1, config.GetContentOptions()),
          m_binding(&m_stop)
    {
        m_ready = m_status.Initialize(database, false, nullptr) && m_status.AddNewMedia(1, dir, true);
    }

    bool Ready() const { return m_ready; }
    DcmMediaContent& Content() { return m_content; }

    unsigned int Scan()
    {
        DcmMediaScanParameter parameter;
        parameter.mediaId = 1;
        parameter.mediaPath = m_dir;
        parameter.recursive = true;
        parameter.status = &m_status;
        parameter.configuration = &m_config;
        parameter.content = &m_content;
        DcmMediaScan scan(&parameter);
        return scan.Scan();
    }

    // Sends the selected instances; false unless each of the expected ones went out.
    bool Transfer(unsigned long long expected)
    {
        DcmMediaTransferParameter parameter;
        parameter.mediaId = 1;
        parameter.status = &m_status;
        parameter.configuration = &m_config;
        parameter.content = &m_content;
        DcmMediaTransfer transfer(&parameter);
        return transfer.Transfer() == 0 && transfer.GetTransferredInstances() == expected
               && transfer.GetFailedInstances() == 0;
    }

private:
    CTarnwickConfiguration& m_config;
    QString m_dir;
    TarnwickStatus m_status;
    DcmMediaContent m_content;
    std::atomic<bool> m_stop{false};
    tarnwick::StopFlagBinding m_binding;
    bool m_ready = false;
};

int Transfer(const QString& dir, const QString& database, int port)
{
    CTarnwickConfiguration config;
    config.useextensionfilter = false;
    config.sendmode = 0;
    config.defaultdestination = QStringLiteral("Archive");
    DcmStation station;
    station.SetAlias(QStringLiteral("Archive"));
    station.SetAeTitle("STORESCP");
    station.SetHost(QStringLiteral("127.0.0.1"));
    station.SetPort(static_cast<Uint16>(port));
    station.SetStorageScp(true);
    config.stationlist.AddStation(station);
    config.modifydicomdata = true;
    config.modifyprofile = 2;
    config.anonymizeparams.CreateDefaultProfile();
    DcmAnonymProfile& profile = config.anonymizeparams.profiles.front();
    profile.SetDeleteOverlayData(true);
    profile.SetDeleteOverlayComments(true);
    profile.SetDeleteCurveData(true);

    Medium medium(config, dir, database);
    if (!medium.Ready())
        return Fail("cannot open the status database");
    if (medium.Scan() != 0 || medium.Content().patients.size() != 1)
        return Fail("the scan found no patient");
    for (const auto& patient : medium.Content().patients) {
        patient->SetNewValue(DCM_PatientID, QStringLiteral("ANON-ID"));
        patient->SetNewValue(DCM_PatientName, kJapaneseName);
        for (const auto& study : *patient)
            study->SetNewValue(DCM_AccessionNumber, QStringLiteral("ANONACC"));
    }
    Stopwatch stopwatch;
    const bool sent = medium.Transfer(1);
    stopwatch.Stop();
    if (!sent)
        return Fail("the instance was not sent");
    stopwatch.Print();
    return 0;
}

int Preview(const QString& path)
{
    Stopwatch stopwatch;
    const QImage image = tarnwick::app::PreviewRenderer::RenderFrame(path, QSize(256, 256), nullptr);
    stopwatch.Stop();
    if (image.isNull())
        return Fail("no preview");
    stopwatch.Print();
    return 0;
}

int Dicomdir(const QString& dir, const QString& database, long count)
{
    CTarnwickConfiguration config;
    config.usedicomdir = true;
    config.promptdicomdir = false;
    Medium medium(config, dir, database);
    if (!medium.Ready())
        return Fail("cannot open the status database");
    Stopwatch stopwatch;
    const unsigned int result = medium.Scan();
    stopwatch.Stop();
    // Through the DICOMDIR each instance has its record's UID; the files themselves share one.
    long instances = 0;
    QString first;
    QString last;
    for (const auto& patient : medium.Content().patients)
        for (const auto& study : *patient)
            for (const auto& series : *study)
                for (const auto& instance : *series) {
                    if (++instances == 1)
                        first = instance->GetSOPInstanceUID();
                    last = instance->GetSOPInstanceUID();
                }
    if (result != 0 || instances != count || (count > 1 && first == last))
        return Fail("the DICOMDIR's instances were not all found through it");
    stopwatch.Print();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    tarnwick::Log().setLogLevel(OFLogger::WARN_LOG_LEVEL);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "make" && argc == 4)
        return Make(argv[2], std::atol(argv[3]));
    if (mode == "changes" && argc == 3)
        return Changes(argv[2]);
    if (mode == "transfer" && argc == 5)
        return Transfer(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]), std::atoi(argv[4]));
    if (mode == "preview" && argc == 3)
        return Preview(QString::fromUtf8(argv[2]));
    if (mode == "dicomdir" && argc == 5)
        return Dicomdir(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]), std::atol(argv[4]));
    std::fprintf(stderr, "usage: items_bench make DIR N | changes FILE | transfer DIR DB PORT | preview FILE | "
                         "dicomdir DIR DB N\n");
    return 2;
}
