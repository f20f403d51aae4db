#pragma once
// The system's libjpeg (libjpeg-turbo) through its API: a real encoder of the streams a medium
// may hold (its progression of 6 scans for grey and 10 for YCbCr, its sampling factors, or a scan
// script of one's own) and a decoder independent of the toolkit's. Its symbols do not clash with
// the toolkit's libjpeg (prefixed jpeg8_, jpeg12_), so both live in one test. Its header stays in
// Libjpeg.cpp (library tarnwick_testjpeg): its configuration macros collide with the toolkit's.
#include <cstdint>
#include <vector>

namespace libjpeg {

using Bytes = std::vector<std::uint8_t>;

// 8-bit samples, interleaved: 1 component (grey) or 3 (RGB).
struct Picture {
    unsigned width = 0;
    unsigned height = 0;
    unsigned components = 0;
    Bytes samples;
};

// One scan of a scan script: the frame's components it codes (from 0), its spectral selection
// and successive approximation.
struct Scan {
    std::vector<int> components;
    int ss = 0;
    int se = 63;
    int ah = 0;
    int al = 0;
};

struct Encoding {
    bool progressive = false; // the library's own progression (jpeg_simple_progression)
    std::vector<Scan> script; // a scan script instead (sequential or progressive)
    int lumaH = 1;            // sampling factors of a colour picture's luminance; chroma 1 x 1
    int lumaV = 1;
    int quality = 90;
    bool optimize = false;   // Huffman tables made for the picture (cjpeg -optimize)
    bool arithmetic = false; // arithmetic coding (cjpeg -arithmetic): SOF9, or SOF10 progressive
};

// The picture coded as a JFIF stream (colour in YCbCr); empty when the library refuses.
Bytes Encode(const Picture& picture, const Encoding& encoding);

// The stream decoded by the library as the toolkit's decoder decodes it for DICOM (islow IDCT,
// fancy upsampling, YCbCr to RGB); empty when it fails. warnings: how many warnings it gave
// (damage it decoded over).
Picture Decode(const Bytes& stream, int* warnings = nullptr);

} // namespace libjpeg
