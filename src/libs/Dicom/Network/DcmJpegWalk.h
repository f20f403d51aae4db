#pragma once
// One frame's JPEG stream read as the toolkit's JPEG decoders read it. Their libjpeg takes the
// frame's fragments one after the other, from the frame's first, each handed over whole when the
// one before is used up, until it has read the end-of-image marker; its marker reader skips
// whatever lies between markers, follows each marker segment by its length and stops for good at
// a marker it does not know. The walk does the same, so what it counts is what the decoder reads:
// where it cannot follow the decoder (a segment length below 2, which the marker reader would
// read through as markers), it says so and the frame is refused.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctypes.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class DcmFragmentList;

enum class JpegWalkEnd {
    EndOfImage,     // the decoder reads the frame's end-of-image marker
    DataEnd,        // the frame's data end outside a marker segment, with no end-of-image marker
    InSegment,      // the frame's data end inside a marker segment (its length, or its bytes)
    DecoderRefuses, // the decoder stops here with an error of its own (a second frame header, a
                    // scan of a component the frame lacks, a marker it does not take, ...)
    CannotFollow,   // the walk cannot read on as the decoder does: refusal says why
};

struct JpegWalk {
    JpegWalkEnd end = JpegWalkEnd::DataEnd;
    std::string refusal; // CannotFollow, DecoderRefuses: why; InSegment: the segment cut ("DHT segment")
    // The last fragment the decoder reads for the frame: the frame after it starts behind it. At
    // DataEnd the end of this fragment is where the frame's data end.
    unsigned long lastFragment = 0;

    // The frame header the decoder reads (its first one), where its marker code lies.
    bool frameHeader = false;
    unsigned long headerFragment = 0;
    Uint32 headerOffset = 0; // of the byte FF that begins the marker, within headerFragment
    unsigned marker = 0;     // 0xffc0 ...
    unsigned precision = 0;
    unsigned height = 0;
    unsigned width = 0;
    std::vector<unsigned> ids; // of the frame's components, in their order
    std::vector<unsigned> horizontal; // sampling factors of each component (1 to 4)
    std::vector<unsigned> vertical;

    unsigned scanCount = 0;
    std::vector<unsigned> scans; // scans of each component
    // Of a progressive frame: the lowest bit each coefficient of each component is coded down
    // to so far (-1: never coded), as the decoder keeps it.
    std::vector<std::array<int, 64>> coefficients;

    // The first scan that holds less coded data than it must (0: none). In a Huffman-coded frame
    // a scan that codes every block of its components (every scan of a sequential frame, a DC
    // scan of a progressive one) holds at least one bit for each, a scan of a lossless frame one
    // for each sample: one with fewer bytes is cut, and the decoder would make up the rest of the
    // frame it declares.
    unsigned shortScan = 0;
    std::uint64_t shortScanBytes = 0; // its coded data, as the walk reads them
    std::uint64_t shortScanUnits = 0; // the blocks it codes (samples, lossless) as the decoder counts them
};

// The largest width or height the toolkit's libjpeg decodes (its JPEG_MAX_DIMENSION): it
// refuses a larger frame at its first scan, after the toolkit has allocated the frame.
constexpr unsigned kMaxJpegDimension = 65500;

// first: the fragment (from 1) the frame's stream begins in.
JpegWalk WalkJpegFrame(const DcmFragmentList& fragments, unsigned long first);

bool IsProgressiveJpeg(unsigned marker);
bool IsLosslessJpeg(unsigned marker);
// SOF9 to SOF11, SOF13 to SOF15.
bool IsArithmeticJpeg(unsigned marker);
