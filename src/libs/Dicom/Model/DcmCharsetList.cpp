/*
 * Keeps a fixed table of the defined terms of (0008,0005), each with its primary and secondary
 * designation, escapes and flags, and answers look-ups on it by term, by set and by escape.
 * DcmCharsetList parses an item's value into rows of that table through Build, combines further
 * sets through Merge under the rules of ISO 2022 code extensions, and writes the value back
 * through GetValue. CanRepresent and FindCharsetFor ask CCharsetConversion, by trial encoding,
 * which set can hold a new text. The table's first row must stay the default repertoire and its
 * second ISO_IR 100, because two accessors return them by position.
 */
#include "DcmCharsetList.h"

#include "CharsetConversion.h"

#include <dcmtk/dcmdata/dcdeftag.h>

#include <cstring>

OFCondition MakeCharsetCondition(CharsetConditionCode code, const std::string& text)
{
    return makeOFCondition(kCharsetModule, code, OF_error, text.c_str());
}

OFCondition CharsetNotAllowedCondition()
{
    return MakeCharsetCondition(kCcCharsetNotAllowed, "Specific character set not allowed");
}

OFCondition CannotUpdateCharsetCondition()
{
    return MakeCharsetCondition(kCcCannotUpdateCharset, "Can not update specific character set");
}

OFCondition BufferTooSmallCondition()
{
    return MakeCharsetCondition(kCcBufferTooSmall, "Buffer too small");
}

// A null term or escape becomes an empty string, so a designation built from nulls equals the
// default-constructed one and counts as empty.
DcmCharsetDesignation::DcmCharsetDesignation(const char* t, const char* e) : term(t ? t : ""), escape(e ? e : "") {}

DcmCharsetEntry::DcmCharsetEntry(const char* term, const DcmCharsetDesignation& p, const DcmCharsetDesignation& s,
                                 bool multi, bool extensions)
    : definedTerm(term ? term : ""), primary(p), secondary(s), multiByte(multi), codeExtensions(extensions)
{
}

bool DcmCharsetEntry::Contains(const DcmCharsetDesignation& designation) const
{
    return designation == primary || designation == secondary;
}

// The primary designation is checked before the secondary one.
const char* DcmCharsetEntry::GetEscapeFor(const char* term) const
{
    if (!term)
        return nullptr;
    if (primary.term == term)
        return primary.escape.c_str();
    if (secondary.term == term)
        return secondary.escape.c_str();
    return nullptr;
}

namespace {

const char* const kEscG0Ascii = "\x1b(B";

// A row without code extensions: neither designation carries an escape, and the second set is
// ISO_IR 6 unless given, as ISO_IR 14 is for ISO_IR 13.
DcmCharsetEntry Plain(const char* term, const char* set, const char* second = "ISO_IR 6")
{
    return DcmCharsetEntry(term, DcmCharsetDesignation(set, ""), DcmCharsetDesignation(second, ""), false, false);
}

// A row with code extensions: the set is designated by its escape, and ISO_IR 6 comes second with
// the escape kEscG0Ascii.
DcmCharsetEntry Iso2022(const char* term, const char* set, const char* escape)
{
    return DcmCharsetEntry(term, DcmCharsetDesignation(set, escape), DcmCharsetDesignation("ISO_IR 6", kEscG0Ascii),
                           false, true);
}

// Built once on first call and never changed, so the references and pointers handed out by the
// look-ups stay valid. Order matters: front is the default repertoire, index 1 is ISO_IR 100, and
// the set and escape look-ups return the first matching row.
const std::vector<DcmCharsetEntry>& TermTable()
{
    static const std::vector<DcmCharsetEntry> table = {
        DcmCharsetEntry("", DcmCharsetDesignation("ISO_IR 6", ""), DcmCharsetDesignation(), false, false),
        Plain("ISO_IR 100", "ISO_IR 100"),
        Plain("ISO_IR 101", "ISO_IR 101"),
        Plain("ISO_IR 109", "ISO_IR 109"),
        Plain("ISO_IR 110", "ISO_IR 110"),
        Plain("ISO_IR 144", "ISO_IR 144"),
        Plain("ISO_IR 127", "ISO_IR 127"),
        Plain("ISO_IR 126", "ISO_IR 126"),
        Plain("ISO_IR 138", "ISO_IR 138"),
        Plain("ISO_IR 148", "ISO_IR 148"),
        Plain("ISO_IR 13", "ISO_IR 13", "ISO_IR 14"),
        Plain("ISO_IR 166", "ISO_IR 166"),
        DcmCharsetEntry("ISO 2022 IR 6", DcmCharsetDesignation("ISO_IR 6", kEscG0Ascii), DcmCharsetDesignation(),
                        false, true),
        Iso2022("ISO 2022 IR 100", "ISO_IR 100", "\x1b-A"),
        Iso2022("ISO 2022 IR 101", "ISO_IR 101", "\x1b-B"),
        Iso2022("ISO 2022 IR 109", "ISO_IR 109", "\x1b-C"),
        Iso2022("ISO 2022 IR 110", "ISO_IR 110", "\x1b-D"),
        Iso2022("ISO 2022 IR 144", "ISO_IR 144", "\x1b-L"),
        Iso2022("ISO 2022 IR 127", "ISO_IR 127", "\x1b-G"),
        Iso2022("ISO 2022 IR 126", "ISO_IR 126", "\x1b-F"),
        Iso2022("ISO 2022 IR 138", "ISO_IR 138", "\x1b-H"),
        Iso2022("ISO 2022 IR 148", "ISO_IR 148", "\x1b-M"),
        DcmCharsetEntry("ISO 2022 IR 13", DcmCharsetDesignation("ISO_IR 13", "\x1b)I"),
                        DcmCharsetDesignation("ISO_IR 14", "\x1b(J"), false, true),
        Iso2022("ISO 2022 IR 166", "ISO_IR 166", "\x1b-T"),
        DcmCharsetEntry("ISO 2022 IR 87", DcmCharsetDesignation("ISO_IR 87", "\x1b$B"), DcmCharsetDesignation(),
                        true, true),
        DcmCharsetEntry("ISO 2022 IR 159", DcmCharsetDesignation("ISO_IR 159", "\x1b$(D"), DcmCharsetDesignation(),
                        true, true),
        DcmCharsetEntry("ISO 2022 IR 149", DcmCharsetDesignation("ISO_IR 149", "\x1b$)C"), DcmCharsetDesignation(),
                        true, true),
        DcmCharsetEntry("ISO_IR 192", DcmCharsetDesignation("ISO_IR 192", ""), DcmCharsetDesignation(), true, false),
        DcmCharsetEntry("GB18030", DcmCharsetDesignation("GB18030", ""), DcmCharsetDesignation(), true, false),
    };
    return table;
}

// Exact, case-sensitive match on the defined term; null when absent, so callers that dereference
// the result must pass terms the table holds.
const DcmCharsetEntry* FindRow(const char* definedTerm)
{
    for (const DcmCharsetEntry& row : TermTable())
        if (row.definedTerm == definedTerm)
            return &row;
    return nullptr;
}

} // namespace

const DcmCharsetEntry& DefaultRepertoireEntry()
{
    return TermTable().front();
}

const DcmCharsetEntry& IsoIr100Entry()
{
    return TermTable()[1];
}

bool LookupDefinedTerm(const char* term, DcmCharsetEntry& out)
{
    // out is reset first, so it holds the default-constructed entry whenever false is returned.
    out = DcmCharsetEntry();
    if (!term)
        return false;
    // "ISO_IR 14" is a second spelling of the Japanese single-byte term.
    const DcmCharsetEntry* row = FindRow(std::strcmp(term, "ISO_IR 14") == 0 ? "ISO_IR 13" : term);
    if (row)
        out = *row;
    // Success is judged by out differing from a default entry; the empty term still succeeds
    // because its row has ISO_IR 6 as primary.
    return !(out == DcmCharsetEntry());
}

// Maps a term without code extensions to its ISO 2022 row; false for any term outside kPlain, such
// as ISO_IR 192, GB18030, ISO_IR 14 or a term that already has extensions.
bool LookupCodeExtensionEntry(const char* term, DcmCharsetEntry& out)
{
    out = DcmCharsetEntry();
    if (!term)
        return false;
    static const char* const kPlain[] = {"",           "ISO_IR 100", "ISO_IR 101", "ISO_IR 109",
                                         "ISO_IR 110", "ISO_IR 144", "ISO_IR 127", "ISO_IR 126",
                                         "ISO_IR 138", "ISO_IR 148", "ISO_IR 13",  "ISO_IR 166"};
    for (const char* plain : kPlain) {
        if (std::strcmp(term, plain) == 0) {
            // Drops the leading "ISO_" of the term: "ISO_IR 100" becomes "ISO 2022 IR 100", and
            // the empty term becomes "ISO 2022 IR 6".
            const std::string iso2022 = *plain ? "ISO 2022 " + std::string(plain + 4) : "ISO 2022 IR 6";
            const DcmCharsetEntry* row = FindRow(iso2022.c_str());
            if (row) {
                out = *row;
                return true;
            }
        }
    }
    return false;
}

bool LookupCodeExtensionEntryForSet(const char* setTerm, DcmCharsetEntry& out)
{
    out = DcmCharsetEntry();
    if (!setTerm)
        return false;
    // The first row in table order wins; "ISO_IR 14" finds nothing, as it is only the secondary
    // set of "ISO 2022 IR 13".
    for (const DcmCharsetEntry& row : TermTable())
        if (row.codeExtensions && row.primary.term == setTerm) {
            out = row;
            return true;
        }
    return false;
}

bool LookupEscapeSequence(const char* escape, DcmCharsetEntry& out, bool& isPrimary)
{
    out = DcmCharsetEntry();
    if (!escape)
        return false;
    // Rows are scanned in table order, primary before secondary, and the first hit wins: many rows
    // share kEscG0Ascii for ISO_IR 6, so that escape always yields "ISO 2022 IR 6" as primary.
    // isPrimary is left untouched when nothing matches.
    for (const DcmCharsetEntry& row : TermTable()) {
        if (!row.codeExtensions)
            continue;
        if (!row.primary.IsEmpty() && row.primary.escape == escape) {
            out = row;
            isPrimary = true;
            return true;
        }
        if (!row.secondary.IsEmpty() && row.secondary.escape == escape) {
            out = row;
            isPrimary = false;
            return true;
        }
    }
    return false;
}

bool CanRepresent(const char* term, const QString& text)
{
    // FromUnicode gives nothing for an empty text, so empty text is never representable; a term
    // CCharsetConversion doesn't know makes SetCharacterSet throw out of this function.
    CCharsetConversion conversion;
    conversion.SetCharacterSet(term ? term : "");
    return !conversion.FromUnicode(text).empty();
}

bool FindCharsetFor(const QString& text, DcmCharsetDesignation& out)
{
    out = DcmCharsetDesignation();
    // Candidates run from the default repertoire through the single-byte sets to the multi-byte
    // ones, with ISO_IR 192 and GB18030 last, so text that ISO_IR 6 holds always gets ISO_IR 6.
    // Empty text matches no candidate and leaves out empty.
    std::vector<DcmCharsetDesignation> candidates;
    candidates.push_back(DefaultRepertoireEntry().primary);
    for (const char* term : {"ISO_IR 100", "ISO_IR 101", "ISO_IR 109", "ISO_IR 110", "ISO_IR 144", "ISO_IR 127",
                             "ISO_IR 126", "ISO_IR 138", "ISO_IR 148"})
        candidates.push_back(FindRow(term)->primary);
    candidates.push_back(FindRow("ISO_IR 13")->primary);
    candidates.push_back(FindRow("ISO_IR 13")->secondary);
    candidates.push_back(FindRow("ISO_IR 166")->primary);
    for (const char* term : {"ISO 2022 IR 87", "ISO 2022 IR 159", "ISO 2022 IR 149", "ISO_IR 192", "GB18030"})
        candidates.push_back(FindRow(term)->primary);
    for (const DcmCharsetDesignation& candidate : candidates) {
        if (CanRepresent(candidate.GetTerm(), text)) {
            out = candidate;
            return true;
        }
    }
    return false;
}

DcmCharsetList::DcmCharsetList(DcmItem* item)
{
    const char* value = nullptr;
    // Only the item's own level is searched (OFFalse); an item without elements, or a failed
    // search, builds from null and so gives ISO_IR 100.
    if (item && item->card() > 0 && item->findAndGetString(DCM_SpecificCharacterSet, value, OFFalse).good())
        Build(value);
    else
        Build(nullptr);
}

DcmCharsetList::DcmCharsetList(const char* specificCharacterSet)
{
    Build(specificCharacterSet);
}

void DcmCharsetList::Build(const char* value)
{
    // An absent or empty value means ISO_IR 100 here, not the default repertoire; a value of
    // blanks only trims to an empty last piece and finds the default repertoire row instead.
    if (!value || !*value) {
        Append(IsoIr100Entry());
        return;
    }
    const std::string text(value);
    std::size_t start = 0;
    bool first = true;
    // Splits on backslash. A trailing backslash ends the loop before an empty last piece is seen,
    // since start then equals the size.
    while (start < text.size()) {
        const std::size_t end = text.find('\\', start);
        const bool last = end == std::string::npos;
        std::string piece = text.substr(start, last ? std::string::npos : end - start);
        // Values of (0008,0005) may carry blanks as padding.
        while (!piece.empty() && piece.back() == ' ')
            piece.pop_back();
        while (!piece.empty() && piece.front() == ' ')
            piece.erase(piece.begin());
        DcmCharsetEntry entry;
        // An empty first value followed by others is the default repertoire with code extensions:
        // "\ISO 2022 IR 87" gives ISO 2022 IR 6, then ISO 2022 IR 87. An unknown term is skipped
        // unless it is the last piece, which becomes ISO_IR 100.
        if (first && piece.empty() && !last) {
            (void)Merge(*FindRow("ISO 2022 IR 6"), false);
        } else if (LookupDefinedTerm(piece.c_str(), entry)) {
            (void)Merge(entry, false); // a refused set is simply not in the list
        } else if (last) {
            (void)Merge(IsoIr100Entry(), false);
        }
        first = false;
        if (last)
            break;
        start = end + 1;
    }
    // Reached with an empty list only when no piece was merged, as with "FOO\", whose one unknown
    // piece is not the last.
    if (m_entries.empty())
        Append(IsoIr100Entry());
}

// The cases are tried in order and the first that applies decides; only the replacing ones need
// allowReplace, and only those set m_reencodeRequired.
OFCondition DcmCharsetList::Merge(const DcmCharsetEntry& entry, bool allowReplace)
{
    // The first entry decides whether the list uses code extensions.
    if (m_entries.empty()) {
        Append(entry);
        m_codeExtensions = entry.codeExtensions;
        return EC_Normal;
    }
    // A duplicate is accepted without change.
    for (const DcmCharsetEntry& present : m_entries)
        if (present == entry)
            return EC_Normal;
    // Sets with code extensions accumulate in the order they are merged.
    if (m_codeExtensions && entry.codeExtensions) {
        Append(entry);
        return EC_Normal;
    }
    const bool single = m_entries.size() == 1;
    // A lone default repertoire gives way to any set without extensions, with no re-encoding
    // flagged.
    if (single && m_entries.front() == DefaultRepertoireEntry() && !m_codeExtensions && !entry.codeExtensions) {
        m_entries.front() = entry;
        return EC_Normal;
    }
    // Otherwise a lone set without extensions is replaced only when allowed, and the existing
    // values must then be re-encoded.
    if (single && !m_codeExtensions && !entry.codeExtensions && allowReplace) {
        m_entries.front() = entry;
        m_reencodeRequired = true;
        return EC_Normal;
    }
    // ISO_IR 192 may replace a whole list, even one with code extensions, which afterwards has
    // none.
    if (allowReplace && entry.primary.term == "ISO_IR 192") {
        Clear();
        Append(entry);
        m_reencodeRequired = true;
        m_codeExtensions = false;
        return EC_Normal;
    }
    // A lone set without extensions is switched to its ISO 2022 form before the new set joins:
    // "ISO_IR 100" merged with "ISO 2022 IR 87" becomes "ISO 2022 IR 100\ISO 2022 IR 87", and the
    // default repertoire becomes "\ISO 2022 IR 87" once GetValue writes it.
    DcmCharsetEntry counterpart;
    if (single && !m_codeExtensions && entry.codeExtensions &&
        LookupCodeExtensionEntry(m_entries.front().definedTerm.c_str(), counterpart)) {
        Clear();
        Append(counterpart);
        // The counterpart may be the entry itself ("ISO_IR 100" merged with "ISO 2022 IR 100").
        if (!(counterpart == entry))
            Append(entry);
        m_codeExtensions = true;
        return EC_Normal;
    }
    // Everything else is refused and leaves the list as it was, such as a set with extensions
    // merged into ISO_IR 192, or a second set without extensions when replacing is not allowed.
    return CharsetNotAllowedCondition();
}

const char* DcmCharsetList::GetValue()
{
    // The text is rebuilt into m_value on every call, so the returned pointer lasts until the next
    // call or the list's end.
    m_value.clear();
    const DcmCharsetEntry& iso2022Ir6 = *FindRow("ISO 2022 IR 6");
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (i > 0)
            m_value += '\\';
        // A leading ISO 2022 IR 6 followed by other entries is written as an empty first value,
        // the form Build reads back; alone it keeps its term.
        if (!(i == 0 && m_entries.size() > 1 && m_entries[0] == iso2022Ir6))
            m_value += m_entries[i].definedTerm;
    }
    return m_value.c_str();
}

bool DcmCharsetList::FindByEscape(const char* escape, DcmCharsetDesignation& out, bool& multiByte) const
{
    if (!escape)
        return false;
    // Only this list's entries are searched, in order, primary before secondary, and the flag is
    // the entry's whichever designation matched: in "ISO 2022 IR 100\ISO 2022 IR 87", kEscG0Ascii
    // finds the secondary ISO_IR 6 of the first entry.
    for (const DcmCharsetEntry& entry : m_entries) {
        // The primary escape is compared even when empty, so an empty escape matches the first
        // entry whose primary set has none.
        if (entry.primary.escape == escape) {
            out = entry.primary;
            multiByte = entry.multiByte;
            return true;
        }
        if (!entry.secondary.IsEmpty() && entry.secondary.escape == escape) {
            out = entry.secondary;
            multiByte = entry.multiByte;
            return true;
        }
    }
    return false;
}

bool DcmCharsetList::IsDefaultOnly() const
{
    // True only for the table's first row standing alone, as built from a value of blanks; an
    // empty value builds ISO_IR 100 and gives false.
    return m_entries.size() == 1 && m_entries.front() == DefaultRepertoireEntry();
}
