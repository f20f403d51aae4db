// The DICOMDIR scan over a damaged or hostile DICOMDIR: the input is the DICOMDIR of a small
// medium of real files (plus a link that leaves the medium); its records may name anything.
#include "MediaScanHarness.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The medium's files; scripts/fuzz makes the seed DICOMDIRs over the same layout.
const fs::path& Medium()
{
    static const fs::path medium = [] {
        const fs::path root = fuzzsupport::FreshDir("medium");
        const fs::path outside = fuzzsupport::FreshDir("outside");
        fs::create_directories(root / "IMAGES" / "SUB");
        fs::copy_file(fuzzsupport::PydicomFile("test_files/CT_small.dcm"), root / "IMAGES" / "CT");
        fs::copy_file(fuzzsupport::PydicomFile("test_files/MR_small.dcm"), root / "IMAGES" / "MR");
        fs::copy_file(fuzzsupport::PydicomFile("test_files/rtplan.dcm"), root / "IMAGES" / "SUB" / "PLAN");
        fs::copy_file(fuzzsupport::PydicomFile("test_files/JPEG2000.dcm"), outside / "J2K");
        fs::create_symlink(outside / "J2K", root / "IMAGES" / "OUT");
        return root;
    }();
    return medium;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::QuietLogs();
    Medium();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fs::path dicomdir = Medium() / "DICOMDIR";
    fuzzsupport::WriteFile(dicomdir, data, size);
    fuzzsupport::ScanAndCheck(Medium(), true, true, dicomdir);
    return 0;
}
