#pragma once
// A medium in a temporary folder, a status database, a content tree and an event recorder
// for the scan tests.
#include "Config/CTarnwickConfiguration.h"
#include "Dicom/Import/DcmMediaScan.h"
#include "Dicom/Model/DcmMediaContent.h"
#include "Dicom/Status/TarnwickStatus.h"
#include "Tools/TarnwickMessages.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace scantest {

namespace fs = std::filesystem;

inline void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "scan-tests";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr)
        new QCoreApplication(argc, argv); // lives for the whole test process
}

// Records the program's messages posted to it.
class EventRecorder : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (auto* message = dynamic_cast<tarnwick::TarnwickEvent*>(e)) {
            messages.emplace_back(message->Message(), message->LParam());
            return true;
        }
        return QObject::event(e);
    }
    std::vector<std::pair<int, qint64>> messages;
};

// Five real files with distinct UIDs that dcmmkdir accepts.
inline const std::vector<std::string>& RealFiles()
{
    static const std::vector<std::string> files = {"CT_small.dcm", "MR_small.dcm", "rtplan.dcm", "rtdose_1frame.dcm",
                                                   "JPEG2000.dcm"};
    return files;
}

inline void CopyReal(const std::string& name, const fs::path& target)
{
    fs::create_directories(target.parent_path());
    fs::copy_file(testsupport::PydicomFile("test_files/" + name), target, fs::copy_options::overwrite_existing);
}

inline int Shell(const std::string& command)
{
    return std::system(command.c_str());
}

inline int CountInstances(const DcmMediaContent& content)
{
    int count = 0;
    for (const auto& patient : content.patients)
        for (const auto& study : *patient)
            for (const auto& series : *study)
                count += static_cast<int>(series->size());
    return count;
}

inline std::vector<QString> InstancePaths(const DcmMediaContent& content)
{
    std::vector<QString> paths;
    for (const auto& patient : content.patients)
        for (const auto& study : *patient)
            for (const auto& series : *study)
                for (const auto& instance : *series)
                    paths.push_back(instance->GetFilePath());
    return paths;
}

class ScanFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApplication();
        medium = fs::path(dir.path()) / "medium";
        outside = fs::path(dir.path()) / "outside";
        temp = fs::path(dir.path()) / "tmp";
        fs::create_directories(medium);
        fs::create_directories(outside);
        fs::create_directories(temp);
        // Unpacked archives go below the system temporary folder: keep them inside the test's.
        setenv("TMPDIR", temp.c_str(), 1);
        config.usedicomdir = false;
        config.useextensionfilter = true;
        ASSERT_TRUE(status.Initialize(QString::fromStdString(dir.file("status.db")), false, nullptr));
        ASSERT_TRUE(status.AddNewMedia(1, QString::fromStdString(medium.string()), true));
        parameter.mainWindow = &recorder;
        parameter.mediaId = 1;
        parameter.mediaPath = QString::fromStdString(medium.string());
        parameter.recursive = true;
        parameter.status = &status;
        parameter.configuration = &config;
        parameter.content = &content;
    }

    void TearDown() override
    {
        scan.reset();
        unsetenv("TMPDIR");
    }

    unsigned int Scan()
    {
        tarnwick::StopFlagBinding binding(&stop);
        scan = std::make_unique<DcmMediaScan>(&parameter);
        const unsigned int result = scan->Scan();
        QCoreApplication::sendPostedEvents(&recorder);
        return result;
    }

    sMediaInfo Row()
    {
        sMediaInfo info;
        EXPECT_TRUE(status.GetMediaInfo(1, info, nullptr, nullptr));
        return info;
    }

    void ExpectCounters(int total, int checked, int valid, int scanned)
    {
        EXPECT_EQ(scan->GetTotalFileCount(), total);
        EXPECT_EQ(scan->GetCheckedFileCount(), checked);
        EXPECT_EQ(scan->GetValidFileCount(), valid);
        EXPECT_EQ(scan->GetScannedFileCount(), scanned);
        const sMediaInfo info = Row();
        EXPECT_EQ(info.totalFiles, total);
        EXPECT_EQ(info.validFiles, valid);
        EXPECT_EQ(info.scannedFiles, scanned);
    }

    // Every registered file lies below root.
    static void ExpectAllBelow(const DcmMediaContent& tree, const fs::path& root)
    {
        const std::string prefix = fs::canonical(root).string() + "/";
        for (const QString& path : InstancePaths(tree)) {
            const std::string canonical = fs::canonical(path.toStdString()).string();
            EXPECT_EQ(canonical.rfind(prefix, 0), 0u) << canonical;
        }
    }

    testsupport::TempDir dir;
    fs::path medium;
    fs::path outside;
    fs::path temp;
    CTarnwickConfiguration config;
    TarnwickStatus status{nullptr, &config};
    DcmMediaContent content{1, &config};
    EventRecorder recorder;
    DcmMediaScanParameter parameter;
    std::atomic<bool> stop{false};
    std::unique_ptr<DcmMediaScan> scan;
};

} // namespace scantest
