#pragma once
// JPEG streams that stop early or lack their end-of-image marker, as media hold them. Made by a
// real encoder (the system's libjpeg, Libjpeg.h) from pydicom's real pictures, or taken from
// pydicom's JPEG files, and cut by the surgery here: closed by an end-of-image marker after one
// of their scans (an encoder or a copy stopped early), their end-of-image marker removed or
// overwritten with padding (00 00), cut inside a marker segment. Images are written around them
// with one fragment per frame. Header-only but for libjpeg (library tarnwick_testjpeg); the tests
// that use it link the toolkit and the converter through the libraries they test.
#include "DamagedFrames.h"
#include "Libjpeg.h"
#include "TestSupport.h"

#include "Dicom/Network/DcmConverter.h"
#include "Dicom/Settings/DcmCodecParams.h"

#include <dcmtk/dcmdata/dcxfer.h>

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace jpegsurgery {

using Bytes = libjpeg::Bytes;

// ---- Surgery on one stream (from its start-of-image marker) ----

// A marker segment of a stream: offset, marker code (0xda: a scan's header, its coded data
// behind it) and length with the marker.
struct Marker {
    size_t at;
    unsigned code;
    size_t length;
};

// The marker segments of stream up to its end-of-image marker, coded data passed over.
inline std::vector<Marker> Markers(const Bytes& stream)
{
    std::vector<Marker> markers;
    size_t i = 2;
    while (i + 1 < stream.size()) {
        const unsigned code = stream[i + 1];
        if (stream[i] != 0xff || code == 0x00 || code == 0xff || (code >= 0xd0 && code <= 0xd7)) {
            ++i;
            continue;
        }
        if (code == 0xd9) {
            markers.push_back({i, code, 2});
            break;
        }
        if (i + 3 >= stream.size())
            break;
        const size_t length = ((size_t{stream[i + 2]} << 8) | stream[i + 3]) + 2;
        markers.push_back({i, code, length});
        i += length;
    }
    return markers;
}

inline size_t ScanCount(const Bytes& stream)
{
    const auto markers = Markers(stream);
    return static_cast<size_t>(std::count_if(markers.begin(), markers.end(), [](const Marker& m) { return m.code == 0xda; }));
}

// The bytes of coded data of each scan of stream, from behind its header to the next marker
// segment (restart markers and stuffed bytes included).
inline std::vector<size_t> CodedBytes(const Bytes& stream)
{
    const auto markers = Markers(stream);
    std::vector<size_t> coded;
    for (size_t i = 0; i + 1 < markers.size(); ++i)
        if (markers[i].code == 0xda)
            coded.push_back(markers[i + 1].at - (markers[i].at + markers[i].length));
    return coded;
}

// stream with the last `bytes` bytes of coded data of its scan `scan` (from 1) left out; empty
// when it has no such scan or the scan fewer bytes.
inline Bytes ShortenScan(const Bytes& stream, size_t scan, size_t bytes)
{
    const auto markers = Markers(stream);
    size_t seen = 0;
    for (size_t i = 0; i + 1 < markers.size(); ++i)
        if (markers[i].code == 0xda && ++seen == scan) {
            const size_t end = markers[i + 1].at;
            if (end - (markers[i].at + markers[i].length) < bytes)
                return {};
            Bytes shortened(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(end - bytes));
            shortened.insert(shortened.end(), stream.begin() + static_cast<std::ptrdiff_t>(end), stream.end());
            return shortened;
        }
    return {};
}

// stream up to the end of the coded data of its scan `scans` (from 1), an end-of-image marker
// behind; empty when it has no more scans.
inline Bytes CloseAfterScan(const Bytes& stream, size_t scans)
{
    const auto markers = Markers(stream);
    size_t seen = 0;
    for (size_t i = 0; i + 1 < markers.size(); ++i)
        if (markers[i].code == 0xda && ++seen == scans) {
            Bytes closed(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(markers[i + 1].at));
            closed.insert(closed.end(), {0xff, 0xd9});
            return closed;
        }
    return {};
}

// stream without its last scan (and the tables in front of it).
inline Bytes DropLastScan(const Bytes& stream)
{
    const size_t scans = ScanCount(stream);
    return scans < 2 ? Bytes{} : CloseAfterScan(stream, scans - 1);
}

// stream without its end-of-image marker and whatever padding follows it; empty when it has none.
inline Bytes WithoutEndMarker(const Bytes& stream)
{
    const auto markers = Markers(stream);
    if (markers.empty() || markers.back().code != 0xd9)
        return {};
    return Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(markers.back().at));
}

// stream with its end-of-image marker overwritten with padding (00 00); empty when it has none.
inline Bytes EndMarkerAsPadding(const Bytes& stream)
{
    const auto markers = Markers(stream);
    if (markers.empty() || markers.back().code != 0xd9)
        return {};
    Bytes padded = stream;
    padded[markers.back().at] = 0;
    padded[markers.back().at + 1] = 0;
    return padded;
}

// stream cut in the middle of the bytes of its first marker segment of code (behind its length),
// without an end-of-image marker; empty when it has no such segment.
inline Bytes CutInside(const Bytes& stream, unsigned code)
{
    for (const Marker& m : Markers(stream))
        if (m.code == code && m.length >= 6)
            return Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(m.at + 4 + (m.length - 4) / 2));
    return {};
}

// stream with its frame header's marker code set to code and its size to width x height (each
// 0: kept); empty when it has no frame header.
inline Bytes WithFrameHeader(const Bytes& stream, unsigned code, Uint16 width = 0, Uint16 height = 0)
{
    for (const Marker& m : Markers(stream))
        if (m.code >= 0xc0 && m.code <= 0xcf && m.code != 0xc4 && m.code != 0xc8 && m.code != 0xcc && m.length >= 9) {
            Bytes changed = stream;
            if (code != 0)
                changed[m.at + 1] = static_cast<Uint8>(code);
            for (const auto& [at, value] : {std::pair<size_t, Uint16>{m.at + 5, height}, {m.at + 7, width}})
                if (value != 0) {
                    changed[at] = static_cast<Uint8>(value >> 8);
                    changed[at + 1] = static_cast<Uint8>(value);
                }
            return changed;
        }
    return {};
}

// ---- Images around streams ----

// The fragments of the encapsulated pixel data of the file at path, without the offset table;
// empty when it has none.
inline std::vector<Bytes> Fragments(const std::string& path)
{
    DcmFileFormat file;
    DcmElement* element = nullptr;
    DcmPixelSequence* sequence = nullptr;
    if (file.loadFile(path.c_str()).bad() || file.loadAllDataIntoMemory().bad()
        || file.getDataset()->findAndGetElement(DCM_PixelData, element).bad()
        || static_cast<DcmPixelData*>(element)
               ->getEncapsulatedRepresentation(file.getDataset()->getOriginalXfer(), nullptr, sequence)
               .bad())
        return {};
    std::vector<Bytes> fragments;
    for (unsigned long i = 1; i < sequence->card(); ++i) {
        DcmPixelItem* item = nullptr;
        Uint8* bytes = nullptr;
        if (sequence->getItem(item, i).bad() || item->getUint8Array(bytes).bad() || !bytes)
            return {};
        fragments.emplace_back(bytes, bytes + item->getLength());
    }
    return fragments;
}

// Puts frames into dataset as its pixel data in syntax, one fragment each (padded to even
// length), behind a basic offset table that points at each when there are several.
inline bool PutFrames(DcmDataset& dataset, std::vector<Bytes> frames, E_TransferSyntax syntax)
{
    auto* sequence = new DcmPixelSequence(DCM_PixelSequenceTag);
    auto* table = new DcmPixelItem(DCM_PixelItemTag);
    sequence->insert(table);
    std::vector<Uint32> offsets;
    Uint32 offset = 0;
    for (Bytes& frame : frames) {
        if (frame.size() % 2 != 0)
            frame.push_back(0);
        offsets.push_back(offset);
        offset += 8 + static_cast<Uint32>(frame.size());
        auto* item = new DcmPixelItem(DCM_PixelItemTag);
        item->putUint8Array(frame.data(), static_cast<Uint32>(frame.size()));
        sequence->insert(item);
    }
    if (frames.size() > 1) {
        Bytes bytes;
        for (const Uint32 value : offsets)
            for (int shift = 0; shift < 32; shift += 8)
                bytes.push_back(static_cast<Uint8>(value >> shift));
        table->putUint8Array(bytes.data(), static_cast<Uint32>(bytes.size()));
    }
    auto* pixelData = new DcmPixelData(DCM_PixelData);
    pixelData->putOriginalRepresentation(syntax, nullptr, sequence);
    return dataset.insert(pixelData, OFTrue).good();
}

// Writes the image of the compressed file source to target with its fragments replaced by
// frames (PutFrames), in its own syntax, under a new SOP Instance UID.
inline bool WriteWithFrames(const std::string& source, const std::vector<Bytes>& frames, const std::string& target)
{
    DcmFileFormat file;
    if (file.loadFile(source.c_str()).bad() || file.loadAllDataIntoMemory().bad())
        return false;
    const E_TransferSyntax syntax = file.getDataset()->getOriginalXfer();
    return PutFrames(*file.getDataset(), frames, syntax) && damagedframes::SaveUnderNewUid(file, target, syntax);
}

// Writes a secondary capture image of 8-bit samples (the patient, study and series of pydicom's
// SC_rgb_jpeg_dcmtk.dcm) with frames as its pixel data in syntax, under a new SOP Instance UID.
inline bool WriteImage(const std::vector<Bytes>& frames, Uint16 rows, Uint16 columns, Uint16 samples,
                       const char* photometric, E_TransferSyntax syntax, const std::string& target)
{
    DcmFileFormat file;
    const std::string source = testsupport::PydicomFile("test_files/SC_rgb_jpeg_dcmtk.dcm");
    if (file.loadFile(source.c_str()).bad() || file.loadAllDataIntoMemory().bad())
        return false;
    DcmDataset* dataset = file.getDataset();
    dataset->putAndInsertUint16(DCM_Rows, rows);
    dataset->putAndInsertUint16(DCM_Columns, columns);
    dataset->putAndInsertUint16(DCM_SamplesPerPixel, samples);
    dataset->putAndInsertString(DCM_PhotometricInterpretation, photometric);
    if (samples == 1)
        delete dataset->remove(DCM_PlanarConfiguration);
    if (frames.size() > 1)
        dataset->putAndInsertString(DCM_NumberOfFrames, std::to_string(frames.size()).c_str());
    return PutFrames(*dataset, frames, syntax) && damagedframes::SaveUnderNewUid(file, target, syntax);
}

// The pixel data of the file at path decoded by the converter (Explicit VR Little Endian), with
// the photometric interpretation they are in; empty when it cannot be converted. The routes a
// decode takes are the program's (the checked decoders).
struct Decoded {
    std::string photometric;
    Bytes pixels;
    std::string failure; // the converter's condition when it failed
};

inline Decoded DecodeFile(const std::string& path)
{
    Decoded decoded;
    DcmFileFormat file;
    if (file.loadFile(path.c_str()).bad()) {
        decoded.failure = "cannot load " + path;
        return decoded;
    }
    const DcmCodecParams params;
    DcmConverter converter("", &params);
    const DcmXfer native(EXS_LittleEndianExplicit);
    const OFCondition converted = converter.Convert(file.getDataset(), &native, nullptr, nullptr, nullptr);
    if (converted.bad()) {
        decoded.failure = converted.text();
        return decoded;
    }
    OFString photometric;
    file.getDataset()->findAndGetOFString(DCM_PhotometricInterpretation, photometric);
    decoded.photometric = photometric.c_str();
    const Uint8* data = nullptr;
    unsigned long count = 0;
    if (file.getDataset()->findAndGetUint8Array(DCM_PixelData, data, &count).good() && data)
        decoded.pixels.assign(data, data + count);
    return decoded;
}

// ---- Pictures of pydicom's files, coded by libjpeg ----

// pydicom's image_dfl.dcm: 512 x 512 8-bit grey, a test pattern of fine checkerboards.
inline const libjpeg::Picture& Grey()
{
    static const libjpeg::Picture picture = [] {
        libjpeg::Picture p;
        DcmFileFormat file;
        const std::string path = testsupport::PydicomFile("test_files/image_dfl.dcm");
        const Uint8* data = nullptr;
        unsigned long count = 0;
        Uint16 rows = 0, columns = 0;
        if (file.loadFile(path.c_str()).good() && file.getDataset()->findAndGetUint16(DCM_Rows, rows).good()
            && file.getDataset()->findAndGetUint16(DCM_Columns, columns).good()
            && file.getDataset()->findAndGetUint8Array(DCM_PixelData, data, &count).good() && data
            && count >= size_t{rows} * columns) {
            p.width = columns;
            p.height = rows;
            p.components = 1;
            p.samples.assign(data, data + size_t{rows} * columns);
        }
        return p;
    }();
    return picture;
}

// The width x height top left part of Grey() in colour: red the picture itself, green mirrored
// left to right, blue upside down, so that each colour difference has edges of its own.
inline libjpeg::Picture Colour(unsigned width, unsigned height)
{
    const libjpeg::Picture& grey = Grey();
    libjpeg::Picture p;
    if (width > grey.width || height > grey.height)
        return p;
    p.width = width;
    p.height = height;
    p.components = 3;
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            p.samples.push_back(grey.samples[size_t{y} * grey.width + x]);
            p.samples.push_back(grey.samples[size_t{y} * grey.width + (grey.width - 1 - x)]);
            p.samples.push_back(grey.samples[size_t{grey.height - 1 - y} * grey.width + x]);
        }
    return p;
}

// Grey() with each pixel a square of factor x factor pixels.
inline libjpeg::Picture GreyEnlarged(unsigned factor)
{
    const libjpeg::Picture& grey = Grey();
    libjpeg::Picture p;
    p.width = grey.width * factor;
    p.height = grey.height * factor;
    p.components = 1;
    p.samples.resize(size_t{p.width} * p.height);
    for (unsigned y = 0; y < p.height; ++y)
        for (unsigned x = 0; x < p.width; ++x)
            p.samples[size_t{y} * p.width + x] = grey.samples[size_t{y / factor} * grey.width + x / factor];
    return p;
}

// Writes an image of count frames of 64 x 64 8-bit grey samples (each a part of pydicom's
// image_dfl.dcm of its own) coded by the toolkit's baseline encoder, one fragment per frame
// behind a basic offset table, under a new SOP Instance UID.
inline bool WriteToolkitMultiFrame(unsigned count, const std::string& target)
{
    DcmFileFormat file;
    const std::string source = testsupport::PydicomFile("test_files/SC_rgb_small_odd.dcm");
    const libjpeg::Picture& grey = Grey();
    if (file.loadFile(source.c_str()).bad() || file.loadAllDataIntoMemory().bad() || grey.width < 512)
        return false;
    constexpr unsigned kSide = 64;
    Bytes pixels;
    for (unsigned frame = 0; frame < count; ++frame) {
        const unsigned left = frame * 37 % (grey.width - kSide), top = frame * 53 % (grey.height - kSide);
        for (unsigned y = top; y < top + kSide; ++y)
            pixels.insert(pixels.end(), grey.samples.begin() + y * grey.width + left,
                          grey.samples.begin() + y * grey.width + left + kSide);
    }
    DcmDataset* dataset = file.getDataset();
    dataset->putAndInsertUint16(DCM_Rows, kSide);
    dataset->putAndInsertUint16(DCM_Columns, kSide);
    dataset->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    dataset->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    delete dataset->remove(DCM_PlanarConfiguration);
    dataset->putAndInsertString(DCM_NumberOfFrames, std::to_string(count).c_str());
    if (dataset->putAndInsertUint8Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size())).bad())
        return false;
    const DcmCodecParams params;
    DcmConverter converter("", &params);
    const DcmXfer baseline(EXS_JPEGProcess1);
    return converter.ConvertDataset(dataset, &baseline).good()
        && damagedframes::SaveUnderNewUid(file, target, EXS_JPEGProcess1);
}

// A picture coded by libjpeg: grey (Grey(), or GreyEnlarged() above 512 pixels) or colour
// (Colour()) of width x height.
struct Coded {
    const char* name;
    bool colour;
    unsigned width;
    unsigned height;
    libjpeg::Encoding encoding;
};

inline void PrintTo(const Coded& c, std::ostream* out)
{
    *out << c.name;
}

inline libjpeg::Picture PictureOf(const Coded& c)
{
    if (c.colour)
        return Colour(c.width, c.height);
    if (c.width == Grey().width && c.height == Grey().height)
        return Grey();
    return c.width == c.height && c.width % Grey().width == 0 ? GreyEnlarged(c.width / Grey().width)
                                                                : libjpeg::Picture{};
}

inline Bytes Stream(const Coded& c)
{
    return libjpeg::Encode(PictureOf(c), c.encoding);
}

// Writes an image of c's size holding stream in syntax: grey MONOCHROME2, colour YBR_FULL (or
// YBR_FULL_422 when its chroma is subsampled), as the toolkit describes YCbCr streams.
inline bool WriteCoded(const Coded& c, const Bytes& stream, E_TransferSyntax syntax, const std::string& target)
{
    const bool subsampled = c.encoding.lumaH > 1 || c.encoding.lumaV > 1;
    const char* photometric = !c.colour ? "MONOCHROME2" : subsampled ? "YBR_FULL_422" : "YBR_FULL";
    return WriteImage({stream}, static_cast<Uint16>(c.height), static_cast<Uint16>(c.width), c.colour ? 3 : 1,
                      photometric, syntax, target);
}

// libjpeg's own progression: grey in 6 scans, YCbCr in 10.
inline libjpeg::Encoding Progressive(int lumaH = 1, int lumaV = 1)
{
    libjpeg::Encoding e;
    e.progressive = true;
    e.lumaH = lumaH;
    e.lumaV = lumaV;
    return e;
}

// Sound progressive streams of every form libjpeg writes: grey and colour, 4:4:4, 4:2:2 and
// 4:2:0 (also of a size that is no multiple of the blocks), up to 8192 x 8192.
inline const std::vector<Coded>& SoundProgressive()
{
    static const std::vector<Coded> cases = {
        {"Grey", false, 512, 512, Progressive()},
        {"Ycc444", true, 256, 192, Progressive()},
        {"Ycc422", true, 256, 192, Progressive(2, 1)},
        {"Ycc420", true, 256, 192, Progressive(2, 2)},
        {"Ycc420OddSize", true, 101, 75, Progressive(2, 2)},
        {"Grey8192Square", false, 8192, 8192, Progressive()},
    };
    return cases;
}

// A stream of a real encoder that stops early: c's stream closed after scan `keep` (0: without
// its last scan), in an image labelled syntax; reason: what the decode is refused with.
struct EarlyStop {
    const char* name;
    Coded coded;
    size_t keep;
    E_TransferSyntax syntax;
    const char* reason;
};

inline void PrintTo(const EarlyStop& e, std::ostream* out)
{
    *out << e.name;
}

inline Bytes Stream(const EarlyStop& e)
{
    const Bytes whole = Stream(e.coded);
    return e.keep == 0 ? DropLastScan(whole) : CloseAfterScan(whole, e.keep);
}

inline bool Write(const EarlyStop& e, const std::string& target)
{
    const Bytes stream = Stream(e);
    return !stream.empty() && WriteCoded(e.coded, stream, e.syntax, target);
}

// Progressive streams closed after their first scan, after 3 of them, or without their last
// one; libjpeg's progression codes the DC coefficients to their last bit only late (grey: scan 5
// of 6; YCbCr: scan 7 of 10). A progression of libjpeg's own that refines the DC coefficient of
// component 2 last; a sequential stream coding one component in each scan.
inline const std::vector<EarlyStop>& EarlyStops()
{
    using libjpeg::Scan;
    const auto script = [](std::vector<Scan> scans) {
        libjpeg::Encoding e;
        e.script = std::move(scans);
        return e;
    };
    static const libjpeg::Encoding chromaDcLast =
        script({Scan{{0}, 0, 0, 0, 0}, Scan{{1}, 0, 0, 0, 1}, Scan{{2}, 0, 0, 0, 0}, Scan{{0}, 1, 63, 0, 0},
                Scan{{1}, 1, 63, 0, 0}, Scan{{2}, 1, 63, 0, 0}, Scan{{1}, 0, 0, 1, 0}});
    static const libjpeg::Encoding componentPerScan =
        script({Scan{{0}, 0, 63, 0, 0}, Scan{{1}, 0, 63, 0, 0}, Scan{{2}, 0, 63, 0, 0}});
    static const std::vector<EarlyStop> cases = {
        {"GreyAfterScan1", {"", false, 512, 512, Progressive()}, 1, EXS_JPEGProcess10_12,
         "JPEG stream of frame 1 stops after scan 1: coefficients 0 to 63 of component 1 are never coded in full"},
        {"GreyAfterScan3Of6", {"", false, 512, 512, Progressive()}, 3, EXS_JPEGProcess10_12,
         "JPEG stream of frame 1 stops after scan 3: coefficients 0 to 63 of component 1 are never coded in full"},
        {"GreyWithoutLastScan", {"", false, 512, 512, Progressive()}, 0, EXS_JPEGProcess10_12,
         "JPEG stream of frame 1 stops after scan 5: coefficients 1 to 63 of component 1 are never coded in full"},
        {"Ycc420AfterScan1", {"", true, 256, 192, Progressive(2, 2)}, 1, EXS_JPEGProcess10_12,
         "JPEG stream of frame 1 stops after scan 1: coefficients 0 to 63 of component 1 are never coded in full"},
        {"Ycc420AfterScan3Of10", {"", true, 256, 192, Progressive(2, 2)}, 3, EXS_JPEGProcess10_12,
         "JPEG stream of frame 1 stops after scan 3: coefficients 0 to 63 of component 1 are never coded in full"},
        {"Ycc444WithoutLastScan", {"", true, 256, 192, Progressive()}, 0, EXS_JPEGProcess10_12,
         "JPEG stream of frame 1 stops after scan 9: coefficients 1 to 63 of component 1 are never coded in full"},
        {"Ycc444ChromaDcLastWithoutIt", {"", true, 256, 192, chromaDcLast}, 0, EXS_JPEGProcess10_12,
         "JPEG stream of frame 1 stops after scan 6: coefficient 0 of component 2 is never coded in full"},
        {"SequentialComponentPerScanAfterScan1", {"", true, 256, 192, componentPerScan}, 1, EXS_JPEGProcess1,
         "JPEG stream of frame 1 stops after scan 1: component 2 is never coded"},
    };
    return cases;
}

} // namespace jpegsurgery
