/*
 * Shared support for the JPEG 2000 codecs. It holds the module's condition constants, the codec
 * and representation parameter classes, the reading of image attributes into DJ2KImageInfo, and
 * the routing of OpenJPEG messages into the toolkit logger. It also provides in-memory OpenJPEG
 * streams and repairs code streams that lack their End of Codestream marker. The stream functions
 * are callbacks. CreateReadStream wraps a caller's DJ2KMemoryStream (data, pos, size) without
 * owning it. CreateWriteStream allocates a DJ2KWriteBuffer, hands it back, and gives the stream
 * FreeWriteBuffer to release it. The write buffer keeps its cursor (pos) apart from its high-water
 * mark (end), so seeking back never shortens the output.
 */
#include "djhelper.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcuid.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

// Codes 1 to 15 of module OFM_dcmj2k. Each condition needs its own code to stay distinct.
makeOFConditionConst(EC_J2KUncompressedBufferTooSmall, OFM_dcmj2k, 1, OF_error,
                     "Uncompressed pixel data too short for uncompressed image");
makeOFConditionConst(EC_J2KCompressedBufferTooSmall, OFM_dcmj2k, 2, OF_error,
                     "Allocated too small buffer for compressed image data");
makeOFConditionConst(EC_J2KCodecUnsupportedImageType, OFM_dcmj2k, 3, OF_error,
                     "Codec does not support this JPEG 2000 image");
makeOFConditionConst(EC_J2KCodecInvalidParameters, OFM_dcmj2k, 4, OF_error,
                     "Codec received invalid compression parameters");
makeOFConditionConst(EC_J2KCodecUnsupportedValue, OFM_dcmj2k, 5, OF_error,
                     "Codec received unsupported compression parameters");
makeOFConditionConst(EC_J2KInvalidCompressedData, OFM_dcmj2k, 6, OF_error,
                     "Invalid compressed image data");
makeOFConditionConst(EC_J2KUnsupportedBitDepthForTransform, OFM_dcmj2k, 7, OF_error,
                     "Codec does not support the image's color transformation with this bit depth");
makeOFConditionConst(EC_J2KUnsupportedColorTransform, OFM_dcmj2k, 8, OF_error,
                     "Codec does not support the image's color transformation");
makeOFConditionConst(EC_J2KUnsupportedBitDepth, OFM_dcmj2k, 9, OF_error,
                     "Unsupported bit depth in JPEG 2000 transfer syntax");
makeOFConditionConst(EC_J2KCannotComputeNumberOfFragments, OFM_dcmj2k, 10, OF_error,
                     "Cannot compute number of fragments for JPEG 2000 frame");
makeOFConditionConst(EC_J2KImageDataMismatch, OFM_dcmj2k, 11, OF_error,
                     "Image data mismatch between DICOM header and JPEG 2000 bitstream");
makeOFConditionConst(EC_J2KUnsupportedPhotometricInterpretation, OFM_dcmj2k, 12, OF_error,
                     "Unsupported photometric interpretation for JPEG 2000 compression");
makeOFConditionConst(EC_J2KUnsupportedPixelRepresentation, OFM_dcmj2k, 13, OF_error,
                     "Unsupported pixel representation for JPEG 2000 compression");
makeOFConditionConst(EC_J2KUnsupportedImageType, OFM_dcmj2k, 14, OF_error,
                     "Unsupported type of image for JPEG 2000 compression");
makeOFConditionConst(EC_J2KTooMuchCompressedData, OFM_dcmj2k, 15, OF_error,
                     "Too much compressed data, trailing data after image");

// ---------------------------------------------------------------------------------------------

DJ2KCodecParameter::DJ2KCodecParameter(Sint32 uidCreation, Sint32 planarConfiguration,
                                       OFBool ignoreOffsetTable)
    : fragmentSize_(0),
      createOffsetTable_(OFTrue),
      preferCookedEncoding_(OFTrue),
      uidCreation_(uidCreation),
      convertToSC_(OFFalse),
      planarConfiguration_(planarConfiguration),
      ignoreOffsetTable_(ignoreOffsetTable)
{
}

// The encoder form, whose parameters registerCodecs mirrors. Planar configuration is left to
// EJ2KPC_auto and the offset table is never ignored. The other constructor fixes fragment size 0,
// offset table on, cooked encoding preferred and no Secondary Capture conversion.
DJ2KCodecParameter::DJ2KCodecParameter(OFBool preferCookedEncoding, Uint32 fragmentSize,
                                       OFBool createOffsetTable, Sint32 uidCreation,
                                       OFBool convertToSC)
    : fragmentSize_(fragmentSize),
      createOffsetTable_(createOffsetTable),
      preferCookedEncoding_(preferCookedEncoding),
      uidCreation_(uidCreation),
      convertToSC_(convertToSC),
      planarConfiguration_(EJ2KPC_auto),
      ignoreOffsetTable_(OFFalse)
{
}

DJ2KCodecParameter::~DJ2KCodecParameter() = default;

DcmCodecParameter* DJ2KCodecParameter::clone() const
{
    // The implicit copy constructor copies every setting.
    return new DJ2KCodecParameter(*this);
}

const char* DJ2KCodecParameter::className() const
{
    return "DJ2KCodecParameter";
}

DJ2KRepresentationParameter::DJ2KRepresentationParameter(Sint32 ratio) : ratio_(ratio) {}

DJ2KRepresentationParameter::~DJ2KRepresentationParameter() = default;

DcmRepresentationParameter* DJ2KRepresentationParameter::clone() const
{
    return new DJ2KRepresentationParameter(*this);
}

const char* DJ2KRepresentationParameter::className() const
{
    return "DJ2KRepresentationParameter";
}

// Class names are compared first, so a representation parameter of another codec never compares
// equal. After that, only the ratio decides.
OFBool DJ2KRepresentationParameter::operator==(const DcmRepresentationParameter& arg) const
{
    const char* argName = arg.className();
    if (argName == nullptr || std::strcmp(argName, className()) != 0)
        return OFFalse;
    return static_cast<const DJ2KRepresentationParameter&>(arg).ratio_ == ratio_;
}

// ---------------------------------------------------------------------------------------------

namespace J2kInternals {

OFLogger& Logger()
{
    // A function-local static is initialised once, on the first call. C++11 makes that first
    // initialisation thread-safe.
    static OFLogger logger = OFLog::getLogger("dcmtk.dcm2k");
    return logger;
}

OFCondition ReadImageInfo(DcmItem* item, DJ2KImageInfo& info)
{
    // Reset first, so a field whose lookup is skipped after a failure keeps its default rather
    // than a value from an earlier call.
    info = DJ2KImageInfo();
    if (item == nullptr)
        return EC_IllegalParameter;

    Uint16 pixelRepresentation = 0;
    // Each lookup runs only while the ones before it succeeded. result holds the first failure.
    OFCondition result = item->findAndGetUint16(DCM_BitsAllocated, info.bitsAllocated);
    if (result.good()) result = item->findAndGetUint16(DCM_BitsStored, info.bitsStored);
    if (result.good()) result = item->findAndGetUint16(DCM_HighBit, info.highBit);
    if (result.good()) result = item->findAndGetUint16(DCM_SamplesPerPixel, info.samplesPerPixel);
    if (result.good()) result = item->findAndGetUint16(DCM_Columns, info.columns);
    if (result.good()) result = item->findAndGetUint16(DCM_Rows, info.rows);
    if (result.good()) result = item->findAndGetUint16(DCM_PixelRepresentation, pixelRepresentation);
    if (result.good()) result = item->findAndGetOFString(DCM_PhotometricInterpretation, info.photometricInterpretation);
    // A missing Pixel Representation leaves 0, which counts as unsigned.
    info.isSigned = pixelRepresentation > 0;

    Sint32 frames = 1;
    // A missing, zero or negative frame count is read as a single frame, independently of the
    // lookups above.
    if (item->findAndGetSint32(DCM_NumberOfFrames, frames).bad() || frames < 1)
        frames = 1;
    info.numberOfFrames = frames;

    info.planarConfiguration = 0;
    // Planar configuration only matters for two or more samples, and is only looked at when every
    // attribute above was found.
    if (result.good() && info.samplesPerPixel >= 2)
    {
        Uint16 planar = 0;
        // A value above 1 is treated like a missing attribute.
        if (item->findAndGetUint16(DCM_PlanarConfiguration, planar).good() && planar <= 1)
        {
            info.planarConfiguration = planar;
        }
        else
        {
            // No usable attribute: the layout some SOP classes imply.
            OFString sopClass;
            item->findAndGetOFString(DCM_SOPClassUID, sopClass);
            if (sopClass == UID_RETIRED_HardcopyColorImageStorage)
                info.planarConfiguration = 1;
            else if ((sopClass == UID_UltrasoundImageStorage || sopClass == UID_UltrasoundMultiframeImageStorage)
                     && info.photometricInterpretation == "YBR_FULL")
                info.planarConfiguration = 1;
        }
    }

    // This check comes before result. An item with 2 samples or zero rows gets EC_InvalidTag even
    // when a lookup failure would otherwise have been returned.
    if ((info.samplesPerPixel != 1 && info.samplesPerPixel != 3) || info.rows == 0 || info.columns == 0)
        return EC_InvalidTag;
    return result;
}

// ---------------------------------------------------------------------------------------------

namespace {

// For example, "bad marker\n" becomes "JPEG2000: bad marker". Newlines are removed wherever they
// occur.
std::string CleanMessage(const char* msg)
{
    std::string text(msg);
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    return "JPEG2000: " + text;
}

} // namespace

void J2kErrorCallback(const char* msg, void*)
{
    // Null and empty messages are dropped, here and in the two handlers below.
    if (msg == nullptr || *msg == '\0')
        return;
    OFLOG_ERROR(Logger(), CleanMessage(msg).c_str());
}

void J2kWarningCallback(const char* msg, void*)
{
    if (msg == nullptr || *msg == '\0')
        return;
    OFLOG_WARN(Logger(), CleanMessage(msg).c_str());
}

void J2kInfoCallback(const char* msg, void*)
{
    if (msg == nullptr || *msg == '\0')
        return;
    // OpenJPEG's informational messages are logged only at debug level.
    OFLOG_DEBUG(Logger(), CleanMessage(msg).c_str());
}

// All three handlers ignore their user data, so null is passed.
void InstallHandlers(opj_codec_t* codec)
{
    opj_set_info_handler(codec, J2kInfoCallback, nullptr);
    opj_set_warning_handler(codec, J2kWarningCallback, nullptr);
    opj_set_error_handler(codec, J2kErrorCallback, nullptr);
}

// ---------------------------------------------------------------------------------------------

namespace {

OPJ_SIZE_T ReadFromMemory(void* buffer, OPJ_SIZE_T count, void* userData)
{
    auto* stream = static_cast<DJ2KMemoryStream*>(userData);
    // Bytes left are the size less how far pos has moved from data.
    const OPJ_SIZE_T remaining = stream->size - static_cast<OPJ_SIZE_T>(stream->pos - stream->data);
    if (remaining == 0)
        return static_cast<OPJ_SIZE_T>(-1);
    // A short read is allowed. For example, 10 bytes left with 4096 asked copies 10.
    const OPJ_SIZE_T n = std::min(count, remaining);
    std::memcpy(buffer, stream->pos, n);
    stream->pos += n;
    return n;
}

OPJ_OFF_T SkipInMemory(OPJ_OFF_T count, void* userData)
{
    auto* stream = static_cast<DJ2KMemoryStream*>(userData);
    const OPJ_SIZE_T remaining = stream->size - static_cast<OPJ_SIZE_T>(stream->pos - stream->data);
    // A negative skip, or any skip at the end, fails with -1.
    if (remaining == 0 || count < 0)
        return -1;
    // A forward skip stops at the end and reports how far it went. For example, 5 left with 100
    // asked returns 5.
    const OPJ_SIZE_T n = std::min(static_cast<OPJ_SIZE_T>(count), remaining);
    stream->pos += n;
    return static_cast<OPJ_OFF_T>(n);
}

OPJ_BOOL SeekInMemory(OPJ_OFF_T offset, void* userData)
{
    auto* stream = static_cast<DJ2KMemoryStream*>(userData);
    OPJ_SIZE_T target = 0;
    // The target is clamped to 0..size, so a negative offset lands at the start and the seek never
    // fails.
    if (offset > 0)
        target = std::min(static_cast<OPJ_SIZE_T>(offset), stream->size);
    stream->pos = stream->data + target;
    return OPJ_TRUE;
}

bool GrowWriteBuffer(DJ2KWriteBuffer* buffer, OPJ_SIZE_T needed)
{
    if (needed <= buffer->allocated)
        return true;
    // The buffer grows to exactly what is needed. If realloc fails, the old block stays valid and
    // in place.
    void* grown = std::realloc(buffer->start, needed);
    if (grown == nullptr)
        return false;
    buffer->start = static_cast<OPJ_BYTE*>(grown);
    buffer->allocated = needed;
    return true;
}

OPJ_SIZE_T WriteToMemory(void* data, OPJ_SIZE_T count, void* userData)
{
    auto* buffer = static_cast<DJ2KWriteBuffer*>(userData);
    // Refuses a count for which pos + count + 1 would wrap.
    if (count > static_cast<OPJ_SIZE_T>(-1) - buffer->pos - 1)
        return static_cast<OPJ_SIZE_T>(-1);
    if (!GrowWriteBuffer(buffer, buffer->pos + count))
        return static_cast<OPJ_SIZE_T>(-1);
    std::memcpy(buffer->start + buffer->pos, data, count);
    buffer->pos += count;
    // end marks the furthest byte written, so rewriting bytes after a backward seek keeps the full
    // length.
    buffer->end = std::max(buffer->end, buffer->pos);
    return count;
}

OPJ_OFF_T SkipInWriteBuffer(OPJ_OFF_T count, void* userData)
{
    auto* buffer = static_cast<DJ2KWriteBuffer*>(userData);
    if (count < 0)
        return -1;
    const OPJ_SIZE_T target = buffer->pos + static_cast<OPJ_SIZE_T>(count);
    // A skip within written data only moves pos. For example, with pos = end = 10, a skip of 6
    // zeroes bytes 10 to 15 and sets end to 16.
    if (target > buffer->end)
    {
        // Skipped bytes of a write stream read as zeros.
        if (!GrowWriteBuffer(buffer, target))
            return -1;
        std::memset(buffer->start + buffer->end, 0, target - buffer->end);
        buffer->end = target;
    }
    buffer->pos = target;
    return count;
}

OPJ_BOOL SeekInWriteBuffer(OPJ_OFF_T offset, void* userData)
{
    auto* buffer = static_cast<DJ2KWriteBuffer*>(userData);
    if (offset < 0)
        return OPJ_FALSE;
    // A seek past end is turned into a skip from pos, so the gap is zero-filled. For example, pos
    // 4, end 10 and offset 20 give a skip of 16, which zeroes bytes 10 to 19.
    if (static_cast<OPJ_SIZE_T>(offset) > buffer->end)
        return SkipInWriteBuffer(static_cast<OPJ_OFF_T>(offset - buffer->pos), userData) >= 0;
    buffer->pos = static_cast<OPJ_SIZE_T>(offset);
    return OPJ_TRUE;
}

// Installed as the stream's free function. OpenJPEG calls it when the stream is destroyed, and it
// releases both the bytes and the descriptor.
void FreeWriteBuffer(void* userData)
{
    auto* buffer = static_cast<DJ2KWriteBuffer*>(userData);
    std::free(buffer->start);
    delete buffer;
}

} // namespace

opj_stream_t* CreateReadStream(DJ2KMemoryStream* descriptor)
{
    // OPJ_TRUE makes an input stream. The length set below tells OpenJPEG how many bytes the data
    // holds.
    opj_stream_t* stream = opj_stream_default_create(OPJ_TRUE);
    if (stream == nullptr)
        return nullptr;
    // No free function is given: the descriptor stays the caller's and must outlive the stream.
    opj_stream_set_user_data(stream, descriptor, nullptr);
    opj_stream_set_user_data_length(stream, descriptor->size);
    opj_stream_set_read_function(stream, ReadFromMemory);
    opj_stream_set_skip_function(stream, SkipInMemory);
    opj_stream_set_seek_function(stream, SeekInMemory);
    return stream;
}

opj_stream_t* CreateWriteStream(DJ2KWriteBuffer*& buffer)
{
    // Cleared first, so every failure leaves the caller with null.
    buffer = nullptr;
    opj_stream_t* stream = opj_stream_default_create(OPJ_FALSE);
    if (stream == nullptr)
        return nullptr;
    auto* owned = new (std::nothrow) DJ2KWriteBuffer;
    if (owned == nullptr)
    {
        // The stream holds no user data yet, so destroying it frees nothing else.
        opj_stream_destroy(stream);
        return nullptr;
    }
    opj_stream_set_user_data(stream, owned, FreeWriteBuffer);
    opj_stream_set_write_function(stream, WriteToMemory);
    opj_stream_set_skip_function(stream, SkipInWriteBuffer);
    opj_stream_set_seek_function(stream, SeekInWriteBuffer);
    // The caller may read the buffer but must not free it, because destroying the stream frees it
    // through FreeWriteBuffer.
    buffer = owned;
    return stream;
}

// ---------------------------------------------------------------------------------------------

namespace {

OFCondition AppendEndOfCodestream(std::vector<Uint8>& stream)
{
    // Refuses an empty stream, so a bare marker is never returned as data.
    if (stream.empty())
        return EC_InvalidStream;
    stream.push_back(0xFF);
    stream.push_back(0xD9);
    OFLOG_INFO(Logger(), "Appended EOC marker to data stream.");
    return EC_Normal;
}

} // namespace

// Cases, in order. An empty stream is left alone, and one ending FF D9 is complete. If FF D9 is
// followed by one byte, that byte is dropped. A last byte other than zero gets the marker
// appended. A trailing zero is judged from the last SOT marker's tile-part length (Psot).
OFCondition RepairEndOfCodestream(std::vector<Uint8>& stream)
{
    const size_t length = stream.size();
    if (length == 0)
        return EC_Normal;
    if (length >= 2 && stream[length - 2] == 0xFF && stream[length - 1] == 0xD9)
        return EC_Normal;
    if (length >= 3 && stream[length - 3] == 0xFF && stream[length - 2] == 0xD9)
    {
        stream.pop_back();
        return EC_Normal;
    }

    OFLOG_WARN(Logger(), "Data stream is missing mandatory EOC marker. Try to append marker to satisfy decoder.");
    if (stream[length - 1] != 0)
        return AppendEndOfCodestream(stream);

    // Only streams of 16 bytes or more are searched. A shorter stream that ends in zero fails.
    if (length >= 16)
    {
        // The last tile part tells whether the trailing zero is code-stream data or padding.
        for (size_t pos = length - 2; pos >= 2; --pos)
        {
            if (stream[pos] != 0xFF || stream[pos + 1] != 0x90)
                continue;
            // An SOT within 16 bytes of the end is not used. The search stops and fails with "SOT
            // not found".
            if (pos >= length - 16)
                break;
            const unsigned segmentLength = (unsigned(stream[pos + 2]) << 8) | stream[pos + 3];
            // The SOT segment must be 10 bytes long, or the stream fails.
            if (segmentLength != 10)
                break;
            const uint64_t psot = (uint64_t(stream[pos + 6]) << 24) | (uint64_t(stream[pos + 7]) << 16)
                                  | (uint64_t(stream[pos + 8]) << 8) | uint64_t(stream[pos + 9]);
            const uint64_t toEnd = length - pos;
            // Psot counts from the SOT marker to the end of its tile part. For example, in a
            // 1000-byte stream with SOT at 900, Psot 100 means the zero is tile data, while Psot
            // 99 means it is one byte of value padding.
            if (psot == toEnd)
            {
                OFLOG_INFO(Logger(), "Detected codec padding - ignore.");
                return AppendEndOfCodestream(stream);
            }
            if (psot + 1 == toEnd)
            {
                OFLOG_INFO(Logger(), "Detected DICOM value padding - remove.");
                stream.pop_back();
                return AppendEndOfCodestream(stream);
            }
            OFLOG_ERROR(Logger(), "Failed to correct missing EOC marker.");
            return EC_InvalidStream;
        }
    }
    OFLOG_ERROR(Logger(), "EOC missing and SOT not found.");
    return EC_InvalidStream;
}

} // namespace J2kInternals
