/*
 * Builds and inspects DICOM material for the JPEG 2000 codec tests. MakeImage creates a native
 * secondary-capture file whose seeded pixels span the whole stored range, and NativePixels returns
 * the raw bytes of the current native pixels so results can be compared. SaveAndLoad and Load pass
 * a file through disk, so later checks work on what was written. Fragment reads, and
 * ReplaceFragments rewrites, the items of an encapsulated pixel sequence. ScopedCodecs cleans up
 * the process-wide JPEG 2000 registration and registers it again with chosen parameters; its
 * destructor cleans up once more, so the codecs stay unregistered after it ends.
 */
#include "J2kTestHelpers.h"

#include "dcmtk/dcmdata/dcmetinf.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/dcmdata/dcrledrg.h"
#include "dcmtk/dcmdata/dcuid.h"

#include <cstdlib>
#include <cstring>
#include <random>

namespace j2ktest {

std::unique_ptr<DcmFileFormat> MakeImage(const ImageSpec& spec, unsigned seed)
{
    auto file = std::make_unique<DcmFileFormat>();
    DcmDataset* ds = file->getDataset();
    char uid[100];
    ds->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT));
    ds->putAndInsertString(DCM_StudyInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_STUDY_UID_ROOT));
    ds->putAndInsertString(DCM_SeriesInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_SERIES_UID_ROOT));
    ds->putAndInsertString(DCM_Modality, "OT");
    ds->putAndInsertString(DCM_ImageType, "ORIGINAL\\PRIMARY");
    ds->putAndInsertUint16(DCM_Rows, spec.rows);
    ds->putAndInsertUint16(DCM_Columns, spec.columns);
    ds->putAndInsertUint16(DCM_SamplesPerPixel, spec.samples);
    ds->putAndInsertUint16(DCM_BitsAllocated, spec.bitsAllocated);
    ds->putAndInsertUint16(DCM_BitsStored, spec.bitsStored);
    // HighBit is always bitsStored - 1, for example 15 for 16 stored bits, so the stored bits sit
    // at the bottom of each sample.
    ds->putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(spec.bitsStored - 1));
    ds->putAndInsertUint16(DCM_PixelRepresentation, spec.isSigned ? 1 : 0);
    ds->putAndInsertString(DCM_PhotometricInterpretation, spec.photometric);
    // Only multi-sample images get a PlanarConfiguration element; mono images carry none.
    if (spec.samples > 1)
        ds->putAndInsertUint16(DCM_PlanarConfiguration, spec.planar);
    // NumberOfFrames is written only for two or more frames; a single-frame image has no such
    // element.
    if (spec.frames > 1)
        ds->putAndInsertString(DCM_NumberOfFrames, std::to_string(spec.frames).c_str());

    // Samples over all frames; the Mono16 thread spec gives 64 * 64 * 1 * 2 = 8192.
    const size_t count = size_t(spec.rows) * spec.columns * spec.samples * spec.frames;
    std::mt19937 random(seed);
    // For signed data the values start at the most negative stored value. With 16 signed bits,
    // lowest is -32768 and range is 65536, so values run from -32768 to 32767.
    const int64_t lowest = spec.isSigned ? -(int64_t(1) << (spec.bitsStored - 1)) : 0;
    const int64_t range = int64_t(1) << spec.bitsStored;
    std::vector<int64_t> values(count);
    for (size_t i = 0; i < count; ++i)
    {
        // A smooth ramp with noise; every tenth sample jumps to an extreme of the range.
        const int64_t ramp = int64_t(i * 7 % size_t(range));
        // Noise lies in 0..16 and comes from the seeded generator, so the same seed always gives
        // the same image.
        const int64_t noise = int64_t(random() % 17);
        // The remainder keeps v within 0..range-1. With 8 bits, i = 40 gives ramp 280 % 256 = 24
        // before noise is added.
        int64_t v = (ramp + noise) % range;
        // Indices 3, 23, 43 and so on become 0, the bottom of the range. Indices 13, 33, 53 and so
        // on become range - 1, the top.
        if (i % 10 == 3)
            v = (i % 20 == 3) ? 0 : range - 1;
        // Shifts v into the signed range when needed, so index 3 of a 16-bit signed image holds
        // -32768.
        values[i] = lowest + v;
    }
    if (spec.bitsAllocated == 8)
    {
        std::vector<Uint8> bytes(count);
        // The cast keeps the low 8 bits, so a signed value such as -128 is stored as 0x80.
        for (size_t i = 0; i < count; ++i)
            bytes[i] = static_cast<Uint8>(values[i]);
        ds->putAndInsertUint8Array(DCM_PixelData, bytes.data(), static_cast<unsigned long>(count));
    }
    else
    {
        std::vector<Uint16> words(count);
        // The cast keeps the low 16 bits. With 12 signed bits, -2048 becomes 0xF800, with the sign
        // bits extended upward as the header describes.
        for (size_t i = 0; i < count; ++i)
            words[i] = static_cast<Uint16>(values[i]);
        ds->putAndInsertUint16Array(DCM_PixelData, words.data(), static_cast<unsigned long>(count));
    }
    file->getMetaInfo()->putAndInsertString(DCM_MediaStorageSOPClassUID, UID_SecondaryCaptureImageStorage);
    // The return value is ignored. The image is meant to start in Explicit VR Little Endian, the
    // same syntax the round trips decode back to.
    ds->chooseRepresentation(EXS_LittleEndianExplicit, nullptr);
    return file;
}

std::vector<Uint8> NativePixels(DcmDataset* dataset)
{
    DcmElement* element = nullptr;
    // A missing Pixel Data element and a failed lookup both give an empty vector.
    if (dataset->findAndGetElement(DCM_PixelData, element).bad() || element == nullptr)
        return {};
    Uint16 bitsAllocated = 0;
    // If BitsAllocated is absent, the value stays 0 and the 8-bit branch is taken.
    dataset->findAndGetUint16(DCM_BitsAllocated, bitsAllocated);
    // getLength is the value length in bytes. Both branches copy exactly that many bytes, so
    // 16-bit data comes out as words in host byte order.
    const Uint32 length = element->getLength();
    std::vector<Uint8> bytes(length);
    if (bitsAllocated > 8)
    {
        Uint16* words = nullptr;
        if (element->getUint16Array(words).bad() || words == nullptr)
            return {};
        std::memcpy(bytes.data(), words, length);
    }
    else
    {
        Uint8* data = nullptr;
        if (element->getUint8Array(data).bad() || data == nullptr)
            return {};
        std::memcpy(bytes.data(), data, length);
    }
    return bytes;
}

std::unique_ptr<DcmFileFormat> Load(const std::string& path)
{
    auto file = std::make_unique<DcmFileFormat>();
    if (file->loadFile(path.c_str()).bad())
        return nullptr;
    // Loads every value now, so the returned object reads nothing further from the file, even if
    // that path is written again.
    file->loadAllDataIntoMemory();
    return file;
}

std::unique_ptr<DcmFileFormat> SaveAndLoad(DcmFileFormat& file, const std::string& path, E_TransferSyntax xfer)
{
    // Returns null both when writing fails and when reading back fails.
    if (file.saveFile(path.c_str(), xfer).bad())
        return nullptr;
    return Load(path);
}

OFCondition Decompress(DcmFileFormat& file)
{
    // Only the RLE decoder is registered here. JPEG 2000 data decodes only if the caller has
    // already registered those codecs, for example through ScopedCodecs.
    DcmRLEDecoderRegistration::registerCodecs();
    return file.getDataset()->chooseRepresentation(EXS_LittleEndianExplicit, nullptr);
}

bool RunCommand(const std::string& command)
{
    // Output and errors go to /dev/null, so only the exit status, which must be 0, reaches the
    // caller. This needs a POSIX shell.
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Quote(const std::string& path)
{
    // Single quotes keep a path with spaces as one shell word.
    return "'" + path + "'";
}

std::vector<Uint8> Fragment(DcmDataset* dataset, unsigned long index)
{
    DcmElement* element = nullptr;
    if (dataset->findAndGetElement(DCM_PixelData, element).bad())
        return {};
    auto* pixelData = static_cast<DcmPixelData*>(element);
    DcmPixelSequence* sequence = nullptr;
    // The encapsulated representation is chosen by the dataset's original transfer syntax, so this
    // fits a dataset read from a compressed file.
    E_TransferSyntax xfer = dataset->getOriginalXfer();
    if (pixelData->getEncapsulatedRepresentation(xfer, nullptr, sequence).bad() || sequence == nullptr)
        return {};
    DcmPixelItem* item = nullptr;
    Uint8* data = nullptr;
    // Index 0 is the offset table item, so index 1 is the first frame's code stream in a
    // single-fragment dataset.
    if (sequence->getItem(item, index).bad() || item->getUint8Array(data).bad())
        return {};
    // Returns the item's full length, including any pad byte added to make the length even.
    return std::vector<Uint8>(data, data + item->getLength());
}

void ReplaceFragments(DcmDataset* dataset, const std::vector<std::vector<Uint8>>& fragments)
{
    auto* sequence = new DcmPixelSequence(DCM_PixelSequenceTag);
    // The first item stands for the offset table and is left empty.
    sequence->insert(new DcmPixelItem(DCM_PixelItemTag));
    for (const auto& bytes : fragments)
    {
        auto* item = new DcmPixelItem(DCM_PixelItemTag);
        std::vector<Uint8> even(bytes);
        // Item values must have even length, so 101 bytes become 102 with a trailing zero.
        if (even.size() % 2)
            even.push_back(0);
        item->putUint8Array(even.data(), static_cast<Uint32>(even.size()));
        sequence->insert(item);
    }
    auto* pixelData = new DcmPixelData(DCM_PixelData);
    // The new sequence becomes the original representation under the dataset's original transfer
    // syntax.
    pixelData->putOriginalRepresentation(dataset->getOriginalXfer(), nullptr, sequence);
    // OFTrue replaces the existing Pixel Data element rather than adding a second one.
    dataset->insert(pixelData, OFTrue);
}

ScopedCodecs::ScopedCodecs(bool preferCooked, Sint32 uidCreation, Sint32 planar, bool ignoreOffsetTable,
                           Uint32 fragmentSize, bool createOffsetTable)
{
    // Cleanup comes first because, once the codecs are registered, a later registration does not
    // take effect; without it the new parameters would be ignored.
    DJ2KDecoderRegistration::cleanup();
    DJ2KEncoderRegistration::cleanup();
    DJ2KDecoderRegistration::registerCodecs(uidCreation, planar, ignoreOffsetTable);
    DJ2KEncoderRegistration::registerCodecs(preferCooked, fragmentSize, createOffsetTable, uidCreation, OFFalse);
}

ScopedCodecs::~ScopedCodecs()
{
    // The codecs are left unregistered, not returned to whatever registration existed before the
    // object was built.
    DJ2KDecoderRegistration::cleanup();
    DJ2KEncoderRegistration::cleanup();
}

} // namespace j2ktest
