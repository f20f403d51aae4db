#pragma once
// What the toolkit's decoders of encapsulated pixel data take on trust, checked before they run.
// The toolkit's RLE frame decoder reads wherever a frame's RLE header points (a segment offset
// past the end of its fragment ends the process), its whole-image decoders drop frames that
// have no fragment and write past a decoded size above 4 GB, its JPEG decoders spin for ever on
// a TEM marker ahead of the frame header, walk every block of a component again for each scan
// of it however empty (minutes for a small stream of many scans), widen samples deeper than Bits
// Allocated to 16 bits, decode a progressive stream that stops before its last scans to a blurred
// picture without a word, fail without a reason on a stream that lacks its end-of-image marker,
// allocate the whole frame a JPEG frame header declares and decode its every block from a stream
// cut to a few kilobytes (gigabytes and seconds, then a report of damage), and all of them fill
// the size the item declares from whatever the stream holds (a frame of another size goes out
// sheared or part black).
//
// A JPEG frame is read here as the decoder reads it (DcmJpegWalk): through its fragments, marker
// segment by marker segment, up to its end of image.
//
// Every RLE and JPEG decode of the program passes the checked decoders (DcmCheckedDecoders),
// which ask CheckFragments about exactly the fragments and the item they are handed, at any
// depth of a dataset. The places that decode a medium's image (preview, disclaimer burn-in,
// conversion) also ask CheckEncapsulatedFrames first, to log the reason beside the file.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctypes.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <string>
#include <vector>

class DcmFragmentList;
class DcmItem;
class DcmPixelSequence;

enum class FrameScope {
    FirstFrame, // frame 0 alone, as the toolkit's frame decoder reads it: from its first fragment
    AllFrames,  // every frame, as the toolkit's whole-image decoders read them
};

// The frames a decoder is about to read: every frame, or frame `frame` (from 0) read from the
// fragment startFragment alone (0: where the toolkit's frame decoders look for it).
struct FrameRequest {
    bool allFrames = true;
    Uint32 frame = 0;
    Uint32 startFragment = 0;
};

// The fragments one frame's stream spans, as the toolkit's decoder reads it.
struct FrameSpan {
    Uint32 first = 0;
    Uint32 last = 0;
    bool endMarker = false; // its data end without an end-of-image marker: the decoder must be shown one
    // A JPEG-LS frame of a scan a component: the decoder reads each later scan's header, up to 24
    // bytes, from wherever the scan before it stopped, without looking where its data end; it must
    // be shown end-of-image markers enough behind them to read.
    bool paddedEnd = false;
};

// Empty when the requested frames of fragments, an RLE, JPEG or JPEG-LS stream of the image that
// item describes (Rows, Columns, Samples per Pixel, Bits Allocated, Bits Stored, Number of
// Frames), may be handed to the toolkit's decoder; otherwise the reason, naming the frame and what
// is wrong. Other syntaxes are not checked. Reads the fragments of the requested frames.
// spans (when the frames may be decoded): for each frame the decoder is to read, in order, the
// fragments its data span as the decoder reads them and whether it must be shown an end-of-image
// marker (CheckedDecoders hands the decoder each frame whole, see there). JPEG-LS: empty where the
// toolkit's decoder cannot tell a frame's fragments (it fails there itself).
// Reads each fragment it needs once: its time grows with the fragments' count and bytes alone.
// The decoded size of the whole image is not judged here: every decode of it asks
// DecodedSizeRefusal first, whatever the syntax (CheckedDecoders, CheckEncapsulatedFrames).
std::string CheckFragments(DcmItem& item, const DcmFragmentList& fragments, E_TransferSyntax syntax,
                           const FrameRequest& request, std::vector<FrameSpan>* spans = nullptr);
std::string CheckFragments(DcmItem& item, DcmPixelSequence& fragments, E_TransferSyntax syntax,
                           const FrameRequest& request, std::vector<FrameSpan>* spans = nullptr);

// CheckFragments for the pixel data of dataset itself (not those of nested items): empty also
// when they are not encapsulated, or decoded already.
std::string CheckEncapsulatedFrames(DcmItem& dataset, FrameScope scope);

// The frames the toolkit's whole-image decoders read: as many as the image declares, but no more
// than there are fragments (at least one).
unsigned long DecodedFrames(DcmItem& item, const DcmFragmentList& fragments);

// DecodedImageTooLarge for the whole image of item in syntax, at the bytes a sample its decoder
// allocates: RLE Bits Allocated; JPEG the precision of the frame header the toolkit finds in the
// first fragment (the stream's, not the attribute's); JPEG-LS and JPEG 2000 two bytes when Bits
// Stored or Bits Allocated passes 8. Empty where the decoder refuses the image before it
// allocates anything.
std::string DecodedSizeRefusal(DcmItem& item, const DcmFragmentList& fragments, E_TransferSyntax syntax);
