#pragma once
// One frame's JPEG-LS stream read as the toolkit's JPEG-LS decoder reads it. The toolkit joins the
// frame's fragments into one buffer and hands it to its CharLS, which reads the header marker
// segment by marker segment up to the first start of scan: every byte it reads must lie in the
// buffer, a marker it does not know ends the read, and a segment is left by its length, whatever
// its content read. The scan's coded data start behind the scan header, whose length the decoder
// takes from its low byte alone. Each later scan (one a component, without interleave) is read
// from wherever the scan before it ended, so only the first scan's start is known before a decode.
//
// The toolkit allocates the whole image before it reads any of this: everything the decoder would
// refuse from the header is read here first (DcmFrameCheck).
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctypes.h>

#include <cstdint>
#include <string>

class DcmFragmentList;

struct JpegLsWalk {
    // Empty when the decoder reads the header through to its first scan's coded data; else why not.
    std::string refusal;

    // From the frame header (SOF55; the last one read wins, as in the decoder). All 0 without one.
    unsigned bitsPerSample = 0;
    unsigned height = 0;
    unsigned width = 0;
    unsigned components = 0;
    // From the first scan header.
    unsigned interleave = 0; // 0 none, 1 line, 2 sample; other values as read
    unsigned colourTransform = 0; // from an APP8 "mrfx" segment, 0 to 3

    std::uint64_t length = 0;   // of the frame's data, its fragments joined
    std::uint64_t scanData = 0; // where the first scan's coded data start in them
    // Whether the data end with an end-of-image marker (FF D9, and a zero byte of padding at most).
    bool endOfImage = false;
};

// The frame whose data are fragments first to last (from 1), joined as the toolkit joins them.
JpegLsWalk WalkJpegLsFrame(const DcmFragmentList& fragments, unsigned long first, unsigned long last);
