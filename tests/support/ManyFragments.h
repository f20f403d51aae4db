#pragma once
// Sound compressed images whose frames are cut into many fragments, as a compressor with a small
// fragment size writes a long cine: each frame's stream cut into fragments of one even length
// (the last holds the rest), behind an empty basic offset table or one that points at each
// frame's first fragment. The images are coded by real encoders (the toolkit's JPEG, JPEG-LS and
// RLE encoders and the program's JPEG 2000 codec, through the converter) from a picture of
// noise over a ramp, which compresses poorly, so that a small picture gives a stream long enough
// for many fragments. Each comes as a twin: the same streams in one fragment per frame.
// Header-only: the tests that use it link the toolkit and the converter through the libraries
// they test.
#include "DamagedFrames.h"

#include "Dicom/Network/DcmConverter.h"
#include "Dicom/Settings/DcmCodecParams.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace manyfragments {

using Bytes = std::vector<Uint8>;

enum class OffsetTable {
    Empty, // frames found by reading on from the frame before
    Full,  // one entry per frame, pointing at its first fragment
};

// stream cut into count fragments: the first at least head bytes long, the others of one even
// length, the last holding the rest. A stream too short for count fragments of 2 bytes gives
// fewer.
inline std::vector<Bytes> Cut(const Bytes& stream, size_t count, size_t head = 0)
{
    std::vector<Bytes> fragments;
    size_t at = 0;
    if (head > 0 && count > 1 && stream.size() > head) {
        at = (head + 1) & ~size_t{1};
        fragments.emplace_back(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(at));
        --count;
    }
    const size_t rest = stream.size() - at;
    count = std::max<size_t>(1, std::min(count, rest / 2));
    const size_t length = count == 1 ? rest : (rest / count) & ~size_t{1};
    for (size_t i = 0; i < count; ++i) {
        const size_t end = i + 1 == count ? stream.size() : at + length;
        fragments.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at),
                               stream.begin() + static_cast<std::ptrdiff_t>(end));
        at = end;
    }
    return fragments;
}

// How long the first fragment of a frame of syntax must be for the toolkit's decoders: an RLE
// frame's header (64 bytes); a JPEG stream up to the end of its frame header, from which the
// toolkit's JPEG decoder reads the sample precision without looking into later fragments (an
// encoder's fragments of a few hundred bytes hold it). 0 for others.
inline size_t HeadOf(E_TransferSyntax syntax, const Bytes& frame)
{
    if (syntax == EXS_RLELossless)
        return 64;
    if (syntax != EXS_JPEGProcess1 && syntax != EXS_JPEGProcess2_4 && syntax != EXS_JPEGProcess14
        && syntax != EXS_JPEGProcess14SV1)
        return 0;
    size_t at = 2;
    while (at + 4 <= frame.size() && frame[at] == 0xff) {
        const unsigned marker = frame[at + 1];
        const size_t end = at + 2 + ((size_t{frame[at + 2]} << 8) | frame[at + 3]);
        if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc)
            return end;
        at = end;
    }
    return 0;
}

// The encapsulated pixel data of item in syntax, its current representation (as read, or as an
// encoder just wrote it); null when it holds none.
inline DcmPixelSequence* Sequence(DcmItem& item, E_TransferSyntax syntax)
{
    DcmElement* element = nullptr;
    DcmPixelSequence* sequence = nullptr;
    E_TransferSyntax current = EXS_Unknown;
    const DcmRepresentationParameter* parameter = nullptr;
    if (item.findAndGetElement(DCM_PixelData, element, OFFalse).bad())
        return nullptr;
    auto* pixelData = static_cast<DcmPixelData*>(element);
    pixelData->getCurrentRepresentationKey(current, parameter);
    if (current != syntax || pixelData->getEncapsulatedRepresentation(current, parameter, sequence).bad())
        return nullptr;
    return sequence;
}

// The frames' streams of item's encapsulated pixel data in syntax, one fragment per frame (as
// the encoders here write them); empty when they are not so.
inline std::vector<Bytes> Frames(DcmItem& item, E_TransferSyntax syntax)
{
    DcmPixelSequence* sequence = Sequence(item, syntax);
    if (!sequence)
        return {};
    std::vector<Bytes> frames;
    // Walked item by item: a reader by number pays for the square of the fragments' count.
    DcmObject* object = sequence->nextInContainer(nullptr);
    for (object = object ? sequence->nextInContainer(object) : nullptr; object; object = sequence->nextInContainer(object)) {
        auto* fragment = static_cast<DcmPixelItem*>(object);
        Uint8* bytes = nullptr;
        if (fragment->getLength() > 0 && (fragment->getUint8Array(bytes).bad() || !bytes))
            return {};
        frames.emplace_back(bytes, bytes + fragment->getLength());
    }
    return frames;
}

// Puts frames into item as its pixel data in syntax, each cut into perFrame fragments (Cut, the
// first as long as HeadOf says), behind an offset table as table says.
inline bool PutCutFrames(DcmItem& item, const std::vector<Bytes>& frames, E_TransferSyntax syntax, size_t perFrame,
                         OffsetTable table)
{
    auto* sequence = new DcmPixelSequence(DCM_PixelSequenceTag);
    auto* offsetTable = new DcmPixelItem(DCM_PixelItemTag);
    sequence->insert(offsetTable);
    Bytes offsets;
    Uint32 offset = 0;
    for (const Bytes& frame : frames) {
        for (int shift = 0; shift < 32; shift += 8)
            offsets.push_back(static_cast<Uint8>(offset >> shift));
        for (const Bytes& fragment : Cut(frame, perFrame, HeadOf(syntax, frame))) {
            auto* piece = new DcmPixelItem(DCM_PixelItemTag);
            if (piece->putUint8Array(fragment.data(), static_cast<Uint32>(fragment.size())).bad()) {
                delete piece;
                delete sequence;
                return false;
            }
            sequence->insert(piece);
            offset += 8 + static_cast<Uint32>((fragment.size() + 1) & ~size_t{1});
        }
    }
    if (table == OffsetTable::Full && offsetTable->putUint8Array(offsets.data(), static_cast<Uint32>(offsets.size())).bad()) {
        delete sequence;
        return false;
    }
    auto* pixelData = new DcmPixelData(DCM_PixelData);
    pixelData->putOriginalRepresentation(syntax, nullptr, sequence);
    return item.insert(pixelData, OFTrue).good();
}

// Cuts each frame of item's encapsulated pixel data in syntax (one fragment per frame) into
// perFrame fragments, the offset table rebuilt as table says.
inline bool CutFrames(DcmItem& item, E_TransferSyntax syntax, size_t perFrame, OffsetTable table)
{
    const std::vector<Bytes> frames = Frames(item, syntax);
    return !frames.empty() && PutCutFrames(item, frames, syntax, perFrame, table);
}

// count frames of size x size 8-bit grey samples: noise of 4 bits over a ramp that moves with
// the frame, the same on every run.
inline Bytes NoisyFrames(unsigned size, unsigned count)
{
    Bytes pixels(size_t{size} * size * count);
    Uint32 state = 12345;
    for (unsigned f = 0; f < count; ++f)
        for (unsigned y = 0; y < size; ++y)
            for (unsigned x = 0; x < size; ++x) {
                state = state * 1664525u + 1013904223u;
                pixels[(size_t{f} * size + y) * size + x] = static_cast<Uint8>((x + y + 3 * f) / 4 + (state >> 28) * 4);
            }
    return pixels;
}

// A secondary capture image of count frames of size x size noisy 8-bit grey samples
// (NoisyFrames), coded in syntax by the converter's encoders (one fragment per frame); written
// to target under a new SOP Instance UID.
inline bool WriteCoded(E_TransferSyntax syntax, unsigned size, unsigned count, const std::string& target)
{
    DcmFileFormat file;
    DcmDataset* dataset = file.getDataset();
    char uid[100];
    dataset->putAndInsertString(DCM_SOPClassUID, count > 1 ? UID_MultiframeGrayscaleByteSecondaryCaptureImageStorage
                                                           : UID_SecondaryCaptureImageStorage);
    dataset->putAndInsertString(DCM_StudyInstanceUID, dcmGenerateUniqueIdentifier(uid));
    dataset->putAndInsertString(DCM_SeriesInstanceUID, dcmGenerateUniqueIdentifier(uid));
    dataset->putAndInsertString(DCM_PatientName, "Fragments^Many");
    dataset->putAndInsertString(DCM_PatientID, "FRAGMENTS");
    dataset->putAndInsertString(DCM_Modality, "OT");
    dataset->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    dataset->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    dataset->putAndInsertUint16(DCM_Rows, static_cast<Uint16>(size));
    dataset->putAndInsertUint16(DCM_Columns, static_cast<Uint16>(size));
    dataset->putAndInsertUint16(DCM_BitsAllocated, 8);
    dataset->putAndInsertUint16(DCM_BitsStored, 8);
    dataset->putAndInsertUint16(DCM_HighBit, 7);
    dataset->putAndInsertUint16(DCM_PixelRepresentation, 0);
    if (count > 1)
        dataset->putAndInsertString(DCM_NumberOfFrames, std::to_string(count).c_str());
    const Bytes pixels = NoisyFrames(size, count);
    if (dataset->putAndInsertUint8Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size())).bad())
        return false;
    const DcmCodecParams params;
    DcmConverter converter("", &params);
    const DcmXfer xfer(syntax);
    if (converter.ConvertDataset(dataset, &xfer).bad())
        return false;
    // One fragment per frame behind an empty offset table, whatever the encoder wrote.
    const std::vector<Bytes> frames = Frames(*dataset, syntax);
    if (frames.size() != count || !PutCutFrames(*dataset, frames, syntax, 1, OffsetTable::Empty))
        return false;
    return damagedframes::SaveUnderNewUid(file, target, syntax);
}

// An image of many fragments: frames of size x size in syntax, each cut into perFrame fragments.
struct Case {
    const char* name;
    E_TransferSyntax syntax;
    unsigned size;
    unsigned frames;
    size_t perFrame;
    OffsetTable table;
};

inline void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

// 20,000 fragments each: one 512 x 512 frame, and 200 frames of 64 x 64 in 100 fragments each,
// found through the offset table or without it.
inline const std::vector<Case>& Cases()
{
    static const std::vector<Case> cases = {
        {"JpegBaseline", EXS_JPEGProcess1, 512, 1, 20000, OffsetTable::Empty},
        {"JpegBaselineFramesWithoutTable", EXS_JPEGProcess1, 64, 200, 100, OffsetTable::Empty},
        {"JpegBaselineFramesWithTable", EXS_JPEGProcess1, 64, 200, 100, OffsetTable::Full},
        {"JpegLossless", EXS_JPEGProcess14SV1, 512, 1, 20000, OffsetTable::Empty},
        {"JpegLosslessFramesWithoutTable", EXS_JPEGProcess14SV1, 64, 200, 100, OffsetTable::Empty},
        {"JpegLosslessFramesWithTable", EXS_JPEGProcess14SV1, 64, 200, 100, OffsetTable::Full},
        {"Rle", EXS_RLELossless, 512, 1, 20000, OffsetTable::Empty},
        {"RleFramesWithoutTable", EXS_RLELossless, 64, 200, 100, OffsetTable::Empty},
        {"RleFramesWithTable", EXS_RLELossless, 64, 200, 100, OffsetTable::Full},
        {"JpegLs", EXS_JPEGLSLossless, 512, 1, 20000, OffsetTable::Empty},
        {"JpegLsFramesWithoutTable", EXS_JPEGLSLossless, 64, 200, 100, OffsetTable::Empty},
        {"JpegLsFramesWithTable", EXS_JPEGLSLossless, 64, 200, 100, OffsetTable::Full},
        {"Jpeg2000", EXS_JPEG2000LosslessOnly, 512, 1, 20000, OffsetTable::Empty},
        {"Jpeg2000FramesWithoutTable", EXS_JPEG2000LosslessOnly, 64, 200, 100, OffsetTable::Empty},
        {"Jpeg2000FramesWithTable", EXS_JPEG2000LosslessOnly, 64, 200, 100, OffsetTable::Full},
    };
    return cases;
}

// Writes c's image in one fragment per frame to twin and cut into many to cut (an instance of
// its own, under a new SOP Instance UID).
inline bool Write(const Case& c, const std::string& twin, const std::string& cut)
{
    if (!WriteCoded(c.syntax, c.size, c.frames, twin))
        return false;
    DcmFileFormat file;
    if (file.loadFile(twin.c_str()).bad() || file.loadAllDataIntoMemory().bad())
        return false;
    return CutFrames(*file.getDataset(), c.syntax, c.perFrame, c.table)
        && damagedframes::SaveUnderNewUid(file, cut, c.syntax);
}

// How many fragments the encapsulated pixel data of the file at path hold, the offset table not
// counted, and the length of that table.
struct Layout {
    size_t fragments = 0;
    Uint32 tableLength = 0;
};

inline Layout LayoutOf(const std::string& path)
{
    Layout layout;
    DcmFileFormat file;
    if (file.loadFile(path.c_str()).bad())
        return layout;
    DcmPixelSequence* sequence = Sequence(*file.getDataset(), file.getDataset()->getOriginalXfer());
    if (!sequence || sequence->card() == 0)
        return layout;
    layout.fragments = sequence->card() - 1;
    layout.tableLength = static_cast<DcmPixelItem*>(sequence->nextInContainer(nullptr))->getLength();
    return layout;
}

} // namespace manyfragments
