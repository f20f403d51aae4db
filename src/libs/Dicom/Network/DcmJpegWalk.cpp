#include "DcmJpegWalk.h"

#include "dcmj2k/libsrc/djfraglist.h"

#include <dcmtk/dcmdata/dcpxitem.h>

#include <algorithm>

namespace {

// The bytes of fragment index, loaded; false when there is no such fragment or it holds none
// (the decoder is handed no data for it and stops).
bool FragmentBytes(const DcmFragmentList& fragments, unsigned long index, const Uint8*& data, Uint32& length)
{
    DcmPixelItem* item = index == 0 ? nullptr : fragments.item(index);
    Uint8* bytes = nullptr;
    if (!item || item->getLength() == 0 || item->getUint8Array(bytes).bad() || !bytes)
        return false;
    data = bytes;
    length = item->getLength();
    return true;
}

// A frame's fragments as the decoder is handed them: the next one when the one before is used up.
class FragmentReader {
public:
    FragmentReader(const DcmFragmentList& fragments, unsigned long first) : m_fragments(fragments), m_index(first)
    {
        if (!FragmentBytes(m_fragments, first, m_data, m_length))
            m_ended = true;
    }

    // The next byte; false at the end of the frame's data.
    bool Byte(unsigned& byte)
    {
        while (m_offset >= m_length)
            if (!Advance())
                return false;
        byte = m_data[m_offset++];
        ++m_consumed;
        return true;
    }

    bool Word(unsigned& word)
    {
        unsigned high = 0, low = 0;
        if (!Byte(high) || !Byte(low))
            return false;
        word = (high << 8) | low;
        return true;
    }

    // Skips count bytes; false when the data end first.
    bool Skip(std::uint64_t count)
    {
        for (;;) {
            const std::uint64_t left = m_length - m_offset;
            if (count <= left) {
                m_offset += static_cast<Uint32>(count);
                m_consumed += count;
                return true;
            }
            count -= left;
            m_offset = m_length;
            m_consumed += left;
            if (!Advance())
                return false;
        }
    }

    // The next byte begins a fragment that starts a JPEG stream of its own (FF D8).
    bool AtStreamStart() const
    {
        const Uint8* data = nullptr;
        Uint32 length = 0;
        return !m_ended && m_offset >= m_length && FragmentBytes(m_fragments, m_index + 1, data, length) && length >= 2
            && data[0] == 0xff && data[1] == 0xd8;
    }

    unsigned long Index() const { return m_index; }
    // The bytes of the frame's data read or skipped so far.
    std::uint64_t Consumed() const { return m_consumed; }
    // Of the byte read last, within Index().
    Uint32 LastOffset() const { return m_offset - 1; }
    // A fragment without data that the frame's data run into (0: none).
    unsigned long EmptyFragment() const { return m_empty; }

private:
    bool Advance()
    {
        if (m_ended)
            return false;
        const unsigned long next = m_index + 1;
        if (!FragmentBytes(m_fragments, next, m_data, m_length)) {
            if (next < m_fragments.size())
                m_empty = next;
            m_ended = true;
            m_length = 0;
            m_offset = 0;
            return false;
        }
        m_index = next;
        m_offset = 0;
        return true;
    }

    const DcmFragmentList& m_fragments;
    unsigned long m_index;
    const Uint8* m_data = nullptr;
    Uint32 m_length = 0;
    Uint32 m_offset = 0;
    bool m_ended = false;
    unsigned long m_empty = 0;
    std::uint64_t m_consumed = 0;
};

std::string Hex(unsigned marker)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text = "0x";
    for (int shift = 12; shift >= 0; shift -= 4)
        text += digits[(marker >> shift) & 0xf];
    return text;
}

std::string SegmentName(unsigned code)
{
    switch (code) {
    case 0xc4:
        return "DHT segment";
    case 0xcc:
        return "DAC segment";
    case 0xda:
        return "scan header";
    case 0xdb:
        return "DQT segment";
    case 0xdc:
        return "DNL segment";
    case 0xdd:
        return "DRI segment";
    case 0xfe:
        return "COM segment";
    default:
        if (code >= 0xe0 && code <= 0xef)
            return "APP" + std::to_string(code - 0xe0) + " segment";
        return "frame header";
    }
}

bool IsFrameHeader(unsigned code)
{
    // The frame headers the toolkit's libjpeg reads; it refuses the hierarchical ones (C5 to C7,
    // CD to CF) and C8 as soon as it meets them.
    return (code >= 0xc0 && code <= 0xc3) || (code >= 0xc9 && code <= 0xcb);
}

bool IsRefusedMarker(unsigned code)
{
    return code == 0xd8 || (code >= 0xc5 && code <= 0xc8) || (code >= 0xcd && code <= 0xcf) || code == 0xde
        || code == 0xdf || (code >= 0xf0 && code <= 0xfd);
}

// The units a scan of members codes, as the decoder counts them: blocks of 8 x 8 samples, or
// samples (unit 1) in a lossless frame. A scan of one component walks its own blocks, a
// component of ceil(X * H / Hmax) x ceil(Y * V / Vmax) samples; an interleaved one walks the
// frame in MCUs of Hmax x Vmax units, each holding H x V units of every member, those beyond the
// frame's edge included.
std::uint64_t ScanUnits(const JpegWalk& walk, const std::vector<size_t>& members, unsigned unit)
{
    const std::uint64_t hmax = *std::max_element(walk.horizontal.begin(), walk.horizontal.end());
    const std::uint64_t vmax = *std::max_element(walk.vertical.begin(), walk.vertical.end());
    const auto up = [](std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; };
    if (members.size() == 1) {
        const size_t m = members.front();
        return up(std::uint64_t{walk.width} * walk.horizontal[m], hmax * unit)
             * up(std::uint64_t{walk.height} * walk.vertical[m], vmax * unit);
    }
    std::uint64_t perMcu = 0;
    for (const size_t m : members)
        perMcu += std::uint64_t{walk.horizontal[m]} * walk.vertical[m];
    return up(walk.width, hmax * unit) * up(walk.height, vmax * unit) * perMcu;
}

// What the progressive decoder refuses before it decodes a scan (its check of the scan's
// parameters): it stops there.
bool IsBadProgression(unsigned ss, unsigned se, unsigned ah, unsigned al, size_t inScan)
{
    if (ss == 0) {
        if (se != 0)
            return true;
    } else if (ss > se || se >= 64 || inScan != 1) {
        return true;
    }
    return (ah != 0 && al + 1 != ah) || al > 13;
}

} // namespace

bool IsProgressiveJpeg(unsigned marker)
{
    return marker == 0xffc2 || marker == 0xffc6 || marker == 0xffca || marker == 0xffce;
}

bool IsLosslessJpeg(unsigned marker)
{
    return marker == 0xffc3 || marker == 0xffc7 || marker == 0xffcb || marker == 0xffcf;
}

bool IsArithmeticJpeg(unsigned marker)
{
    return (marker >= 0xffc9 && marker <= 0xffcb) || (marker >= 0xffcd && marker <= 0xffcf);
}

JpegWalk WalkJpegFrame(const DcmFragmentList& fragments, unsigned long first)
{
    JpegWalk walk;
    FragmentReader in(fragments, first);
    const auto ended = [&](JpegWalkEnd end, std::string what = {}) {
        walk.lastFragment = in.Index();
        if (in.EmptyFragment() != 0 && end != JpegWalkEnd::EndOfImage && end != JpegWalkEnd::DecoderRefuses) {
            walk.end = JpegWalkEnd::CannotFollow;
            walk.refusal = "runs on into fragment " + std::to_string(in.EmptyFragment()) + ", which is empty";
            return walk;
        }
        walk.end = end;
        walk.refusal = std::move(what);
        return walk;
    };

    // The scan whose coded data are being read, when it must hold a bit for each unit it codes:
    // its number, those units and where its coded data begin.
    unsigned boundScan = 0;
    std::uint64_t boundUnits = 0, codedFrom = 0;
    // Its coded data end at end (of the bytes consumed): every byte from behind its header to
    // the marker that ends it counts, stuffed bytes and restart markers included.
    const auto scanEnds = [&](std::uint64_t end) {
        if (boundScan != 0 && walk.shortScan == 0 && (end - codedFrom) * 8 < boundUnits) {
            walk.shortScan = boundScan;
            walk.shortScanBytes = end - codedFrom;
            walk.shortScanUnits = boundUnits;
        }
        boundScan = 0;
    };

    // The decoder takes nothing but a start-of-image marker first.
    unsigned c = 0, c2 = 0;
    if (!in.Byte(c) || !in.Byte(c2))
        return ended(JpegWalkEnd::InSegment, "start-of-image marker");
    if (c != 0xff || c2 != 0xd8)
        return ended(JpegWalkEnd::DecoderRefuses, "does not begin with a start-of-image marker");

    for (;;) {
        // The next marker: whatever is no FF is skipped (coded data, or bytes the decoder passes
        // over), FF fill bytes too, and FF 00 is coded data.
        unsigned code = 0;
        unsigned long markerFragment = 0; // where the FF before the code lies
        Uint32 markerOffset = 0;
        for (;;) {
            unsigned byte = 0;
            do {
                if (in.AtStreamStart() || !in.Byte(byte)) {
                    scanEnds(in.Consumed());
                    return ended(JpegWalkEnd::DataEnd);
                }
            } while (byte != 0xff);
            do {
                markerFragment = in.Index();
                markerOffset = in.LastOffset();
                if (in.AtStreamStart() || !in.Byte(code)) {
                    scanEnds(in.Consumed());
                    return ended(JpegWalkEnd::DataEnd);
                }
            } while (code == 0xff);
            if (code != 0)
                break;
        }

        if ((code >= 0xd0 && code <= 0xd7) || code <= 0xbf)
            continue; // restart markers, TEM, and reserved codes, which the decoder reads past or refuses
        scanEnds(in.Consumed() - 2);
        if (code == 0xd9)
            return ended(JpegWalkEnd::EndOfImage);
        const std::string place =
            " (fragment " + std::to_string(markerFragment) + ", offset " + std::to_string(markerOffset) + ")";
        // The toolkit's libjpeg reads no arithmetic coding: it refuses the frame at its first
        // scan (the differential ones at once), after the toolkit has allocated the frame.
        // Nothing behind the frame header matters.
        if (!walk.frameHeader && IsArithmeticJpeg(0xff00 | code)) {
            walk.frameHeader = true;
            walk.marker = 0xff00 | code;
            walk.headerFragment = markerFragment;
            walk.headerOffset = markerOffset;
            return ended(JpegWalkEnd::DecoderRefuses, "codes its frame arithmetically" + place);
        }
        if (IsRefusedMarker(code))
            return ended(JpegWalkEnd::DecoderRefuses,
                         "holds a marker " + Hex(0xff00 | code) + place + ", which its decoder does not take");

        const std::string segment = SegmentName(code);
        unsigned length = 0;
        if (!in.Word(length))
            return ended(JpegWalkEnd::InSegment, segment);

        if (IsFrameHeader(code)) {
            if (walk.frameHeader)
                return ended(JpegWalkEnd::DecoderRefuses, "holds a second frame header" + place);
            unsigned height = 0, width = 0, count = 0;
            if (!in.Byte(walk.precision) || !in.Word(height) || !in.Word(width) || !in.Byte(count))
                return ended(JpegWalkEnd::InSegment, segment);
            walk.marker = 0xff00 | code;
            walk.height = height;
            walk.width = width;
            walk.headerFragment = markerFragment;
            walk.headerOffset = markerOffset;
            walk.frameHeader = true;
            if (height == 0 || width == 0 || count == 0 || length != 8 + 3 * count)
                return ended(JpegWalkEnd::DecoderRefuses,
                             "has a frame header its decoder refuses (" + std::to_string(width) + " x "
                                 + std::to_string(height) + " pixels of " + std::to_string(count)
                                 + " components in a segment of length " + std::to_string(length) + ")");
            walk.ids.resize(count);
            walk.horizontal.resize(count);
            walk.vertical.resize(count);
            for (unsigned i = 0; i < count; ++i) {
                unsigned sampling = 0;
                if (!in.Byte(walk.ids[i]) || !in.Byte(sampling) || !in.Skip(1))
                    return ended(JpegWalkEnd::InSegment, segment);
                walk.horizontal[i] = sampling >> 4;
                walk.vertical[i] = sampling & 15;
            }
            // The decoder refuses both at its first scan.
            if (width > kMaxJpegDimension || height > kMaxJpegDimension)
                return ended(JpegWalkEnd::DecoderRefuses, "has a frame larger than its decoder takes");
            for (unsigned i = 0; i < count; ++i)
                if (walk.horizontal[i] < 1 || walk.horizontal[i] > 4 || walk.vertical[i] < 1 || walk.vertical[i] > 4)
                    return ended(JpegWalkEnd::DecoderRefuses, "gives component " + std::to_string(i + 1)
                                                                  + " a sampling factor outside 1 to 4");
            walk.scans.assign(count, 0);
            if (IsProgressiveJpeg(walk.marker)) {
                std::array<int, 64> none{};
                none.fill(-1);
                walk.coefficients.assign(count, none);
            }
            continue;
        }

        if (code == 0xda) {
            unsigned count = 0;
            if (!walk.frameHeader)
                return ended(JpegWalkEnd::DecoderRefuses, "holds a scan header before its frame header" + place);
            if (!in.Byte(count))
                return ended(JpegWalkEnd::InSegment, segment);
            if (length != 2 * count + 6 || count < 1 || count > 4)
                return ended(JpegWalkEnd::DecoderRefuses, "has a scan header its decoder refuses (" + std::to_string(count)
                                                              + " components in a segment of length "
                                                              + std::to_string(length) + ")" + place);
            std::vector<size_t> members;
            for (unsigned i = 0; i < count; ++i) {
                unsigned id = 0;
                if (!in.Byte(id) || !in.Skip(1))
                    return ended(JpegWalkEnd::InSegment, segment);
                // The decoder takes the frame's first component of that id, and refuses an id the
                // frame lacks or one named twice in the scan.
                const auto found = std::find(walk.ids.begin(), walk.ids.end(), id);
                const auto index = static_cast<size_t>(found - walk.ids.begin());
                if (found == walk.ids.end() || std::find(members.begin(), members.end(), index) != members.end())
                    return ended(JpegWalkEnd::DecoderRefuses,
                                 "has a scan of a component its frame lacks or that the scan names twice" + place);
                members.push_back(index);
            }
            unsigned ss = 0, se = 0, approximation = 0;
            if (!in.Byte(ss) || !in.Byte(se) || !in.Byte(approximation))
                return ended(JpegWalkEnd::InSegment, segment);
            ++walk.scanCount;
            for (const size_t m : members)
                ++walk.scans[m];
            if (!walk.coefficients.empty()) {
                const unsigned ah = approximation >> 4, al = approximation & 15;
                if (IsBadProgression(ss, se, ah, al, members.size()))
                    return ended(JpegWalkEnd::DecoderRefuses,
                                 "has a progressive scan its decoder refuses (Ss " + std::to_string(ss) + ", Se "
                                     + std::to_string(se) + ", Ah " + std::to_string(ah) + ", Al " + std::to_string(al)
                                     + ")" + place);
                for (const size_t m : members)
                    for (unsigned k = ss; k <= se; ++k)
                        walk.coefficients[m][k] = static_cast<int>(al);
            }
            // Huffman-coded frames only (SOF0 to SOF3): an arithmetic coder codes a run of empty
            // blocks in next to nothing. A sequential or lossless scan codes each unit with a
            // code of at least a bit; a progressive DC scan each block with one (its first
            // scan) or with a bit of its own (a refinement). The progressive AC scans code runs
            // of empty blocks in one code.
            const bool huffman = walk.marker >= 0xffc0 && walk.marker <= 0xffc3;
            if (huffman && (!IsProgressiveJpeg(walk.marker) || ss == 0)) {
                boundScan = walk.scanCount;
                boundUnits = ScanUnits(walk, members, IsLosslessJpeg(walk.marker) ? 1 : 8);
                codedFrom = in.Consumed();
            }
            continue; // the scan's coded data follow, up to the next marker
        }

        // Every other segment is read, or passed over, by its length.
        if (length < 2) {
            walk.lastFragment = in.Index();
            walk.end = JpegWalkEnd::CannotFollow;
            walk.refusal = std::string(segment.rfind("APP", 0) == 0 ? "holds an " : "holds a ") + segment + " (" + Hex(0xff00 | code) + ") of length " + std::to_string(length)
                         + " (fragment " + std::to_string(markerFragment) + ", offset " + std::to_string(markerOffset)
                         + "), which no encoder writes";
            return walk;
        }
        if (!in.Skip(length - 2))
            return ended(JpegWalkEnd::InSegment, segment);
    }
}
