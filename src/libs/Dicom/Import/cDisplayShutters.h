#pragma once
// Display shutters of an image and the placement of the disclaimer bitmap inside the part of
// the image that a viewer shows.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <cstdint>

class DcmItem;
class DcmDataset;

class cRectangularShutter {
public:
    cRectangularShutter(int32_t upper, int32_t lower, int32_t right, int32_t left)
        : upperEdge(upper), lowerEdge(lower), rightEdge(right), leftEdge(left) {}
    virtual ~cRectangularShutter() = default;

    int32_t shape = 1;
    int32_t upperEdge;
    int32_t lowerEdge;
    int32_t rightEdge;
    int32_t leftEdge;
};

class cCircularShutter {
public:
    cCircularShutter(int32_t row, int32_t column, int32_t r) : centerRow(row), centerColumn(column), radius(r) {}
    virtual ~cCircularShutter() = default;

    int32_t shape = 0;
    int32_t centerRow;
    int32_t centerColumn;
    int32_t radius;
};

// The shutters of one dataset; both null until read. The owner calls Clear when done (the
// destructor does so as well, so an early return never leaks them).
class cDisplayShutters {
public:
    cDisplayShutters() = default;
    ~cDisplayShutters() { Clear(); }
    cDisplayShutters(const cDisplayShutters&) = delete;
    cDisplayShutters& operator=(const cDisplayShutters&) = delete;

    // Reads the rectangular and circular shutters of the dataset's top level; true when the
    // shutters it found were read completely.
    bool Read(DcmItem* dataset);
    void Clear();

    cCircularShutter* circular = nullptr;
    cRectangularShutter* rectangular = nullptr;
};

// What the burn-in knows about the image it writes into and where the bitmap goes.
struct sBurnInImageInfo {
    DcmDataset* dataset = nullptr;
    E_TransferSyntax originalXfer = EXS_Unknown;
    uint16_t samplesPerPixel = 0;
    uint16_t rows = 0;
    uint16_t columns = 0;
    int32_t numberOfFrames = 1;
    uint16_t bitsAllocated = 0;
    uint16_t bitsStored = 0;
    uint16_t highBit = 0;
    uint16_t planarConfiguration = 0;
    int32_t photometric = 0;
    int32_t bitmapWidth = 0;
    int32_t bitmapHeight = 0;
    // Right and bottom exclusive, in image pixel coordinates.
    int32_t targetLeft = 0;
    int32_t targetTop = 0;
    int32_t targetRight = 0;
    int32_t targetBottom = 0;
    // Where pixels may be written: the shutter area within the image. A bitmap scaled beyond
    // it is cut there rather than drawn where a viewer blanks the image.
    int32_t clipLeft = 0;
    int32_t clipTop = 0;
    int32_t clipRight = 0;
    int32_t clipBottom = 0;
};

// The part of the image in which the bitmap may be placed (right and bottom exclusive).
class cBurnInArea {
public:
    cBurnInArea(int32_t columns, int32_t rows) : right(columns), bottom(rows) {}

    // Narrows the area to each shutter that exists. Always true.
    bool ApplyShutters(const cDisplayShutters& shutters);
    // Computes info's target rectangle from the area, the bitmap size and the image size.
    // The rectangle never leaves the image; it may be empty. Always true.
    bool PlaceImage(int position, double scaling, sBurnInImageInfo& info) const;
    bool IsEmpty() const { return right <= left || bottom <= top; }

    // Nearest integer, exact halves to the even neighbour; clamped to the int range
    // (not-a-number gives 0).
    static int RoundHalfEven(double a);

    int32_t left = 0;
    int32_t right;
    int32_t top = 0;
    int32_t bottom;
};
