#pragma once
// Helpers shared by the fuzz targets. Each target is one LLVMFuzzerTestOneInput: under clang it
// links libFuzzer's driver, in the test build a replay driver that feeds it the kept files.
// A target aborts (through FUZZ_CHECK or a sanitizer) on a finding, and only then.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace fuzzsupport {

// A scratch folder of this process (in memory where /dev/shm exists), removed at exit.
const std::filesystem::path& ScratchDir();
// The same on disk, for what may grow without bound (unpacked archives): never the memory
// that the machine's other processes need.
const std::filesystem::path& DiskScratchDir();

// A fresh empty folder of that name inside the scratch folder (or the disk one).
std::filesystem::path FreshDir(const std::string& name, bool onDisk = false);

// Writes bytes to path, replacing it; aborts when it cannot (a harness fault, not a finding).
void WriteFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& path);

// pydicom's real files: TARNWICK_PYDICOM_DIR, else the Debian package's folder.
std::filesystem::path PydicomFile(const std::string& relative);

// Quiets the program and toolkit loggers: a fuzz run writes millions of warnings otherwise.
void QuietLogs();

// Prints what failed and aborts, so both drivers report the input.
[[noreturn]] void Fail(const char* file, int line, const std::string& what);

} // namespace fuzzsupport

#define FUZZ_CHECK(condition, what)                                                                \
    do {                                                                                           \
        if (!(condition))                                                                          \
            ::fuzzsupport::Fail(__FILE__, __LINE__, std::string(#condition ": ") + (what));       \
    } while (false)
