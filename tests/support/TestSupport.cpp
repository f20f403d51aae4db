/*
 * Holds test helpers for locating pydicom sample files, temporary folders that delete themselves,
 * whole-file byte reads and writes, and capturing dcmdump's UTF-8 text of a file.
 */
#include "TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

std::string PydicomDataDir()
{
    // A PYDICOM_DATA_DIR value overrides the system install path.
    if (const char* dir = std::getenv("PYDICOM_DATA_DIR"))
        return dir;
    return "/usr/lib/python3/dist-packages/pydicom/data";
}

std::string PydicomFile(const std::string& relative)
{
    return PydicomDataDir() + "/" + relative;
}

TempDir::TempDir()
{
    QTemporaryDir dir(QDir::tempPath() + "/tarnwick-test-XXXXXX");
    if (!dir.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    // Keeps the folder alive when the local QTemporaryDir is destroyed at the end of the
    // constructor; ~TempDir removes it instead.
    dir.setAutoRemove(false);
    path_ = dir.path().toStdString();
}

TempDir::~TempDir()
{
    QDir(QString::fromStdString(path_)).removeRecursively();
}

std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool WriteFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string DumpAsUtf8(const std::string& file)
{
    std::string output;
    // Because of 2>&1, dcmdump's error messages end up in the returned text too, so the result is
    // empty only when popen fails or nothing is printed.
    FILE* pipe = ::popen(("dcmdump +U8 '" + file + "' 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    ::pclose(pipe);
    return output;
}

} // namespace testsupport
