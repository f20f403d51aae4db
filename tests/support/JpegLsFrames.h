#pragma once
// JPEG-LS frames as the toolkit's own encoder (dcmcjpls) codes them, of pictures flat black, flat
// white or noise, grey or colour, 8 to 16 bits, in each interleave mode, lossless or near-lossless;
// images that hold such frames under attributes of the test's choosing; and the surgery a test
// does on a frame's header. Header-only: the tests that use it link the toolkit through the
// libraries they test.
#include "ManyFragments.h"
#include "TestSupport.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace jpegls {

using Bytes = std::vector<Uint8>;

enum class Pattern { Black, White, Noise };

// A picture and how the encoder codes it.
struct Coding {
    const char* name;
    Uint16 width;
    Uint16 height;
    Uint16 samples;
    Uint16 bitsAllocated;
    Uint16 bitsStored;
    Pattern pattern;
    const char* options; // dcmcjpls's: interleave ("+il", "+is", "+in"), near-lossless ("+en")
};

inline void PrintTo(const Coding& c, std::ostream* out)
{
    *out << c.name;
}

inline bool NearLossless(const Coding& c)
{
    return std::string(c.options).find("+en") != std::string::npos;
}

// The native samples of c's picture, little endian, colour by pixel.
inline Bytes Samples(const Coding& c)
{
    const std::uint64_t count = std::uint64_t{c.width} * c.height * c.samples;
    const unsigned bytes = c.bitsAllocated > 8 ? 2 : 1;
    const unsigned max = (1u << c.bitsStored) - 1;
    Bytes out(static_cast<size_t>(count * bytes), 0);
    std::uint32_t state = 12345;
    for (std::uint64_t i = 0; i < count; ++i) {
        unsigned value = 0;
        if (c.pattern == Pattern::White) {
            value = max;
        } else if (c.pattern == Pattern::Noise) {
            state = state * 1103515245u + 12345u;
            value = (state >> 8) & max;
        }
        out[static_cast<size_t>(i * bytes)] = static_cast<Uint8>(value);
        if (bytes == 2)
            out[static_cast<size_t>(i * bytes + 1)] = static_cast<Uint8>(value >> 8);
    }
    return out;
}

// A secondary capture dataset of the geometry given, no pixel data.
inline std::unique_ptr<DcmFileFormat> Attributes(Uint16 width, Uint16 height, Uint16 samples, Uint16 bitsAllocated,
                                                 Uint16 bitsStored, Sint32 frames)
{
    auto file = std::make_unique<DcmFileFormat>();
    DcmDataset* dataset = file->getDataset();
    char uid[100];
    dataset->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    dataset->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid));
    dataset->putAndInsertString(DCM_StudyInstanceUID, dcmGenerateUniqueIdentifier(uid));
    dataset->putAndInsertString(DCM_SeriesInstanceUID, dcmGenerateUniqueIdentifier(uid));
    dataset->putAndInsertString(DCM_PatientName, "JPEG-LS^Test");
    dataset->putAndInsertString(DCM_Modality, "OT");
    dataset->putAndInsertUint16(DCM_Rows, height);
    dataset->putAndInsertUint16(DCM_Columns, width);
    dataset->putAndInsertUint16(DCM_SamplesPerPixel, samples);
    dataset->putAndInsertUint16(DCM_BitsAllocated, bitsAllocated);
    dataset->putAndInsertUint16(DCM_BitsStored, bitsStored);
    dataset->putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(bitsStored - 1));
    dataset->putAndInsertUint16(DCM_PixelRepresentation, 0);
    dataset->putAndInsertString(DCM_PhotometricInterpretation, samples == 3 ? "RGB" : "MONOCHROME2");
    if (samples == 3)
        dataset->putAndInsertUint16(DCM_PlanarConfiguration, 0);
    if (frames > 1)
        dataset->putAndInsertString(DCM_NumberOfFrames, std::to_string(frames).c_str());
    return file;
}

// c's picture coded by dcmcjpls (one frame); empty when it cannot be made.
inline Bytes Encode(const Coding& c)
{
    testsupport::TempDir dir;
    const auto file = Attributes(c.width, c.height, c.samples, c.bitsAllocated, c.bitsStored, 1);
    const Bytes samples = Samples(c);
    DcmDataset* dataset = file->getDataset();
    if (c.bitsAllocated > 8)
        dataset->putAndInsertUint16Array(DCM_PixelData, reinterpret_cast<const Uint16*>(samples.data()),
                                         static_cast<unsigned long>(samples.size() / 2));
    else
        dataset->putAndInsertUint8Array(DCM_PixelData, samples.data(), static_cast<unsigned long>(samples.size()));
    const std::string native = dir.file("native.dcm");
    const std::string coded = dir.file("coded.dcm");
    if (file->saveFile(native.c_str(), EXS_LittleEndianExplicit).bad())
        return {};
    const std::string command =
        std::string("dcmcjpls ") + c.options + " '" + native + "' '" + coded + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        return {};
    DcmFileFormat out;
    if (out.loadFile(coded.c_str()).bad() || out.loadAllDataIntoMemory().bad())
        return {};
    const E_TransferSyntax syntax = NearLossless(c) ? EXS_JPEGLSLossy : EXS_JPEGLSLossless;
    std::vector<Bytes> frames = manyfragments::Frames(*out.getDataset(), syntax);
    return frames.size() == 1 ? frames.front() : Bytes();
}

// An image declaring the attributes given whose pixel data in syntax are frames, one fragment
// each (padded to even length) behind an offset table that points at each.
inline std::unique_ptr<DcmFileFormat> Image(const std::vector<Bytes>& frames, E_TransferSyntax syntax, Uint16 width,
                                            Uint16 height, Uint16 samples, Uint16 bitsAllocated, Uint16 bitsStored)
{
    auto file = Attributes(width, height, samples, bitsAllocated, bitsStored, static_cast<Sint32>(frames.size()));
    if (!manyfragments::PutCutFrames(*file->getDataset(), frames, syntax, 1, manyfragments::OffsetTable::Full))
        return nullptr;
    return file;
}

// Where the first marker code of frame lies (its FF), searched from the start of image on
// through the marker segments of the header; frame.size() when there is none before the scan.
inline size_t MarkerAt(const Bytes& frame, Uint8 code)
{
    size_t at = 2;
    while (at + 4 <= frame.size() && frame[at] == 0xff) {
        if (frame[at + 1] == code)
            return at;
        if (frame[at + 1] == 0xda)
            break;
        at += 2 + ((size_t{frame[at + 2]} << 8) | frame[at + 3]);
    }
    return frame.size();
}

// The frame header's fields: SOF55 FF F7, length, precision, lines, samples a line, components.
inline void SetFrameHeader(Bytes& frame, unsigned precision, unsigned height, unsigned width, unsigned components)
{
    const size_t at = MarkerAt(frame, 0xf7);
    if (at >= frame.size())
        return;
    frame[at + 4] = static_cast<Uint8>(precision);
    frame[at + 5] = static_cast<Uint8>(height >> 8);
    frame[at + 6] = static_cast<Uint8>(height);
    frame[at + 7] = static_cast<Uint8>(width >> 8);
    frame[at + 8] = static_cast<Uint8>(width);
    frame[at + 9] = static_cast<Uint8>(components);
}

// Where the first scan's coded data begin: behind its header.
inline size_t ScanData(const Bytes& frame)
{
    const size_t at = MarkerAt(frame, 0xda);
    return at >= frame.size() ? at : at + 2 + ((size_t{frame[at + 2]} << 8) | frame[at + 3]);
}

} // namespace jpegls
