#pragma once
// Real JPEG images of every kind the toolkit's JPEG decoders take, with the coded data of frame 1
// cut at half and closed with an end-of-image marker, as a medium read only in part or an
// encoder stopped early may hold them. The toolkit's libjpeg decodes such a frame to the
// declared size, the missing half flat grey, and only warns. Header-only: the tests that use it
// link the toolkit and the converter through the libraries they test.
#include "DamagedFrames.h"
#include "Dicom/Network/DcmConverter.h"
#include "Dicom/Settings/DcmCodecParams.h"

#include <dcmtk/dcmdata/dcxfer.h>

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace cutjpeg {

struct Kind {
    const char* name;
    const char* source;        // pydicom test file
    E_TransferSyntax transcode; // EXS_Unknown: the file as it is; else the source coded so by the converter
};

inline void PrintTo(const Kind& kind, std::ostream* out)
{
    *out << kind.name;
}

// pydicom has no lossless JPEG of the first-order-prediction-free kind (process 14 with another
// predictor) nor a 16-bit grey one: those are made from its 64 x 64 MR by the toolkit's encoder.
inline const std::vector<Kind>& Kinds()
{
    static const std::vector<Kind> kinds = {
        {"Baseline", "SC_rgb_jpeg_dcmtk.dcm", EXS_Unknown},
        {"BaselineYbr422", "SC_rgb_dcmtk_+eb+cy+np.dcm", EXS_Unknown},
        {"BaselineGdcm", "SC_rgb_jpeg_lossy_gdcm.dcm", EXS_Unknown},
        {"Extended12Bit", "JPEG-lossy.dcm", EXS_Unknown},
        {"LosslessSv1Rgb", "SC_rgb_jpeg_gdcm.dcm", EXS_Unknown},
        {"LosslessSv1Grey16", "MR_small.dcm", EXS_JPEGProcess14SV1},
        {"LosslessGrey16", "MR_small.dcm", EXS_JPEGProcess14},
    };
    return kinds;
}

// Where the coded data of a JPEG stream lie: from behind its first start-of-scan segment to its
// last end-of-image marker. False when the stream has no such parts.
inline bool CodedData(const std::vector<Uint8>& stream, size_t& begin, size_t& end)
{
    size_t offset = 2; // behind the start-of-image marker
    while (offset + 4 <= stream.size() && stream[offset] == 0xff) {
        const unsigned marker = stream[offset + 1];
        const size_t length = (size_t{stream[offset + 2]} << 8) | stream[offset + 3];
        if (marker == 0xda) {
            begin = offset + 2 + length;
            break;
        }
        offset += 2 + length;
    }
    if (begin == 0 || begin >= stream.size())
        return false;
    for (end = stream.size() - 1; end > begin; --end)
        if (stream[end - 1] == 0xff && stream[end] == 0xd9)
            break;
    end -= 1;
    return end > begin;
}

// stream with its coded data cut at half and an end-of-image marker behind, padded to even length.
inline std::optional<std::vector<Uint8>> CutAtHalf(const std::vector<Uint8>& stream)
{
    size_t begin = 0, end = 0;
    if (stream.size() < 4 || stream[0] != 0xff || stream[1] != 0xd8 || !CodedData(stream, begin, end))
        return std::nullopt;
    std::vector<Uint8> cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(begin + (end - begin) / 2));
    cut.push_back(0xff);
    cut.push_back(0xd9);
    if (cut.size() % 2 != 0)
        cut.push_back(0);
    return cut;
}

// The fragments of the encapsulated pixel data of file; null when there are none.
inline DcmPixelSequence* Fragments(DcmFileFormat& file)
{
    DcmElement* element = nullptr;
    DcmPixelSequence* sequence = nullptr;
    const E_TransferSyntax syntax = file.getDataset()->getOriginalXfer();
    if (file.getDataset()->findAndGetElement(DCM_PixelData, element).bad()
        || static_cast<DcmPixelData*>(element)->getEncapsulatedRepresentation(syntax, nullptr, sequence).bad())
        return nullptr;
    return sequence;
}

// The bytes of fragment index (from 1) of sequence.
inline std::vector<Uint8> FragmentBytes(DcmPixelSequence& sequence, unsigned long index)
{
    DcmPixelItem* fragment = nullptr;
    Uint8* bytes = nullptr;
    if (sequence.getItem(fragment, index).bad() || fragment->getUint8Array(bytes).bad() || !bytes)
        return {};
    return std::vector<Uint8>(bytes, bytes + fragment->getLength());
}

// Writes the sound image of kind to target (the pydicom file, or that file coded by the
// converter), under a new SOP Instance UID; false when it cannot be made.
inline bool WriteSound(const Kind& kind, const std::string& sourceFolder, const std::string& target)
{
    DcmFileFormat file;
    const std::string source = sourceFolder + "/" + kind.source;
    if (file.loadFile(source.c_str()).bad() || file.loadAllDataIntoMemory().bad())
        return false;
    E_TransferSyntax syntax = file.getDataset()->getOriginalXfer();
    if (kind.transcode != EXS_Unknown) {
        const DcmCodecParams params;
        DcmConverter converter("", &params);
        const DcmXfer xfer(kind.transcode);
        if (converter.ConvertDataset(file.getDataset(), &xfer).bad())
            return false;
        syntax = kind.transcode;
    }
    return damagedframes::SaveUnderNewUid(file, target, syntax);
}

// Writes the image of kind to target with the coded data of frame 1 (its first fragment) cut at
// half and closed with an end-of-image marker, under a new SOP Instance UID.
inline bool WriteCut(const Kind& kind, const std::string& sourceFolder, const std::string& target)
{
    if (!WriteSound(kind, sourceFolder, target))
        return false;
    DcmFileFormat file;
    if (file.loadFile(target.c_str()).bad() || file.loadAllDataIntoMemory().bad())
        return false;
    DcmPixelSequence* sequence = Fragments(file);
    DcmPixelItem* fragment = nullptr;
    if (!sequence || sequence->getItem(fragment, 1).bad())
        return false;
    const auto cut = CutAtHalf(FragmentBytes(*sequence, 1));
    if (!cut || fragment->putUint8Array(cut->data(), static_cast<Uint32>(cut->size())).bad())
        return false;
    return damagedframes::SaveUnderNewUid(file, target, file.getDataset()->getOriginalXfer());
}

} // namespace cutjpeg
