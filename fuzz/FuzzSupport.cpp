/*
 * Gives each fuzz process its own scratch folders, named after its process id and removed at exit,
 * plus whole-file writing and reading, the path of pydicom's sample files, a silenced toolkit log
 * and the report of a finding. MakeDir records every folder it makes in a list under a lock and
 * registers the removal with atexit once, on the first folder. ScratchDir and DiskScratchDir each
 * make their folder on first call only, and FreshDir builds named subfolders inside them.
 */
#include "FuzzSupport.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace fuzzsupport {

namespace {

std::mutex madeLock;
// Guarded by madeLock; RemoveMade walks it at exit.
std::vector<fs::path> made; // removed at exit

void RemoveMade()
{
    std::lock_guard<std::mutex> lock(madeLock);
    std::error_code ec;
    for (const fs::path& dir : made)
        fs::remove_all(dir, ec);
}

fs::path MakeDir(const fs::path& base)
{
    std::error_code ec;
    const fs::path dir = base / ("tarnwick-fuzz-" + std::to_string(::getpid()));
    // Clears a folder a dead process with the same id left behind; create_directories reports
    // false for a folder that already exists, which would abort here.
    fs::remove_all(dir, ec);
    if (!fs::create_directories(dir, ec)) {
        std::fprintf(stderr, "fuzz: cannot make %s: %s\n", dir.c_str(), ec.message().c_str());
        std::abort();
    }
    std::lock_guard<std::mutex> lock(madeLock);
    // Registers the removal only once, when the first folder is added.
    if (made.empty())
        std::atexit(RemoveMade);
    made.push_back(dir);
    return dir;
}

} // namespace

const fs::path& ScratchDir()
{
    // In memory where the system has it: the configuration's safe save syncs every file it
    // writes, which on a disk costs more than the rest of an input's run.
    static const fs::path dir = [] {
        std::error_code ec;
        // Falls back to the system's temporary folder when /dev/shm is absent.
        return MakeDir(fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path(ec));
    }();
    return dir;
}

const fs::path& DiskScratchDir()
{
    static const fs::path dir = [] {
        std::error_code ec;
        return MakeDir(fs::temp_directory_path(ec));
    }();
    return dir;
}

fs::path FreshDir(const std::string& name, bool onDisk)
{
    const fs::path dir = (onDisk ? DiskScratchDir() : ScratchDir()) / name;
    std::error_code ec;
    // Empties an existing folder of that name, so each call starts empty.
    fs::remove_all(dir, ec);
    fs::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "fuzz: cannot make %s: %s\n", dir.c_str(), ec.message().c_str());
        std::abort();
    }
    return dir;
}

void WriteFile(const fs::path& path, const std::uint8_t* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // With size zero nothing is written, so data may be null; the file is still truncated to
    // empty.
    if (size > 0)
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) {
        std::fprintf(stderr, "fuzz: cannot write %s\n", path.c_str());
        std::abort();
    }
}

void WriteFile(const fs::path& path, const std::string& bytes)
{
    WriteFile(path, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // An unopened file gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

fs::path PydicomFile(const std::string& relative)
{
    const char* dir = std::getenv("TARNWICK_PYDICOM_DIR");
    // An empty variable counts as unset.
    const fs::path base = dir != nullptr && *dir != '\0' ? fs::path(dir)
                                                          : fs::path("/usr/lib/python3/dist-packages/pydicom/data");
    return base / relative;
}

void QuietLogs()
{
    OFLog::configure(OFLogger::OFF_LOG_LEVEL);
}

void Fail(const char* file, int line, const std::string& what)
{
    std::fprintf(stderr, "fuzz finding at %s:%d: %s\n", file, line, what.c_str());
    std::fflush(stderr);
    std::abort();
}

} // namespace fuzzsupport
