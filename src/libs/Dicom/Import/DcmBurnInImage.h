#pragma once
// Writes the two-colour disclaimer bitmap into DICOM pixel data: burned into the shown part of
// an existing image, or as the whole pixel data of a new image.
#include "cDisplayShutters.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/ofstd/ofcond.h>

#include <QImage>
#include <QString>

#include <cstdint>

class DcmDataset;
class DcmItem;
class CTarnwickConfiguration;

// Conditions of the burn-in (module 0, error status).
extern const OFConditionConst BURNIN_EC_InvalidBitmap;   // 5 "Invalid BurnIn image (not 1bit bitmask)"
extern const OFConditionConst BURNIN_EC_CannotLoadBitmap; // 6 "Cannot load BurnIn image"
extern const OFConditionConst BURNIN_EC_PrepareFailed;   // 7 "Failed to prepare burnin (error in DICOM image)"

// The toolkit's photometric enumeration of (0028,0004): 0 unknown or missing, 2 MONOCHROME1,
// 3 MONOCHROME2, 4 PALETTE COLOR, 5 RGB, 6 HSV, 7 ARGB, 8 CMYK, 9 YBR_FULL, 10 YBR_FULL_422,
// 11 YBR_PARTIAL_422.
int GetPhotometricInterpretation(DcmItem* dataset);

class DcmBurnInImage {
public:
    DcmBurnInImage() = default;
    DcmBurnInImage(const DcmBurnInImage&) = delete;
    DcmBurnInImage& operator=(const DcmBurnInImage&) = delete;

    void SetDataset(DcmDataset* image) { m_dataset = image; }
    void SetReferenceDataset(DcmDataset* reference) { m_reference = reference; }
    // Kept whole, whatever its length: a shortened path would open another file or none.
    void SetBitmapPath(const QString& path) { m_bitmapPath = path; }
    void SetPosition(int position) { m_position = position; }
    void SetScaling(double scaling) { m_scaling = scaling; }

    // Burns the bitmap into the first frame of the image dataset, black and white mapped to the
    // darkest and brightest value of the display window (taken from the reference dataset when
    // valuesFromReference), and gives the image a new identity. The pixel data must be
    // uncompressed. After a failure the image dataset may be partly changed: ImageChanged tells.
    OFCondition BurnIn(bool valuesFromReference);
    // True once BurnIn has begun to change the image dataset. A failure before that (a bitmap
    // that cannot be loaded or placed, an image the burn-in cannot address) left it untouched.
    bool ImageChanged() const { return m_imageChanged; }

    // The bitmap alone as the 8-bit MONOCHROME2 pixel data of the image dataset.
    OFCondition CreateImage();

    // The stored pixel value that a blank copy of the image is filled with: the stored value
    // that displays darkest among the image's own values (the smallest for MONOCHROME2, the
    // largest for MONOCHROME1, the other way round under a negative rescale slope); 0 for
    // colour images. Fails with code 7 when the pixel data do not match the image attributes.
    static OFCondition GetBackgroundValue(DcmItem* image, int32_t& value);

    double WindowCenter() const { return m_windowCenter; }
    double WindowWidth() const { return m_windowWidth; }

private:
    OFCondition ApplyToPixelData(bool valuesFromReference);
    OFCondition PrepareBitmap(sBurnInImageInfo& info);
    bool ReadImageInfo(sBurnInImageInfo& info);
    bool GetMinMaxValues(DcmItem* values, int64_t& lo, int64_t& hi);
    OFCondition NewInstance();
    OFCondition LoadBitmap();

    DcmDataset* m_dataset = nullptr;
    DcmDataset* m_reference = nullptr;
    QImage m_bitmap;
    int m_position = 0;
    double m_scaling = 25.0;
    QString m_bitmapPath;
    double m_windowCenter = 0.0;
    double m_windowWidth = 0.0;
    bool m_imageChanged = false;
};

// Burns the configured disclaimer bitmap into image with the window values of reference
// (position and scaling from the configuration); failures are logged at ERROR with the media
// id. The legal-disclaimer series calls it for its blank copy of a source image.
bool BurnInDisclaimer(DcmDataset* image, DcmDataset* reference, const CTarnwickConfiguration* configuration,
                      int mediaId);
