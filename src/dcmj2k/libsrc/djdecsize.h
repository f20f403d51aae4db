#pragma once
// The size of an encapsulated image once decoded, judged before any decoder allocates it. The
// toolkit keeps decoded pixel data in one value whose length is a 32-bit count, and its JPEG and
// JPEG-LS decoders compute the whole image's size in 32 bits: an image of 4 GB or more wraps to
// a short buffer that every frame is then written into. A few kilobytes of all-black frames can
// declare such an image.
#include <dcmtk/config/osconfig.h>

#include <string>

class DcmItem;

// Empty when the decoded pixel data of the image item describes (Rows, Columns, Samples per
// Pixel, the frames its decoders read: as many as Number of Frames declares, no more than the
// fragments there are) fit in one value at bytesPerSample bytes a sample, the bytes its decoder
// allocates for each (not always what Bits Allocated says: the JPEG-LS decoder takes two bytes
// when Bits Stored passes 8); otherwise why not, giving the size. An item lacking Rows, Columns
// or Samples per Pixel is left to the decoders, which refuse it.
std::string DecodedImageTooLarge(DcmItem& item, unsigned long fragments, unsigned bytesPerSample);

// The bytes a sample of the JPEG-LS and JPEG 2000 decoders: two when Bits Stored or Bits
// Allocated passes 8, else one; 0 when the item lacks either (the decoders refuse it).
unsigned DepthBytesPerSample(DcmItem& item);
