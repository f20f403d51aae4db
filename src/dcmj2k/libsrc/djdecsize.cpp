/*
 * Implements the check made before decoding. It reads the image's rows, columns and samples,
 * clamps the frame count to the fragments actually present, multiplies in 64 bits and compares the
 * product with the longest value length.
 */
#include "djdecsize.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcitem.h>

#include <algorithm>
#include <cstdint>

namespace {

// The longest value the toolkit holds: an even length below the undefined length 0xFFFFFFFF.
constexpr std::uint64_t kMaxValueBytes = 0xfffffffeull;

// Pairs a count with the right noun, e.g. Count(1, "frame", "frames") gives "1 frame" and Count(3,
// ...) gives "3 frames".
std::string Count(std::uint64_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

std::string DecodedImageTooLarge(DcmItem& item, unsigned long fragments, unsigned bytesPerSample)
{
    Uint16 rows = 0, columns = 0, samples = 0;
    // If any of the three is missing, the function gives an empty answer, which is the same as
    // "fits".
    if (item.findAndGetUint16(DCM_Rows, rows).bad() || item.findAndGetUint16(DCM_Columns, columns).bad()
        || item.findAndGetUint16(DCM_SamplesPerPixel, samples).bad())
        return {};
    const std::uint64_t bytes = bytesPerSample;
    Sint32 declared = 1;
    // A missing, zero or negative Number of Frames counts as one frame.
    if (item.findAndGetSint32(DCM_NumberOfFrames, declared).bad() || declared < 1)
        declared = 1;
    // Frames are limited by the fragments present and raised to at least one. For example, 10
    // declared with 3 fragments gives 3, and 0 fragments still gives 1.
    const std::uint64_t frames =
        std::max<std::uint64_t>(1, std::min<std::uint64_t>(static_cast<std::uint64_t>(declared), fragments));
    // Every factor is widened to 64 bits before multiplying. For example, 4096 x 4096 pixels, 3
    // samples and 2 bytes make 100,663,296 bytes a frame, so 43 frames make 4,328,521,728, which
    // is past the limit.
    const std::uint64_t size = std::uint64_t{rows} * columns * samples * bytes * frames;
    if (size <= kMaxValueBytes)
        return {};
    return "decoded pixel data would hold " + std::to_string(size) + " bytes (" + Count(frames, "frame", "frames")
         + " of " + std::to_string(columns) + " x " + std::to_string(rows) + " pixels, "
         + Count(samples, "sample", "samples") + " of " + Count(bytes, "byte", "bytes")
         + "), more than one value holds (" + std::to_string(kMaxValueBytes) + " bytes)";
}

unsigned DepthBytesPerSample(DcmItem& item)
{
    Uint16 bitsStored = 0, bitsAllocated = 0;
    if (item.findAndGetUint16(DCM_BitsStored, bitsStored).bad()
        || item.findAndGetUint16(DCM_BitsAllocated, bitsAllocated).bad())
        return 0;
    // Either depth alone is enough to take two bytes. For example, Bits Allocated 16 with Bits
    // Stored 8 gives 2.
    return bitsStored > 8 || bitsAllocated > 8 ? 2 : 1;
}
