#pragma once
// Helpers shared by the tests: where real test data lies, and temporary folders.
#include <QString>
#include <string>

namespace testsupport {

// pydicom's real test files (python3-pydicom), e.g. PydicomFile("test_files/CT_small.dcm").
std::string PydicomDataDir();
std::string PydicomFile(const std::string& relative);

// A folder under the system temporary folder, removed with everything in it when the
// object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Reads a whole file as bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);
// Writes bytes to a file, creating or replacing it; false on failure.
bool WriteFileBytes(const std::string& path, const std::string& bytes);
// dcmdump's text of a DICOM file with every value converted to UTF-8 from the sets the file
// declares, as an archive shows it; empty when dcmdump cannot be run.
std::string DumpAsUtf8(const std::string& file);

} // namespace testsupport
