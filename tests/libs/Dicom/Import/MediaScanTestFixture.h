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

#include <unistd.h>

#include <atomic>
#include <cstdint>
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

// One explicit VR little endian element.
inline std::string Element(std::uint16_t group, std::uint16_t element, const std::string& vr, const std::string& value)
{
    std::string bytes;
    const auto put16 = [&](std::uint32_t v) { bytes += static_cast<char>(v & 0xff), bytes += static_cast<char>(v >> 8 & 0xff); };
    put16(group);
    put16(element);
    bytes += vr;
    if (vr == "OB" || vr == "OW" || vr == "SQ" || vr == "UN") {
        put16(0);
        put16(static_cast<std::uint32_t>(value.size()) & 0xffff);
        put16(static_cast<std::uint32_t>(value.size()) >> 16);
    } else {
        put16(static_cast<std::uint32_t>(value.size()));
    }
    return bytes + value;
}

// A real Part 10 file taken apart: its meta elements after the group length, and its dataset.
struct Part10 {
    std::vector<std::pair<std::uint16_t, std::string>> meta; // element number, whole element
    std::string dataset;
};

inline Part10 SplitPart10(const std::string& bytes)
{
    Part10 file;
    std::size_t at = 132;
    const auto le16 = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
    };
    while (at + 8 <= bytes.size() && le16(at) == 0x0002) {
        const std::string vr = bytes.substr(at + 4, 2);
        const bool longLength = vr == "OB" || vr == "OW" || vr == "UN" || vr == "SQ";
        const std::size_t length = longLength ? le16(at + 8) | le16(at + 10) << 16 : le16(at + 6);
        const std::size_t end = at + (longLength ? 12 : 8) + length;
        if (le16(at + 2) != 0)
            file.meta.emplace_back(static_cast<std::uint16_t>(le16(at + 2)), bytes.substr(at, end - at));
        at = end;
    }
    file.dataset = bytes.substr(at);
    return file;
}

// Preamble, meta header with its group length coded as groupLengthVr, dataset.
inline std::string JoinPart10(const Part10& file, const std::string& groupLengthVr = "UL")
{
    std::string meta;
    for (const auto& element : file.meta)
        meta += element.second;
    std::string length(4, '\0');
    for (int i = 0; i < 4; ++i)
        length[static_cast<std::size_t>(i)] = static_cast<char>(meta.size() >> (8 * i) & 0xff);
    if (groupLengthVr != "UL")
        length.resize(2);
    return std::string(128, '\0') + "DICM" + Element(0x0002, 0x0000, groupLengthVr, length) + meta + file.dataset;
}

inline Part10 RealPart10(const std::string& name)
{
    return SplitPart10(testsupport::ReadFileBytes(testsupport::PydicomFile("test_files/" + name)));
}

// Real files changed in one way each that makes the toolkit refuse to load them.
inline std::vector<std::pair<std::string, std::string>> FilesTheToolkitRefuses()
{
    std::vector<std::pair<std::string, std::string>> files;
    files.emplace_back("group length coded as US", JoinPart10(RealPart10("CT_small.dcm"), "US"));

    Part10 native = RealPart10("CT_small.dcm");
    for (auto& [element, bytes] : native.meta)
        if (element == 0x0010)
            bytes = Element(0x0002, 0x0010, "UI", "1.2.840.10008.1.2.4.90"); // JPEG 2000 lossless
    files.emplace_back("native pixel data under a compressed syntax", JoinPart10(native));

    // An implicit VR private creator of undefined length, holding one empty item.
    Part10 creator = RealPart10("MR_small_implicit.dcm");
    std::size_t at = 0;
    while (at + 8 <= creator.dataset.size() && static_cast<unsigned char>(creator.dataset[at]) < 0x09 &&
           creator.dataset[at + 1] == 0) {
        const auto byte = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(creator.dataset[i])); };
        at += 8 + (byte(at + 4) | byte(at + 5) << 8 | byte(at + 6) << 16 | byte(at + 7) << 24);
    }
    creator.dataset.insert(at, std::string("\x09\x00\x10\x00\xff\xff\xff\xff"
                                           "\xfe\xff\x00\xe0\x00\x00\x00\x00"
                                           "\xfe\xff\xdd\xe0\x00\x00\x00\x00", 24));
    files.emplace_back("implicit VR private creator of undefined length", JoinPart10(creator));

    // Implicit VR named first (the toolkit keeps the first), explicit VR second.
    Part10 twice = RealPart10("CT_small.dcm");
    for (std::size_t i = 0; i < twice.meta.size(); ++i)
        if (twice.meta[i].first == 0x0010) {
            twice.meta.insert(twice.meta.begin() + static_cast<std::ptrdiff_t>(i),
                              {0x0010, Element(0x0002, 0x0010, "UI", std::string("1.2.840.10008.1.2\0", 18))});
            break;
        }
    files.emplace_back("two transfer syntax UIDs", JoinPart10(twice));
    return files;
}

// A file of size bytes that holds prefix and zeros after it, without taking the disk space.
inline bool WriteSparse(const fs::path& path, const std::string& prefix, std::uint64_t size)
{
    return testsupport::WriteFileBytes(path.string(), prefix) && ::truncate(path.c_str(), static_cast<off_t>(size)) == 0;
}

// The file a toolkit exception came from: a directory record whose record type runs past its item.
inline std::string DamagedRecordFile()
{
    return std::string(std::getenv("TARNWICK_SOURCE_DIR")) + "/tests/libs/Dicom/Import/data/dicomdir-damaged-record-type";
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
        // The runtime folder would come before it.
        unsetenv("XDG_RUNTIME_DIR");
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
        // The tree takes its options when it is made: from the test's settings, at the first scan.
        if (content.patients.empty())
            content = DcmMediaContent(1, config.GetContentOptions());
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
    DcmMediaContent content{1, {}};
    EventRecorder recorder;
    DcmMediaScanParameter parameter;
    std::atomic<bool> stop{false};
    std::unique_ptr<DcmMediaScan> scan;
};

} // namespace scantest
