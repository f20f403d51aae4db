#pragma once
// Real compressed images with a damaged frame, as a medium may hold them. RLE Lossless: a
// segment offset pointing past its fragment, offsets out of order, a wrong or impossible segment
// count, a fragment cut short (a disc read only in part) or a fragment missing. JPEG: a TEM
// marker ahead of the frame header. Header-only: the tests that use it link the toolkit through
// the libraries they test.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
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
    char uid[100];
    dataset->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid));
    return file.saveFile(target.c_str(), EXS_RLELossless).good();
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
    char uid[100];
    dataset->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid));
    return file.saveFile(target.c_str(), syntax).good();
}

} // namespace damagedframes
