// Zip unpacking: the media scan over a folder that holds the input as an archive. Unpacked
// files must stay inside the scan's own temporary folder and leave with the scan.
#include "MediaScanHarness.h"

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::QuietLogs();
    // Unpacked files go to disk; no single one may grow without bound (a write past the
    // limit fails with EFBIG instead of ending the process).
    const fs::path temp = fuzzsupport::FreshDir("tmp", true);
    setenv("TMPDIR", temp.c_str(), 1);
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{256u << 20, 256u << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fs::path medium = fuzzsupport::FreshDir("medium");
    fuzzsupport::WriteFile(medium / "input.zip", data, size);
    fuzzsupport::ScanAndCheck(medium, false, true);
    return 0;
}
