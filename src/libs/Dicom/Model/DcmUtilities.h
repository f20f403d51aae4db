#pragma once
// Text conversions, file locations and small DICOM helpers that every layer uses.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <QString>
#include <functional>
#include <string>
#include <vector>

class DcmElement;
class DcmItem;
class DcmSequenceOfItems;
class DcmTagKey;

// A wide text made from 8-bit UTF-8 text. The 8-bit side is always UTF-8, never the C
// locale, so a non-ASCII path or password never turns into an empty text. Text that is
// not valid UTF-8 gives an empty text (never a part of it); a null input gives null.
class CharToWide {
public:
    explicit CharToWide(const char* text);
    explicit CharToWide(const char16_t* text); // held as it is, no copy
    CharToWide(const CharToWide&) = delete;
    CharToWide& operator=(const CharToWide&) = delete;
    const char16_t* Get() const { return m_text; }

private:
    std::u16string m_buffer;
    const char16_t* m_text = nullptr;
};

// The same in the other direction: wide text to UTF-8. A lone surrogate gives an empty text.
class WideToChar {
public:
    explicit WideToChar(const char16_t* text);
    explicit WideToChar(const QString& text);
    WideToChar(const WideToChar&) = delete;
    WideToChar& operator=(const WideToChar&) = delete;
    const char* Get() const { return m_null ? nullptr : m_buffer.c_str(); }

private:
    void Convert(const char16_t* text, qsizetype length);
    std::string m_buffer;
    bool m_null = false;
};

// Converts the whole zero-terminated UTF-8 text into buffer (size in wide characters,
// terminator included). Returns buffer, or null (buffer untouched) for a null input, invalid
// UTF-8 or a text that does not fit: never a truncated result.
char16_t* Utf8ToWide(const char* utf8, char16_t* buffer, int size);

// The same in the other direction; size in bytes, terminator included.
char* WideToUtf8(const char16_t* wide, char* buffer, int size);

// The running executable's full path and its folder (the base of the "lang" folder).
QString GetModuleFilePath();
QString GetModuleFolder();
// The per-user data folder (XDG data home); empty when it cannot be determined.
QString GetProgramDataFolder();

// "0x0000: Success", or "0x%04x - " followed by "Warning", "Pending" or "Unknown Status Code".
std::string DimseStatusToText(Uint16 status);

// The value of at most four leading hexadecimal digits; reading stops at the first other
// character ("0010,0020" gives 0x10, "1g" gives 1, "" gives 0).
int ParseHexTagPart(const char* text);
int ParseHexTagPart(const QString& text);

// The elements of item, and the items of sequence (not a pixel sequence: its items are no
// DcmItem), in order, gathered in one pass. The toolkit's getElement(i) and getItem(i) walk the
// list from one end on every call, so a loop by number costs the square of the count: seconds
// to minutes for the 40,000 items of a whole-slide image's per-frame sequence. The pointers stay
// valid while the container keeps them.
std::vector<DcmElement*> ElementsOf(DcmItem& item);
std::vector<DcmItem*> ItemsOf(DcmSequenceOfItems& sequence);

// Removes and deletes, in one pass, every element of item (its own level) for which drop holds,
// asking drop once for each element in order; the others keep their order. Returns the count
// removed.
int RemoveElements(DcmItem& item, const std::function<bool(DcmElement&)>& drop);

// Removes every element of item, in sequence items at any depth too, for which drop holds; a
// removed sequence goes with its items. Returns the count of elements removed.
int RemoveEverywhere(DcmItem& item, const std::function<bool(const DcmTagKey&)>& drop);

// "<toolkit name>/<UID>" of a transfer syntax, for logs.
std::string TransferSyntaxToText(E_TransferSyntax xfer);
// "<name>/<UID>" of a UID; a UID the dictionary does not know gets "Unknown UID" as name.
std::string UidToText(const char* uid);

// A new UID under the UID root. The root is a process-wide setting with the toolkit's
// instance root as default; every generated UID begins with it.
std::string GenerateUid();
void SetUidRoot(const std::string& root);
std::string GetUidRoot();

// Whole-string match with "*" (any run, also empty) and "?" (exactly one character),
// case-sensitive, no escapes. False when value or pattern is null. Runs in at most
// O(len(value) * len(pattern)) steps whatever the pattern.
bool WildcardMatch(const char16_t* value, const char16_t* pattern);
bool WildcardMatch(const QString& value, const QString& pattern);
