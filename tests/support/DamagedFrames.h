#pragma once
// Real compressed images with a damaged frame, as a medium may hold them. RLE Lossless: a
// segment offset pointing past its fragment, offsets out of order, a wrong or impossible segment
// count, a fragment cut short (a disc read only in part) or a fragment missing. JPEG: a TEM
// marker ahead of the frame header, in the image or in its icon. Frames of another size than the
// image declares: Rows and Columns changed, the stream left as it is. Header-only: the tests that use it link the toolkit through
// the libraries they test.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <ostream>
#include <string>
#include <vector>

namespace damagedframes {

enum class Damage {
    OffsetPastEnd,     // the second segment's offset set to 0x7fffffff
    DescendingOffsets, // the first two segment offsets swapped
    WrongSegmentCount, // one segment fewer than samples x bytes per sample
    TooManySegments,   // 16 segments declared
    CutTo1Percent,     // frame 0's fragment cut to 1 % of its length
    CutTo30Percent,    // ... and to 30 %
    MissingFragment,   // the last fragment removed
};

struct Case {
    const char* name;
    const char* source; // pydicom test file
    Damage damage;
    const char* reason; // part of the reason the check gives
};

inline void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

inline const std::vector<Case>& Cases()
{
    static const std::vector<Case> cases = {
        {"MrOffsetPastEnd", "MR_small_RLE.dcm", Damage::OffsetPastEnd, "starts past the end"},
        {"MrDescendingOffsets", "MR_small_RLE.dcm", Damage::DescendingOffsets, "not ascending"},
        {"MrWrongSegmentCount", "MR_small_RLE.dcm", Damage::WrongSegmentCount, "segments, the image has"},
        {"MrSixteenSegments", "MR_small_RLE.dcm", Damage::TooManySegments, "declares 16 segments"},
        {"MrCutTo1Percent", "MR_small_RLE.dcm", Damage::CutTo1Percent, "header of frame 1 is incomplete"},
        {"MrCutTo30Percent", "MR_small_RLE.dcm", Damage::CutTo30Percent, "starts past the end"},
        {"MrMissingFragment", "MR_small_RLE.dcm", Damage::MissingFragment, "has no fragment"},
        {"Rgb16OffsetPastEnd", "SC_rgb_rle_16bit.dcm", Damage::OffsetPastEnd, "starts past the end"},
        {"Rgb16DescendingOffsets", "SC_rgb_rle_16bit.dcm", Damage::DescendingOffsets, "not ascending"},
        {"Rgb16WrongSegmentCount", "SC_rgb_rle_16bit.dcm", Damage::WrongSegmentCount, "segments, the image has"},
        {"Rgb16CutTo1Percent", "SC_rgb_rle_16bit.dcm", Damage::CutTo1Percent, "header of frame 1 is incomplete"},
        {"Rgb16CutTo30Percent", "SC_rgb_rle_16bit.dcm", Damage::CutTo30Percent, "starts past the end"},
        {"Rgb16TwoFramesSecondMissing", "SC_rgb_rle_16bit_2frame.dcm", Damage::MissingFragment, "has no fragment"},
    };
    return cases;
}

// Saves file to target in syntax under a new SOP Instance UID, so that each damaged copy is an
// instance of its own; false when it cannot be written.
inline bool SaveUnderNewUid(DcmFileFormat& file, const std::string& target, E_TransferSyntax syntax)
{
    char uid[100];
    file.getDataset()->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid));
    return file.saveFile(target.c_str(), syntax).good();
}

// Writes the RLE file source with damage done to target, under a new SOP Instance UID; false
// when source cannot be read or target written.
inline bool Write(const std::string& source, Damage damage, const std::string& target)
{
    DcmFileFormat file;
    if (file.loadFile(source.c_str()).bad() || file.loadAllDataIntoMemory().bad())
        return false;
    DcmDataset* dataset = file.getDataset();
    DcmElement* element = nullptr;
    DcmPixelSequence* sequence = nullptr;
    DcmPixelItem* fragment = nullptr;
    Uint8* bytes = nullptr;
    if (dataset->findAndGetElement(DCM_PixelData, element).bad()
        || static_cast<DcmPixelData*>(element)->getEncapsulatedRepresentation(EXS_RLELossless, nullptr, sequence).bad()
        || sequence->card() < 2 || sequence->getItem(fragment, 1).bad() || fragment->getUint8Array(bytes).bad()
        || bytes == nullptr || fragment->getLength() < 64)
        return false;
    std::vector<Uint8> frame(bytes, bytes + fragment->getLength());
    const auto get = [&](size_t index) {
        return Uint32{frame[4 * index]} | (Uint32{frame[4 * index + 1]} << 8) | (Uint32{frame[4 * index + 2]} << 16)
             | (Uint32{frame[4 * index + 3]} << 24);
    };
    const auto put = [&](size_t index, Uint32 value) {
        for (size_t i = 0; i < 4; ++i)
            frame[4 * index + i] = static_cast<Uint8>(value >> (8 * i));
    };
    const auto cut = [&](size_t percent) { frame.resize((frame.size() * percent / 100) & ~size_t{1}); };
    switch (damage) {
    case Damage::OffsetPastEnd:
        put(2, 0x7fffffff);
        break;
    case Damage::DescendingOffsets: {
        const Uint32 first = get(1);
        put(1, get(2));
        put(2, first);
        break;
    }
    case Damage::WrongSegmentCount:
        put(0, get(0) - 1);
        break;
    case Damage::TooManySegments:
        put(0, 16);
        break;
    case Damage::CutTo1Percent:
        cut(1);
        break;
    case Damage::CutTo30Percent:
        cut(30);
        break;
    case Damage::MissingFragment: {
        DcmPixelItem* last = nullptr;
        if (sequence->remove(last, sequence->card() - 1).bad())
            return false;
        delete last;
        break;
    }
    }
    if (damage != Damage::MissingFragment
        && fragment->putUint8Array(frame.data(), static_cast<Uint32>(frame.size())).bad())
        return false;
    return SaveUnderNewUid(file, target, EXS_RLELossless);
}

// Writes the JPEG file source to target with a TEM marker (FF01) put behind the start-of-image
// marker of frame 1's fragment, under a new SOP Instance UID; false when source cannot be read
// or target written.
inline bool WriteJpegWithTemMarker(const std::string& source, const std::string& target)
{
    DcmFileFormat file;
    if (file.loadFile(source.c_str()).bad() || file.loadAllDataIntoMemory().bad())
        return false;
    DcmDataset* dataset = file.getDataset();
    const E_TransferSyntax syntax = dataset->getOriginalXfer();
    DcmElement* element = nullptr;
    DcmPixelSequence* sequence = nullptr;
    DcmPixelItem* fragment = nullptr;
    Uint8* bytes = nullptr;
    if (dataset->findAndGetElement(DCM_PixelData, element).bad()
        || static_cast<DcmPixelData*>(element)->getEncapsulatedRepresentation(syntax, nullptr, sequence).bad()
        || sequence->card() < 2 || sequence->getItem(fragment, 1).bad() || fragment->getUint8Array(bytes).bad()
        || bytes == nullptr || fragment->getLength() < 4 || bytes[0] != 0xff || bytes[1] != 0xd8)
        return false;
    std::vector<Uint8> stream(bytes, bytes + fragment->getLength());
    stream.insert(stream.begin() + 2, {0xff, 0x01});
    if (fragment->putUint8Array(stream.data(), static_cast<Uint32>(stream.size())).bad())
        return false;
    return SaveUnderNewUid(file, target, syntax);
}

// A frame that does not match its declared size.
struct Resized {
    const char* name;
    const char* source; // pydicom test file
    Uint16 rows;
    Uint16 columns;
    const char* reason; // part of the reason the check gives
};

inline void PrintTo(const Resized& c, std::ostream* out)
{
    *out << c.name;
}

inline const std::vector<Resized>& ResizedCases()
{
    static const std::vector<Resized> cases = {
        {"Rle64As32", "MR_small_RLE.dcm", 32, 32, "decodes to 4096 bytes"},
        {"Rle64As128", "MR_small_RLE.dcm", 128, 128, "decodes to 4096 bytes"},
        {"Rle64As64x63", "MR_small_RLE.dcm", 64, 63, "decodes to 4096 bytes"},
        {"RleTwoFrames100As50", "SC_rgb_rle_2frame.dcm", 50, 50, "decodes to 10000 bytes"},
        {"Jpeg100As200", "SC_rgb_jpeg_gdcm.dcm", 200, 200, "holds 100 x 100 pixels"},
        {"Jpeg100As512", "SC_rgb_jpeg_gdcm.dcm", 512, 512, "holds 100 x 100 pixels"},
        {"Jpeg100As8192", "SC_rgb_jpeg_gdcm.dcm", 8192, 8192, "holds 100 x 100 pixels"},
        {"Jpeg100As50", "SC_rgb_jpeg_dcmtk.dcm", 50, 50, "holds 100 x 100 pixels"},
        {"JpegRowsAndColumnsSwapped", "JPEG-lossy.dcm", 256, 1024, "holds 256 x 1024 pixels"},
    };
    return cases;
}

// Writes the file source (any syntax) to target with Rows and Columns set as given, its pixel
// data as they are, under a new SOP Instance UID; false when source cannot be read or target
// written.
inline bool WriteResized(const std::string& source, Uint16 rows, Uint16 columns, const std::string& target)
{
    DcmFileFormat file;
    if (file.loadFile(source.c_str()).bad() || file.loadAllDataIntoMemory().bad())
        return false;
    DcmDataset* dataset = file.getDataset();
    const E_TransferSyntax syntax = dataset->getOriginalXfer();
    return dataset->putAndInsertUint16(DCM_Rows, rows).good() && dataset->putAndInsertUint16(DCM_Columns, columns).good()
        && SaveUnderNewUid(file, target, syntax);
}

// Puts a copy of icon into host two sequences deep, as the icon of its first referenced image:
// its pixel data lie at "ReferencedImageSequence item 1 > IconImageSequence item 1".
inline bool InsertNestedIcon(DcmItem& host, const DcmItem& icon)
{
    auto* icons = new DcmSequenceOfItems(DCM_IconImageSequence);
    icons->insert(new DcmItem(icon));
    auto* reference = new DcmItem;
    reference->insert(icons);
    auto* references = new DcmSequenceOfItems(DCM_ReferencedImageSequence);
    references->insert(reference);
    return host.insert(references, OFTrue).good();
}

// Writes the JPEG file source to target with an icon (one Icon Image Sequence item) holding the
// image of iconSource, a small JPEG file of the same syntax: its stream with a TEM marker behind
// its start-of-image marker when tem is set, its Rows and Columns multiplied by scale. Under a
// new SOP Instance UID; false when a file cannot be read or target written.
inline bool WriteWithJpegIcon(const std::string& source, const std::string& iconSource, bool tem, Uint16 scale,
                              const std::string& target)
{
    DcmFileFormat file, icon;
    if (file.loadFile(source.c_str()).bad() || file.loadAllDataIntoMemory().bad()
        || icon.loadFile(iconSource.c_str()).bad() || icon.loadAllDataIntoMemory().bad())
        return false;
    DcmDataset* dataset = file.getDataset();
    DcmDataset* iconData = icon.getDataset();
    const E_TransferSyntax syntax = dataset->getOriginalXfer();
    if (iconData->getOriginalXfer() != syntax)
        return false;
    DcmElement* element = nullptr;
    DcmPixelSequence* sequence = nullptr;
    DcmPixelItem* fragment = nullptr;
    Uint8* bytes = nullptr;
    if (iconData->findAndGetElement(DCM_PixelData, element).bad()
        || static_cast<DcmPixelData*>(element)->getEncapsulatedRepresentation(syntax, nullptr, sequence).bad()
        || sequence->card() != 2 || sequence->getItem(fragment, 1).bad() || fragment->getUint8Array(bytes).bad()
        || bytes == nullptr || fragment->getLength() < 4 || bytes[0] != 0xff || bytes[1] != 0xd8)
        return false;
    std::vector<Uint8> stream(bytes, bytes + fragment->getLength());
    if (tem)
        stream.insert(stream.begin() + 2, {0xff, 0x01});

    auto* item = new DcmItem;
    for (const DcmTagKey& tag : {DCM_SamplesPerPixel, DCM_BitsAllocated, DCM_BitsStored, DCM_HighBit,
                                 DCM_PixelRepresentation, DCM_PlanarConfiguration}) {
        Uint16 value = 0;
        if (iconData->findAndGetUint16(tag, value).good())
            item->putAndInsertUint16(tag, value);
    }
    Uint16 rows = 0, columns = 0;
    OFString photometric;
    iconData->findAndGetUint16(DCM_Rows, rows);
    iconData->findAndGetUint16(DCM_Columns, columns);
    iconData->findAndGetOFString(DCM_PhotometricInterpretation, photometric);
    item->putAndInsertUint16(DCM_Rows, static_cast<Uint16>(rows * scale));
    item->putAndInsertUint16(DCM_Columns, static_cast<Uint16>(columns * scale));
    item->putAndInsertString(DCM_PhotometricInterpretation, photometric.c_str());
    auto* fragments = new DcmPixelSequence(DCM_PixelSequenceTag);
    fragments->insert(new DcmPixelItem(DCM_PixelItemTag)); // empty offset table
    auto* frame = new DcmPixelItem(DCM_PixelItemTag);
    if (stream.size() % 2 != 0)
        stream.push_back(0);
    frame->putUint8Array(stream.data(), static_cast<Uint32>(stream.size()));
    fragments->insert(frame);
    auto* pixelData = new DcmPixelData(DCM_PixelData);
    pixelData->putOriginalRepresentation(syntax, nullptr, fragments);
    item->insert(pixelData);
    auto* icons = new DcmSequenceOfItems(DCM_IconImageSequence);
    icons->insert(item);
    if (dataset->insert(icons, OFTrue).bad())
        return false;
    return SaveUnderNewUid(file, target, syntax);
}

// Writes the single-frame RLE file source to target with its frame cut into two fragments at
// its middle, under a new SOP Instance UID; false when source cannot be read or target written.
inline bool WriteSplit(const std::string& source, const std::string& target)
{
    DcmFileFormat file;
    if (file.loadFile(source.c_str()).bad() || file.loadAllDataIntoMemory().bad())
        return false;
    DcmDataset* dataset = file.getDataset();
    DcmElement* element = nullptr;
    DcmPixelSequence* sequence = nullptr;
    DcmPixelItem* fragment = nullptr;
    Uint8* bytes = nullptr;
    if (dataset->findAndGetElement(DCM_PixelData, element).bad()
        || static_cast<DcmPixelData*>(element)->getEncapsulatedRepresentation(EXS_RLELossless, nullptr, sequence).bad()
        || sequence->card() != 2 || sequence->getItem(fragment, 1).bad() || fragment->getUint8Array(bytes).bad()
        || bytes == nullptr || fragment->getLength() < 256)
        return false;
    const std::vector<Uint8> frame(bytes, bytes + fragment->getLength());
    const size_t middle = (frame.size() / 2) & ~size_t{1};
    if (fragment->putUint8Array(frame.data(), static_cast<Uint32>(middle)).bad())
        return false;
    auto* second = new DcmPixelItem(DCM_PixelItemTag);
    second->putUint8Array(frame.data() + middle, static_cast<Uint32>(frame.size() - middle));
    sequence->insert(second);
    return SaveUnderNewUid(file, target, EXS_RLELossless);
}

} // namespace damagedframes
