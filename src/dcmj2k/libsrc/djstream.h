#pragma once
// What an encapsulated JPEG 2000 frame's bytes hold, read before OpenJPEG sees them: which
// fragments make up a frame, and whether the code stream's headers declare the image of the
// dataset and a decoding cost its length can carry.
#include "djhelper.h"

#include "dcmtk/dcmdata/dcfcache.h"

#include <cstdint>
#include <vector>

class DcmFragmentList;
class DcmPixelItem;

namespace J2kInternals {

// Number of fragments that make up frame 'frameIndex', starting at item 'currentItem'.
// 0 when it cannot be told.
Uint32 FragmentsOfFrame(const DcmFragmentList& fragments, Uint32 frameCount, Uint32 frameIndex, Uint32 currentItem,
                        bool ignoreOffsetTable);

// Repairs the end of a code stream and checks what its headers declare against the attributes
// before OpenJPEG sees it; format receives raw code stream or JP2 file.
OFCondition CheckCodestream(std::vector<Uint8>& codestream, const DJ2KImageInfo& info, OPJ_CODEC_FORMAT& format);

// A frame's code stream read for OpenJPEG from its fragments where they lie (in the file unless
// they were loaded), then the bytes that repairing its end put in place of their last ones: the
// compressed bytes are not held a second time beside OpenJPEG's own copy.
struct FragmentStream
{
    struct Part
    {
        DcmPixelItem* item = nullptr;
        uint64_t start = 0; // in the stream
        Uint32 length = 0;
    };
    std::vector<Part> parts;
    uint64_t kept = 0; // bytes of the fragments in the stream
    std::vector<Uint8> tail;
    uint64_t size = 0;
    uint64_t pos = 0;
    DcmFileCache cache;
};

// Makes stream read from fragments (which must outlive it), for OpenJPEG.
void ReadFrom(opj_stream_t* stream, FragmentStream& fragments);

// value / 2^shift, rounded up: a component's size at a resolution level.
inline uint64_t CeilShift(uint64_t value, unsigned shift)
{
    return shift >= 64 ? (value > 0 ? 1 : 0) : (value + (uint64_t(1) << shift) - 1) >> shift;
}

} // namespace J2kInternals
