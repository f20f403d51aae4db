#pragma once
// Helpers of the JPEG 2000 codec tests: synthetic images, pixel access, file round trips and
// the independent decoders (gdcmconv, opj_decompress).
#include "djcodecd.h"
#include "djcodece.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"

#include <memory>
#include <string>
#include <vector>

namespace j2ktest {

struct ImageSpec
{
    const char* name;
    Uint16 rows;
    Uint16 columns;
    Uint16 samples;
    Uint16 bitsAllocated;
    Uint16 bitsStored;
    bool isSigned;
    Uint16 planar;
    Uint32 frames;
    const char* photometric;
};

// A native (Explicit VR Little Endian) secondary-capture file holding structured, noisy
// pixels that use the whole stored range; stored values are sign-extended when signed.
std::unique_ptr<DcmFileFormat> MakeImage(const ImageSpec& spec, unsigned seed = 1);

// The bytes of the native Pixel Data of a dataset in the current representation (16-bit
// samples in host order); empty when there are none.
std::vector<Uint8> NativePixels(DcmDataset* dataset);

// Saves a file in its current transfer syntax and reads it back, so that what follows works on
// what was written, not on cached representations.
std::unique_ptr<DcmFileFormat> SaveAndLoad(DcmFileFormat& file, const std::string& path, E_TransferSyntax xfer);
std::unique_ptr<DcmFileFormat> Load(const std::string& path);

// Decompresses a file to native pixels with the toolkit's codecs (ours for JPEG 2000).
OFCondition Decompress(DcmFileFormat& file);

// Runs a shell command, true when it exits with 0.
bool RunCommand(const std::string& command);
std::string Quote(const std::string& path);

// The code stream of one frame of an encapsulated single-fragment dataset.
std::vector<Uint8> Fragment(DcmDataset* dataset, unsigned long index);
// Replaces the pixel sequence's fragments with the given ones (offset table left empty).
void ReplaceFragments(DcmDataset* dataset, const std::vector<std::vector<Uint8>>& fragments);

// Registers our codecs with the given parameters for the lifetime of the object.
class ScopedCodecs
{
public:
    explicit ScopedCodecs(bool preferCooked = true, Sint32 uidCreation = EJ2KUC_default,
                          Sint32 planar = EJ2KPC_restore, bool ignoreOffsetTable = false,
                          Uint32 fragmentSize = 0, bool createOffsetTable = true);
    ~ScopedCodecs();
    ScopedCodecs(const ScopedCodecs&) = delete;
    ScopedCodecs& operator=(const ScopedCodecs&) = delete;
};

} // namespace j2ktest
