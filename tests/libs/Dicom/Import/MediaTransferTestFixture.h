#pragma once
// End-to-end import: real files copied with new UIDs onto a medium, scanned into the content
// tree and sent to real storage peers; the status database and the posted events recorded.
#include "Dicom/Import/DcmMediaTransfer.h"
#include "MediaScanTestFixture.h"
#include "PeerProcess.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <map>

namespace importtest {

using namespace scantest;

// The real files of the medium: the five of the scan tests with new UIDs, and two more
// instances in the CT's series.
inline constexpr int kInstanceCount = 7;

inline void MakeFiles(const fs::path& folder)
{
    const auto& files = RealFiles();
    for (size_t i = 0; i < files.size(); ++i) {
        const fs::path target = folder / ("IMG0000" + std::to_string(i + 1));
        CopyReal(files[i], target);
        ASSERT_EQ(Shell("dcmodify -q -nb -gst -gse -gin '" + target.string() + "'"), 0);
    }
    for (int i = 0; i < 2; ++i) {
        const fs::path extra = folder / ("IMG0010" + std::to_string(i));
        fs::copy_file(folder / "IMG00001", extra);
        ASSERT_EQ(Shell("dcmodify -q -nb -gin '" + extra.string() + "'"), 0);
    }
}

inline int CountFiles(const fs::path& folder)
{
    int count = 0;
    if (fs::exists(folder))
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            count += entry.is_regular_file() ? 1 : 0;
    return count;
}

inline std::vector<fs::path> FilesIn(const fs::path& folder)
{
    std::vector<fs::path> files;
    if (fs::exists(folder))
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                files.push_back(entry.path());
    return files;
}

// Sets the stop flag after the first instance that was sent.
class StoppingRecorder : public EventRecorder {
public:
    bool event(QEvent* e) override
    {
        const bool handled = EventRecorder::event(e);
        if (stop != nullptr && !messages.empty() && messages.back().first == tarnwick::WM_TRANSFERREDFILES_ADD)
            stop->store(true);
        return handled;
    }
    std::atomic<bool>* stop = nullptr;
};

class ImportFixture : public ScanFixture {
protected:
    // A storescp writing into its own folder below the test's; extra arguments in front.
    std::unique_ptr<testsupport::PeerProcess> StartStorescp(const std::string& name,
                                                            std::vector<std::string> extra = {})
    {
        const fs::path out = fs::path(dir.path()) / ("received-" + name);
        auto peer = testsupport::StartStorescpInto(out.string(), std::move(extra));
        EXPECT_TRUE(peer->started()) << peer->output();
        received[name] = out;
        return peer;
    }

    DcmStation& AddStation(const QString& alias, uint16_t port, Sint32 syntax = -1)
    {
        DcmStation station;
        station.SetAlias(alias);
        station.SetAeTitle(("STORE_" + alias.toStdString()).substr(0, 16));
        station.SetHost(QStringLiteral("127.0.0.1"));
        station.SetPort(port);
        station.SetTransferSyntax(syntax);
        station.SetStorageScp(true);
        EXPECT_TRUE(config.stationlist.AddStation(station));
        return config.stationlist.stations.back();
    }

    // Scans the medium (which must succeed), forgets the scan's events and sends.
    unsigned int Import()
    {
        EXPECT_EQ(Scan(), 0u);
        recorder.messages.clear();
        return Transfer();
    }

    unsigned int Transfer()
    {
        transferParameter.mainWindow = mainWindow != nullptr ? mainWindow : &recorder;
        transferParameter.mediaId = 1;
        transferParameter.status = &status;
        transferParameter.configuration = &config;
        transferParameter.content = &content;
        tarnwick::StopFlagBinding binding(&stop);
        transfer = std::make_unique<DcmMediaTransfer>(&transferParameter);
        const unsigned int result = transfer->Transfer();
        QCoreApplication::sendPostedEvents(transferParameter.mainWindow);
        return result;
    }

    std::vector<TarnwickStatus::sTransfer> Rows()
    {
        std::vector<TarnwickStatus::sTransfer> rows;
        EXPECT_TRUE(status.GetTransfers(1, rows));
        return rows;
    }

    void ExpectTransferCounters(int total, int transferred, int failed)
    {
        const sMediaInfo info = Row();
        EXPECT_EQ(info.totalTransfers, total);
        EXPECT_EQ(info.transferred, transferred);
        EXPECT_EQ(info.transferFailed, failed);
        EXPECT_EQ(transfer->GetTotalInstances(), static_cast<std::uint64_t>(total));
        EXPECT_EQ(transfer->GetTransferredInstances(), static_cast<std::uint64_t>(transferred));
        EXPECT_EQ(transfer->GetFailedInstances(), static_cast<std::uint64_t>(failed));
    }

    int Sum(const EventRecorder& events, int message) const
    {
        int sum = 0;
        for (const auto& [type, value] : events.messages)
            if (type == message)
                sum += static_cast<int>(value);
        return sum;
    }

    // The transfer's rhythm: a status update first and after the last sent instance, each with the media id,
    // and never more than two sent or failed instances without an update between them.
    void ExpectRhythm(const EventRecorder& events)
    {
        ASSERT_FALSE(events.messages.empty());
        EXPECT_EQ(events.messages.front().first, tarnwick::WM_MEDIA_STATUS_UPDATE);
        int run = 0;
        for (const auto& [type, value] : events.messages) {
            if (type == tarnwick::WM_MEDIA_STATUS_UPDATE) {
                EXPECT_EQ(value, 1);
                run = 0;
            } else if (type == tarnwick::WM_TRANSFERREDFILES_ADD) {
                EXPECT_EQ(value, 1);
                EXPECT_LE(++run, 2);
            } else {
                EXPECT_EQ(type, tarnwick::WM_ERRORS_ADD);
            }
        }
        // The last update follows the last sent instance.
        EXPECT_EQ(run, 0);
    }

    static std::string SopInstanceUid(const fs::path& file)
    {
        DcmFileFormat format;
        OFString uid;
        if (format.loadFile(file.c_str()).good())
            format.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, uid);
        return uid.c_str();
    }

    std::map<std::string, fs::path> received;
    DcmMediaTransferParameter transferParameter;
    std::unique_ptr<DcmMediaTransfer> transfer;
    QObject* mainWindow = nullptr;
};

} // namespace importtest
