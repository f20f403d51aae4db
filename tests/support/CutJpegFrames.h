#pragma once
// Real JPEG images of every kind the toolkit's JPEG decoders take, with the stream of frame 1 cut,
// as a medium read only in part or an encoder stopped early may hold them: its coded data cut at
// half and closed with an end-of-image marker, or left without one, or the stream cut inside a
// marker segment. The toolkit's libjpeg decodes a frame cut in its coded data to the declared
// size, the missing half flat grey, and only warns; a progressive stream cut so stops after one
// of its scans and decodes without a word. Header-only: the tests that use it link the toolkit
// and the converter through the libraries they test.
#include "DamagedFrames.h"
#include "JpegSurgery.h"
#include "Dicom/Network/DcmConverter.h"
#include "Dicom/Settings/DcmCodecParams.h"

#include <dcmtk/dcmdata/dcxfer.h>

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace cutjpeg {

struct Kind {
    const char* name;
    const char* source;        // pydicom test file
    E_TransferSyntax transcode; // EXS_Unknown: the file as it is; else the source coded so by the converter
    const char* cutReason = nullptr; // a frame cut in its coded data is refused with; null: the decoder's report
};

inline void PrintTo(const Kind& kind, std::ostream* out)
{
    *out << kind.name;
}

// pydicom has no lossless JPEG of the first-order-prediction-free kind (process 14 with another
// predictor) nor a 16-bit grey one: those are made from its 64 x 64 MR by the toolkit's encoder,
// and no progressive one: that is the toolkit's progressive encoder's (YCbCr in 10 scans), whose
// coded data cut at half stop in scan 4, before the luminance's DC coefficients are coded in
// full (scan 7). pydicom's lossless RGB codes its flat picture in hardly more than a bit a
// sample, the least a lossless scan holds: cut at half, its scan is refused as cut before the
// decoder runs.
inline const std::vector<Kind>& Kinds()
{
    static const std::vector<Kind> kinds = {
        {"Baseline", "SC_rgb_jpeg_dcmtk.dcm", EXS_Unknown},
        {"BaselineYbr422", "SC_rgb_dcmtk_+eb+cy+np.dcm", EXS_Unknown},
        {"BaselineGdcm", "SC_rgb_jpeg_lossy_gdcm.dcm", EXS_Unknown},
        {"Extended12Bit", "JPEG-lossy.dcm", EXS_Unknown},
        {"LosslessSv1Rgb", "SC_rgb_jpeg_gdcm.dcm", EXS_Unknown,
         "JPEG stream of frame 1 is cut: scan 1 of 30000 samples holds 1890 bytes of coded data, less than a bit a sample"},
        {"LosslessSv1Grey16", "MR_small.dcm", EXS_JPEGProcess14SV1},
        {"LosslessGrey16", "MR_small.dcm", EXS_JPEGProcess14},
        {"Progressive", "SC_rgb_jpeg_dcmtk.dcm", EXS_JPEGProcess10_12,
         "JPEG stream of frame 1 stops after scan 4: coefficients 0 to 63 of component 1 are never coded in full"},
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

// Where the stream of frame 1 is cut.
enum class Cut {
    ClosedAtHalf, // its coded data at half, an end-of-image marker behind
    OpenAtHalf,   // its coded data at half, without an end-of-image marker
    InsideDht,    // inside its first DHT segment (behind the frame header), without an end-of-image marker
};

inline const std::vector<Cut>& Cuts()
{
    static const std::vector<Cut> cuts = {Cut::ClosedAtHalf, Cut::OpenAtHalf, Cut::InsideDht};
    return cuts;
}

inline const char* Name(Cut cut)
{
    switch (cut) {
    case Cut::ClosedAtHalf:
        return "ClosedAtHalf";
    case Cut::OpenAtHalf:
        return "OpenAtHalf";
    case Cut::InsideDht:
        return "InsideDht";
    }
    return "";
}

inline void PrintTo(Cut cut, std::ostream* out)
{
    *out << Name(cut);
}

// What a decode of the image of kind cut so is refused with. A frame whose data end without an
// end-of-image marker is shown one there, and judged as one closed so; one that ends inside a
// marker segment cannot be.
inline std::string CutReason(const Kind& kind, Cut cut)
{
    if (cut == Cut::InsideDht)
        return "JPEG stream of frame 1 ends inside its DHT segment, without an end-of-image marker";
    return kind.cutReason ? kind.cutReason : "JPEG stream of frame 1: Corrupt JPEG data: premature end of data segment";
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

// stream cut as cut says, padded to even length; empty when it cannot be. Each kind's first DHT
// segment lies behind its frame header.
inline std::vector<Uint8> CutAs(const std::vector<Uint8>& stream, Cut cut)
{
    std::vector<Uint8> result;
    if (cut == Cut::InsideDht) {
        result = jpegsurgery::CutInside(stream, 0xc4);
    } else if (auto closed = CutAtHalf(stream)) {
        result = cut == Cut::OpenAtHalf ? jpegsurgery::WithoutEndMarker(*closed) : std::move(*closed);
    }
    if (result.size() % 2 != 0)
        result.push_back(0);
    return result;
}

// Writes the image of kind to target with the stream of frame 1 (its first fragment) cut as cut
// says, under a new SOP Instance UID.
inline bool WriteCut(const Kind& kind, const std::string& sourceFolder, const std::string& target,
                     Cut cut = Cut::ClosedAtHalf)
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
    const std::vector<Uint8> stream = CutAs(FragmentBytes(*sequence, 1), cut);
    if (stream.empty() || fragment->putUint8Array(stream.data(), static_cast<Uint32>(stream.size())).bad())
        return false;
    return damagedframes::SaveUnderNewUid(file, target, file.getDataset()->getOriginalXfer());
}

} // namespace cutjpeg
