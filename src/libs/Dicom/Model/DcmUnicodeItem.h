#pragma once
// Wide-text access to DICOM values under the item's Specific Character Set (0008,0005),
// ISO 2022 code extensions included. The operations work on any toolkit item (datasets read
// from files, DICOMDIR records, sequence items); DcmUnicodeItem offers them as members.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dctag.h>

#include "DcmCharsetList.h"

#include <QString>
#include <string>
#include <vector>

// Reads the value of tag as wide text. Absent element: the toolkit's bad result and an empty
// text; empty element: good result, empty text. A sequence item's own (0008,0005) governs the
// values inside it.
OFCondition FindAndGetUnicodeString(DcmItem& item, const DcmTagKey& tag, QString& value,
                                    bool searchIntoSub = false);

// Buffer form: with a null buffer, a new[] array of length + 1 is allocated (caller delete[]s it).
OFCondition FindAndGetUnicodeString(DcmItem& item, const DcmTagKey& tag, char16_t*& buffer,
                                    size_t* capacity, bool searchIntoSub = false);

// Writes value (encoded under the item's character sets, extending (0008,0005) when needed;
// where no item declares a set, a value beyond ASCII declares the one it was written in at the
// outermost item). Text that the item's sets cannot be extended to hold (simplified Chinese
// beside Latin-1, an emoji) switches the item to "ISO_IR 192" as a name does. What is still
// refused: a lone surrogate (no set can hold it) and, in a value that is not text, a character
// beyond Latin-1.
// The VR of tag as passed decides the conversion. A value the element already reads as is left
// alone, so a value read and written back unchanged keeps its bytes and the item its sets.
OFCondition PutAndInsertUnicodeString(DcmItem& item, const DcmTag& tag, const QString& value,
                                      bool replaceOld = true);

// Where value cannot be written into an element of tag whatever the item: the position of
// the first character that no character set holds (a lone surrogate) or, in a value that is not
// text, the first beyond Latin-1; -1 when every character can be written.
qsizetype UnwritableCharacterAt(const DcmTagKey& tag, const QString& value);

// Adds a character set to the item, re-encoding its text values when the set replaces the
// one they are in; the item changes only on success.
OFCondition AddCharacterSet(DcmItem& item, const DcmCharsetEntry& entry);

// Building blocks of the operations above. They throw on failure (a std::runtime_error for
// undecodable values, UnicodeItemError for text the item's sets cannot take); the operations
// turn that into the program's condition codes.
class UnicodeItemError : public std::exception {
public:
    explicit UnicodeItemError(std::string message) : m_message(std::move(message)) {}
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

// The item's sets cannot be joined by the set a character needs (a plain set by UTF-8, ISO
// 2022 sets by a set without code extensions).
class CharsetNotAllowedError : public UnicodeItemError {
public:
    CharsetNotAllowedError() : UnicodeItemError("Specific character set not allowed") {}
};

// One piece of an encoded value: its bytes, the set they are in, and the delimiter that ended
// it (converted after the piece under the same set; empty at an escape or the value's end).
// An empty term marks bytes that a lenient split cannot read: an escape it cannot use and the
// bytes under it.
struct DcmEncodedSegment {
    std::string bytes;
    std::string term;
    std::string trailing;
};

// The character sets that govern the values of item: its own (0008,0005), or else that of
// the nearest enclosing item that has one; ISO_IR 100 when none has.
DcmCharsetList CharsetListFor(DcmItem& item);
// Whether a value of this VR is text under the Specific Character Set.
bool IsCharsetVR(DcmEVR vr);
// Whether bytes, a value of item, read as themselves: plain ASCII (no escape) under no set or
// one set that is not ISO 2022. The common case, decoded without the set list or a converter.
bool ReadsAsAscii(DcmItem& item, const std::string& bytes);
// strict: refuse to replace undecodable bytes (for values that are rewritten). Otherwise (for
// display) nothing fails: an escape that cannot be used, with the bytes under it, and bytes
// that do not decode in their set read as U+FFFD, and everything else is decoded.
QString DecodeValue(const std::string& bytes, DcmCharsetList& list, bool strict = false);
void AddMissingCharacterSets(const std::string& bytes, DcmCharsetList& list);
// lenient: an escape that the list does not know, or that the value's end cuts, starts a
// segment without a term instead of failing the split.
std::vector<DcmEncodedSegment> SplitByEscapes(const std::string& bytes, const DcmCharsetList& list,
                                              bool lenient = false);
// Encodes text under list, merging the sets it needs into list (the caller writes the new
// (0008,0005)).
std::string EncodeValue(const QString& text, DcmCharsetList& list);
// Person-name form: each component starts in the initial set. With an item given, a first
// group that the item's first set cannot hold (with ISO 2022 code extensions: that its listed
// sets cannot hold as they stand) switches the item to "ISO_IR 192" first.
std::string EncodePersonName(DcmItem* item, const QString& text, DcmCharsetList& list);
// Switches the item whose (0008,0005) governs item (the outermost one when none declares a
// set) to "ISO_IR 192", re-encoding its text values; all or nothing.
OFCondition SwitchToUtf8(DcmItem& item);
// Re-encodes every text value of item (and of nested items that have no (0008,0005) of their
// own) from its present sets into target. All or nothing: on failure the item is unchanged.
OFCondition ConvertAllValues(DcmItem& item, DcmCharsetList& target);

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
