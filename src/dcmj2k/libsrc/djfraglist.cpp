/*
 * Builds an array of the pixel sequence's items in one walk. Item starts are computed lazily so
 * that offset-table entries can be matched to fragments by binary search. startFragment applies
 * the toolkit's rules for locating a frame: frame 0, one fragment per frame, or else the basic
 * offset table.
 */
#include "djfraglist.h"

#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcerror.h>
#include <dcmtk/dcmdata/dcswap.h>

#include <algorithm>
#include <cstring>

DcmFragmentList::DcmFragmentList(DcmPixelSequence& sequence)
{
    // card() sizes the array once, so the loop does not reallocate.
    m_items.reserve(sequence.card());
    // nextInContainer steps on from the list's cursor, which the call before left on obj.
    for (DcmObject* obj = sequence.nextInContainer(nullptr); obj; obj = sequence.nextInContainer(obj))
        m_items.push_back(static_cast<DcmPixelItem*>(obj));
}

Uint32 DcmFragmentList::length(unsigned long index) const
{
    DcmPixelItem* fragment = item(index);
    return fragment ? fragment->getLength() : 0;
}

// Offsets count only fragments 1 and on, the offset table excluded, with 8 bytes of tag and length
// per item. For example, fragments of 100 and 50 bytes start at 0 and 108. The list stays empty
// with one item or none, and is then recomputed on each call.
const std::vector<std::uint64_t>& DcmFragmentList::starts() const
{
    if (m_starts.empty() && m_items.size() > 1) {
        m_starts.reserve(m_items.size() - 1);
        std::uint64_t at = 0;
        for (size_t i = 1; i < m_items.size(); ++i) {
            m_starts.push_back(at);
            at += std::uint64_t{m_items[i]->getLength()} + 8;
        }
    }
    return m_starts;
}

unsigned long DcmFragmentList::fragmentAtOffset(std::uint64_t offset) const
{
    const std::vector<std::uint64_t>& at = starts();
    // Each item adds at least its 8 bytes of tag and length: the starts ascend strictly.
    const auto found = std::lower_bound(at.begin(), at.end(), offset);
    // Only an exact start matches. An offset that falls inside a fragment, or at endOffset, gives
    // 0.
    if (found == at.end() || *found != offset)
        return 0;
    return static_cast<unsigned long>(found - at.begin()) + 1;
}

std::uint64_t DcmFragmentList::endOffset() const
{
    const std::vector<std::uint64_t>& at = starts();
    // For the example above, this is 108 + 50 + 8 = 166.
    return at.empty() ? 0 : at.back() + std::uint64_t{m_items.back()->getLength()} + 8;
}

OFCondition DcmFragmentList::startFragment(Uint32 frameNo, std::int32_t numberOfFrames, Uint32& start) const
{
    const std::uint64_t items = m_items.size();
    // There must be more items than frames (the offset table plus at least one fragment each), and
    // frameNo must be below the frame count.
    if (numberOfFrames < 1 || items <= static_cast<std::uint64_t>(numberOfFrames)
        || frameNo >= static_cast<Uint32>(numberOfFrames))
        return EC_IllegalCall;
    if (frameNo == 0) {
        start = 1;
        return EC_Normal;
    }
    // With exactly one fragment per frame, frame n is fragment n + 1 and the table is not read.
    if (items == static_cast<std::uint64_t>(numberOfFrames) + 1) {
        start = frameNo + 1;
        return EC_Normal;
    }
    const auto cannot = [](const char* why) {
        return makeOFCondition(OFM_dcmdata, EC_CODE_CannotDetermineStartFragment, OF_error, why);
    };
    DcmPixelItem* table = m_items[0];
    Uint8* raw = nullptr;
    if (table->getLength() == 0)
        return cannot("Cannot determine start fragment: basic offset table is empty");
    // The table must hold one 4-byte offset per frame. The 4ull keeps the product from wrapping in
    // 32 bits.
    if (table->getLength() != 4ull * static_cast<Uint32>(numberOfFrames))
        return cannot("Cannot determine start fragment: basic offset table has wrong size");
    if (table->getUint8Array(raw).bad() || !raw)
        return cannot("Cannot determine start fragment: cannot access content of basic offset table");
    Uint32 offset = 0;
    // memcpy reads an offset at any alignment, and the stored offsets are little-endian.
    std::memcpy(&offset, raw + 4ull * frameNo, sizeof offset);
    swapIfNecessary(gLocalByteOrder, EBO_LittleEndian, &offset, sizeof offset, sizeof offset);
    const unsigned long found = fragmentAtOffset(offset);
    if (found == 0)
        return cannot("Cannot determine start fragment: possibly wrong value in basic offset table");
    start = static_cast<Uint32>(found);
    return EC_Normal;
}
