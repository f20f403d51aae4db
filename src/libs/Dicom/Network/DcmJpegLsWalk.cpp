#include "DcmJpegLsWalk.h"

#include "dcmj2k/libsrc/djfraglist.h"

#include <dcmtk/dcmdata/dcpxitem.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The frame's fragments as one run of bytes, read where the walk asks (the header is read
// forwards, but a segment is left by its length, which may lie behind what its content read).
class JoinedBytes {
public:
    JoinedBytes(const DcmFragmentList& fragments, unsigned long first, unsigned long last)
    {
        for (unsigned long i = std::max<unsigned long>(first, 1); i <= last && i < fragments.size(); ++i) {
            DcmPixelItem* item = fragments.item(i);
            Uint8* bytes = nullptr;
            const Uint32 length = item ? item->getLength() : 0;
            if (length == 0 || item->getUint8Array(bytes).bad() || !bytes)
                continue;
            m_data.push_back(bytes);
            m_starts.push_back(m_length);
            m_length += length;
        }
    }

    std::uint64_t Length() const { return m_length; }

    // The byte at offset; false past the end.
    bool At(std::uint64_t offset, unsigned& byte) const
    {
        if (offset >= m_length)
            return false;
        // The fragment that holds offset: the last one starting at or before it.
        const auto it = std::upper_bound(m_starts.begin(), m_starts.end(), offset);
        const size_t index = static_cast<size_t>(it - m_starts.begin()) - 1;
        byte = m_data[index][offset - m_starts[index]];
        return true;
    }

    bool Word(std::uint64_t offset, unsigned& word) const
    {
        unsigned high = 0, low = 0;
        if (!At(offset, high) || !At(offset + 1, low))
            return false;
        word = (high << 8) | low;
        return true;
    }

private:
    std::vector<const Uint8*> m_data;
    std::vector<std::uint64_t> m_starts;
    std::uint64_t m_length = 0;
};

std::string Hex(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

const char* SegmentName(unsigned marker)
{
    switch (marker) {
    case 0xda:
        return "scan header";
    case 0xf7:
        return "frame header";
    case 0xf8:
        return "preset parameters segment";
    case 0xe0:
        return "APP0 segment";
    case 0xe8:
        return "APP8 segment";
    default:
        return "marker segment";
    }
}

// The longest scan header the decoder copies (its buffer), counted as it counts: behind the
// marker and the two length bytes.
constexpr unsigned kMaxScanHeaderBytes = 20;

} // namespace

JpegLsWalk WalkJpegLsFrame(const DcmFragmentList& fragments, unsigned long first, unsigned long last)
{
    JpegLsWalk walk;
    const JoinedBytes bytes(fragments, first, last);
    walk.length = bytes.Length();
    const std::uint64_t n = walk.length;
    {
        unsigned a = 0, b = 0, c = 0;
        if (n >= 2 && bytes.At(n - 2, a) && bytes.At(n - 1, b) && a == 0xff && b == 0xd9)
            walk.endOfImage = true;
        else if (n >= 3 && bytes.At(n - 3, a) && bytes.At(n - 2, b) && bytes.At(n - 1, c) && a == 0xff && b == 0xd9
                 && c == 0)
            walk.endOfImage = true;
    }

    unsigned soi0 = 0, soi1 = 0;
    if (!bytes.At(0, soi0) || !bytes.At(1, soi1) || soi0 != 0xff || soi1 != 0xd8) {
        walk.refusal = "does not begin with a start-of-image marker (FF D8)";
        return walk;
    }
    const std::string cut = "ends inside its header, before its first scan";
    std::uint64_t offset = 2;
    // Each segment moves the walk on by four bytes at least, or ends it (a length below 2 points
    // into the length itself, whose first byte is no marker).
    for (;;) {
        unsigned ff = 0, marker = 0, length = 0;
        if (!bytes.At(offset, ff)) {
            walk.refusal = cut;
            return walk;
        }
        if (ff != 0xff) {
            walk.refusal = "holds byte " + Hex(ff, 2) + " at offset " + std::to_string(offset)
                         + " where its decoder reads a marker";
            return walk;
        }
        if (!bytes.At(offset + 1, marker) || !bytes.Word(offset + 2, length)) {
            walk.refusal = cut;
            return walk;
        }
        const std::uint64_t start = offset + 2; // of the segment's length, as the decoder keeps it
        const std::uint64_t content = start + 2;
        const std::string inside = std::string("ends inside its ") + SegmentName(marker) + ", before its first scan";
        unsigned v = 0;
        switch (marker) {
        case 0xda: { // start of scan: the header read ends here
            unsigned count = 0, interleave = 0;
            if (!bytes.At(content, count) || !bytes.At(content + 1 + 2ull * count + 1, interleave)) {
                walk.refusal = inside;
                return walk;
            }
            walk.interleave = interleave;
            // The scan's decoder copies the header by the low byte of its length alone.
            const unsigned low = length & 0xff;
            if (low < 2 || low - 2 > kMaxScanHeaderBytes) {
                walk.refusal = "has a scan header of length " + std::to_string(length) + " at offset "
                             + std::to_string(offset) + ", which its decoder does not read";
                return walk;
            }
            walk.scanData = offset + 2 + low;
            if (walk.scanData > n) {
                walk.refusal = "ends inside its scan header";
                return walk;
            }
            return walk;
        }
        case 0xf7: { // start of frame, JPEG-LS
            unsigned precision = 0, height = 0, width = 0, components = 0;
            if (!bytes.At(content, precision) || !bytes.Word(content + 1, height) || !bytes.Word(content + 3, width)
                || !bytes.At(content + 5, components)) {
                walk.refusal = inside;
                return walk;
            }
            walk.bitsPerSample = precision;
            walk.height = height;
            walk.width = width;
            walk.components = components;
            break;
        }
        case 0xfe: // comment
        case 0xe7: // colour space: read past
            break;
        case 0xf8: { // preset parameters: type 1 holds five words
            unsigned type = 0;
            if (!bytes.At(content, type) || (type == 1 && !bytes.At(content + 10, v))) {
                walk.refusal = inside;
                return walk;
            }
            break;
        }
        case 0xe0: { // JFIF: read while it matches "JFIF\0", then nine bytes
            static const unsigned char kJfif[] = {'J', 'F', 'I', 'F', 0};
            bool matches = true;
            for (std::uint64_t i = 0; i < sizeof kJfif && matches; ++i) {
                if (!bytes.At(content + i, v)) {
                    walk.refusal = inside;
                    return walk;
                }
                matches = v == kJfif[i];
            }
            if (matches && !bytes.At(content + sizeof kJfif + 8, v)) {
                walk.refusal = inside;
                return walk;
            }
            break;
        }
        case 0xe8: { // colour transform: "mrfx" and its number
            unsigned tag[4] = {};
            for (std::uint64_t i = 0; i < 4; ++i)
                if (!bytes.At(content + i, tag[i])) {
                    walk.refusal = inside;
                    return walk;
                }
            if (tag[0] != 'm' || tag[1] != 'r' || tag[2] != 'f' || tag[3] != 'x')
                break;
            if (!bytes.At(content + 4, v)) {
                walk.refusal = inside;
                return walk;
            }
            if (v > 3) {
                walk.refusal = "declares colour transform " + std::to_string(v) + ", which its decoder does not take";
                return walk;
            }
            walk.colourTransform = v;
            break;
        }
        default:
            walk.refusal = "holds a marker its decoder does not take (FF" + Hex(marker, 2) + " at offset "
                         + std::to_string(offset) + ")";
            return walk;
        }
        offset = start + length;
    }
}
