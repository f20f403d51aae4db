#include "DcmUnicodeDataset.h"

// The toolkit's own dataset does the reading, writing, loading and saving and keeps the
// original transfer syntax; this class adds the wide-text operations and copies as itself.

DcmUnicodeDataset::DcmUnicodeDataset() = default;

DcmUnicodeDataset::DcmUnicodeDataset(const DcmDataset& source) : DcmDataset(source) {}

DcmUnicodeDataset::DcmUnicodeDataset(const DcmUnicodeDataset& source) : DcmDataset(source) {}

DcmUnicodeDataset::~DcmUnicodeDataset() = default;

DcmUnicodeDataset& DcmUnicodeDataset::operator=(const DcmUnicodeDataset& source)
{
    if (this != &source)
        DcmDataset::operator=(source);
    return *this;
}

DcmObject* DcmUnicodeDataset::clone() const
{
    return new DcmUnicodeDataset(*this);
}

OFCondition DcmUnicodeDataset::copyFrom(const DcmObject& rhs)
{
    if (this == &rhs)
        return EC_Normal;
    // Anything that identifies as a dataset is a toolkit DcmDataset (this class included).
    if (rhs.ident() != EVR_dataset)
        return EC_IllegalCall;
    DcmDataset::operator=(static_cast<const DcmDataset&>(rhs));
    return EC_Normal;
}
