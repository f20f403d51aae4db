#pragma once
// The Specific Character Set (0008,0005) of one item: which sets its text values may use,
// how each is designated (with or without ISO 2022 code extensions) and which set a new
// value needs. Bookkeeping only: CCharsetConversion converts, the unicode item writes.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/ofstd/ofcond.h>

#include <QString>
#include <string>
#include <vector>

// The program's own conditions of the character-set code: dcmdata module, error status.
inline constexpr unsigned short kCharsetModule = 1;
enum CharsetConditionCode : unsigned short {
    kCcRuntimeError = 77,       // a run-time error ended a conversion (its message)
    kCcStdException = 78,       // another standard exception ended a conversion (its message)
    kCcUnknownToUnicode = 79,   // "Unknown exception while converting a value to unicode"
    kCcUnknownFromUnicode = 80, // "Unknown exception while converting a value from unicode"
    kCcCopyFailed = 81,         // the copy into the caller's buffer failed
    kCcCannotUpdateCharset = 82,
    kCcBufferTooSmall = 83,
    kCcCharsetNotAllowed = 85,
};
OFCondition MakeCharsetCondition(CharsetConditionCode code, const std::string& text);
OFCondition CharsetNotAllowedCondition();    // 85 "Specific character set not allowed"
OFCondition CannotUpdateCharsetCondition();  // 82 "Can not update specific character set"
OFCondition BufferTooSmallCondition();       // 83 "Buffer too small"

// One code element: a set and the escape sequence that designates it (empty: no escape).
class DcmCharsetDesignation {
public:
    DcmCharsetDesignation() = default;
    DcmCharsetDesignation(const char* term, const char* escape);
    const char* GetTerm() const { return term.c_str(); }
    const char* GetEscape() const { return escape.c_str(); }
    bool IsEmpty() const { return term.empty() && escape.empty(); }
    bool operator==(const DcmCharsetDesignation&) const = default;

    std::string term;
    std::string escape;
};

// One defined term of (0008,0005) with the sets it brings.
class DcmCharsetEntry {
public:
    DcmCharsetEntry() = default;
    DcmCharsetEntry(const char* definedTerm, const DcmCharsetDesignation& primary,
                    const DcmCharsetDesignation& secondary, bool multiByte, bool codeExtensions);
    DcmCharsetDesignation GetPrimary() const { return primary; }
    DcmCharsetDesignation GetSecondary() const { return secondary; }
    bool Contains(const DcmCharsetDesignation& designation) const;
    // The escape of the entry's designation with this term, or null.
    const char* GetEscapeFor(const char* term) const;
    bool operator==(const DcmCharsetEntry&) const = default;

    std::string definedTerm;
    DcmCharsetDesignation primary;
    DcmCharsetDesignation secondary;
    bool multiByte = false;
    bool codeExtensions = false;
};

// Look-ups in the fixed term table.
bool LookupDefinedTerm(const char* term, DcmCharsetEntry& out);
bool LookupCodeExtensionEntry(const char* term, DcmCharsetEntry& out);
bool LookupEscapeSequence(const char* escape, DcmCharsetEntry& out, bool& isPrimary);
// The ISO 2022 row whose primary set has this designation term ("ISO_IR 87" gives
// "ISO 2022 IR 87"); false when there is none.
bool LookupCodeExtensionEntryForSet(const char* setTerm, DcmCharsetEntry& out);
// Whether the set can hold the whole (non-empty) text.
bool CanRepresent(const char* term, const QString& text);
// The first known set that can hold the whole text.
bool FindCharsetFor(const QString& text, DcmCharsetDesignation& out);
// The table's rows for the empty term and for "ISO_IR 100".
const DcmCharsetEntry& DefaultRepertoireEntry();
const DcmCharsetEntry& IsoIr100Entry();

// The ordered character sets of one item; never empty after construction.
class DcmCharsetList {
public:
    // From the item's own (0008,0005); a null item, or one without the value, is ISO_IR 100.
    explicit DcmCharsetList(DcmItem* item);
    // From a (0008,0005) text as it stands in an item (null or empty: ISO_IR 100).
    explicit DcmCharsetList(const char* specificCharacterSet);

    OFCondition Merge(const DcmCharsetEntry& entry, bool allowReplace);
    const char* GetValue();
    bool FindByEscape(const char* escape, DcmCharsetDesignation& out, bool& multiByte) const;
    const DcmCharsetEntry& GetFirstEntry() const { return m_entries.front(); }
    const std::vector<DcmCharsetEntry>& GetEntries() const { return m_entries; }
    bool IsDefaultOnly() const;
    bool IsReencodeRequired() const { return m_reencodeRequired; }
    bool HasCodeExtensions() const { return m_codeExtensions; }

private:
    void Build(const char* value);
    void Append(const DcmCharsetEntry& entry) { m_entries.push_back(entry); }
    void Clear() { m_entries.clear(); }

    std::vector<DcmCharsetEntry> m_entries;
    std::string m_value;
    bool m_reencodeRequired = false;
    bool m_codeExtensions = false;
};
