// The scan's quick reader against the toolkit's load of the same file: a file the reader takes
// must be one the toolkit loads, in the same transfer syntax and with the same values of every
// attribute asked for; otherwise the medium would list images that fail only when sent.
#include "FuzzSupport.h"

#include "Dicom/Import/DcmScanFileReader.h"
#include "Dicom/Model/DcmMediaContent.h"
#include "Dicom/Model/DcmUnicodeItem.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <QString>

#include <vector>

namespace {

std::vector<DcmTagKey> Tags()
{
    std::vector<DcmTagKey> tags = DcmMediaContent::GetReadTags({});
    // Multi-valued text, a retired element, an attribute that also sits inside sequences.
    tags.insert(tags.end(), {DCM_RETIRED_RecognitionCode, DCM_ImageType, DCM_ReferringPhysicianName,
                             DCM_ReferencedSOPInstanceUID, DCM_OperatorsName});
    return tags;
}

// As the scan loads a file the reader leaves; an exception out of the toolkit is a refusal.
bool ToolkitLoad(const char* path, DcmFileFormat& file)
{
    try {
        return file.loadFile(OFFilename(path), EXS_Unknown, EGL_withoutGL, 4096, ERM_autoDetect).good();
    } catch (...) {
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::QuietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::vector<DcmTagKey> tags = Tags();
    static DcmScanFileReader reader(tags);
    static const std::string path = (fuzzsupport::ScratchDir() / "input.dcm").string();
    fuzzsupport::WriteFile(path, data, size);

    DcmDataset quick;
    E_TransferSyntax syntax = EXS_Unknown;
    if (!reader.Read(path.c_str(), quick, syntax)) {
        FUZZ_CHECK(quick.card() == 0, "a file the reader leaves leaves no attributes behind");
        return 0;
    }
    DcmFileFormat file;
    FUZZ_CHECK(ToolkitLoad(path.c_str(), file), "the reader took a file the toolkit refuses");
    DcmDataset& full = *file.getDataset();
    FUZZ_CHECK(syntax == full.getOriginalXfer(), "transfer syntax differs from the toolkit's");
    FUZZ_CHECK(quick.card() <= tags.size(), "the reader kept attributes nobody asked for");
    for (const DcmTagKey& tag : tags) {
        const std::string name = tag.toString().c_str();
        FUZZ_CHECK(quick.tagExists(tag) == full.tagExists(tag), "presence of " + name);
        OFString quickText;
        OFString fullText;
        FUZZ_CHECK(quick.findAndGetOFStringArray(tag, quickText).good() ==
                       full.findAndGetOFStringArray(tag, fullText).good(),
                   "readability of " + name);
        FUZZ_CHECK(quickText == fullText, "value of " + name);
        QString quickValue;
        QString fullValue;
        FUZZ_CHECK(FindAndGetUnicodeString(quick, tag, quickValue).good() ==
                       FindAndGetUnicodeString(full, tag, fullValue).good(),
                   "decoding of " + name);
        FUZZ_CHECK(quickValue == fullValue, "decoded value of " + name);
    }
    return 0;
}
