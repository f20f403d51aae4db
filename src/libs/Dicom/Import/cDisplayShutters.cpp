/*
 * Reads a dataset's rectangular and circular display shutters and places a bitmap inside the part
 * of the image they leave visible. A caller fills cDisplayShutters with Read, builds a cBurnInArea
 * from the image's columns and rows, narrows it with ApplyShutters, then lets PlaceImage write the
 * target and clip rectangles into sBurnInImageInfo. Values from the medium go through 64-bit or
 * double arithmetic and ClampToInt before landing in an int32_t.
 */
#include "cDisplayShutters.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcitem.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

// Values from a medium may be anything: never let a conversion to int overflow.
int32_t ClampToInt(double value) {
    // Casting NaN or an out-of-range double to an integer is undefined, hence the NaN check and
    // the clamp before the cast.
    if (std::isnan(value))
        return 0;
    constexpr double lo = std::numeric_limits<int32_t>::min();
    constexpr double hi = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::clamp(value, lo, hi));
}

int32_t ClampToInt(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// A decimal integer with optional blanks around it; false for anything else.
bool ParseDecimal(const std::string& text, int32_t& value) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    // strtoll skips leading white space itself, so only trailing blanks need the loop below.
    // Example: " 12 " gives 12, "12a" and "" give false, and 99999999999 fits a long long and is
    // clamped to 2147483647.
    const long long parsed = std::strtoll(begin, &end, 10);
    if (end == begin || errno == ERANGE)
        return false;
    while (*end == ' ')
        ++end;
    if (*end != '\0')
        return false;
    value = ClampToInt(static_cast<int64_t>(parsed));
    return true;
}

} // namespace

bool cDisplayShutters::Read(DcmItem* dataset) {
    if (dataset == nullptr)
        return false;
    OFString shape;
    // Shutter Shape may hold several values, such as RECTANGULAR\CIRCULAR, so each name is
    // searched for rather than compared.
    if (dataset->findAndGetOFStringArray(DCM_ShutterShape, shape).bad())
        return false;
    const bool rectangularNamed = shape.find("RECTANGULAR") != OFString_npos;
    const bool circularNamed = shape.find("CIRCULAR") != OFString_npos;
    if (!rectangularNamed && !circularNamed)
        return false;

    if (rectangularNamed) {
        // The old rectangle is dropped first, so a missing edge leaves rectangular null and Read
        // returns false.
        delete rectangular;
        rectangular = nullptr;
        Sint32 left = 0, right = 0, upper = 0, lower = 0;
        if (dataset->findAndGetSint32(DCM_ShutterLeftVerticalEdge, left).bad() ||
            dataset->findAndGetSint32(DCM_ShutterRightVerticalEdge, right).bad() ||
            dataset->findAndGetSint32(DCM_ShutterUpperHorizontalEdge, upper).bad() ||
            dataset->findAndGetSint32(DCM_ShutterLowerHorizontalEdge, lower).bad())
            return false;
        // The constructor takes upper, lower, right, left, not the order in which the edges are
        // read.
        rectangular = new cRectangularShutter(upper, lower, right, left);
        if (!circularNamed)
            return true;
    }

    delete circular;
    circular = nullptr;
    OFString centre;
    Sint32 radius = 0;
    if (dataset->findAndGetOFStringArray(DCM_CenterOfCircularShutter, centre).bad() ||
        dataset->findAndGetSint32(DCM_RadiusOfCircularShutter, radius).bad())
        return false;
    // The centre is row then column, joined by a backslash; a single value serves for both.
    // Example: "100\200" gives row 100 and column 200.
    const std::string text(centre.c_str());
    const size_t split = text.find('\\');
    int32_t row = 0, column = 0;
    if (!ParseDecimal(text.substr(0, split), row))
        return false;
    if (split == std::string::npos)
        column = row;
    else if (!ParseDecimal(text.substr(split + 1), column))
        return false;
    if (row == 0 && column == 0)
        return false;
    circular = new cCircularShutter(row, column, radius);
    return true;
}

void cDisplayShutters::Clear() {
    delete circular;
    circular = nullptr;
    delete rectangular;
    rectangular = nullptr;
}

bool cBurnInArea::ApplyShutters(const cDisplayShutters& shutters) {
    // Example: radius 100 at row 256, column 256 gives half = floor(100 / 1.414) = 70, so the area
    // shrinks to 186..326 on both axes.
    if (const cCircularShutter* c = shutters.circular) {
        // The largest square inside the circle: its bounding square would put the corners of
        // the bitmap where the shutter hides them.
        const int64_t half = static_cast<int64_t>(std::floor(std::abs(static_cast<double>(c->radius)) / std::sqrt(2.0)));
        // With radius -100, reach is -70, left becomes centre + 70 and right centre - 70, so
        // IsEmpty holds.
        const int64_t radiusSign = c->radius < 0 ? -1 : 1; // a negative radius leaves nothing
        const int64_t reach = radiusSign * half;
        left = std::max<int32_t>(left, ClampToInt(int64_t{c->centerColumn} - reach));
        right = std::min<int32_t>(right, ClampToInt(int64_t{c->centerColumn} + reach));
        top = std::max<int32_t>(top, ClampToInt(int64_t{c->centerRow} - reach));
        bottom = std::min<int32_t>(bottom, ClampToInt(int64_t{c->centerRow} + reach));
    }
    if (const cRectangularShutter* r = shutters.rectangular) {
        left = std::max(left, r->leftEdge);
        right = std::min(right, r->rightEdge);
        top = std::max(top, r->upperEdge);
        bottom = std::min(bottom, r->lowerEdge);
    }
    return true;
}

int cBurnInArea::RoundHalfEven(double a) {
    if (std::isnan(a))
        return 0;
    // floor and ceil of a + 0.5 differ unless a lies exactly halfway, where the even one of
    // ceil(a) and floor(a) is taken. Examples: 2.3 gives 2, 2.5 gives 2, 3.5 gives 4, -2.5 gives
    // -2.
    const double r = std::floor(a + 0.5);
    if (std::ceil(a + 0.5) != r)
        return ClampToInt(r);
    const double c = std::ceil(a);
    return ClampToInt(std::fmod(c, 2.0) == 0.0 ? c : std::floor(a));
}

bool cBurnInArea::PlaceImage(int position, double scaling, sBurnInImageInfo& info) const {
    const int32_t columns = info.columns;
    const int32_t rows = info.rows;
    // The clip rectangle is the area cut to the image, with right and bottom never below left and
    // top.
    info.clipLeft = std::clamp(left, 0, columns);
    info.clipRight = std::clamp(right, info.clipLeft, columns);
    info.clipTop = std::clamp(top, 0, rows);
    info.clipBottom = std::clamp(bottom, info.clipTop, rows);

    const double W = static_cast<double>(right) - left;
    const double H = static_cast<double>(bottom) - top;
    const double bw = info.bitmapWidth;
    const double bh = info.bitmapHeight;
    if (W <= 0 || H <= 0 || bw <= 0 || bh <= 0) {
        info.targetLeft = info.targetRight = left;
        info.targetTop = info.targetBottom = top;
        return true;
    }

    int64_t rl = left, rt = top, rr = right, rb = bottom;
    // The bitmap fills the area on one axis and is centred on the other. Example: area 512 by 512,
    // bitmap 200 by 100: h = 512 / 200 * 100 = 256, offset 128, rows 128..384.
    if (W / H == bw / bh) {
        // the area itself
    } else if (bw / bh > W / H) {
        const int64_t h = RoundHalfEven(W / bw * bh);
        const int64_t offset = RoundHalfEven((H - h) * 0.5);
        rt = top + offset;
        rb = top + offset + h;
    } else {
        const int64_t w = RoundHalfEven(H / bh * bw);
        const int64_t offset = RoundHalfEven((W - w) * 0.5);
        rl = left + offset;
        rr = left + offset + w;
    }

    if (scaling != 100.0) {
        const int64_t rw = rr - rl;
        const int64_t rh = rb - rt;
        // Zero, negative or absurd percentages give an empty rectangle, never an inverted one.
        int64_t newWidth = ClampToInt(std::floor(static_cast<double>(rw) / (100.0 / scaling)));
        newWidth = std::max<int64_t>(newWidth, 0);
        const int64_t newHeight = std::max<int64_t>(ClampToInt(static_cast<double>(newWidth) / bw * bh), 0);
        const int64_t dx = (rw - newWidth) / 2;
        const int64_t dy = (rh - newHeight) / 2;
        rl += dx;
        rr = rl + newWidth;
        rt += dy;
        rb = rt + newHeight;
    }

    // The edges are those of the shown area: an edge of the whole image may lie under the
    // shutter. Without a shutter the area is the whole image.
    const int64_t width = rr - rl;
    const int64_t height = rb - rt;
    // Positions 1, 2 and 3 pin the rectangle to the area's bottom, left or right, 4 keeps it
    // centred, anything else pins it to the top.
    switch (position) {
    case 1: rb = bottom; rt = rb - height; break;
    case 2: rl = left; rr = rl + width; break;
    case 3: rr = right; rl = rr - width; break;
    case 4: break;
    default: rt = top; rb = rt + height; break;
    }
    info.targetLeft = ClampToInt(rl);
    info.targetTop = ClampToInt(rt);
    info.targetRight = ClampToInt(rr);
    info.targetBottom = ClampToInt(rb);
    return true;
}
