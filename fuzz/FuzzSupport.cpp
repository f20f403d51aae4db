#include "FuzzSupport.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace fuzzsupport {

namespace {

fs::path MakeScratchDir()
{
    std::error_code ec;
    // On disk, not in memory: an archive that inflates without bound must not eat the RAM
    // that the other processes of the machine need.
    fs::path dir = fs::temp_directory_path(ec) / ("tarnwick-fuzz-" + std::to_string(::getpid()));
    fs::remove_all(dir, ec);
    if (!fs::create_directories(dir, ec)) {
        std::fprintf(stderr, "fuzz: cannot make %s: %s\n", dir.c_str(), ec.message().c_str());
        std::abort();
    }
    return dir;
}

void RemoveScratchDir()
{
    std::error_code ec;
    fs::remove_all(ScratchDir(), ec);
}

} // namespace

const fs::path& ScratchDir()
{
    static const fs::path dir = [] {
        fs::path made = MakeScratchDir();
        std::atexit(RemoveScratchDir);
        return made;
    }();
    return dir;
}

fs::path FreshDir(const std::string& name)
{
    const fs::path dir = ScratchDir() / name;
    std::error_code ec;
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
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

fs::path PydicomFile(const std::string& relative)
{
    const char* dir = std::getenv("TARNWICK_PYDICOM_DIR");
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
