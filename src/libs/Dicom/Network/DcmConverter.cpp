/*
 * Changes a dataset's transfer syntax in memory through the toolkit's codec registry, and keeps
 * one registration of all codecs shared by every live converter under one mutex. Convert measures
 * the pixel data and the whole dataset, runs ConvertDataset for the target and, if that fails, for
 * a fall-back, then logs the time and the pixel ratio. ConvertDataset guards ConvertOnce against
 * exceptions. ConvertOnce repairs an icon, refuses damaged encapsulated frames before any decode,
 * detours through Explicit VR Little Endian between two encapsulated syntaxes, builds the target's
 * parameter, refuses a known encoder fault, reorders deep colour planes for JPEG, and then asks
 * the dataset for the new representation.
 */
#include "DcmConverter.h"
#include "DcmCheckedDecoders.h"
#include "DcmFrameCheck.h"
#include "Dicom/Model/TarnwickCondition.h"

#include "Dicom/Settings/DcmCodecParams.h"
#include "Tools/TarnwickLog.h"
#include "dcmj2k/libsrc/djcodecd.h"
#include "dcmj2k/libsrc/djcodece.h"
#include "dcmj2k/libsrc/djhelper.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcrleerg.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmjpeg/djencode.h>
#include <dcmtk/dcmjpeg/djrplol.h>
#include <dcmtk/dcmjpeg/djrploss.h>
#include <dcmtk/dcmjpls/djencode.h>
#include <dcmtk/dcmjpls/djrparam.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <iomanip>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

// Codes 2 and 3 of the module belong to the icon check, and code 4 is kept for refused conversions
// below.
const OFConditionConst EC_PixelDataSizeCalculationFailed{OFM_tarnwick, 2, OF_error, "Pixel data size calculation failed"};
const OFConditionConst EC_FileCorrectionFailed{OFM_tarnwick, 3, OF_error, "File correction failed"};

namespace {

// A conversion this converter refuses or that ended in an exception of the toolkit; the
// condition's text gives the reason.
constexpr unsigned short kConversionRefusedCode = 4;

OFCondition ConversionRefused(const std::string& reason)
{
    return makeOFCondition(OFM_tarnwick, kConversionRefusedCode, OF_error, reason.c_str());
}

// The codec set is registered by the first live converter and removed by the last one, so a
// converter going away never pulls codecs from under another thread's conversion.
std::mutex g_registrationMutex;
// Counts the converters built with non-null params that are not yet destroyed. It is read and
// changed only under g_registrationMutex.
int g_liveConverters = 0;

// Called only under g_registrationMutex while no converter is live. The params of the first
// converter therefore set every codec option until the count drops back to zero, even when later
// converters hold other params.
void RegisterCodecs(const DcmCodecParams& p)
{
    DJ2KDecoderRegistration::registerCodecs(static_cast<Sint32>(p.j2kUidCreation), EJ2KPC_restore,
                                            p.j2kIgnoreOffsetTable);
    DJ2KEncoderRegistration::registerCodecs(OFTrue, p.j2kFragmentSize, p.j2kCreateOffsetTable,
                                            static_cast<Sint32>(p.j2kUidCreation), p.j2kConvertToSC);
    // RLE, JPEG and JPEG-LS decode behind the checks of each frame they are handed.
    RegisterCheckedDecoders(p);
    DcmRLEEncoderRegistration::registerCodecs(p.rleCreateSopInstanceUid, p.rleFragmentSize, p.rleCreateOffsetTable,
                                              p.rleConvertToSC);
    DJEncoderRegistration::registerCodecs(
        p.jpegCompressionCSConversion, p.jpegUidCreation, p.jpegOptimizeHuffman, p.jpegSmoothingFactor,
        p.jpegForcedBitDepth, p.jpegFragmentSize, p.jpegCreateOffsetTable, p.jpegSampleFactors, p.jpegWriteYBR422,
        p.jpegConvertToSC, p.jpegWindowType, p.jpegWindowParameter, p.jpegVoiCenter, p.jpegVoiWidth, p.jpegRoiLeft,
        p.jpegRoiTop, p.jpegRoiWidth, p.jpegRoiHeight, p.jpegUsePixelValues, p.jpegUseModalityRescale,
        p.jpegAcceptWrongPaletteTags, p.jpegAcrNemaCompatibility, p.jpegRealLossless);
    // With thresholds disabled, T1, T2 and T3 are passed as 0 instead of the configured values.
    const bool thresholds = p.jlsThresholdsEnabled;
    DJLSEncoderRegistration::registerCodecs(thresholds ? p.jlsT1 : 0, thresholds ? p.jlsT2 : 0,
                                            thresholds ? p.jlsT3 : 0, p.jlsReset, p.jlsPreferCookedEncoding,
                                            p.jlsFragmentSize, p.jlsCreateOffsetTable, p.jlsUidCreation,
                                            p.jlsConvertToSC, p.jlsInterleaveMode, OFTrue);
}

// Removes the same set that RegisterCodecs added. It runs only when the last converter is
// destroyed, under the same lock.
void CleanupCodecs()
{
    DJ2KDecoderRegistration::cleanup();
    DJ2KEncoderRegistration::cleanup();
    CleanupCheckedDecoders();
    DcmRLEEncoderRegistration::cleanup();
    DJEncoderRegistration::cleanup();
    DJLSEncoderRegistration::cleanup();
}

// Tracks whether the shared set is registered now. It changes together with g_liveConverters and
// is read by CodecsRegistered.
bool g_registered = false;

// Gives the top-level Pixel Data length in xfer, with encapsulated data counted at undefined
// length, or 0 when there is none. OFFalse keeps the search out of nested items, so an icon's
// pixel data is not counted.
Uint32 PixelDataLength(DcmDataset* dataset, E_TransferSyntax xfer)
{
    DcmElement* pixelData = nullptr;
    if (dataset->findAndGetElement(DCM_PixelData, pixelData, OFFalse).bad() || !pixelData)
        return 0;
    return pixelData->getLength(xfer, EET_UndefinedLength);
}

// A syntax a dataset built in memory can be measured in: its original one when it was read,
// else the one it is held in now.
E_TransferSyntax MeasureSyntax(DcmDataset* dataset)
{
    const E_TransferSyntax original = dataset->getOriginalXfer();
    return original != EXS_Unknown ? original : dataset->getCurrentXfer();
}

// Relies on the order of the toolkit's syntax enum: the two ranges leave out processes 14 and 15,
// which IsLosslessJpeg lists.
bool IsLossyJpeg(E_TransferSyntax xfer)
{
    return (xfer >= EXS_JPEGProcess1 && xfer <= EXS_JPEGProcess11_13)
        || (xfer >= EXS_JPEGProcess16_18 && xfer <= EXS_JPEGProcess25_27);
}

bool IsLosslessJpeg(E_TransferSyntax xfer)
{
    return xfer == EXS_JPEGProcess14 || xfer == EXS_JPEGProcess15 || xfer == EXS_JPEGProcess28
        || xfer == EXS_JPEGProcess29 || xfer == EXS_JPEGProcess14SV1;
}

// The toolkit's cooked JPEG-LS encoder ends the whole process with an assertion on signed
// pixels whose Bits Stored lie below Bits Allocated (a CT of 12 or 14 bits with negative
// values). The raw encoder, the default, takes them; a cooked registration refuses them here.
std::string KnownEncoderFault(DcmDataset* dataset, E_TransferSyntax target, const DcmCodecParams& params)
{
    // Gives an empty reason unless the target is JPEG-LS and cooked encoding is preferred. A
    // missing attribute also means no refusal. Example: signed pixels with 12 of 16 bits stored
    // give "…signed pixels with 12 of 16 bits stored".
    if ((target != EXS_JPEGLSLossless && target != EXS_JPEGLSLossy) || !params.jlsPreferCookedEncoding)
        return {};
    Uint16 representation = 0, bitsStored = 0, bitsAllocated = 0;
    if (dataset->findAndGetUint16(DCM_PixelRepresentation, representation).good() && representation == 1
        && dataset->findAndGetUint16(DCM_BitsStored, bitsStored).good()
        && dataset->findAndGetUint16(DCM_BitsAllocated, bitsAllocated).good() && bitsStored < bitsAllocated)
        return "JPEG-LS cooked encoding cannot take signed pixels with " + std::to_string(bitsStored)
             + " of " + std::to_string(bitsAllocated) + " bits stored";
    return {};
}

// The toolkit's JPEG encoder reads the frames of colour-by-plane pixels deeper than 8 bits
// wrongly after the first one, and the "lossless" result then differs from the image. Such
// pixels are put into colour-by-pixel order first; the image itself stays the same.
void InterleaveDeepColourPlanes(DcmDataset* dataset)
{
    // Acts only on colour-by-plane data (planar 1) with at least 2 samples, exactly 16 bits
    // allocated, and known rows and columns. In any other case the dataset is left as it is.
    Uint16 planar = 0, samples = 0, rows = 0, columns = 0, bitsAllocated = 0;
    if (dataset->findAndGetUint16(DCM_PlanarConfiguration, planar).bad() || planar != 1
        || dataset->findAndGetUint16(DCM_SamplesPerPixel, samples).bad() || samples < 2
        || dataset->findAndGetUint16(DCM_BitsAllocated, bitsAllocated).bad() || bitsAllocated != 16
        || dataset->findAndGetUint16(DCM_Rows, rows).bad() || dataset->findAndGetUint16(DCM_Columns, columns).bad())
        return;
    Sint32 frames = 1;
    // A missing or non-positive Number of Frames is read as one frame.
    if (dataset->findAndGetSint32(DCM_NumberOfFrames, frames).bad() || frames < 1)
        frames = 1;
    DcmElement* element = nullptr;
    if (dataset->findAndGetElement(DCM_PixelData, element, OFFalse).bad() || !element)
        return;
    auto* pixelData = dynamic_cast<DcmPixelData*>(element);
    // Only a native Explicit Little Endian representation is reordered. A dataset that holds only
    // encapsulated data is left alone.
    if (!pixelData || !pixelData->hasRepresentation(EXS_LittleEndianExplicit, nullptr))
        return;
    const Uint64 pixels = Uint64(rows) * columns;
    const Uint64 frameWords = pixels * samples;
    Uint16* words = nullptr;
    // The buffer must hold every frame. Example: 512×512 pixels with 3 samples and 2 frames need
    // 1,572,864 words (3,145,728 bytes), or nothing is touched.
    if (pixelData->getUint16Array(words).bad() || !words
        || Uint64(pixelData->getLength(EXS_LittleEndianExplicit)) / 2 < frameWords * Uint64(frames))
        return;
    // One scratch frame is reused for every frame. Each frame moves from plane order
    // data[s*pixels+p] to pixel order frame[p*samples+s]. Example: with 4 pixels and 3 samples,
    // sample 1 of pixel 2 moves from index 6 to index 7.
    std::vector<Uint16> frame(frameWords);
    for (Uint64 f = 0; f < Uint64(frames); ++f) {
        Uint16* data = words + f * frameWords;
        for (Uint64 p = 0; p < pixels; ++p)
            for (Uint64 s = 0; s < samples; ++s)
                frame[p * samples + s] = data[s * pixels + p];
        std::copy(frame.begin(), frame.end(), data);
    }
    // Written only after every frame is reordered, so the attribute and the data agree.
    dataset->putAndInsertUint16(DCM_PlanarConfiguration, 0);
}

// Formats with two decimals, for example 3.14159 as "3.14".
std::string Fixed2(double value)
{
    std::ostringstream out;
    out << std::fixed << std::setprecision(2) << value;
    return out.str();
}

} // namespace

DcmConverter::DcmConverter(const char* logPrefix, const DcmCodecParams* params)
    : m_prefix(logPrefix), m_params(params)
{
    // Null params register nothing and leave m_holdsRegistration false, so the destructor does
    // nothing, and ConvertDataset returns EC_IllegalParameter.
    if (!m_params)
        return;
    std::lock_guard<std::mutex> lock(g_registrationMutex);
    // Only the first live converter registers. Later ones just raise the count, and their params
    // are used only for the representation parameters in ConvertOnce.
    if (g_liveConverters == 0) {
        RegisterCodecs(*m_params);
        g_registered = true;
    }
    ++g_liveConverters;
    m_holdsRegistration = true;
}

DcmConverter::~DcmConverter()
{
    if (!m_holdsRegistration)
        return;
    std::lock_guard<std::mutex> lock(g_registrationMutex);
    // The count drops and the codecs are removed under one lock, so a converter built on another
    // thread waits and never meets a half-removed set.
    if (--g_liveConverters == 0) {
        CleanupCodecs();
        g_registered = false;
    }
}

bool DcmConverter::CodecsRegistered()
{
    // The answer can change as soon as the lock is released.
    std::lock_guard<std::mutex> lock(g_registrationMutex);
    return g_registered;
}

OFCondition DcmConverter::Convert(DcmDataset* dataset, const DcmXfer* target, const DcmXfer* fallback,
                                  bool* usedFallback, double* ratio)
{
    // The outputs are reset before any attempt. A fall-back that also fails still leaves
    // usedFallback true.
    if (!dataset || !target)
        return EC_IllegalParameter;
    if (ratio)
        *ratio = 1.0;
    if (usedFallback)
        *usedFallback = false;

    try {
        // Both sizes are measured before the attempt, in the original syntax, because conversion
        // changes the dataset in place.
        const E_TransferSyntax before = MeasureSyntax(dataset);
        const Uint64 pixelsBefore = PixelDataLength(dataset, before);
        const Uint64 sizeBefore = dataset->calcElementLength(before, EET_ExplicitLength);
        const auto start = std::chrono::steady_clock::now();

        E_TransferSyntax reached = target->getXfer();
        OFCondition cond = ConvertDataset(dataset, target);
        if (cond.bad()) {
            // With no usable fall-back, the first failure is returned. The fall-back attempt
            // starts from the dataset as the first attempt left it, which may already have been
            // decoded by the detour in ConvertOnce.
            if (!fallback || fallback->getXfer() == EXS_Unknown)
                return cond;
            TW_WARN(Prefix() << "Conversion failed, try fall back syntax (" << cond.text() << ")");
            if (usedFallback)
                *usedFallback = true;
            reached = fallback->getXfer();
            cond = ConvertDataset(dataset, fallback);
            if (cond.bad())
                return cond;
        }

        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const Uint64 pixelsAfter = PixelDataLength(dataset, reached);
        // Example: 10,000,000 bytes before and 4,000,000 after give 2.5, logged as "1:2.50". A
        // zero on either side gives 1.0.
        const double pixelRatio =
            (pixelsBefore != 0 && pixelsAfter != 0) ? double(pixelsBefore) / double(pixelsAfter) : 1.0;
        if (ratio)
            *ratio = pixelRatio;
        const Uint64 sizeAfter = dataset->calcElementLength(reached, EET_UndefinedLength);
        TW_DEBUG(Prefix() << "Conversion took " << Fixed2(seconds) << " seconds, pixel ratio 1:"
                          << Fixed2(pixelRatio));
        TW_TRACE(Prefix() << "Dataset size: " << sizeBefore << " -> " << sizeAfter);
        return EC_Normal;
    } catch (...) {
        // Catches exceptions from the measuring and logging around the attempts. ConvertDataset
        // catches its own.
        return FailedByException();
    }
}

OFCondition DcmConverter::ConvertDataset(DcmDataset* dataset, const DcmXfer* target)
{
    // Null m_params fails here, so a converter built without params never converts.
    if (!dataset || !target || !m_params)
        return EC_IllegalParameter;
    // Decoding, encoding and pixel access parse what came from a medium: an exception of the
    // toolkit fails this dataset, never the caller.
    try {
        return ConvertOnce(dataset, target);
    } catch (...) {
        return FailedByException();
    }
}

// Must be called inside a catch handler. The bare throw rethrows the exception being handled, and
// with none active it would call std::terminate.
OFCondition DcmConverter::FailedByException() const
{
    try {
        throw;
    } catch (const std::exception& e) {
        TW_ERROR(Prefix() << "Conversion failed (exception: " << e.what() << ")");
        return ConversionRefused(std::string("Exception in conversion: ") + e.what());
    } catch (...) {
        TW_ERROR(Prefix() << "Unknown exception");
        return ConversionRefused("Unknown exception in conversion");
    }
}

OFCondition DcmConverter::ConvertOnce(DcmDataset* dataset, const DcmXfer* target)
{

    const DcmXfer original(dataset->getOriginalXfer());
    TW_DEBUG(Prefix() << "Convert transfer syntax of dataset: " << original.getXferName() << " -> "
                      << target->getXferName());

    // A failed icon repair is only logged. The conversion goes on and may fail later in the
    // codecs.
    OFCondition cond = CheckIconImageSequence(dataset);
    if (cond.bad())
        TW_WARN(Prefix() << "Failed to check and correct icon image sequence (" << cond.text() << ")");

    const E_TransferSyntax targetXfer = target->getXfer();
    // The toolkit's decoders trust what a damaged medium may hold; such an image fails alone.
    // The checked decoders refuse it too (and the damage of nested pixel data, an icon's):
    // asked here first, the log gives the reason before any decoding.
    if (!dataset->canWriteXfer(targetXfer)) {
        // Runs only when a codec will have to run, because the dataset cannot yet be written in
        // the target. It checks every frame.
        const std::string damaged = CheckEncapsulatedFrames(*dataset, FrameScope::AllFrames);
        if (!damaged.empty()) {
            cond = ConversionRefused(damaged);
            TW_ERROR(Prefix() << "Conversion failed (" << cond.text() << ")");
            return cond;
        }
    }
    // Between two different encapsulated syntaxes, the data are decoded to native first, and the
    // chooseRepresentation further down then encodes them. The same syntax skips the detour.
    if (original.isEncapsulated() && target->isEncapsulated() && original.getXfer() != targetXfer) {
        TW_DEBUG(Prefix() << "Convert to 'Little Endian Explicit' first (direct transcoding not possible)");
        cond = dataset->chooseRepresentation(EXS_LittleEndianExplicit, nullptr);
        if (cond.bad())
            return cond;
    }

    // Stays null for targets not listed here, such as RLE or a native syntax, and null is then
    // passed on.
    std::unique_ptr<DcmRepresentationParameter> parameter;
    if (IsLossyJpeg(targetXfer)) {
        TW_INFO(Prefix() << "Conversion is lossy (JPEG quality " << m_params->jpegQuality << ")");
        parameter = std::make_unique<DJ_RPLossy>(m_params->jpegQuality);
    } else if (IsLosslessJpeg(targetXfer)) {
        TW_INFO(Prefix() << "Conversion is lossless");
        parameter = std::make_unique<DJ_RPLossless>(m_params->jpegLosslessPrediction,
                                                    m_params->jpegLosslessPointTransform);
    } else if (targetXfer == EXS_JPEGLSLossless) {
        TW_INFO(Prefix() << "Conversion is lossless");
        parameter = std::make_unique<DJLSRepresentationParameter>(m_params->jlsNearLossless, OFTrue);
    } else if (targetXfer == EXS_JPEGLSLossy) {
        TW_INFO(Prefix() << "Conversion is lossy");
        parameter = std::make_unique<DJLSRepresentationParameter>(m_params->jlsNearLossless, OFFalse);
    } else if (targetXfer == EXS_JPEG2000) {
        // A ratio of 1 is logged as lossless. A ratio of 10 is logged as "~1:10".
        if (m_params->j2kRatio == 1)
            TW_INFO(Prefix() << "Conversion is lossless");
        else
            TW_INFO(Prefix() << "Conversion is lossy (JPEG 2000 ratio ~1:" << m_params->j2kRatio << ")");
        parameter = std::make_unique<DJ2KRepresentationParameter>(m_params->j2kRatio);
    }

    // Checked before any encoding starts, so the encoder is never handed an image that would end
    // the process.
    const std::string fault = KnownEncoderFault(dataset, targetXfer, *m_params);
    if (!fault.empty()) {
        cond = ConversionRefused(fault);
        TW_ERROR(Prefix() << "Conversion failed (" << cond.text() << ")");
        return cond;
    }
    // Runs after the detour, so a dataset that began encapsulated now has the native data the
    // reordering needs.
    if (IsLossyJpeg(targetXfer) || IsLosslessJpeg(targetXfer))
        InterleaveDeepColourPlanes(dataset);
    cond = dataset->chooseRepresentation(targetXfer, parameter.get());
    parameter.reset();
    if (cond.good()) {
        // A good condition is not enough: the dataset must also be writable in the target, or the
        // result is EC_CannotChangeRepresentation.
        if (dataset->canWriteXfer(targetXfer, EXS_Unknown)) {
            TW_INFO(Prefix() << "Conversion successful");
            return EC_Normal;
        }
        cond = EC_CannotChangeRepresentation;
    }
    TW_ERROR(Prefix() << "Conversion failed (" << cond.text() << ")");
    return cond;
}

OFCondition DcmConverter::CheckIconImageSequence(DcmDataset* dataset)
{
    if (!dataset)
        return EC_IllegalParameter;
    DcmSequenceOfItems* sequence = nullptr;
    // A dataset with no icon sequence needs no repair.
    if (dataset->findAndGetSequence(DCM_IconImageSequence, sequence, OFFalse).bad() || !sequence)
        return EC_Normal;
    if (sequence->card() != 1)
        return EC_FileCorrectionFailed;
    DcmItem* item = sequence->getItem(0);
    if (!item || item->isEmpty())
        return EC_FileCorrectionFailed;

    // Example: a 64×64 RGB icon with 8 bits allocated expects 3×64×64×1 = 12,288 bytes.
    Uint16 samples = 0, rows = 0, columns = 0, bitsAllocated = 0;
    if (item->findAndGetUint16(DCM_SamplesPerPixel, samples).bad() || item->findAndGetUint16(DCM_Rows, rows).bad()
        || item->findAndGetUint16(DCM_Columns, columns).bad()
        || item->findAndGetUint16(DCM_BitsAllocated, bitsAllocated).bad())
        return EC_PixelDataSizeCalculationFailed;
    // In full: a 16-bit product would wrap for icons above 64 KiB and match a wrong fragment.
    const Uint64 expected = Uint64(samples) * rows * columns * (bitsAllocated <= 8 ? 1u : 2u);

    DcmElement* element = nullptr;
    if (item->findAndGetElement(DCM_PixelData, element, OFFalse).bad() || !element)
        return EC_FileCorrectionFailed;
    auto* pixelData = dynamic_cast<DcmPixelData*>(element);
    if (!pixelData)
        return EC_FileCorrectionFailed;
    DcmPixelSequence* pixelSequence = nullptr;
    // The pixel data are looked up in the dataset's original syntax. No representation there, or
    // an empty sequence, is a failure.
    if (pixelData->getEncapsulatedRepresentation(dataset->getOriginalXfer(), nullptr, pixelSequence).bad()
        || !pixelSequence || pixelSequence->card() == 0)
        return EC_FileCorrectionFailed;
    // The pixel sequence must hold exactly two items: the offset table and one fragment at index
    // 1.
    if (pixelSequence->card() != 2)
        return EC_FileCorrectionFailed;

    DcmPixelItem* fragment = nullptr;
    if (pixelSequence->getItem(fragment, 1).bad() || !fragment)
        return EC_FileCorrectionFailed;
    // A fragment of any other length is taken to be real compressed data and left alone, with
    // success.
    if (Uint64(fragment->getLength()) != expected)
        return EC_Normal;

    Uint8* bytes = nullptr;
    if (fragment->getUint8Array(bytes).bad() || !bytes)
        return EC_FileCorrectionFailed;
    // The fragment is owned by the element being replaced: copy before the put destroys it.
    const std::vector<Uint8> raw(bytes, bytes + fragment->getLength());
    // Writes the copied bytes as native pixel data in place of the encapsulated element.
    if (item->putAndInsertUint8Array(DCM_PixelData, raw.data(), static_cast<unsigned long>(raw.size()), OFTrue)
            .bad())
        return EC_FileCorrectionFailed;
    return EC_Normal;
}
