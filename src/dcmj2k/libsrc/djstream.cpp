#include "djstream.h"
#include "djfraglist.h"

#include "dcmtk/dcmdata/dcpxitem.h"

#include <algorithm>
#include <cstring>

namespace J2kInternals {

namespace {

OPJ_SIZE_T ReadFragments(void* buffer, OPJ_SIZE_T count, void* userData)
{
    auto* stream = static_cast<FragmentStream*>(userData);
    if (stream->pos >= stream->size)
        return static_cast<OPJ_SIZE_T>(-1);
    const uint64_t n = std::min<uint64_t>(count, stream->size - stream->pos);
    auto* out = static_cast<Uint8*>(buffer);
    uint64_t done = 0;
    // The parts lie in the stream's order, so their ends ascend: the first to read from is
    // found by halving, not by a walk over every part before it on each of OpenJPEG's reads.
    const uint64_t from = stream->pos;
    auto part = std::partition_point(stream->parts.begin(), stream->parts.end(),
                                     [from](const FragmentStream::Part& p) { return p.start + p.length <= from; });
    while (done < n)
    {
        const uint64_t at = stream->pos + done;
        if (at >= stream->kept)
        {
            std::memcpy(out + done, stream->tail.data() + (at - stream->kept), static_cast<size_t>(n - done));
            break;
        }
        while (part != stream->parts.end() && part->start + part->length <= at)
            ++part;
        if (part == stream->parts.end())
            return static_cast<OPJ_SIZE_T>(-1);
        const uint64_t offset = at - part->start;
        const uint64_t length = std::min({uint64_t(part->length) - offset, stream->kept - at, n - done});
        if (part->item->getPartialValue(out + done, static_cast<Uint32>(offset), static_cast<Uint32>(length),
                                        &stream->cache)
                .bad())
            return static_cast<OPJ_SIZE_T>(-1);
        done += length;
    }
    stream->pos += n;
    return static_cast<OPJ_SIZE_T>(n);
}

OPJ_OFF_T SkipFragments(OPJ_OFF_T count, void* userData)
{
    auto* stream = static_cast<FragmentStream*>(userData);
    if (stream->pos >= stream->size || count < 0)
        return -1;
    const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(count), stream->size - stream->pos);
    stream->pos += n;
    return static_cast<OPJ_OFF_T>(n);
}

OPJ_BOOL SeekFragments(OPJ_OFF_T offset, void* userData)
{
    auto* stream = static_cast<FragmentStream*>(userData);
    stream->pos = offset > 0 ? std::min<uint64_t>(static_cast<uint64_t>(offset), stream->size) : 0;
    return OPJ_TRUE;
}

bool StartsLikeCodestream(const Uint8* data, Uint32 length)
{
    static const Uint8 kSocSiz[4] = {0xFF, 0x4F, 0xFF, 0x51};
    static const Uint8 kJp2Signature[12] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
    if (length >= 4 && std::memcmp(data, kSocSiz, 4) == 0)
        return true;
    return length > 12 && std::memcmp(data, kJp2Signature, 12) == 0;
}

Uint32 LittleEndian32(const Uint8* p)
{
    return Uint32(p[0]) | (Uint32(p[1]) << 8) | (Uint32(p[2]) << 16) | (Uint32(p[3]) << 24);
}

uint32_t BigEndian32(const Uint8* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

unsigned BigEndian16(const Uint8* p)
{
    return (unsigned(p[0]) << 8) | unsigned(p[1]);
}

// Where the code stream starts: at once in a raw stream, in the first contiguous code-stream
// box ("jp2c") of a JP2 file. False when there is none.
bool FindCodestream(const Uint8* data, size_t length, OPJ_CODEC_FORMAT format, size_t& offset)
{
    if (format == OPJ_CODEC_J2K)
    {
        offset = 0;
        return true;
    }
    size_t pos = 0;
    while (length - pos >= 8)
    {
        uint64_t boxLength = BigEndian32(data + pos);
        size_t header = 8;
        if (boxLength == 1)
        {
            if (length - pos < 16)
                return false;
            boxLength = (uint64_t(BigEndian32(data + pos + 8)) << 32) | BigEndian32(data + pos + 12);
            header = 16;
        }
        else if (boxLength == 0)
        {
            boxLength = length - pos; // the last box runs to the end
        }
        if (boxLength < header || boxLength > length - pos)
            return false;
        if (std::memcmp(data + pos + 4, "jp2c", 4) == 0)
        {
            offset = pos + header;
            return true;
        }
        pos += static_cast<size_t>(boxLength);
    }
    return false;
}

// The smallest tile-part a tile can have: its SOT marker segment and the SOD marker. Every
// tile of the grid has at least one.
constexpr uint64_t kMinTileBytes = 14;

// What the coding style markers (COD, COC) of the main header and the tile-part headers
// declare, taken at their most costly: the most layers and resolution levels, the smallest
// code-blocks and precincts any of them names.
struct DeclaredCoding
{
    bool found = false;
    unsigned layers = 0;
    unsigned levels = 0;
    unsigned blockWidth = 15; // exponents
    unsigned blockHeight = 15;
    unsigned precinctWidth = 15;
    unsigned precinctHeight = 15;
};

// Reads the coding style of a COD (withLayers) or COC segment from its Scod or Scoc byte on.
bool ReadCodingStyle(const Uint8* p, const Uint8* end, bool withLayers, DeclaredCoding& coding)
{
    const size_t fixed = withLayers ? 10 : 6; // Scod, SGcod (4), SPcod (5); Scoc, SPcoc (5)
    if (end - p < static_cast<ptrdiff_t>(fixed))
        return false;
    const bool precincts = (p[0] & 1) != 0;
    if (withLayers)
    {
        coding.layers = std::max(coding.layers, BigEndian16(p + 2));
        p += 5;
    }
    else
    {
        p += 1;
    }
    const unsigned levels = p[0];
    if (levels > 32 || p[1] > 8 || p[2] > 8)
        return false;
    coding.levels = std::max(coding.levels, levels);
    coding.blockWidth = std::min(coding.blockWidth, unsigned(p[1]) + 2);
    coding.blockHeight = std::min(coding.blockHeight, unsigned(p[2]) + 2);
    p += 5;
    if (precincts)
    {
        if (end - p < static_cast<ptrdiff_t>(levels) + 1)
            return false;
        for (unsigned r = 0; r <= levels; ++r)
        {
            coding.precinctWidth = std::min(coding.precinctWidth, unsigned(p[r] & 0x0F));
            coding.precinctHeight = std::min(coding.precinctHeight, unsigned(p[r] >> 4));
        }
    }
    coding.found = coding.found || withLayers;
    return true;
}

// Reads the marker segments of a header from p up to the marker that ends it (SOT for the
// main header, SOD for a tile-part header), which p is left at. False when the header is not
// a sequence of marker segments.
bool ReadHeaderSegments(const Uint8*& p, const Uint8* end, unsigned endMarker, unsigned components,
                        DeclaredCoding& coding)
{
    for (;;)
    {
        if (end - p < 2)
            return false;
        const unsigned marker = BigEndian16(p);
        if (marker == endMarker)
            return true;
        if (marker < 0xFF00 || end - p < 4)
            return false;
        const unsigned length = BigEndian16(p + 2);
        if (length < 2 || static_cast<size_t>(end - p) - 2 < length)
            return false;
        const Uint8* body = p + 4;
        const Uint8* bodyEnd = p + 2 + length;
        if (marker == 0xFF52 && !ReadCodingStyle(body, bodyEnd, true, coding))
            return false;
        if (marker == 0xFF53 && !ReadCodingStyle(body + (components < 257 ? 1 : 2), bodyEnd, false, coding))
            return false;
        p = bodyEnd;
    }
}

// Packets and code-blocks of one tile of one component under the coding style.
void TileWork(uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1, const DeclaredCoding& coding, uint64_t& packets,
              uint64_t& blocks)
{
    for (unsigned r = 0; r <= coding.levels; ++r)
    {
        const unsigned reduction = coding.levels - r;
        const uint64_t rx0 = CeilShift(x0, reduction), rx1 = CeilShift(x1, reduction);
        const uint64_t ry0 = CeilShift(y0, reduction), ry1 = CeilShift(y1, reduction);
        if (rx1 <= rx0 || ry1 <= ry0)
            continue;
        const unsigned px = coding.precinctWidth, py = coding.precinctHeight;
        packets += (CeilShift(rx1, px) - (rx0 >> px)) * (CeilShift(ry1, py) - (ry0 >> py)) * coding.layers;
        // A resolution above the lowest holds three bands of half its size, their code-blocks
        // no larger than half a precinct.
        const unsigned bands = r == 0 ? 1 : 3;
        const unsigned bw = std::min(coding.blockWidth, r == 0 || px == 0 ? px : px - 1);
        const unsigned bh = std::min(coding.blockHeight, r == 0 || py == 0 ? py : py - 1);
        const uint64_t width = r == 0 ? rx1 - rx0 : CeilShift(rx1 - rx0, 1);
        const uint64_t height = r == 0 ? ry1 - ry0 : CeilShift(ry1 - ry0, 1);
        blocks += bands * (CeilShift(width, bw) + 1) * (CeilShift(height, bh) + 1);
    }
}

// OpenJPEG sets up every code-block and walks every packet a stream declares, whether the
// stream holds data for them or not. A complete stream holds every packet (an empty one takes
// a byte), and a real image has data in most of its code-blocks. A stream that declares work
// far beyond its bytes is refused before OpenJPEG sees it: three hundred bytes naming thousands
// of layers over tiny precincts kept OpenJPEG busy for minutes.
constexpr uint64_t kFreePackets = 1024;
constexpr uint64_t kPacketsPerByte = 2;
constexpr uint64_t kFreeCodeBlocks = 4096;
constexpr uint64_t kCodeBlocksPerByte = 4;

OFCondition CheckDeclaredWork(const Uint8* p, const Uint8* end, uint32_t width, uint32_t height, uint32_t tileWidth,
                              uint32_t tileHeight, unsigned components, size_t length)
{
    DeclaredCoding coding;
    if (!ReadHeaderSegments(p, end, 0xFF90, components, coding) || !coding.found)
        return EC_J2KInvalidCompressedData;
    // The tile-part headers, each tile-part found from the one before by its length (Psot).
    for (size_t parts = 0; end - p >= 12 && BigEndian16(p) == 0xFF90 && parts < length / kMinTileBytes; ++parts)
    {
        const Uint8* sot = p;
        const uint32_t partLength = BigEndian32(p + 6);
        p += 12;
        if (!ReadHeaderSegments(p, end, 0xFF93, components, coding))
            return EC_J2KInvalidCompressedData;
        if (partLength < 12 || partLength > static_cast<size_t>(end - sot))
            break;
        p = sot + partLength;
    }

    const uint64_t packetLimit = kFreePackets + kPacketsPerByte * uint64_t(length);
    const uint64_t blockLimit = kFreeCodeBlocks + kCodeBlocksPerByte * uint64_t(length);
    uint64_t packets = 0;
    uint64_t blocks = 0;
    for (uint64_t y0 = 0; y0 < height; y0 += tileHeight)
    {
        for (uint64_t x0 = 0; x0 < width; x0 += tileWidth)
        {
            uint64_t tilePackets = 0;
            uint64_t tileBlocks = 0;
            TileWork(x0, y0, std::min<uint64_t>(x0 + tileWidth, width), std::min<uint64_t>(y0 + tileHeight, height),
                     coding, tilePackets, tileBlocks);
            packets += tilePackets * components;
            blocks += tileBlocks * components;
            if (packets > packetLimit)
                return EC_J2KInvalidCompressedData;
            if (blocks > blockLimit)
                return EC_TooManyBytesRequested;
        }
    }
    return EC_Normal;
}

// Compares the image and tile grid that the SIZ marker declares with the attributes and the
// stream's length before OpenJPEG reads the main header: OpenJPEG sets up every tile of the
// grid as it reads it, so a few hundred bytes that claim a huge image, or a grid of tens of
// thousands of tiles, would cost it seconds and memory before anything could be compared.
OFCondition CheckDeclaredImage(const Uint8* data, size_t length, OPJ_CODEC_FORMAT format, const DJ2KImageInfo& info)
{
    size_t offset = 0;
    if (!FindCodestream(data, length, format, offset))
        return EC_J2KInvalidCompressedData;
    const Uint8* siz = data + offset;
    const size_t available = length - offset;
    // SOC, SIZ, Lsiz, Rsiz, eight 32-bit sizes and offsets, Csiz: 42 bytes, then 3 per component.
    if (available < 42 || BigEndian16(siz) != 0xFF4F || BigEndian16(siz + 2) != 0xFF51)
        return EC_J2KInvalidCompressedData;
    const unsigned segmentLength = BigEndian16(siz + 4);
    const uint32_t width = BigEndian32(siz + 8);
    const uint32_t height = BigEndian32(siz + 12);
    const uint32_t x0 = BigEndian32(siz + 16);
    const uint32_t y0 = BigEndian32(siz + 20);
    const uint32_t tileWidth = BigEndian32(siz + 24);
    const uint32_t tileHeight = BigEndian32(siz + 28);
    const uint32_t tileX0 = BigEndian32(siz + 32);
    const uint32_t tileY0 = BigEndian32(siz + 36);
    const unsigned components = BigEndian16(siz + 40);
    if (x0 != 0 || y0 != 0 || width != info.columns || height != info.rows || components != info.samplesPerPixel)
        return EC_J2KImageDataMismatch;
    if (segmentLength != 38 + 3 * components || available < 4 + uint64_t(segmentLength))
        return EC_J2KInvalidCompressedData;
    for (unsigned c = 0; c < components; ++c)
        if (siz[42 + 3 * c + 1] != 1 || siz[42 + 3 * c + 2] != 1)
            return EC_J2KImageDataMismatch; // sub-sampled components
    if (tileWidth == 0 || tileHeight == 0 || tileX0 != 0 || tileY0 != 0)
        return EC_J2KInvalidCompressedData;
    const uint64_t tiles = ((uint64_t(width) + tileWidth - 1) / tileWidth) * ((uint64_t(height) + tileHeight - 1) / tileHeight);
    if (tiles * kMinTileBytes > available)
        return EC_J2KInvalidCompressedData;
    const Uint8* end = siz + available;
    return CheckDeclaredWork(siz + 4 + segmentLength, end, width, height, tileWidth, tileHeight, components, available);
}

} // namespace

Uint32 FragmentsOfFrame(const DcmFragmentList& fragments, Uint32 frameCount, Uint32 frameIndex, Uint32 currentItem,
                        bool ignoreOffsetTable)
{
    const Uint32 items = static_cast<Uint32>(fragments.size());
    if (currentItem >= items)
        return 0;
    if (frameCount <= 1 || frameIndex + 1 == frameCount)
        return items - currentItem;
    if (items == frameCount + 1)
        return 1;

    if (!ignoreOffsetTable)
    {
        DcmPixelItem* table = fragments.item(0);
        Uint8* tableData = nullptr;
        if (table != nullptr && table->getLength() == 4ull * frameCount && table->getUint8Array(tableData).good()
            && tableData != nullptr)
        {
            const Uint32 nextOffset = LittleEndian32(tableData + 4 * (frameIndex + 1));
            if (nextOffset != 0)
            {
                // The frame runs up to the fragment the next one starts at, or to the end when
                // the next one is said to start just behind the last fragment. An offset at or
                // before the current fragment says nothing: the code streams tell then.
                unsigned long next = fragments.fragmentAtOffset(nextOffset);
                if (next == 0 && nextOffset == fragments.endOffset())
                    next = items;
                if (next > currentItem)
                    return static_cast<Uint32>(next) - currentItem;
            }
        }
    }

    // No usable offset table: the next frame begins with a fragment that starts a code stream.
    for (Uint32 i = currentItem + 1; i < items; ++i)
    {
        DcmPixelItem* item = fragments.item(i);
        Uint8* data = nullptr;
        const Uint32 length = item->getLength();
        if (length <= 3 || item->getUint8Array(data).bad() || data == nullptr)
            break;
        if (StartsLikeCodestream(data, length))
            return i - currentItem;
    }
    return 0;
}

OFCondition CheckCodestream(std::vector<Uint8>& codestream, const DJ2KImageInfo& info, OPJ_CODEC_FORMAT& format)
{
    OFCondition result = RepairEndOfCodestream(codestream);
    if (result.bad())
        return result;

    static const Uint8 kJp2Signature[12] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
    static const Uint8 kJp2Magic[4] = {0x0D, 0x0A, 0x87, 0x0A};
    static const Uint8 kSocSiz[4] = {0xFF, 0x4F, 0xFF, 0x51};
    const size_t length = codestream.size();
    const Uint8* data = codestream.data();
    format = OPJ_CODEC_UNKNOWN;
    if (length > 12 && std::memcmp(data, kJp2Signature, 12) == 0)
        format = OPJ_CODEC_JP2;
    else if (length >= 5 && std::memcmp(data, kJp2Magic, 4) == 0)
        format = OPJ_CODEC_JP2;
    else if (length >= 4 && std::memcmp(data, kSocSiz, 4) == 0)
        format = OPJ_CODEC_J2K;
    if (format == OPJ_CODEC_UNKNOWN)
        return EC_J2KInvalidCompressedData;
    return CheckDeclaredImage(data, length, format, info);
}

void ReadFrom(opj_stream_t* stream, FragmentStream& fragments)
{
    opj_stream_set_user_data(stream, &fragments, nullptr);
    opj_stream_set_user_data_length(stream, fragments.size);
    opj_stream_set_read_function(stream, ReadFragments);
    opj_stream_set_skip_function(stream, SkipFragments);
    opj_stream_set_seek_function(stream, SeekFragments);
}

} // namespace J2kInternals
