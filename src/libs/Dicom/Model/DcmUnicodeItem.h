#pragma once
// Wide-text access to DICOM values under the item's Specific Character Set (0008,0005),
// ISO 2022 code extensions included. The operations work on any toolkit item (datasets read
// from files, DICOMDIR records, sequence items); DcmUnicodeItem offers them as members.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dctag.h>

#include <QString>

class DcmCharsetList;
class DcmCharsetEntry;

// Reads the value of tag as wide text. Absent element: the toolkit's bad result and an empty
// text; empty element: good result, empty text. A sequence item's own (0008,0005) governs the
// values inside it.
OFCondition FindAndGetUnicodeString(DcmItem& item, const DcmTagKey& tag, QString& value,
                                    bool searchIntoSub = false);

// Buffer form: with a null buffer, a new[] array of length + 1 is allocated (caller delete[]s it).
OFCondition FindAndGetUnicodeString(DcmItem& item, const DcmTagKey& tag, char16_t*& buffer,
                                    size_t* capacity, bool searchIntoSub = false);

// Writes value (encoded under the item's character sets, extending (0008,0005) when needed).
// The VR of tag as passed decides the conversion.
OFCondition PutAndInsertUnicodeString(DcmItem& item, const DcmTag& tag, const QString& value,
                                      bool replaceOld = true);

// Adds a character set to the item, re-encoding its text values when the set replaces the
// one they are in; the item changes only on success.
OFCondition AddCharacterSet(DcmItem& item, const DcmCharsetEntry& entry);

class DcmUnicodeItem : public DcmItem {
public:
    DcmUnicodeItem(const DcmTag& tag = DcmTag(DCM_Item), Uint32 length = DCM_UndefinedLength);
    explicit DcmUnicodeItem(const DcmItem& other);
    DcmUnicodeItem(const DcmUnicodeItem& other);
    ~DcmUnicodeItem() override;
    DcmUnicodeItem& operator=(const DcmUnicodeItem& other);

    DcmObject* clone() const override;
    OFCondition copyFrom(const DcmObject& rhs) override;

    OFCondition FindAndGetUnicodeString(const DcmTagKey& tag, QString& value, bool searchIntoSub = false)
    {
        return ::FindAndGetUnicodeString(*this, tag, value, searchIntoSub);
    }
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
