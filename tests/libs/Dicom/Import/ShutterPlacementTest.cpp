// Display shutters read from a dataset, the area they leave and where the bitmap lands in it.
#include "cDisplayShutters.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>

#include <gtest/gtest.h>

namespace {

// Plain rectangle compared field by field through the defaulted equality; right and bottom are
// exclusive, as the pixel loop further down stops before them.
struct Rect {
    int left, top, right, bottom;
    bool operator==(const Rect&) const = default;
};

// Lets gtest print a mismatching Rect as (left,top,right,bottom) in failure messages.
std::ostream& operator<<(std::ostream& os, const Rect& r) {
    return os << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")";
}

// One row of the shutter table: which attributes go into the dataset, whether Read should succeed,
// and the area expected afterwards.
struct ShutterCase {
    const char* name;
    const char* shape;   // null: no (0018,1600)
    const char* edges[4]; // left, right, upper, lower; null: missing
    const char* centre;  // null: missing
    const char* radius;  // null: missing
    bool readResult;
    Rect area;           // left, top, right, bottom on a 512 x 512 image
};

// Failure output names the case only, rather than dumping the struct's pointers.
void PrintTo(const ShutterCase& c, std::ostream* os) { *os << c.name; }

// Worked row "Circle": the first centre value is the row and the second the column, so with radius
// 100 the half side is 70 and the area spans columns 200-70=130 to 270 and rows 256-70=186 to 326.
// A single centre value serves both axes. "BothComplete" keeps the overlap of the rectangle and
// that square, which here is the square. A circle too large or edges far outside the image end at
// 0 and 512.
const ShutterCase kShutterCases[] = {
    {"NoShutter", nullptr, {}, nullptr, nullptr, false, {0, 0, 512, 512}},
    {"Rectangle", "RECTANGULAR", {"100", "400", "50", "450"}, nullptr, nullptr, true, {100, 50, 400, 450}},
    {"RectangleEdgeMissing", "RECTANGULAR", {"100", "400", nullptr, "450"}, nullptr, nullptr, false, {0, 0, 512, 512}},
    // A circle narrows to the square inside it (radius / sqrt 2 = 70 each way).
    {"Circle", "CIRCULAR", {}, "256\\200", "100", true, {130, 186, 270, 326}},
    {"CircleSingleCentre", "CIRCULAR", {}, "256", "100", true, {186, 186, 326, 326}},
    {"CircleCentreZero", "CIRCULAR", {}, "0\\0", "100", false, {0, 0, 512, 512}},
    {"CircleCentreNotANumber", "CIRCULAR", {}, "abc\\12", "100", false, {0, 0, 512, 512}},
    {"BothWithoutRadius", "RECTANGULAR\\CIRCULAR", {"100", "400", "50", "450"}, "256\\256", nullptr, false,
     {0, 0, 512, 512}},
    {"BothComplete", "RECTANGULAR\\CIRCULAR", {"100", "400", "50", "450"}, "256\\256", "100", true,
     {186, 186, 326, 326}},
    {"CircleLargerThanImage", "CIRCULAR", {}, "256\\256", "5000", true, {0, 0, 512, 512}},
    {"UnknownShape", "POLYGONAL", {}, nullptr, nullptr, false, {0, 0, 512, 512}},
    {"EdgesFarOutside", "RECTANGULAR", {"-2147483648", "2147483647", "-5", "99999"}, nullptr, nullptr, true,
     {0, 0, 512, 512}},
};

class ShutterReadTest : public testing::TestWithParam<ShutterCase> {};

// The dataset gets only the attributes a row names, so a null field means the element is absent,
// not empty.
TEST_P(ShutterReadTest, NarrowsTheAreaAsTheShutterSays) {
    const ShutterCase& c = GetParam();
    DcmDataset dataset;
    if (c.shape)
        dataset.putAndInsertString(DCM_ShutterShape, c.shape);
    // Order must match ShutterCase::edges: left, right, upper, lower.
    const DcmTagKey edgeTags[4] = {DCM_ShutterLeftVerticalEdge, DCM_ShutterRightVerticalEdge,
                                   DCM_ShutterUpperHorizontalEdge, DCM_ShutterLowerHorizontalEdge};
    for (int i = 0; i < 4; ++i)
        if (c.edges[i])
            dataset.putAndInsertString(edgeTags[i], c.edges[i]);
    if (c.centre)
        dataset.putAndInsertString(DCM_CenterOfCircularShutter, c.centre);
    if (c.radius)
        dataset.putAndInsertString(DCM_RadiusOfCircularShutter, c.radius);

    cDisplayShutters shutters;
    const bool read = shutters.Read(&dataset);
    EXPECT_EQ(read, c.readResult);
    // The area starts as the whole 512 x 512 image and is narrowed only after a successful Read,
    // which is why every failing row expects {0, 0, 512, 512}.
    cBurnInArea area(512, 512);
    if (read)
        area.ApplyShutters(shutters);
    EXPECT_EQ((Rect{area.left, area.top, area.right, area.bottom}), c.area);
    // Clear must drop both shapes whatever was read.
    shutters.Clear();
    EXPECT_EQ(shutters.circular, nullptr);
    EXPECT_EQ(shutters.rectangular, nullptr);
}

// Each row's name becomes the test suffix, so names must stay unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Shapes, ShutterReadTest, testing::ValuesIn(kShutterCases),
                         [](const testing::TestParamInfo<ShutterCase>& info) { return info.param.name; });

TEST(ShutterReadTest, NullDatasetReadsNothing) {
    cDisplayShutters shutters;
    EXPECT_FALSE(shutters.Read(nullptr));
}

// Off-centre circle on a small image: centre row 37, column 41, radius 23, so the square inside it
// has a half side of 23 / sqrt 2, about 16.3.
TEST(ShutterReadTest, CircleInsideAreaKeepsEveryPixelInsideTheCircle) {
    DcmDataset dataset;
    dataset.putAndInsertString(DCM_ShutterShape, "CIRCULAR");
    dataset.putAndInsertString(DCM_CenterOfCircularShutter, "37\\41");
    dataset.putAndInsertString(DCM_RadiusOfCircularShutter, "23");
    cDisplayShutters shutters;
    ASSERT_TRUE(shutters.Read(&dataset));
    cBurnInArea area(100, 100);
    area.ApplyShutters(shutters);
    ASSERT_FALSE(area.IsEmpty());
    // Each pixel counts as the unit square from (x, y) to (x+1, y+1); every pixel left in the area
    // must have its far corner within the radius.
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) {
            // Farthest point of the pixel from the centre.
            const double dx = std::max(std::abs(x - 41.0), std::abs(x + 1 - 41.0));
            const double dy = std::max(std::abs(y - 37.0), std::abs(y + 1 - 37.0));
            EXPECT_LE(dx * dx + dy * dy, 23.0 * 23.0) << x << "," << y;
        }
}

// One placement: bitmap size, the area it may use, the image size, a position code, a scaling
// percentage and the expected target rectangle.
struct PlaceCase {
    const char* name;
    int bitmapWidth, bitmapHeight;
    Rect area;
    int columns, rows;
    int position;
    double scaling;
    Rect target;
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

// Position codes as the rows use them: 0 top, 1 bottom, 2 left, 3 right, 4 centre, anything else
// top. Worked row "WideCentreHalf": 200 x 100 fitted to the 400-wide area gives 400 x 200; at 50%
// that becomes 200 x 100, centred at left 100 and top 150. Along the axis the position does not
// name, the bitmap is centred. Zero or negative scaling leaves an empty target at the area's
// centre (200, 200).
const PlaceCase kPlaceCases[] = {
    {"WideCentreFull", 200, 100, {0, 0, 400, 400}, 400, 400, 4, 100.0, {0, 100, 400, 300}},
    {"WideCentreHalf", 200, 100, {0, 0, 400, 400}, 400, 400, 4, 50.0, {100, 150, 300, 250}},
    {"WideBottomHalf", 200, 100, {0, 0, 400, 400}, 400, 400, 1, 50.0, {100, 300, 300, 400}},
    {"WideTopHalf", 200, 100, {0, 0, 400, 400}, 400, 400, 0, 50.0, {100, 0, 300, 100}},
    {"UnknownPositionIsTop", 200, 100, {0, 0, 400, 400}, 400, 400, 7, 50.0, {100, 0, 300, 100}},
    {"TallLeftHalf", 100, 200, {0, 0, 400, 400}, 400, 400, 2, 50.0, {0, 100, 100, 300}},
    {"TallRightHalf", 100, 200, {0, 0, 400, 400}, 400, 400, 3, 50.0, {300, 100, 400, 300}},
    {"SameAspectIsTheArea", 40, 30, {10, 20, 90, 80}, 100, 100, 4, 100.0, {10, 20, 90, 80}},
    // With a shutter the edges are those of the shown area, not of the image.
    {"TopOfShutterArea", 200, 100, {100, 50, 300, 450}, 400, 512, 0, 100.0, {100, 50, 300, 150}},
    {"BottomOfShutterArea", 200, 100, {100, 50, 300, 450}, 400, 512, 1, 100.0, {100, 350, 300, 450}},
    {"ScalingZeroIsEmpty", 200, 100, {0, 0, 400, 400}, 400, 400, 4, 0.0, {200, 200, 200, 200}},
    {"NegativeScalingIsEmpty", 200, 100, {0, 0, 400, 400}, 400, 400, 4, -50.0, {200, 200, 200, 200}},
    {"EmptyAreaIsEmpty", 200, 100, {300, 0, 100, 400}, 400, 400, 4, 100.0, {300, 0, 300, 0}},
};

class PlaceImageTest : public testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceImageTest, FitsScalesAndMoves) {
    const PlaceCase& c = GetParam();
    // The image size goes in twice: as 16-bit columns and rows in the info, and as the full area
    // that the case's rectangle then overwrites.
    sBurnInImageInfo info;
    info.bitmapWidth = c.bitmapWidth;
    info.bitmapHeight = c.bitmapHeight;
    info.columns = static_cast<uint16_t>(c.columns);
    info.rows = static_cast<uint16_t>(c.rows);
    cBurnInArea area(c.columns, c.rows);
    area.left = c.area.left;
    area.top = c.area.top;
    area.right = c.area.right;
    area.bottom = c.area.bottom;
    // PlaceImage returns true in every row, even when the target ends up empty.
    EXPECT_TRUE(area.PlaceImage(c.position, c.scaling, info));
    EXPECT_EQ((Rect{info.targetLeft, info.targetTop, info.targetRight, info.targetBottom}), c.target);
    // Writing is bounded by the area within the image, whatever the rectangle.
    EXPECT_GE(info.clipLeft, std::max(0, c.area.left));
    EXPECT_GE(info.clipTop, std::max(0, c.area.top));
    EXPECT_LE(info.clipRight, std::min(c.columns, std::max(c.area.right, info.clipLeft)));
    EXPECT_LE(info.clipBottom, std::min(c.rows, std::max(c.area.bottom, info.clipTop)));
}

INSTANTIATE_TEST_SUITE_P(Placements, PlaceImageTest, testing::ValuesIn(kPlaceCases),
                         [](const testing::TestParamInfo<PlaceCase>& info) { return info.param.name; });

// Ties go to the even neighbour (2.5 to 2, 3.5 to 4, -3.5 to -4) and other values to the nearest
// integer; values beyond int stop at its limits.
TEST(ShutterRoundingTest, HalvesGoToTheEvenNeighbour) {
    const std::pair<double, int> cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {2.4, 2}, {2.6, 3}, {-3.5, -4},
                                            {0.5, 0}, {1e300, 2147483647}, {-1e300, -2147483647 - 1}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(cBurnInArea::RoundHalfEven(in), out) << in;
}

} // namespace
