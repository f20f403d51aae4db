#include "DcmInstanceCompleteness.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void AppendDelimiter(Bytes& bytes, std::uint16_t element, bool bigEndian)
{
    const std::uint8_t group[2] = {0xFF, 0xFE};
    if (bigEndian) {
        bytes.insert(bytes.end(), {group[0], group[1], std::uint8_t(element >> 8), std::uint8_t(element & 0xFF)});
    } else {
        bytes.insert(bytes.end(), {group[1], group[0], std::uint8_t(element & 0xFF), std::uint8_t(element >> 8)});
    }
    bytes.insert(bytes.end(), {0, 0, 0, 0});
}

// The delimiters the file must end with when the last element of item (at every depth) was
// written with undefined length: the toolkit's lenient read ends such an element silently where
// the file ends, so a missing delimiter is the only sign of a cut there. A container of defined
// length that was cut is refused by the read itself.
void ExpectedTail(DcmItem& item, bool bigEndian, Bytes& tail)
{
    if (item.card() == 0)
        return;
    DcmElement* last = item.getElement(item.card() - 1);
    if (last == nullptr || last->getLengthField() != DCM_UndefinedLength)
        return;
    if (last->ident() == EVR_SQ) {
        auto* sequence = static_cast<DcmSequenceOfItems*>(last);
        if (sequence->card() > 0) {
            DcmItem* lastItem = sequence->getItem(sequence->card() - 1);
            if (lastItem != nullptr && lastItem->getLengthField() == DCM_UndefinedLength) {
                ExpectedTail(*lastItem, bigEndian, tail);
                AppendDelimiter(tail, 0xE00D, bigEndian);
            }
        }
    }
    // A sequence, or encapsulated pixel data: its fragments end with the sequence delimiter.
    AppendDelimiter(tail, 0xE0DD, bigEndian);
}

bool FileEndsWith(const char* path, const Bytes& tail)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ends = false;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && static_cast<std::uint64_t>(info.st_size) >= tail.size()) {
        Bytes bytes(tail.size());
        const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), info.st_size - static_cast<off_t>(tail.size()));
        ends = got == static_cast<ssize_t>(bytes.size()) && bytes == tail;
    }
    ::close(fd);
    return ends;
}

// Bytes the image's attributes call for in native pixel data; 0 when they do not say.
std::uint64_t ExpectedNativeLength(DcmDataset& dataset)
{
    Uint16 rows = 0, columns = 0, samples = 1, bitsAllocated = 0;
    if (dataset.findAndGetUint16(DCM_Rows, rows).bad() || dataset.findAndGetUint16(DCM_Columns, columns).bad() ||
        dataset.findAndGetUint16(DCM_BitsAllocated, bitsAllocated).bad())
        return 0;
    if (dataset.findAndGetUint16(DCM_SamplesPerPixel, samples).bad() || samples == 0)
        samples = 1;
    Sint32 frames = 1;
    if (dataset.findAndGetSint32(DCM_NumberOfFrames, frames).bad() || frames < 1)
        frames = 1;
    OFString photometric;
    dataset.findAndGetOFString(DCM_PhotometricInterpretation, photometric);
    // Two luminance samples share one pair of chrominance samples: two samples a pixel.
    std::uint64_t samplesPerPixel = samples;
    if (photometric == "YBR_FULL_422" || photometric == "YBR_PARTIAL_422")
        samplesPerPixel = 2;
    const std::uint64_t bits =
        std::uint64_t(rows) * columns * samplesPerPixel * static_cast<std::uint64_t>(frames) * bitsAllocated;
    return (bits + 7) / 8;
}

} // namespace

std::string FindIncompleteness(DcmFileFormat& file, const char* path)
{
    DcmDataset* dataset = file.getDataset();
    if (dataset == nullptr)
        return "no dataset";
    // Values left in the file are read now: one that runs past the end fails here, not halfway
    // through the send.
    const OFCondition loaded = file.loadAllDataIntoMemory();
    if (loaded.bad())
        return std::string("File cut short: a value runs past the end of the file (") + loaded.text() + ")";

    const DcmXfer syntax(dataset->getOriginalXfer());
    // A deflated file's last bytes are those of its compressed stream, which the inflation checks.
    if (syntax.getStreamCompression() == ESC_none) {
        Bytes tail;
        ExpectedTail(*dataset, syntax.getByteOrder() == EBO_BigEndian, tail);
        if (!tail.empty() && !FileEndsWith(path, tail))
            return "File cut short: a sequence or the pixel data's fragments end without their delimiter";
    }

    DcmElement* pixels = nullptr;
    for (const DcmTagKey& tag : {DCM_PixelData, DCM_FloatPixelData, DCM_DoubleFloatPixelData})
        if (dataset->findAndGetElement(tag, pixels, OFFalse).good() && pixels != nullptr)
            break;
        else
            pixels = nullptr;
    // No pixel data is no sign of a cut: real images without it exist (test images of character
    // sets, say), and a file cut exactly between two elements reads as a shorter whole dataset.
    if (pixels == nullptr)
        return {};
    if (pixels->getLengthField() == DCM_UndefinedLength && pixels->getTag() == DCM_PixelData) {
        DcmPixelSequence* fragments = nullptr;
        if (static_cast<DcmPixelData*>(pixels)
                ->getEncapsulatedRepresentation(dataset->getOriginalXfer(), nullptr, fragments)
                .bad() ||
            fragments == nullptr)
            return {};
        Sint32 frames = 1;
        if (dataset->findAndGetSint32(DCM_NumberOfFrames, frames).bad() || frames < 1)
            frames = 1;
        // The first item is the offset table; every frame has at least one fragment after it.
        const unsigned long count = fragments->card();
        if (count < 2 || count - 1 < static_cast<unsigned long>(frames))
            return "File cut short: " + std::to_string(count < 1 ? 0 : count - 1) + " pixel data fragment(s) for " +
                   std::to_string(frames) + " frame(s)";
        return {};
    }
    const std::uint64_t expected = ExpectedNativeLength(*dataset);
    const std::uint64_t length = pixels->getLength();
    if (expected > 0 && length < expected)
        return "Pixel data shorter than its attributes say (" + std::to_string(length) + " of " +
               std::to_string(expected) + " bytes)";
    return {};
}
