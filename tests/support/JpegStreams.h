#pragma once
// JPEG streams the toolkit's decoders would take at too high a cost or widen, made from pydicom's
// real files: progressive and lossless streams of the toolkit's own encoder (progressive ones
// also labelled JPEG baseline, as a medium may hold them), with empty copies of their last scan
// put before the end of image, their frame enlarged, or the image declaring fewer bits allocated
// than the stream's samples hold; and the sound streams they are made from. Header-only: the
// tests that use it link the converter through the libraries they test.
#include "DamagedFrames.h"

#include "Dicom/Network/DcmConverter.h"
#include "Dicom/Settings/DcmCodecParams.h"

#include <dcmtk/dcmdata/dcxfer.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace jpegstreams {

enum class Made {
    AsItIs,      // the pydicom file's own stream
    Progressive, // decoded and encoded again by the toolkit's progressive encoder (quality 90)
    Lossless,    // decoded and encoded again by the toolkit's lossless encoder (all bits allocated)
    Baseline,    // decoded and encoded again by the toolkit's baseline encoder (quality 90)
};

// Four bytes or so that hide the scans behind them from a walk that does not read the stream as
// the decoder does.
enum class Hide {
    None,
    CommentOfLength0,   // FF FE 00 00 behind the frame header: the decoder reads on behind its length
    CommentOfLength1,   // FF FE 00 01, likewise
    App0OfLength0,      // FF E0 00 00, likewise
    StreamStartInComment, // a comment behind the frame header whose bytes FF D8 begin the second fragment
    StreamStartInApp1,    // the same in an APP1 segment
    // Not hiding: a comment behind the frame header that begins in the first fragment and ends
    // exactly with the second, a third fragment holding the rest (the toolkit's source manager
    // read past the second fragment's end there).
    CommentEndingWithItsFragment,
};

struct Stream {
    const char* name;
    const char* source; // pydicom test file
    Made made;
    bool asBaseline;     // labelled JPEG baseline, whatever its process
    unsigned emptyScans; // empty copies of the stream's last scan put before its end of image
    Uint16 size;         // Rows, Columns and the frame header's size set to it (0: kept)
    Uint16 bits;         // Bits Allocated and Bits Stored declared (0: kept)
    bool split;          // the stream cut into two fragments at its middle
    Hide hide;
    const char* reason;  // part of the reason the check gives; empty for a sound stream
    Uint16 columns = 0;  // with size: Columns and the frame header's width set to this instead
};

inline void PrintTo(const Stream& s, std::ostream* out)
{
    *out << s.name;
}

// Hostile and deeper streams. The toolkit's progressive encoder codes the first component in 6
// scans, its last scan among them. Its decoders of JPEG baseline take a progressive stream, but
// only of 8-bit samples.
inline const std::vector<Stream>& Hostile()
{
    static const std::vector<Stream> cases = {
        {"Progressive1000EmptyScans", "SC_rgb_jpeg_dcmtk.dcm", Made::Progressive, true, 1000, 0, 0, false, Hide::None,
         "JPEG stream of frame 1 holds 1006 scans of component 1, a progressive stream at most 64"},
        {"Progressive8192Square1000EmptyScans", "image_dfl.dcm", Made::Progressive, true, 1000, 8192, 0, false, Hide::None,
         "holds 1006 scans of component 1, a progressive stream at most 64"},
        {"Progressive1000EmptyScansInTwoFragments", "SC_rgb_jpeg_dcmtk.dcm", Made::Progressive, true, 1000, 0, 0, true, Hide::None,
         "holds 1006 scans of component 1, a progressive stream at most 64"},
        {"Progressive65Scans", "JPEG-lossy.dcm", Made::Progressive, false, 59, 0, 0, false, Hide::None,
         "holds 65 scans of component 1, a progressive stream at most 64"},
        // The same 1000 empty scans hidden from a walk that stops where the decoder reads on.
        {"HiddenByCommentOfLength0", "SC_rgb_jpeg_dcmtk.dcm", Made::Progressive, true, 1000, 0, 0, false,
         Hide::CommentOfLength0, "JPEG stream of frame 1 holds a COM segment (0xFFFE) of length 0 (fragment 1, offset "},
        {"HiddenByCommentOfLength1", "SC_rgb_jpeg_dcmtk.dcm", Made::Progressive, true, 1000, 0, 0, false,
         Hide::CommentOfLength1, "holds a COM segment (0xFFFE) of length 1"},
        {"HiddenByApp0OfLength0", "SC_rgb_jpeg_dcmtk.dcm", Made::Progressive, true, 1000, 0, 0, false,
         Hide::App0OfLength0, "holds an APP0 segment (0xFFE0) of length 0"},
        {"Hidden8192SquareByCommentOfLength0", "image_dfl.dcm", Made::Progressive, true, 1000, 8192, 0, false,
         Hide::CommentOfLength0, "holds a COM segment (0xFFFE) of length 0"},
        {"HiddenByStreamStartInComment", "SC_rgb_jpeg_dcmtk.dcm", Made::Progressive, true, 1000, 0, 0, false,
         Hide::StreamStartInComment, "holds 1006 scans of component 1, a progressive stream at most 64"},
        {"HiddenByStreamStartInApp1", "image_dfl.dcm", Made::Progressive, true, 1000, 8192, 0, false,
         Hide::StreamStartInApp1, "holds 1006 scans of component 1, a progressive stream at most 64"},
        {"SequentialTwoScans", "SC_rgb_jpeg_dcmtk.dcm", Made::AsItIs, false, 1, 0, 0, false, Hide::None,
         "holds 2 scans of component 1, a sequential stream at most 1"},
        {"LosslessTwoScans", "SC_rgb_jpeg_gdcm.dcm", Made::AsItIs, false, 1, 0, 0, false, Hide::None,
         "holds 2 scans of component 1, a lossless stream at most 1"},
        {"Extended12BitIn8Bits", "JPEG-lossy.dcm", Made::AsItIs, false, 0, 0, 8, false, Hide::None,
         "JPEG stream of frame 1 holds 12-bit samples, the image declares 8 bits allocated"},
        {"Lossless16BitIn8Bits", "JPEG-lossy.dcm", Made::Lossless, false, 0, 0, 8, false, Hide::None,
         "JPEG stream of frame 1 holds 16-bit samples, the image declares 8 bits allocated"},
        // A stream of a few kilobytes whose frame header (and image) declares a frame far larger
        // than its scans code: the toolkit allocated the whole frame (gigabytes) and its libjpeg
        // decoded every block of it from nothing (seconds) before the damage was reported. The
        // first scan codes every block, an interleaved one three a block of 4:4:4 YCbCr.
        {"ProgressiveRgb16384SquareCut", "SC_rgb_jpeg_dcmtk.dcm", Made::Progressive, false, 0, 16384, 0, false,
         Hide::None, "JPEG stream of frame 1 is cut: scan 1 of 12582912 blocks holds "},
        {"ProgressiveGrey32768SquareCut", "image_dfl.dcm", Made::Progressive, false, 0, 32768, 0, false, Hide::None,
         "JPEG stream of frame 1 is cut: scan 1 of 16777216 blocks holds "},
        {"BaselineGrey32768SquareCut", "image_dfl.dcm", Made::Baseline, false, 0, 32768, 0, false, Hide::None,
         "JPEG stream of frame 1 is cut: scan 1 of 16777216 blocks holds "},
        // Larger than the toolkit's libjpeg decodes (65500 a side); it said so only after the
        // toolkit had allocated the frame.
        {"BaselineGrey65535Square", "image_dfl.dcm", Made::Baseline, false, 0, 65535, 0, false, Hide::None,
         "JPEG frame header of frame 1 declares 65535 x 65535 pixels, more than the decoder takes (65500 a side)"},
        {"BaselineGrey65501Wide", "image_dfl.dcm", Made::Baseline, false, 0, 512, 0, false, Hide::None,
         "JPEG frame header of frame 1 declares 65501 x 512 pixels, more than the decoder takes", 65501},
    };
    return cases;
}

// Sound streams of real encoders, the deepest the checks let through among them.
inline const std::vector<Stream>& Sound()
{
    static const std::vector<Stream> cases = {
        {"ProgressiveRgb", "SC_rgb_jpeg_dcmtk.dcm", Made::Progressive, false, 0, 0, 0, false, Hide::None, ""},
        {"ProgressiveRgbInTwoFragments", "SC_rgb_jpeg_dcmtk.dcm", Made::Progressive, false, 0, 0, 0, true, Hide::None, ""},
        {"ProgressiveRgbAsBaseline", "SC_rgb_jpeg_dcmtk.dcm", Made::Progressive, true, 0, 0, 0, false, Hide::None, ""},
        {"ProgressiveYbr422", "SC_ybr_full_422_uncompressed.dcm", Made::Progressive, false, 0, 0, 0, false, Hide::None, ""},
        {"Progressive12Bit", "JPEG-lossy.dcm", Made::Progressive, false, 0, 0, 0, false, Hide::None, ""},
        {"CommentEndingWithItsFragment", "SC_rgb_jpeg_dcmtk.dcm", Made::AsItIs, false, 0, 0, 0, false,
         Hide::CommentEndingWithItsFragment, ""},
        {"ProgressiveGreyAsBaseline", "image_dfl.dcm", Made::Progressive, true, 0, 0, 0, false, Hide::None, ""},
        // The toolkit's lossless encoder codes all 16 bits of a 12-bit image.
        {"Lossless16BitOf12Bit", "JPEG-lossy.dcm", Made::Lossless, false, 0, 0, 0, false, Hide::None, ""},
    };
    return cases;
}

// The marker segments of stream up to its end of image (coded data skipped), each with its
// offset, its marker code (0xda: a scan's header) and its length with the marker.
struct Segment {
    size_t at;
    unsigned code;
    size_t length;
};

inline std::vector<Segment> Segments(const std::vector<Uint8>& stream)
{
    std::vector<Segment> segments;
    size_t i = 2;
    while (i + 1 < stream.size()) {
        if (stream[i] != 0xff || stream[i + 1] == 0x00 || stream[i + 1] == 0xff
            || (stream[i + 1] >= 0xd0 && stream[i + 1] <= 0xd7)) {
            ++i;
            continue;
        }
        const unsigned code = stream[i + 1];
        if (code == 0xd9) {
            segments.push_back({i, code, 2});
            break;
        }
        if (i + 3 >= stream.size())
            break;
        const size_t length = ((size_t{stream[i + 2]} << 8) | stream[i + 3]) + 2;
        segments.push_back({i, code, length});
        i += length;
    }
    return segments;
}

// As many scans of its first component as the frame check lets through: its last scan, a
// refinement, coded again 58 times. The decoder itself reports that as an inconsistent
// progression (a refinement of bits refined already).
inline const Stream& AtTheScanBound()
{
    static const Stream stream = {"Progressive12BitAt64Scans", "JPEG-lossy.dcm", Made::Progressive, false, 58, 0, 0,
                                  false, Hide::None, ""};
    return stream;
}

// Frame 1 of the single-frame file source made as s says, into a file of its own at target
// under a new SOP Instance UID; false when a file cannot be read or written.
inline bool Write(const Stream& s, const std::string& source, const std::string& target)
{
    DcmFileFormat file;
    if (file.loadFile(source.c_str()).bad() || file.loadAllDataIntoMemory().bad())
        return false;
    DcmDataset* dataset = file.getDataset();
    if (s.made != Made::AsItIs) {
        const DcmCodecParams params;
        DcmConverter converter("", &params);
        const DcmXfer made(s.made == Made::Progressive ? EXS_JPEGProcess10_12
                           : s.made == Made::Baseline  ? EXS_JPEGProcess1
                                                       : EXS_JPEGProcess14SV1);
        if (converter.ConvertDataset(dataset, &made).bad())
            return false;
    }
    DcmElement* element = nullptr;
    DcmPixelSequence* sequence = nullptr;
    DcmPixelItem* fragment = nullptr;
    Uint8* bytes = nullptr;
    E_TransferSyntax syntax = EXS_Unknown;
    const DcmRepresentationParameter* parameter = nullptr;
    if (dataset->findAndGetElement(DCM_PixelData, element).bad()
        || (static_cast<DcmPixelData*>(element)->getCurrentRepresentationKey(syntax, parameter), false)
        || static_cast<DcmPixelData*>(element)->getEncapsulatedRepresentation(syntax, parameter, sequence).bad()
        || sequence->card() != 2 || sequence->getItem(fragment, 1).bad() || fragment->getUint8Array(bytes).bad()
        || bytes == nullptr || fragment->getLength() < 4)
        return false;
    std::vector<Uint8> stream(bytes, bytes + fragment->getLength());

    const std::vector<Segment> segments = Segments(stream);
    if (segments.empty() || segments.back().code != 0xd9)
        return false;
    if (s.emptyScans > 0) {
        const auto last = std::find_if(segments.rbegin(), segments.rend(), [](const Segment& x) { return x.code == 0xda; });
        if (last == segments.rend())
            return false;
        const std::vector<Uint8> scan(stream.begin() + static_cast<long>(last->at),
                                      stream.begin() + static_cast<long>(last->at + last->length));
        std::vector<Uint8> copies;
        for (unsigned i = 0; i < s.emptyScans; ++i)
            copies.insert(copies.end(), scan.begin(), scan.end());
        stream.insert(stream.begin() + static_cast<long>(segments.back().at), copies.begin(), copies.end());
    }
    if (s.size > 0) {
        const auto frame = std::find_if(segments.begin(), segments.end(), [](const Segment& x) {
            return x.code >= 0xc0 && x.code <= 0xcf && x.code != 0xc4 && x.code != 0xc8 && x.code != 0xcc;
        });
        if (frame == segments.end())
            return false;
        const Uint16 columns = s.columns > 0 ? s.columns : s.size;
        for (const auto& [at, value] : {std::pair<size_t, Uint16>{frame->at + 5, s.size}, {frame->at + 7, columns}}) {
            stream[at] = static_cast<Uint8>(value >> 8);
            stream[at + 1] = static_cast<Uint8>(value);
        }
        dataset->putAndInsertUint16(DCM_Rows, s.size);
        dataset->putAndInsertUint16(DCM_Columns, columns);
    }
    std::vector<size_t> splits; // where a hiding trick cuts the stream into fragments
    if (s.hide != Hide::None) {
        const auto frame = std::find_if(segments.begin(), segments.end(), [](const Segment& x) {
            return x.code >= 0xc0 && x.code <= 0xcf && x.code != 0xc4 && x.code != 0xc8 && x.code != 0xcc;
        });
        if (frame == segments.end())
            return false;
        size_t at = frame->at + frame->length;
        std::vector<Uint8> bytes;
        switch (s.hide) {
        case Hide::CommentOfLength0:
            bytes = {0xff, 0xfe, 0x00, 0x00};
            break;
        case Hide::CommentOfLength1:
            bytes = {0xff, 0xfe, 0x00, 0x01};
            break;
        case Hide::App0OfLength0:
            bytes = {0xff, 0xe0, 0x00, 0x00};
            break;
        default: {
            // A fragment holds an even number of bytes: a comment of one byte first where needed.
            if (at % 2 != 0) {
                const Uint8 pad[] = {0xff, 0xfe, 0x00, 0x03, 0x00};
                stream.insert(stream.begin() + static_cast<long>(at), std::begin(pad), std::end(pad));
                at += sizeof pad;
            }
            if (s.hide == Hide::CommentEndingWithItsFragment) {
                bytes = {0xff, 0xfe, 0x00, 0x0a, 'c', 'o', 'm', 'm', 'e', 'n', 't', '.'};
                splits = {at + 6, at + bytes.size()};
                break;
            }
            const Uint8 code = s.hide == Hide::StreamStartInComment ? 0xfe : 0xe1;
            bytes = {0xff, code, 0x00, 0x04, 0xff, 0xd8};
            splits = {at + 4};
            break;
        }
        }
        stream.insert(stream.begin() + static_cast<long>(at), bytes.begin(), bytes.end());
    }
    if (s.bits > 0) {
        dataset->putAndInsertUint16(DCM_BitsAllocated, s.bits);
        dataset->putAndInsertUint16(DCM_BitsStored, s.bits);
        dataset->putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(s.bits - 1));
    }
    if (stream.size() % 2 != 0)
        stream.push_back(0);

    const E_TransferSyntax label = s.asBaseline ? EXS_JPEGProcess1 : syntax;
    auto* fragments = new DcmPixelSequence(DCM_PixelSequenceTag);
    fragments->insert(new DcmPixelItem(DCM_PixelItemTag)); // empty offset table
    if (splits.empty() && s.split)
        splits = {(stream.size() / 2) & ~size_t{1}};
    splits.insert(splits.begin(), 0);
    splits.push_back(stream.size());
    for (size_t i = 0; i + 1 < splits.size(); ++i) {
        auto* item = new DcmPixelItem(DCM_PixelItemTag);
        item->putUint8Array(stream.data() + splits[i], static_cast<Uint32>(splits[i + 1] - splits[i]));
        fragments->insert(item);
    }
    auto* pixelData = new DcmPixelData(DCM_PixelData);
    pixelData->putOriginalRepresentation(label, nullptr, fragments);
    if (dataset->insert(pixelData, OFTrue).bad())
        return false;
    return damagedframes::SaveUnderNewUid(file, target, label);
}

} // namespace jpegstreams
