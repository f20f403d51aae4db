/*
 * Builds a readable path from an item of pixel data up through the sequences that hold it. Each
 * step names the sequence by its tag name and gives the item's position in it, counted from 1. The
 * walk stops at the first parent that is not a sequence, so the dataset itself gives an empty
 * place. WithPixelDataPlace puts that path in front of a reason only when it is not empty.
 */
#include "djplace.h"

#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcsequen.h>

std::string PixelDataPlace(DcmItem& item)
{
    std::string place;
    const DcmObject* child = &item;
    while (child && child->ident() == EVR_item) {
        const DcmObject* parent = child->getParent();
        if (!parent || parent->ident() != EVR_SQ)
            break;
        auto* sequence = const_cast<DcmSequenceOfItems*>(static_cast<const DcmSequenceOfItems*>(parent));
        // One walk along the items: getItem(i) would walk the list again for each i.
        unsigned long number = 0;
        unsigned long position = 0;
        for (const DcmObject* sibling = sequence->nextInContainer(nullptr); sibling != nullptr;
             sibling = sequence->nextInContainer(sibling)) {
            ++position;
            if (sibling == child) {
                // Positions count from 1; an item not found among its sequence's children keeps
                // number 0.
                number = position;
                break;
            }
        }
        const std::string step = DcmTag(sequence->getTag()).getTagName() + std::string(" item ") + std::to_string(number);
        // The walk goes upward, so each new step is put in front, which leaves the outermost
        // sequence first.
        place = place.empty() ? step : step + " > " + place;
        child = sequence->getParent(); // the item or dataset that holds the sequence
    }
    return place;
}

std::string WithPixelDataPlace(DcmItem& item, const std::string& reason)
{
    const std::string place = PixelDataPlace(item);
    return place.empty() ? reason : "pixel data of " + place + ": " + reason;
}
