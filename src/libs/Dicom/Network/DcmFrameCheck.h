#pragma once
// What the toolkit's decoders of encapsulated pixel data take on trust, checked before they run.
// The toolkit's RLE frame decoder reads wherever a frame's RLE header points (a segment offset
// past the end of its fragment ends the process), and its whole-image decoders drop frames that
// have no fragment and write past a decoded size above 4 GB. Every place that decodes a frame
// of a medium (preview, disclaimer burn-in, conversion) asks here first.
#include <string>

class DcmItem;

enum class FrameScope {
    FirstFrame, // frame 0 alone, as the toolkit's frame decoder reads it: from its first fragment
    AllFrames,  // every frame, as the toolkit's whole-image decoders read them
};

// Empty when the frames in scope of dataset's pixel data may be handed to the toolkit's decoder
// (also when the pixel data are not encapsulated, or decoded already); otherwise the reason,
// naming the frame and what is wrong. Reads only the first 64 bytes of each fragment checked.
std::string CheckEncapsulatedFrames(DcmItem& dataset, FrameScope scope);
