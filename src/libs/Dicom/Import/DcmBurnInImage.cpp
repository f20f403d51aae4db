/*
 * Burns a 1-bit BMP into the pixel data of an uncompressed DICOM image, builds a new 8-bit image
 * from such a bitmap, and finds an image's background value. BurnIn drives the main path:
 * ApplyToPixelData has PrepareBitmap load the bitmap, check the image layout and apply display
 * shutters, then GetMinMaxValues turns a window into the stored values for bright and dark bitmap
 * pixels, and ApplyBitmap writes them into a copy of the pixels that then replaces the pixel data.
 * GetMinMaxValues also leaves the window it used in m_windowCenter and m_windowWidth, which
 * ApplyToPixelData writes into the dataset afterwards, so that call must come first. NewInstance
 * then references the old instance and gives the image a new instance UID. BurnInDisclaimer runs
 * the whole path from the configuration's disclaimer settings.
 */
#include "DcmBurnInImage.h"
#include "Dicom/Model/TarnwickCondition.h"

#include "Config/CTarnwickConfiguration.h"
#include "Dicom/Model/DcmUtilities.h"
#include "Dicom/Network/DcmFrameCheck.h"
#include "Tools/TarnwickLog.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmimgle/dcmimage.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

// Conditions of the module with codes 5 to 7; Error below uses code 0 for free-text failures.
const OFConditionConst BURNIN_EC_InvalidBitmap{OFM_tarnwick, 5, OF_error, "Invalid BurnIn image (not 1bit bitmask)"};
const OFConditionConst BURNIN_EC_CannotLoadBitmap{OFM_tarnwick, 6, OF_error, "Cannot load BurnIn image"};
const OFConditionConst BURNIN_EC_PrepareFailed{OFM_tarnwick, 7, OF_error, "Failed to prepare burnin (error in DICOM image)"};

namespace {

// The text is cut to 255 characters before it becomes the condition's message.
OFCondition Error(const std::string& text) {
    return makeOFCondition(OFM_tarnwick, 0, OF_error, text.substr(0, 255).c_str());
}

// NaN maps to the low bound; anything else is clamped while still a double, so a value outside the
// int64 range never reaches the cast. 1e30 with hi 2147483647 gives 2147483647.
int64_t ClampToInt64(double value, int64_t lo, int64_t hi) {
    if (std::isnan(value))
        return lo;
    return static_cast<int64_t>(std::clamp(value, static_cast<double>(lo), static_cast<double>(hi)));
}

// The image attributes the pixel loops rely on; false when one is missing.
bool ReadInfo(DcmItem* dataset, sBurnInImageInfo& info) {
    // All six attributes must be present; PhotometricInterpretation, PlanarConfiguration and
    // NumberOfFrames are optional.
    if (dataset->findAndGetUint16(DCM_SamplesPerPixel, info.samplesPerPixel).bad() ||
        dataset->findAndGetUint16(DCM_Rows, info.rows).bad() ||
        dataset->findAndGetUint16(DCM_Columns, info.columns).bad() ||
        dataset->findAndGetUint16(DCM_BitsAllocated, info.bitsAllocated).bad() ||
        dataset->findAndGetUint16(DCM_BitsStored, info.bitsStored).bad() ||
        dataset->findAndGetUint16(DCM_HighBit, info.highBit).bad())
        return false;
    OFString photometric;
    if (dataset->findAndGetOFString(DCM_PhotometricInterpretation, photometric).good()) {
        info.photometric = GetPhotometricInterpretation(dataset);
        bool framesReadable = true;
        // Code 5 is RGB as GetPhotometricInterpretation numbers it. With more than one sample its
        // planar configuration must be readable; if it is not, NumberOfFrames is not read either,
        // and a frame count of 0 or less becomes 1 below.
        if (info.samplesPerPixel > 1 && info.photometric == 5)
            framesReadable = dataset->findAndGetUint16(DCM_PlanarConfiguration, info.planarConfiguration).good();
        if (framesReadable) {
            Sint32 frames = 0;
            if (dataset->findAndGetSint32(DCM_NumberOfFrames, frames).good())
                info.numberOfFrames = frames;
        }
    }
    if (info.numberOfFrames <= 0)
        info.numberOfFrames = 1;
    return true;
}

// Only layouts whose every sample the loops below address correctly are accepted: 8 or 16 bits
// allocated (1-bit and 32-bit images would be written past or beside their values), bits stored
// within bits allocated, one to three samples.
bool LayoutSupported(const sBurnInImageInfo& info) {
    // A planar configuration above 1 is refused because ApplyBitmap knows only interleaved (0) and
    // planar (1) sample order.
    return (info.bitsAllocated == 8 || info.bitsAllocated == 16) && info.bitsStored >= 1 &&
           info.bitsStored <= info.bitsAllocated && info.samplesPerPixel >= 1 && info.samplesPerPixel <= 3 &&
           info.rows > 0 && info.columns > 0 && info.planarConfiguration <= 1;
}

// Values in one frame.
unsigned long FrameValues(const sBurnInImageInfo& info) {
    // 512 rows × 512 columns × 3 samples give 786432 values; later frames are not included.
    return static_cast<unsigned long>(info.rows) * info.columns * info.samplesPerPixel;
}

// The range of stored values the image can hold.
void StoredRange(uint16_t bitsStored, bool isSigned, int64_t& lo, int64_t& hi) {
    // bitsStored must be at least 1, which LayoutSupported ensures for the info the callers pass.
    // At 12 bits the signed range is -2048 to 2047, the unsigned one 0 to 4095.
    if (isSigned) {
        lo = -(int64_t{1} << (bitsStored - 1));
        hi = (int64_t{1} << (bitsStored - 1)) - 1;
    } else {
        lo = 0;
        hi = (int64_t{1} << bitsStored) - 1;
    }
}

template <typename T>
void ApplyBitmap(T* pixels, unsigned long count, const sBurnInImageInfo& info, const QImage& bitmap, T lo, T hi) {
    // Writes hi where the stretched bitmap pixel is bright and lo elsewhere, over the part of the
    // target rectangle that also lies inside the clip rectangle and the image; an empty target or
    // bitmap writes nothing.
    const int64_t rectWidth = int64_t{info.targetRight} - info.targetLeft;
    const int64_t rectHeight = int64_t{info.targetBottom} - info.targetTop;
    const int64_t bw = bitmap.width();
    const int64_t bh = bitmap.height();
    if (rectWidth <= 0 || rectHeight <= 0 || bw <= 0 || bh <= 0)
        return;
    // Which palette entries count as bright: a non-zero blue component.
    std::vector<bool> bright(static_cast<size_t>(std::max(bitmap.colorCount(), 2)), false);
    for (int i = 0; i < bitmap.colorCount(); ++i)
        bright[static_cast<size_t>(i)] = qBlue(bitmap.color(i)) != 0;

    const int64_t rows = info.rows;
    const int64_t columns = info.columns;
    const int64_t samples = info.samplesPerPixel;
    const int64_t plane = rows * columns;
    // The loop bounds are half-open: the largest left or top edge and the smallest right or bottom
    // edge of target, clip and image.
    const int64_t x0 = std::max<int64_t>({info.targetLeft, info.clipLeft, 0});
    const int64_t x1 = std::min<int64_t>({info.targetRight, info.clipRight, columns});
    const int64_t y0 = std::max<int64_t>({info.targetTop, info.clipTop, 0});
    const int64_t y1 = std::min<int64_t>({info.targetBottom, info.clipBottom, rows});
    for (int64_t y = y0; y < y1; ++y) {
        // Nearest neighbour: the bitmap is stretched over the whole rectangle, then cut.
        const int sy = static_cast<int>((y - info.targetTop) * bh / rectHeight);
        for (int64_t x = x0; x < x1; ++x) {
            // A 200-column target fed from a 50-column bitmap reads bitmap column 10 × 50 / 200 =
            // 2 at x = targetLeft + 10.
            const int sx = static_cast<int>((x - info.targetLeft) * bw / rectWidth);
            const size_t index = static_cast<size_t>(bitmap.pixelIndex(sx, sy));
            const T value = index < bright.size() && bright[index] ? hi : lo;
            // p is the pixel's offset within one plane, below rows × columns, so only values of
            // the first frame are written.
            const int64_t p = y * columns + x;
            for (int64_t k = 0; k < samples; ++k) {
                // Planar order keeps each sample in its own plane, interleaved order keeps a
                // pixel's samples together: for 3 samples and p = 10 the offsets are 10, plane +
                // 10, 2 × plane + 10 or 30, 31, 32. Offsets at or past count are skipped.
                const int64_t at = info.planarConfiguration == 1 ? k * plane + p : p * samples + k;
                if (at < static_cast<int64_t>(count))
                    pixels[at] = value;
            }
        }
    }
}

// The stored value of one sample: the bits stored, sign-extended for signed images.
int64_t StoredValue(uint32_t raw, uint16_t bitsStored, bool isSigned) {
    // Bits above bitsStored are masked off. With 12 bits stored, raw 4095 stays 4095 unsigned;
    // signed, bit 11 is set, so it becomes 4095 − 4096 = −1.
    const uint32_t mask = bitsStored >= 32 ? 0xffffffffu : ((1u << bitsStored) - 1u);
    const uint32_t v = raw & mask;
    if (isSigned && (v & (1u << (bitsStored - 1))) != 0)
        return static_cast<int64_t>(v) - (int64_t{1} << bitsStored);
    return v;
}

} // namespace

// Letters are upper-cased, digits kept, anything else dropped, at most 16 characters, then
// compared with the ten names: MONOCHROME1 gives 2, MONOCHROME2 3, RGB 5, up to YBRPARTIAL422 11.
// "ybr_full_422" becomes "YBRFULL422" and 10. A missing, empty or unknown value gives 0.
int GetPhotometricInterpretation(DcmItem* dataset) {
    OFString value;
    if (dataset == nullptr || dataset->findAndGetOFString(DCM_PhotometricInterpretation, value).bad() ||
        value.empty())
        return 0;
    std::string name;
    for (const char c : std::string(value.c_str())) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalpha(u))
            name += static_cast<char>(std::toupper(u));
        else if (std::isdigit(u))
            name += c;
        if (name.size() == 16)
            break;
    }
    static const char* const names[] = {"MONOCHROME1", "MONOCHROME2", "PALETTECOLOR", "RGB", "HSV", "ARGB",
                                        "CMYK", "YBRFULL", "YBRFULL422", "YBRPARTIAL422"};
    for (int i = 0; i < 10; ++i)
        if (name == names[i])
            return i + 2;
    return 0;
}

OFCondition DcmBurnInImage::LoadBitmap() {
    // The old bitmap is dropped first so a failed load leaves a null image. The file is read as
    // BMP whatever its name, and only 1-bit images, whose pixels are indices into a colour table,
    // are accepted.
    m_bitmap = QImage();
    if (m_bitmapPath.isEmpty() || !m_bitmap.load(m_bitmapPath, "BMP") || m_bitmap.isNull())
        return BURNIN_EC_CannotLoadBitmap;
    if (m_bitmap.depth() != 1)
        return BURNIN_EC_InvalidBitmap;
    return EC_Normal;
}

OFCondition DcmBurnInImage::BurnIn(bool valuesFromReference) {
    // Cleared first and set only once pixels were replaced, so after a failure it tells whether
    // the dataset was already altered.
    m_imageChanged = false;
    if (m_dataset == nullptr)
        return Error("No dataset");
    // Pixel data count as uncompressed when the dataset can be written in any of the four native
    // little- or big-endian transfer syntaxes; other data are refused before any change.
    const bool uncompressed = m_dataset->canWriteXfer(EXS_LittleEndianImplicit) ||
                              m_dataset->canWriteXfer(EXS_LittleEndianExplicit) ||
                              m_dataset->canWriteXfer(EXS_BigEndianImplicit) ||
                              m_dataset->canWriteXfer(EXS_BigEndianExplicit);
    if (!uncompressed)
        return Error("Pixel data are compressed");
    OFCondition result = ApplyToPixelData(valuesFromReference);
    if (result.bad())
        return result;
    // The new instance is made only after the pixels changed; if it fails, the burned pixels stay
    // in the dataset.
    result = NewInstance();
    if (result.bad())
        return Error(std::string("Can not create new instance (") + result.text() + ")");
    return EC_Normal;
}

OFCondition DcmBurnInImage::ApplyToPixelData(bool valuesFromReference) {
    sBurnInImageInfo info;
    OFCondition result = PrepareBitmap(info);
    if (result.bad())
        return result;
    // The bright and dark values come from the reference dataset when valuesFromReference is set
    // and from the image itself otherwise.
    DcmItem* values = valuesFromReference ? static_cast<DcmItem*>(m_reference) : m_dataset;
    if (values == nullptr)
        return Error("GetMinMaxValues failed");

    // The values must fit the image they are written into, whatever dataset they came from.
    Uint16 pixelRepresentation = 0;
    m_dataset->findAndGetUint16(DCM_PixelRepresentation, pixelRepresentation);
    int64_t minStored = 0, maxStored = 0;
    // The stored range always comes from the image being written, whichever dataset the window
    // came from.
    StoredRange(info.bitsStored, pixelRepresentation != 0, minStored, maxStored);

    // One frame's values: the least the pixel data must hold before anything is written.
    const unsigned long needed = FrameValues(info);
    // One path for both sample sizes; Sample is Uint8 or Uint16.
    const auto burn = [&](auto sampleTag) -> OFCondition {
        using Sample = decltype(sampleTag);
        const Sample* stored = nullptr;
        unsigned long count = 0;
        if constexpr (std::is_same_v<Sample, Uint16>)
            result = m_dataset->findAndGetUint16Array(DCM_PixelData, stored, &count);
        else
            result = m_dataset->findAndGetUint8Array(DCM_PixelData, stored, &count);
        if (result.bad())
            return Error(std::string("Can not load pixel data (") + result.text() + ")");
        if (stored == nullptr || count < needed)
            return BURNIN_EC_PrepareFailed;
        int64_t lo = 0, hi = 0;
        if (!GetMinMaxValues(values, lo, hi))
            return Error("GetMinMaxValues failed");
        // Values from another dataset may not fit: a hi of 65535 from a 16-bit reference becomes
        // 4095 on a 12-bit unsigned image.
        lo = std::clamp(lo, minStored, maxStored);
        hi = std::clamp(hi, minStored, maxStored);
        // The pixels are changed in this vector, and the whole element is replaced by the put
        // below.
        std::vector<Sample> pixels(stored, stored + count);
        ApplyBitmap<Sample>(pixels.data(), count, info, m_bitmap, static_cast<Sample>(lo), static_cast<Sample>(hi));
        // From here on the image is no longer the one that came in.
        m_imageChanged = true;
        // The put's result is kept in result, not returned: the lambda reports success, and the
        // check after it turns a failed put into an error.
        if constexpr (std::is_same_v<Sample, Uint16>)
            result = m_dataset->putAndInsertUint16Array(DCM_PixelData, pixels.data(), count, true);
        else
            result = m_dataset->putAndInsertUint8Array(DCM_PixelData, pixels.data(), count, true);
        return EC_Normal;
    };
    // LayoutSupported allows only 8 or 16 bits allocated, so more than 8 means 16-bit samples.
    const OFCondition burned = info.bitsAllocated > 8 ? burn(Uint16{}) : burn(Uint8{});
    if (burned.bad())
        return burned;
    if (result.bad())
        return Error(std::string("Can not save modified pixel data in dataset (") + result.text() + ")");

    // The window GetMinMaxValues used is written with no decimals, so 40.4 becomes "40"; this must
    // follow the burn, which set those members.
    char text[400];
    std::snprintf(text, sizeof text, "%.0f", m_windowCenter);
    m_dataset->putAndInsertString(DCM_WindowCenter, text);
    std::snprintf(text, sizeof text, "%.0f", m_windowWidth);
    m_dataset->putAndInsertString(DCM_WindowWidth, text);
    return EC_Normal;
}

OFCondition DcmBurnInImage::PrepareBitmap(sBurnInImageInfo& info) {
    // The bitmap is loaded and the layout checked before the burn-in area is built from the image
    // size, narrowed by any display shutters, and only then placed, with the bitmap size already
    // in info.
    const OFCondition loaded = LoadBitmap();
    if (loaded.bad())
        return loaded;
    if (!ReadImageInfo(info) || !LayoutSupported(info))
        return BURNIN_EC_PrepareFailed;
    info.bitmapWidth = m_bitmap.width();
    info.bitmapHeight = m_bitmap.height();

    cDisplayShutters shutters;
    cBurnInArea area(info.columns, info.rows);
    if (shutters.Read(m_dataset))
        area.ApplyShutters(shutters);
    shutters.Clear();
    // Shutter edges that leave nothing of the image visible are bad data, not a place to
    // silently burn nothing into.
    if (std::max(area.left, 0) >= std::min<int32_t>(area.right, info.columns) ||
        std::max(area.top, 0) >= std::min<int32_t>(area.bottom, info.rows))
        return BURNIN_EC_PrepareFailed;
    area.PlaceImage(m_position, m_scaling, info);
    // QImage rows are top-down already, and the pixel loop samples the bitmap over the target
    // rectangle, so neither a flip nor a separate resampling step is needed.
    return EC_Normal;
}

bool DcmBurnInImage::ReadImageInfo(sBurnInImageInfo& info) {
    // Records the dataset and its original transfer syntax in info before the attributes are read.
    info.dataset = m_dataset;
    info.originalXfer = m_dataset->getOriginalXfer();
    return ReadInfo(m_dataset, info);
}

bool DcmBurnInImage::GetMinMaxValues(DcmItem* values, int64_t& lo, int64_t& hi) {
    // Bit depth, sign and rescale come from the values dataset; the window is looked for in the
    // image's own dataset and, when it is absent, derived from the values dataset's pixels.
    Uint16 bitsStored = 0, bitsAllocated = 0, pixelRepresentation = 0;
    if (values->findAndGetUint16(DCM_BitsStored, bitsStored).bad() ||
        values->findAndGetUint16(DCM_BitsAllocated, bitsAllocated).bad() ||
        values->findAndGetUint16(DCM_PixelRepresentation, pixelRepresentation).bad())
        return false;
    // Only 1 to 16 bits stored are handled.
    if (bitsStored < 1 || bitsStored > 16)
        return false;

    Float64 intercept = 0.0, slope = 1.0;
    // A zero or non-finite slope cannot be inverted: such a rescale is ignored.
    const bool rescale = values->findAndGetFloat64(DCM_RescaleIntercept, intercept).good() &&
                         values->findAndGetFloat64(DCM_RescaleSlope, slope).good() && std::isfinite(intercept) &&
                         std::isfinite(slope) && slope != 0.0;

    // 2 to the power of bitsStored: 4096 for 12 bits.
    const double range = std::ldexp(1.0, bitsStored);
    double centre = 0.0, width = 0.0;
    const bool haveWindow = m_dataset->findAndGetFloat64(DCM_WindowCenter, centre).good() &&
                            m_dataset->findAndGetFloat64(DCM_WindowWidth, width).good() && std::isfinite(centre) &&
                            std::isfinite(width);
    // Without a window three fallbacks are tried in turn: DCMTK's min-max window, the centre and
    // width of the pixel minimum and maximum, and the whole stored range, which for 12 bits is
    // centre 2047.5, width 4096.
    if (!haveWindow) {
        // Compressed values are decoded whole here: a damaged frame must not reach the decoder.
        if (!CheckEncapsulatedFrames(*values, FrameScope::AllFrames).empty())
            return false;
        DicomImage image(static_cast<DcmObject*>(values), EXS_Unknown, 0UL, 0UL, 0UL);
        double minimum = 0.0, maximum = 0.0;
        // The first branch has an empty body because getWindow has already written centre and
        // width.
        if (image.getStatus() == EIS_Normal && image.isMonochrome() && image.setMinMaxWindow(0) &&
            image.getWindow(centre, width)) {
        } else if (image.getStatus() == EIS_Normal && image.isMonochrome() &&
                   image.getMinMaxValues(minimum, maximum, 0)) {
            // A minimum of 100 and a maximum of 900 give centre 500 and width 800.
            centre = (maximum - minimum) * 0.5 + minimum;
            width = maximum - minimum;
        } else {
            centre = (range - 1.0) * 0.5;
            width = range;
        }
    }
    // Kept for ApplyToPixelData, which writes them into the image after the burn.
    m_windowCenter = centre;
    m_windowWidth = width;

    // Centre 40 and width 400 give lower -160 and upper 240.
    const double upper = centre + width * 0.5;
    const double lower = centre - width * 0.5;
    constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    // Signed: the edges are limited to ±range/2, truncated, the top one less one, then mapped back
    // through the inverse rescale. Lower -160, upper 240, 16 bits, intercept -1024, slope 1: l =
    // -160, h = 239, then 864 and 1263.
    if (pixelRepresentation != 0) {
        const double m = range / 2.0;
        double l = lower < -m ? -m : std::trunc(lower);
        double h = upper > m - 1.0 ? m - 1.0 : std::trunc(upper - 1.0);
        if (rescale) {
            l = std::trunc((l - intercept) / slope);
            h = std::trunc((h - intercept) / slope);
        }
        lo = ClampToInt64(l, kMin, kMax);
        hi = ClampToInt64(h, kMin, kMax);
    } else {
        // Unsigned: a negative lo becomes 0 after the inverse rescale. hi is range − 1 when the
        // window's top passes the range; otherwise the top less one, rescaled back only when the
        // result stays below the range. The 12-bit fallback gives lower -0.5, upper 4095.5, so lo
        // 0 and hi 4094.
        double l = std::trunc(lower);
        if (rescale)
            l = std::trunc((l - intercept) / slope);
        lo = l < 0.0 ? 0 : ClampToInt64(l, kMin, kMax);
        double h;
        if (upper > range) {
            h = range - 1.0;
        } else {
            h = std::trunc(upper - 1.0);
            if (rescale) {
                const double v = (h - intercept) / slope;
                if (v < range)
                    h = std::trunc(v);
            }
        }
        hi = ClampToInt64(h, kMin, kMax);
    }
    // MONOCHROME1 (code 2) displays low values bright, so the two are swapped to keep bright
    // bitmap pixels bright.
    if (GetPhotometricInterpretation(values) == 2)
        std::swap(lo, hi);
    return true;
}

OFCondition DcmBurnInImage::NewInstance() {
    if (m_dataset == nullptr)
        return EC_IllegalCall;
    // When both UIDs are present, a SourceImageSequence with one item naming the old SOP class and
    // instance replaces any existing one; the image gets a fresh instance UID either way.
    OFString sopClass, sopInstance;
    if (m_dataset->findAndGetOFStringArray(DCM_SOPClassUID, sopClass).good() &&
        m_dataset->findAndGetOFStringArray(DCM_SOPInstanceUID, sopInstance).good()) {
        auto* sequence = new (std::nothrow) DcmSequenceOfItems(DCM_SourceImageSequence);
        auto* item = new (std::nothrow) DcmItem();
        // Either allocation may fail under nothrow; the other one is freed before
        // EC_MemoryExhausted is returned.
        if (sequence == nullptr || item == nullptr) {
            delete sequence;
            delete item;
            return EC_MemoryExhausted;
        }
        item->putAndInsertString(DCM_ReferencedSOPClassUID, sopClass.c_str());
        item->putAndInsertString(DCM_ReferencedSOPInstanceUID, sopInstance.c_str());
        sequence->append(item);
        const OFCondition inserted = m_dataset->insert(sequence, true);
        // On a failed insert the sequence, and with it the appended item, is deleted here; after a
        // successful one the dataset owns it.
        if (inserted.bad()) {
            delete sequence;
            return inserted;
        }
    }
    return m_dataset->putAndInsertString(DCM_SOPInstanceUID, GenerateUid().c_str());
}

OFCondition DcmBurnInImage::CreateImage() {
    // Sets the dataset's image attributes to an 8-bit unsigned single-frame MONOCHROME2 image the
    // size of the bitmap and fills it: bright bitmap pixels 255, the rest 0.
    if (m_dataset == nullptr)
        return Error("No dataset");
    m_bitmap = QImage();
    // Rows and Columns hold 16-bit values, so a bitmap wider or taller than 65535 is refused.
    if (m_bitmapPath.isEmpty() || !m_bitmap.load(m_bitmapPath, "BMP") || m_bitmap.isNull() ||
        m_bitmap.width() > 0xffff || m_bitmap.height() > 0xffff)
        return Error("Can not load burn-in image");
    if (m_bitmap.depth() != 1)
        return Error("Only 1-bit burn-in images supported");

    const auto width = static_cast<Uint16>(m_bitmap.width());
    const auto height = static_cast<Uint16>(m_bitmap.height());
    m_dataset->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    m_dataset->putAndInsertUint16(DCM_Columns, width);
    m_dataset->putAndInsertUint16(DCM_Rows, height);
    m_dataset->putAndInsertString(DCM_NumberOfFrames, "1");
    m_dataset->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    m_dataset->putAndInsertUint16(DCM_PixelRepresentation, 0);
    m_dataset->putAndInsertUint16(DCM_BitsAllocated, 8);
    m_dataset->putAndInsertUint16(DCM_BitsStored, 8);
    m_dataset->putAndInsertUint16(DCM_HighBit, 7);

    sBurnInImageInfo info;
    info.dataset = m_dataset;
    info.samplesPerPixel = 1;
    info.rows = height;
    info.columns = width;
    info.bitsAllocated = 8;
    info.bitsStored = 8;
    info.highBit = 7;
    // Code 3 is MONOCHROME2 as GetPhotometricInterpretation numbers it.
    info.photometric = 3;
    info.bitmapWidth = width;
    info.bitmapHeight = height;
    info.targetRight = info.clipRight = width;
    info.targetBottom = info.clipBottom = height;
    std::vector<Uint8> pixels(static_cast<size_t>(width) * height, 0);
    ApplyBitmap<Uint8>(pixels.data(), pixels.size(), info, m_bitmap, 0, 255);
    return m_dataset->putAndInsertUint8Array(DCM_PixelData, pixels.data(), pixels.size(), true);
}

OFCondition DcmBurnInImage::GetBackgroundValue(DcmItem* image, int32_t& value) {
    // Finds the stored value that displays darkest in a single-sample monochrome image; any other
    // photometric interpretation gives 0 with success.
    value = 0;
    if (image == nullptr)
        return Error("No dataset");
    sBurnInImageInfo info;
    if (!ReadInfo(image, info))
        return BURNIN_EC_PrepareFailed;
    if (info.photometric != 2 && info.photometric != 3)
        return EC_Normal;
    if (!LayoutSupported(info) || info.samplesPerPixel != 1)
        return BURNIN_EC_PrepareFailed;
    Uint16 pixelRepresentation = 0;
    image->findAndGetUint16(DCM_PixelRepresentation, pixelRepresentation);
    const bool isSigned = pixelRepresentation != 0;

    // Start at the opposite ends so the first value sets both.
    int64_t minimum = std::numeric_limits<int64_t>::max();
    int64_t maximum = std::numeric_limits<int64_t>::min();
    const unsigned long frameValues = FrameValues(info);
    unsigned long count = 0;
    if (info.bitsAllocated == 16) {
        const Uint16* words = nullptr;
        if (image->findAndGetUint16Array(DCM_PixelData, words, &count).bad() || words == nullptr)
            return BURNIN_EC_PrepareFailed;
        if (count < frameValues)
            return BURNIN_EC_PrepareFailed;
        // Every whole frame counts; padding after the last one does not.
        const unsigned long used = std::min<unsigned long>(count / frameValues,
                                                           static_cast<unsigned long>(info.numberOfFrames)) *
                                   frameValues;
        for (unsigned long i = 0; i < used; ++i) {
            const int64_t v = StoredValue(words[i], info.bitsStored, isSigned);
            minimum = std::min(minimum, v);
            maximum = std::max(maximum, v);
        }
    } else {
        const Uint8* bytes = nullptr;
        if (image->findAndGetUint8Array(DCM_PixelData, bytes, &count).bad() || bytes == nullptr)
            return BURNIN_EC_PrepareFailed;
        if (count < frameValues)
            return BURNIN_EC_PrepareFailed;
        const unsigned long used = std::min<unsigned long>(count / frameValues,
                                                           static_cast<unsigned long>(info.numberOfFrames)) *
                                   frameValues;
        for (unsigned long i = 0; i < used; ++i) {
            const int64_t v = StoredValue(bytes[i], info.bitsStored, isSigned);
            minimum = std::min(minimum, v);
            maximum = std::max(maximum, v);
        }
    }
    Float64 slope = 1.0;
    const bool inverted = image->findAndGetFloat64(DCM_RescaleSlope, slope).good() && slope < 0.0;
    // Dark is low for MONOCHROME2 without inversion and for MONOCHROME1 with it; MONOCHROME1 with
    // slope -1 takes the minimum.
    const bool darkIsLow = (info.photometric == 3) != inverted;
    // With at most 16 bits stored, the chosen value always fits the int32.
    value = static_cast<int32_t>(darkIsLow ? minimum : maximum);
    return EC_Normal;
}

bool BurnInDisclaimer(DcmDataset* image, DcmDataset* reference, const CTarnwickConfiguration* configuration,
                      int mediaId) {
    // Burns the configured disclaimer bitmap at its configured position and scaling into image,
    // with bright and dark values from reference; each failure is logged with the media id and
    // reported as false.
    if (image == nullptr || reference == nullptr || configuration == nullptr) {
        TW_ERROR("[" << mediaId << "]: BurnInDisclaimer failed (no data)");
        return false;
    }
    DcmBurnInImage burnIn;
    burnIn.SetDataset(image);
    burnIn.SetReferenceDataset(reference);
    burnIn.SetBitmapPath(configuration->disclaimerimagefilepath);
    burnIn.SetPosition(configuration->disclaimerposition);
    burnIn.SetScaling(configuration->disclaimerscaling);
    const OFCondition result = burnIn.BurnIn(true);
    if (result.bad()) {
        TW_ERROR("[" << mediaId << "]: BurnInDisclaimer failed (" << result.text() << ")");
        return false;
    }
    return true;
}
