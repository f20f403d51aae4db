#include "DcmUnicodeItem.h"

#include "CharsetConversion.h"
#include "DcmUnicodeItemInternal.h"

#include <stdexcept>
#include <vector>

using namespace tarnwick::unicode;

namespace {

// The encoder's state while one value is written under the item's sets.
class ValueEncoder {
public:
    explicit ValueEncoder(DcmCharsetList& list) : m_list(list), m_initial(list.GetFirstEntry()) {}

    std::string Encode(const QString& text)
    {
        m_current = InitialDesignation(m_list);
        qsizetype pos = 0;
        QString run;
        while (pos < text.size()) {
            const qsizetype length = CharacterLength(text, pos);
            const QString character = text.mid(pos, length);
            pos += length;

            if (m_list.HasCodeExtensions() && length == 1 && character[0].unicode() < 0x80 &&
                IsDelimiter(static_cast<char>(character[0].unicode()), true)) {
                Flush(run);
                ReturnToInitialG0();
                m_output.push_back(static_cast<char>(character[0].unicode()));
                // The reader starts again in the initial set after every delimiter.
                m_current = InitialDesignation(m_list);
                continue;
            }
            if (CanEncode(m_current, character)) {
                run += character;
                continue;
            }
            Flush(run);
            SwitchFor(character);
            run = character;
        }
        Flush(run);
        ReturnToInitialG0();
        return m_output;
    }

private:
    // A code unit, with its low surrogate, and one combining mark after them.
    static qsizetype CharacterLength(const QString& text, qsizetype pos)
    {
        qsizetype length = 1;
        if (text[pos].isHighSurrogate() && pos + 1 < text.size() && text[pos + 1].isLowSurrogate())
            ++length;
        if (pos + length < text.size()) {
            const char16_t next = text[pos + length].unicode();
            if (next >= 0x0300 && next <= 0x036F)
                ++length;
        }
        return length;
    }

    bool CanEncode(const DcmCharsetDesignation& designation, const QString& character)
    {
        const std::string bytes = m_converters.Get(designation.term).FromUnicode(character);
        if (bytes.empty())
            return false;
        // While a two-byte set sits in G0, ASCII goes only through a G0 single-byte set.
        if (m_g0MultiByte && !IsG0MultiByte(designation) && !IsG0SingleByte(designation))
            for (const char b : bytes)
                if (static_cast<unsigned char>(b) < 0x80)
                    return false;
        return true;
    }

    void Flush(QString& run)
    {
        if (run.isEmpty())
            return;
        const std::string bytes = m_converters.Get(m_current.term).FromUnicode(run);
        if (bytes.empty())
            throw UnicodeItemError("Can not convert from unicode (no specific character set)");
        m_output += bytes;
        run.clear();
    }

    void Designate(const DcmCharsetDesignation& designation)
    {
        // Only a set already in force at the start goes without its escape there.
        if (!(m_output.empty() && m_initial.Contains(designation) && !IsG0MultiByte(designation)))
            m_output += designation.escape;
        m_current = designation;
        if (IsG0MultiByte(designation))
            m_g0MultiByte = true;
        else if (IsG0SingleByte(designation))
            m_g0MultiByte = false;
    }

    bool DesignateFromList(const QString& character)
    {
        for (const DcmCharsetEntry& entry : m_list.GetEntries()) {
            for (const DcmCharsetDesignation& d : {entry.GetPrimary(), entry.GetSecondary()}) {
                if (!d.IsEmpty() && CanEncode(d, character)) {
                    Designate(d);
                    return true;
                }
            }
        }
        // ASCII, the initial set when a two-byte set is named first, is always at hand.
        if (IsG0MultiByte(m_initial.GetPrimary()) && CanEncode(G0Ascii(), character)) {
            Designate(G0Ascii());
            return true;
        }
        return false;
    }

    void SwitchFor(const QString& character)
    {
        if (DesignateFromList(character))
            return;
        DcmCharsetDesignation found;
        if (!FindCharsetFor(character, found))
            throw UnicodeItemError("Can not convert from unicode (no specific character set)");
        DcmCharsetEntry entry;
        // The multi-byte ISO 2022 sets have no term of their own: take their ISO 2022 row.
        if (!LookupDefinedTerm(found.GetTerm(), entry) && !LookupCodeExtensionEntryForSet(found.GetTerm(), entry))
            throw UnicodeItemError("Can not convert from unicode (no specific character set)");
        if (m_list.Merge(entry, false).bad()) {
            DcmCharsetEntry iso2022;
            if (!LookupCodeExtensionEntry(found.GetTerm(), iso2022) || m_list.Merge(iso2022, false).bad())
                throw CharsetNotAllowedError();
        }
        if (!DesignateFromList(character))
            throw UnicodeItemError("Can not convert from unicode (no specific character set)");
    }

    // Before a delimiter and at the end of the value the first set's G0 is designated again
    // when a two-byte set took its place, as readers of other systems expect.
    void ReturnToInitialG0()
    {
        if (!m_g0MultiByte)
            return;
        const DcmCharsetEntry& first = m_list.GetFirstEntry();
        DcmCharsetDesignation back("ISO_IR 6", "\x1b(B");
        for (const DcmCharsetDesignation& d : {first.GetPrimary(), first.GetSecondary()})
            if (IsG0SingleByte(d)) {
                back = d;
                break;
            }
        m_output += back.escape;
        m_current = back;
        m_g0MultiByte = false;
    }

    DcmCharsetList& m_list;
    const DcmCharsetEntry m_initial;
    DcmCharsetDesignation m_current;
    bool m_g0MultiByte = false;
    std::string m_output;
    ConverterCache m_converters;
};

// Splits at the first (count - 1) separators; the rest stays in the last part.
std::vector<QString> SplitLimited(const QString& text, QChar separator, int count)
{
    std::vector<QString> parts;
    qsizetype start = 0;
    while (static_cast<int>(parts.size()) < count - 1) {
        const qsizetype at = text.indexOf(separator, start);
        if (at < 0)
            break;
        parts.push_back(text.mid(start, at - start));
        start = at + 1;
    }
    parts.push_back(text.mid(start));
    return parts;
}

// Whether the item's sets hold a name's first group. Under ISO 2022 code extensions every
// listed set is designated where it is needed, so a group the listed sets hold as they stand
// is kept in them: a name read under them and written back keeps its bytes and the item its
// sets. Without code extensions only the first set can hold it.
bool FirstGroupHeld(const DcmCharsetList& list, const QString& group)
{
    if (list.HasCodeExtensions()) {
        DcmCharsetList trial = list;
        const std::string before = DcmCharsetList(list).GetValue();
        try {
            for (const QString& component : SplitLimited(group, QLatin1Char('^'), 5))
                (void)EncodeValue(component, trial);
        } catch (const std::exception&) {
            return false;
        }
        return trial.GetValue() == before;
    }
    CCharsetConversion first;
    first.SetCharacterSet(list.GetFirstEntry().GetPrimary().term);
    return !first.FromUnicode(group).empty();
}

} // namespace

std::string EncodeValue(const QString& text, DcmCharsetList& list)
{
    return ValueEncoder(list).Encode(text);
}

std::string EncodePersonName(DcmItem* item, const QString& text, DcmCharsetList& list)
{
    if (text.isEmpty())
        return {};
    const std::vector<QString> groups = SplitLimited(text, QLatin1Char('='), 3);
    if (item && !groups[0].isEmpty()) {
        if (!FirstGroupHeld(list, groups[0])) {
            const OFCondition cond = SwitchToUtf8(*item);
            if (cond.bad())
                throw UnicodeItemError(cond.text());
            list = CharsetListFor(*item);
        }
    }
    std::string out;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (g > 0)
            out += '=';
        const std::vector<QString> components = SplitLimited(groups[g], QLatin1Char('^'), 5);
        for (std::size_t c = 0; c < components.size(); ++c) {
            if (c > 0)
                out += '^';
            out += EncodeValue(components[c], list);
        }
    }
    return out;
}
