#pragma once
// Images whose decoded pixel data would hold more bytes than one value can (0xFFFFFFFE): black
// frames coded once by a real encoder (the system's libjpeg, or the converter's encoders: the
// toolkit's JPEG, JPEG-LS and RLE encoders and the program's JPEG 2000 codec) and put into as
// many fragments as the image declares frames, the fewest frames whose product passes the bound.
// A stream of a few kilobytes a frame so declares gigabytes; the toolkit's decoders computed the
// image's size in 32 bits and wrote past what they allocated. The same frames twice make a sound
// image of a few hundred megabytes. Header-only but for libjpeg (library tarnwick_testjpeg); the
// tests that use it link the toolkit and the converter through the libraries they test.
#include "Libjpeg.h"
#include "ManyFragments.h"
#include "TestSupport.h"

#include "Dicom/Network/DcmConverter.h"
#include "Dicom/Settings/DcmCodecParams.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace oversized {

using Bytes = std::vector<Uint8>;

// The most bytes one value (the native pixel data) holds.
inline constexpr std::uint64_t kMaxValueBytes = 0xfffffffeull;

enum class Coder {
    Libjpeg,            // the system's libjpeg, Huffman tables made for the picture (cjpeg -optimize)
    LibjpegProgressive, // the same with libjpeg's own progression
    Converter,          // the converter's encoder of the syntax
};

// An image of frames of side x side black pixels.
struct Kind {
    const char* name;
    E_TransferSyntax syntax;
    Coder coder;
    Uint16 side;
    Uint16 samples;
    Uint16 bitsAllocated;
    Uint16 bitsStored;
    Sint32 frames; // the fewest whose decoded pixel data pass kMaxValueBytes
};

inline void PrintTo(const Kind& k, std::ostream* out)
{
    *out << k.name;
}

inline std::uint64_t FrameBytes(const Kind& k)
{
    return std::uint64_t{k.side} * k.side * k.samples * ((k.bitsAllocated + 7u) / 8u);
}

inline std::uint64_t DecodedBytes(const Kind& k, Sint32 frames)
{
    return FrameBytes(k) * static_cast<std::uint64_t>(frames);
}

// Every syntax the program decodes, 8, 12 and 16 bits, one and three samples. The program's
// JPEG 2000 decoder takes a frame of many code blocks only from a stream of some bytes for each
// (a black 8192 x 8192 frame of 340 bytes looks forged to it): its frames are of 2048 x 2048.
inline const std::vector<Kind>& Kinds()
{
    static const std::vector<Kind> kinds = {
        {"JpegBaseline", EXS_JPEGProcess1, Coder::Libjpeg, 8192, 1, 8, 8, 64},
        {"JpegBaselineColour", EXS_JPEGProcess1, Coder::Libjpeg, 8192, 3, 8, 8, 22},
        {"JpegProgressive", EXS_JPEGProcess10_12, Coder::LibjpegProgressive, 8192, 1, 8, 8, 64},
        {"JpegExtended12Bit", EXS_JPEGProcess2_4, Coder::Converter, 8192, 1, 16, 12, 32},
        {"JpegLossless16Bit", EXS_JPEGProcess14SV1, Coder::Converter, 8192, 1, 16, 16, 32},
        {"JpegLs", EXS_JPEGLSLossless, Coder::Converter, 8192, 1, 8, 8, 64},
        {"JpegLs16Bit", EXS_JPEGLSLossless, Coder::Converter, 8192, 1, 16, 16, 32},
        {"JpegLsColour", EXS_JPEGLSLossless, Coder::Converter, 8192, 3, 8, 8, 22},
        {"Rle", EXS_RLELossless, Coder::Converter, 8192, 1, 8, 8, 64},
        {"Jpeg2000", EXS_JPEG2000LosslessOnly, Coder::Converter, 2048, 1, 8, 8, 1024},
        {"Jpeg2000Colour", EXS_JPEG2000LosslessOnly, Coder::Converter, 2048, 3, 8, 8, 342},
    };
    return kinds;
}

inline const Kind& KindNamed(const std::string& name)
{
    for (const Kind& k : Kinds())
        if (name == k.name)
            return k;
    return Kinds().front();
}

// One black frame of a kind as its encoder coded it, and the photometric interpretation of the
// coded pixels.
struct Coded {
    Bytes frame;
    std::string photometric;
};

// A dataset of k's attributes (the patient, study and series of pydicom's SC_rgb_jpeg_dcmtk.dcm,
// a new SOP Instance UID), no pixel data.
inline std::unique_ptr<DcmFileFormat> Attributes(const Kind& k, const std::string& photometric, Sint32 frames)
{
    auto file = std::make_unique<DcmFileFormat>();
    if (file->loadFile(testsupport::PydicomFile("test_files/SC_rgb_jpeg_dcmtk.dcm").c_str()).bad()
        || file->loadAllDataIntoMemory().bad())
        return nullptr;
    DcmDataset* dataset = file->getDataset();
    delete dataset->remove(DCM_PixelData);
    char uid[100];
    dataset->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid));
    dataset->putAndInsertUint16(DCM_Rows, k.side);
    dataset->putAndInsertUint16(DCM_Columns, k.side);
    dataset->putAndInsertUint16(DCM_SamplesPerPixel, k.samples);
    dataset->putAndInsertUint16(DCM_BitsAllocated, k.bitsAllocated);
    dataset->putAndInsertUint16(DCM_BitsStored, k.bitsStored);
    dataset->putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(k.bitsStored - 1));
    dataset->putAndInsertUint16(DCM_PixelRepresentation, 0);
    dataset->putAndInsertString(DCM_PhotometricInterpretation, photometric.c_str());
    if (k.samples == 1)
        delete dataset->remove(DCM_PlanarConfiguration);
    else
        dataset->putAndInsertUint16(DCM_PlanarConfiguration, 0);
    if (frames > 1)
        dataset->putAndInsertString(DCM_NumberOfFrames, std::to_string(frames).c_str());
    return file;
}

// Frame 1 of k coded by the converter's encoder from native black pixels.
inline Coded CodedByConverter(const Kind& k)
{
    Coded coded;
    const auto file = Attributes(k, k.samples == 3 ? "RGB" : "MONOCHROME2", 1);
    if (!file)
        return coded;
    DcmDataset* dataset = file->getDataset();
    const size_t bytes = static_cast<size_t>(FrameBytes(k));
    if (k.bitsAllocated > 8) {
        const std::vector<Uint16> black(bytes / 2, 0);
        dataset->putAndInsertUint16Array(DCM_PixelData, black.data(), static_cast<unsigned long>(black.size()));
    } else {
        const Bytes black(bytes, 0);
        dataset->putAndInsertUint8Array(DCM_PixelData, black.data(), static_cast<unsigned long>(black.size()));
    }
    const DcmCodecParams params;
    DcmConverter converter("", &params);
    const DcmXfer target(k.syntax);
    if (converter.ConvertDataset(dataset, &target).bad())
        return coded;
    std::vector<Bytes> frames = manyfragments::Frames(*dataset, k.syntax);
    if (frames.size() != 1)
        return coded;
    OFString photometric;
    dataset->findAndGetOFString(DCM_PhotometricInterpretation, photometric);
    coded.frame = std::move(frames.front());
    coded.photometric = photometric.c_str();
    return coded;
}

// Frame 1 of k, coded once a process.
inline const Coded& BlackFrame(const Kind& k)
{
    static std::vector<std::pair<const Kind*, Coded>> made;
    for (const auto& [kind, coded] : made)
        if (kind == &k)
            return coded;
    Coded coded;
    if (k.coder == Coder::Converter) {
        coded = CodedByConverter(k);
    } else {
        libjpeg::Picture black;
        black.width = black.height = k.side;
        black.components = k.samples;
        black.samples.assign(static_cast<size_t>(FrameBytes(k)), 0);
        libjpeg::Encoding encoding;
        encoding.optimize = true;
        encoding.progressive = k.coder == Coder::LibjpegProgressive;
        coded.frame = libjpeg::Encode(black, encoding);
        coded.photometric = k.samples == 3 ? "YBR_FULL" : "MONOCHROME2";
    }
    made.emplace_back(&k, std::move(coded));
    return made.back().second;
}

// Puts frames copies of frame into item as its pixel data in syntax, one fragment each, behind a
// basic offset table that points at each.
inline bool PutRepeated(DcmItem& item, const Bytes& frame, Sint32 frames, E_TransferSyntax syntax)
{
    Bytes even = frame;
    if (even.size() % 2 != 0)
        even.push_back(0);
    auto* sequence = new DcmPixelSequence(DCM_PixelSequenceTag);
    auto* table = new DcmPixelItem(DCM_PixelItemTag);
    sequence->insert(table);
    Bytes offsets;
    for (Sint32 i = 0; i < frames; ++i) {
        const std::uint64_t offset = std::uint64_t(i) * (even.size() + 8);
        for (int shift = 0; shift < 32; shift += 8)
            offsets.push_back(static_cast<Uint8>(offset >> shift));
        auto* fragment = new DcmPixelItem(DCM_PixelItemTag);
        fragment->putUint8Array(even.data(), static_cast<Uint32>(even.size()));
        sequence->insert(fragment);
    }
    if (std::uint64_t(frames) * (even.size() + 8) <= 0xffffffffull)
        table->putUint8Array(offsets.data(), static_cast<Uint32>(offsets.size()));
    auto* pixelData = new DcmPixelData(DCM_PixelData);
    pixelData->putOriginalRepresentation(syntax, nullptr, sequence);
    return item.insert(pixelData, OFTrue).good();
}

// An image of k declaring frames frames, each fragment its black frame; null when it cannot be
// made.
inline std::unique_ptr<DcmFileFormat> Image(const Kind& k, Sint32 frames)
{
    const Coded& coded = BlackFrame(k);
    if (coded.frame.empty())
        return nullptr;
    auto file = Attributes(k, coded.photometric, frames);
    if (!file || !PutRepeated(*file->getDataset(), coded.frame, frames, k.syntax))
        return nullptr;
    return file;
}

inline bool Write(const Kind& k, Sint32 frames, const std::string& target)
{
    const auto file = Image(k, frames);
    return file && file->saveFile(target.c_str(), k.syntax).good();
}

// Part of the reason every decode of the whole image is refused with.
inline std::string Reason(const Kind& k)
{
    return "would hold " + std::to_string(DecodedBytes(k, k.frames)) + " bytes";
}

inline constexpr const char* kBound = "more than one value holds";

} // namespace oversized
