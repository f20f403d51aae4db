/*
 * Declares the program's dataset class, whose clone yields the same class and whose three members
 * forward to the free functions that read and write values as wide text.
 */
#pragma once
// The program's dataset: a real toolkit DcmDataset (the toolkit casts datasets statically),
// with the wide-text operations of the Unicode item.
#include "DcmUnicodeItem.h"

#include <dcmtk/dcmdata/dcdatset.h>

class DcmUnicodeDataset : public DcmDataset {
public:
    DcmUnicodeDataset();
    explicit DcmUnicodeDataset(const DcmDataset& source);
    DcmUnicodeDataset(const DcmUnicodeDataset& source);
    ~DcmUnicodeDataset() override;
    DcmUnicodeDataset& operator=(const DcmUnicodeDataset& source);

    DcmObject* clone() const override;
    // Accepts any object that identifies as a dataset and returns at once for itself; anything
    // else gives EC_IllegalCall.
    OFCondition copyFrom(const DcmObject& rhs) override;

    OFCondition FindAndGetUnicodeString(const DcmTagKey& tag, QString& value, bool searchIntoSub = false)
    {
        return ::FindAndGetUnicodeString(*this, tag, value, searchIntoSub);
    }
    // With a buffer given but no capacity, the buffer's present zero-terminated length is taken as
    // its room.
    OFCondition FindAndGetUnicodeString(const DcmTagKey& tag, char16_t*& buffer, size_t* capacity,
                                        bool searchIntoSub = false)
    {
        return ::FindAndGetUnicodeString(*this, tag, buffer, capacity, searchIntoSub);
    }
    OFCondition PutAndInsertUnicodeString(const DcmTag& tag, const QString& value, bool replaceOld = true)
    {
        return ::PutAndInsertUnicodeString(*this, tag, value, replaceOld);
    }
};
