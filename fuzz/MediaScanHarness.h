#pragma once
// Runs the media scan over a folder as a media worker would (no status database, no window),
// and checks what must hold after any scan: every registered file lies inside the places the
// scan may take files from, is a regular file, and the unpacked files are gone with the scan.
#include "FuzzSupport.h"

#include "Config/CTarnwickConfiguration.h"
#include "Dicom/Import/DcmMediaScan.h"
#include "Dicom/Model/DcmMediaContent.h"
#include "Tools/TarnwickMessages.h"

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace fuzzsupport {

// Whether path lies inside root (both canonical).
inline bool Inside(const std::filesystem::path& path, const std::filesystem::path& root)
{
    const std::string prefix = root.string() + "/";
    return path.string().rfind(prefix, 0) == 0;
}

// Scans medium; files may be registered from below the medium (allowMedium) or from the
// scan's own unpacked archives, never the file notThis (the DICOMDIR itself).
inline void ScanAndCheck(const std::filesystem::path& medium, bool dicomdirMode, bool allowMedium,
                         const std::filesystem::path& notThis = {})
{
    namespace fs = std::filesystem;
    CTarnwickConfiguration config;
    config.usedicomdir = dicomdirMode;
    config.promptdicomdir = false;
    config.useextensionfilter = false;
    DcmMediaContent content(1, {});
    DcmMediaScanParameter parameter;
    parameter.mediaId = 1;
    parameter.mediaPath = QString::fromStdString(medium.string());
    parameter.recursive = true;
    parameter.configuration = &config;
    parameter.content = &content;

    std::atomic<bool> stop{false};
    tarnwick::StopFlagBinding binding(&stop);
    fs::path unpacked;
    {
        DcmMediaScan scan(&parameter);
        scan.Scan();
        FUZZ_CHECK(scan.GetValidFileCount() <= scan.GetCheckedFileCount(), "more valid files than checked");
        std::error_code ec;
        const fs::path mediumRoot = fs::canonical(medium, ec);
        if (!scan.GetTemporaryRootFolder().empty())
            unpacked = fs::canonical(scan.GetTemporaryRootFolder(), ec);
        for (const auto& patient : content.patients)
            for (const auto& study : *patient)
                for (const auto& series : *study)
                    for (const auto& instance : *series) {
                        const std::string registered = instance->GetFilePath().toStdString();
                        const fs::path file = fs::canonical(registered, ec);
                        FUZZ_CHECK(!ec, "registered file does not exist: " + registered);
                        FUZZ_CHECK(fs::is_regular_file(file, ec), "registered entry is no file: " + registered);
                        FUZZ_CHECK(notThis.empty() || file != fs::canonical(notThis, ec),
                                   "registered the DICOMDIR itself: " + registered);
                        FUZZ_CHECK((allowMedium && Inside(file, mediumRoot)) ||
                                       (!unpacked.empty() && Inside(file, unpacked)),
                                   "registered file lies outside the medium: " + registered);
                    }
    }
    std::error_code ec;
    FUZZ_CHECK(unpacked.empty() || !fs::exists(unpacked, ec), "unpacked files left behind: " + unpacked.string());
}

} // namespace fuzzsupport
