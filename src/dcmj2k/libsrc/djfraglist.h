#pragma once
// The fragments of a pixel sequence in an array, gathered in one pass. The toolkit's
// DcmPixelSequence::getItem(i) walks its list from one end to item i on every call, so a reader
// that asks for fragments by number pays for the square of their count: minutes for the 100,000
// fragments a compressor with a small fragment size makes of a long cine. Every reader of
// fragments goes through this list instead; it holds pointers into the sequence, which must not
// change while the list is used.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctypes.h>
#include <dcmtk/ofstd/ofcond.h>

#include <cstdint>
#include <vector>

class DcmPixelItem;
class DcmPixelSequence;

class DcmFragmentList {
public:
    explicit DcmFragmentList(DcmPixelSequence& sequence);

    // Items of the sequence, the offset table (item 0) included: the sequence's card().
    unsigned long size() const { return static_cast<unsigned long>(m_items.size()); }
    // Item index, or null past the end.
    DcmPixelItem* item(unsigned long index) const { return index < m_items.size() ? m_items[index] : nullptr; }
    // Its length in bytes (0 past the end).
    Uint32 length(unsigned long index) const;

    // The fragment (from 1) that starts at offset of the offset table's counting (from the first
    // byte of fragment 1's item tag, 8 bytes of tag and length per item); 0 when no fragment
    // starts there.
    unsigned long fragmentAtOffset(std::uint64_t offset) const;
    // The offset just behind the last fragment, where the next one would start (0 without
    // fragments): an offset table may point there for a frame that runs to the end.
    std::uint64_t endOffset() const;

    // Where frame frameNo (from 0) of numberOfFrames begins, as the toolkit's
    // DcmCodec::determineStartFragment finds it (one fragment a frame, or the basic offset table),
    // in time that does not grow with the frame's number, with the conditions it returns.
    OFCondition startFragment(Uint32 frameNo, std::int32_t numberOfFrames, Uint32& start) const;

private:
    const std::vector<std::uint64_t>& starts() const;

    std::vector<DcmPixelItem*> m_items;
    mutable std::vector<std::uint64_t> m_starts; // of fragments 1 ..., made when first asked
};
