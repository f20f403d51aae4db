#include "DcmUnicodeItem.h"

#include "CharsetConversion.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include <cstring>
#include <map>

namespace {

constexpr char kEsc = '\x1b';

bool IsDelimiter(char c, bool codeExtensions)
{
    if (c == '^' || c == '=' || c == '\\')
        return true;
    return codeExtensions && (c == '\r' || c == '\n' || c == '\f');
}

// A designation of a two-byte set into G0 (JIS X 0208, JIS X 0212): while it is in force the
// bytes of ASCII delimiters are parts of characters, and ASCII needs G0 designated back.
bool IsG0MultiByte(const DcmCharsetDesignation& d)
{
    const std::string& e = d.escape;
    return e.size() >= 3 && e[0] == kEsc && e[1] == '$' && (e[2] == 'B' || e[2] == '@' || e[2] == '(');
}

bool IsG0SingleByte(const DcmCharsetDesignation& d)
{
    const std::string& e = d.escape;
    return e.size() >= 3 && e[0] == kEsc && e[1] == '(';
}

// ASCII in G0, designated back with its escape.
const DcmCharsetDesignation& G0Ascii()
{
    static const DcmCharsetDesignation ascii("ISO_IR 6", "\x1b(B");
    return ascii;
}

// The set in force at the start of each value and after each delimiter. A two-byte G0 set
// named first is not taken as already designated: its characters always come after its
// escape, and text before it is ASCII, as other readers take it.
DcmCharsetDesignation InitialDesignation(const DcmCharsetList& list)
{
    const DcmCharsetDesignation primary = list.GetFirstEntry().GetPrimary();
    return IsG0MultiByte(primary) ? G0Ascii() : primary;
}

// Wraps a conversion: exceptions become the program's condition codes.
template <class F>
OFCondition Guard(F&& f, CharsetConditionCode unknownCode, const char* unknownText)
{
    try {
        return f();
    } catch (const std::runtime_error& e) {
        return MakeCharsetCondition(kCcRuntimeError, *e.what() ? e.what() : "Unknown exception");
    } catch (const std::exception& e) {
        return MakeCharsetCondition(kCcStdException, *e.what() ? e.what() : "Unknown exception");
    } catch (...) {
        return MakeCharsetCondition(unknownCode, unknownText);
    }
}

const char* const kUnknownToUnicode = "Unknown exception while converting a value to unicode";
const char* const kUnknownFromUnicode = "Unknown exception while converting a value from unicode";

// The nearest item, from this one outwards, that has a (0008,0005) value of its own.
DcmItem* CharsetItemOf(DcmItem* item)
{
    for (DcmObject* obj = item; obj; obj = obj->getParent()) {
        const DcmEVR vr = obj->ident();
        if (vr != EVR_item && vr != EVR_dataset && vr != EVR_dirRecord && vr != EVR_metainfo)
            continue;
        auto* candidate = static_cast<DcmItem*>(obj);
        const char* value = nullptr;
        if (candidate->findAndGetString(DCM_SpecificCharacterSet, value, OFFalse).good() && value && *value)
            return candidate;
    }
    return nullptr;
}

// The outermost item that item lies in: the dataset whose (0008,0005) every nested item inherits.
DcmItem* OutermostItemOf(DcmItem& item)
{
    DcmItem* outermost = &item;
    for (DcmObject* obj = item.getParent(); obj; obj = obj->getParent()) {
        const DcmEVR vr = obj->ident();
        if (vr == EVR_item || vr == EVR_dataset || vr == EVR_dirRecord)
            outermost = static_cast<DcmItem*>(obj);
    }
    return outermost;
}

bool HoldsNonAscii(const std::string& bytes)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    return false;
}

bool HasOwnCharset(DcmItem& item)
{
    const char* value = nullptr;
    return item.findAndGetString(DCM_SpecificCharacterSet, value, OFFalse).good() && value && *value;
}

std::string ElementString(DcmElement& element, OFCondition& cond)
{
    char* value = nullptr;
    Uint32 length = 0;
    cond = element.getString(value, length);
    if (cond.bad() || !value)
        return {};
    return std::string(value, length);
}

// Caches one converter per term while a value is decoded or encoded.
class ConverterCache {
public:
    const CCharsetConversion& Get(const std::string& term)
    {
        auto [it, inserted] = m_converters.try_emplace(term);
        if (inserted) {
            try {
                it->second.SetCharacterSet(term);
            } catch (...) {
                m_converters.erase(it);
                throw;
            }
        }
        return it->second;
    }

private:
    std::map<std::string, CCharsetConversion> m_converters;
};

QString Latin1(const std::string& bytes)
{
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace

bool IsCharsetVR(DcmEVR vr)
{
    switch (vr) {
    case EVR_LO:
    case EVR_LT:
    case EVR_PN:
    case EVR_SH:
    case EVR_ST:
    case EVR_UT:
    case EVR_UC:
        return true;
    default:
        return false;
    }
}

bool ReadsAsAscii(DcmItem& item, const std::string& bytes)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80 || c == kEsc)
            return false;
    DcmItem* owner = CharsetItemOf(&item);
    if (owner == nullptr)
        return true; // the default repertoire
    const char* value = nullptr;
    if (owner->findAndGetString(DCM_SpecificCharacterSet, value, OFFalse).bad() || value == nullptr)
        return false;
    // Sets whose first 128 codes are ASCII, written as a single exact term.
    static constexpr const char* kAsciiSets[] = {"ISO_IR 6",   "ISO_IR 100", "ISO_IR 101", "ISO_IR 109",
                                                 "ISO_IR 110", "ISO_IR 126", "ISO_IR 127", "ISO_IR 138",
                                                 "ISO_IR 144", "ISO_IR 148", "ISO_IR 166", "ISO_IR 192",
                                                 "GB18030"};
    for (const char* term : kAsciiSets)
        if (std::strcmp(value, term) == 0)
            return true;
    return false;
}

DcmCharsetList CharsetListFor(DcmItem& item)
{
    return DcmCharsetList(CharsetItemOf(&item));
}

void AddMissingCharacterSets(const std::string& bytes, DcmCharsetList& list)
{
    std::size_t pos = 0;
    while ((pos = bytes.find(kEsc, pos)) != std::string::npos) {
        if (bytes.size() - pos < 3)
            break;
        std::string escape = bytes.substr(pos, 3);
        DcmCharsetDesignation designation;
        bool multiByte = false;
        DcmCharsetEntry entry;
        bool isPrimary = false;
        bool known = list.FindByEscape(escape.c_str(), designation, multiByte);
        bool inTable = !known && LookupEscapeSequence(escape.c_str(), entry, isPrimary);
        if (!known && !inTable && bytes.size() - pos >= 4) {
            escape = bytes.substr(pos, 4);
            known = list.FindByEscape(escape.c_str(), designation, multiByte);
            inTable = !known && LookupEscapeSequence(escape.c_str(), entry, isPrimary);
        }
        if (inTable)
            (void)list.Merge(entry, true); // a refused set is reported when the value is split
        pos += escape.size();
    }
}

std::vector<DcmEncodedSegment> SplitByEscapes(const std::string& bytes, const DcmCharsetList& list)
{
    std::vector<DcmEncodedSegment> segments;
    if (bytes.empty())
        return segments;
    const DcmCharsetDesignation initial = InitialDesignation(list);

    if (!list.HasCodeExtensions()) {
        // A multi-byte set without code extensions (UTF-8, GB18030) is converted as a whole:
        // GB18030 may use the delimiter bytes inside its characters.
        if (list.GetFirstEntry().multiByte) {
            segments.push_back({bytes, initial.term, {}});
            return segments;
        }
        std::string run;
        for (const char c : bytes) {
            if (IsDelimiter(c, false)) {
                segments.push_back({run, initial.term, std::string(1, c)});
                run.clear();
            } else {
                run.push_back(c);
            }
        }
        if (!run.empty())
            segments.push_back({run, initial.term, {}});
        return segments;
    }

    DcmCharsetDesignation current = initial;
    std::string run;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == kEsc) {
            if (bytes.size() - i < 3)
                throw std::runtime_error("Invalid escape character (string end reached)");
            DcmCharsetDesignation found;
            bool multiByte = false;
            std::string escape = bytes.substr(i, 3);
            if (!list.FindByEscape(escape.c_str(), found, multiByte)) {
                escape = bytes.substr(i, 4);
                if (escape.size() < 4 || !list.FindByEscape(escape.c_str(), found, multiByte))
                    throw std::runtime_error("Encountered invalid escape character (invalid escape specific "
                                             "character set information)");
            }
            if (!run.empty())
                segments.push_back({run, current.term, {}});
            run.clear();
            current = found;
            i += escape.size() - 1;
            continue;
        }
        // Inside a two-byte G0 set, "^", "=" and "\" are bytes of characters; the writer
        // designates ASCII back before a real delimiter. Control characters always end a line.
        const bool delimiter = IsG0MultiByte(current) ? (c == '\r' || c == '\n' || c == '\f') : IsDelimiter(c, true);
        if (delimiter) {
            segments.push_back({run, current.term, std::string(1, c)});
            run.clear();
            current = initial;
        } else {
            run.push_back(c);
        }
    }
    if (!run.empty())
        segments.push_back({run, current.term, {}});
    return segments;
}

QString DecodeValue(const std::string& bytes, DcmCharsetList& list, bool strict)
{
    try {
        AddMissingCharacterSets(bytes, list);
        ConverterCache converters;
        QString text;
        for (const DcmEncodedSegment& segment : SplitByEscapes(bytes, list)) {
            const CCharsetConversion& conversion = converters.Get(segment.term);
            text += strict ? conversion.ToUnicodeStrict(segment.bytes) : conversion.ToUnicode(segment.bytes);
            if (!segment.trailing.empty())
                text += strict ? conversion.ToUnicodeStrict(segment.trailing) : conversion.ToUnicode(segment.trailing);
        }
        return text;
    } catch (const std::exception& e) {
        throw std::runtime_error(e.what());
    } catch (...) {
        throw std::logic_error("unknown exception");
    }
}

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
                throw UnicodeItemError("Specific character set not allowed");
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

struct ValueChange {
    DcmElement* element;
    std::string oldValue;
    std::string newValue;
};

// Computes the re-encoded values of item without changing it.
void PlanConversion(DcmItem& item, DcmCharsetList source, DcmCharsetList& target, std::vector<ValueChange>& plan)
{
    for (unsigned long i = 0; i < item.card(); ++i) {
        DcmElement* element = item.getElement(i);
        if (!element)
            continue;
        if (element->ident() == EVR_SQ) {
            auto* sequence = static_cast<DcmSequenceOfItems*>(element);
            for (unsigned long j = 0; j < sequence->card(); ++j) {
                DcmItem* nested = sequence->getItem(j);
                // An item with its own (0008,0005) keeps its values consistent with it.
                if (nested && !HasOwnCharset(*nested))
                    PlanConversion(*nested, source, target, plan);
            }
            continue;
        }
        if (!IsCharsetVR(element->ident()))
            continue;
        OFCondition cond;
        const std::string old = ElementString(*element, cond);
        if (cond.bad())
            throw UnicodeItemError(cond.text());
        if (old.empty())
            continue;
        DcmCharsetList decodeList = source;
        const QString text = DecodeValue(old, decodeList, true);
        const std::string encoded =
            element->ident() == EVR_PN ? EncodePersonName(nullptr, text, target) : EncodeValue(text, target);
        if (encoded != old)
            plan.push_back({element, old, encoded});
    }
}

void Revert(std::vector<ValueChange>& plan, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        (void)plan[i].element->putString(plan[i].oldValue.c_str(), static_cast<Uint32>(plan[i].oldValue.size()));
}

OFCondition Apply(std::vector<ValueChange>& plan)
{
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const OFCondition cond =
            plan[i].element->putString(plan[i].newValue.c_str(), static_cast<Uint32>(plan[i].newValue.size()));
        if (cond.bad()) {
            Revert(plan, i);
            return cond;
        }
    }
    return EC_Normal;
}

// Re-encodes (all or nothing) and, when given, writes the new (0008,0005) as part of it.
OFCondition ConvertAndSetCharset(DcmItem& item, DcmCharsetList& target, bool reencode, bool writeCharset)
{
    std::vector<ValueChange> plan;
    const OFCondition planned = Guard(
        [&] {
            if (reencode)
                PlanConversion(item, CharsetListFor(item), target, plan);
            return EC_Normal;
        },
        kCcUnknownToUnicode, kUnknownToUnicode);
    if (planned.bad())
        return planned;
    // The target may have grown while values were encoded: (0008,0005) is written last.
    DcmElement* old = nullptr;
    std::string oldCharset;
    const bool hadCharset = item.findAndGetElement(DCM_SpecificCharacterSet, old, OFFalse).good();
    if (hadCharset) {
        OFCondition cond;
        oldCharset = ElementString(*old, cond);
    }
    OFCondition cond = Apply(plan);
    if (cond.bad())
        return cond;
    if (writeCharset && item.putAndInsertString(DCM_SpecificCharacterSet, target.GetValue(), OFTrue).bad()) {
        Revert(plan, plan.size());
        if (hadCharset)
            (void)item.putAndInsertString(DCM_SpecificCharacterSet, oldCharset.c_str(), OFTrue);
        else
            delete item.remove(DCM_SpecificCharacterSet);
        return CannotUpdateCharsetCondition();
    }
    return EC_Normal;
}

} // namespace

namespace {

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
            DcmCharsetEntry utf8;
            LookupDefinedTerm("ISO_IR 192", utf8);
            const OFCondition cond = AddCharacterSet(*item, utf8);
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

OFCondition ConvertAllValues(DcmItem& item, DcmCharsetList& target)
{
    return ConvertAndSetCharset(item, target, true, false);
}

OFCondition AddCharacterSet(DcmItem& item, const DcmCharsetEntry& entry)
{
    DcmCharsetList list = CharsetListFor(item);
    const OFCondition merged = list.Merge(entry, true);
    if (merged.bad())
        return merged;
    if (list.IsDefaultOnly())
        return EC_Normal;
    return ConvertAndSetCharset(item, list, list.IsReencodeRequired(), true);
}

namespace {

// The value of tag as wide text; found is false for an element without bytes.
OFCondition ReadUnicodeText(DcmItem& item, const DcmTagKey& tag, bool searchIntoSub, QString& text, bool& found)
{
    found = false;
    DcmElement* element = nullptr;
    OFCondition cond = item.findAndGetElement(tag, element, searchIntoSub);
    if (cond.bad())
        return cond;
    const std::string bytes = ElementString(*element, cond);
    if (cond.bad() || bytes.empty())
        return cond;
    found = true;

    DcmItem* owner = element->getParentItem();
    if (IsCharsetVR(element->ident()) && !ReadsAsAscii(owner ? *owner : item, bytes)) {
        // The value's own item decides its sets, also when it was found in a nested item.
        return Guard(
            [&] {
                DcmCharsetList list = CharsetListFor(owner ? *owner : item);
                text = DecodeValue(bytes, list);
                return EC_Normal;
            },
            kCcUnknownToUnicode, kUnknownToUnicode);
    }
    text = Latin1(bytes);
    return EC_Normal;
}

// As the text travels through a zero-terminated buffer in the buffer form: up to a NUL.
void TruncateAtNul(QString& text)
{
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    if (nul >= 0)
        text.truncate(nul);
}

// Whether tag already holds value, as the reader gives it, in an element of the VR the write
// would use. Writing it again changes nothing: its bytes stay as they are, valid in the item's
// sets or not (and whatever follows a NUL), and so does (0008,0005).
bool HoldsAlready(DcmItem& item, const DcmTag& tag, const QString& value)
{
    DcmElement* element = nullptr;
    if (item.findAndGetElement(tag, element, OFFalse).bad() || element == nullptr ||
        element->ident() != tag.getEVR())
        return false;
    QString text;
    bool found = false;
    if (ReadUnicodeText(item, tag, false, text, found).bad() || !found)
        return false;
    TruncateAtNul(text);
    return text == value;
}

} // namespace

OFCondition FindAndGetUnicodeString(DcmItem& item, const DcmTagKey& tag, char16_t*& buffer, size_t* capacity,
                                    bool searchIntoSub)
{
    QString text;
    bool found = false;
    const OFCondition cond = ReadUnicodeText(item, tag, searchIntoSub, text, found);
    if (cond.bad() || !found)
        return cond;

    const std::size_t length = static_cast<std::size_t>(text.size());
    std::size_t available = 0;
    if (!buffer) {
        available = length + 1;
    } else if (capacity) {
        available = *capacity;
    } else {
        available = std::char_traits<char16_t>::length(buffer);
    }
    if (available < length + 1)
        return BufferTooSmallCondition();
    if (!buffer)
        buffer = new char16_t[length + 1];
    std::memcpy(buffer, text.utf16(), length * sizeof(char16_t));
    buffer[length] = u'\0';
    if (capacity)
        *capacity = available;
    return EC_Normal;
}

OFCondition FindAndGetUnicodeString(DcmItem& item, const DcmTagKey& tag, QString& value, bool searchIntoSub)
{
    value.clear();
    bool found = false;
    const OFCondition cond = ReadUnicodeText(item, tag, searchIntoSub, value, found);
    if (cond.bad()) {
        value.clear();
        return cond;
    }
    TruncateAtNul(value);
    return cond;
}

OFCondition PutAndInsertUnicodeString(DcmItem& item, const DcmTag& tag, const QString& value, bool replaceOld)
{
    if (value.isEmpty())
        return item.putAndInsertString(tag, "", replaceOld);
    if (replaceOld && HoldsAlready(item, tag, value))
        return EC_Normal;

    std::string bytes;
    const DcmEVR vr = tag.getEVR();
    if (IsCharsetVR(vr)) {
        DcmCharsetList list = CharsetListFor(item);
        OFCondition cond = Guard(
            [&] {
                bytes = vr == EVR_PN ? EncodePersonName(&item, value, list) : EncodeValue(value, list);
                return EC_Normal;
            },
            kCcUnknownFromUnicode, kUnknownFromUnicode);
        if (cond.bad())
            return cond;
        // The sets that the value needed go into (0008,0005) before the value itself.
        const std::string needed = list.GetValue();
        if (needed != CharsetListFor(item).GetValue()) {
            if (item.putAndInsertString(DCM_SpecificCharacterSet, needed.c_str(), OFTrue).bad())
                return MakeCharsetCondition(kCcStdException, "Can not update specific character set");
        } else if (CharsetItemOf(&item) == nullptr && HoldsNonAscii(bytes)) {
            // Undeclared bytes beyond ASCII reach other systems as garbage or are refused.
            // The set they were written in is declared where every nested item inherits it; the
            // values already there read in it as they did before.
            if (OutermostItemOf(item)->putAndInsertString(DCM_SpecificCharacterSet, needed.c_str(), OFTrue).bad())
                return MakeCharsetCondition(kCcStdException, "Can not update specific character set");
        }
    } else {
        // Other VRs hold one byte per character; anything wider would be cut, so refuse it.
        for (const QChar c : value) {
            if (c.unicode() > 0xFF)
                return MakeCharsetCondition(kCcStdException, "Can not convert from unicode (character not "
                                                              "representable in this value representation)");
        }
        bytes = value.toLatin1().toStdString();
    }
    return item.putAndInsertString(tag, bytes.c_str(), static_cast<Uint32>(bytes.size()), replaceOld);
}

DcmUnicodeItem::DcmUnicodeItem(const DcmTag& tag, Uint32 length) : DcmItem(tag, length) {}

DcmUnicodeItem::DcmUnicodeItem(const DcmItem& other) : DcmItem(other) {}

DcmUnicodeItem::DcmUnicodeItem(const DcmUnicodeItem& other) : DcmItem(other) {}

DcmUnicodeItem::~DcmUnicodeItem() = default;

DcmUnicodeItem& DcmUnicodeItem::operator=(const DcmUnicodeItem& other)
{
    if (this != &other)
        DcmItem::operator=(other);
    return *this;
}

DcmObject* DcmUnicodeItem::clone() const
{
    return new DcmUnicodeItem(*this);
}

OFCondition DcmUnicodeItem::copyFrom(const DcmObject& rhs)
{
    if (this == &rhs)
        return EC_Normal;
    if (rhs.ident() != ident())
        return EC_IllegalCall;
    DcmItem::operator=(static_cast<const DcmItem&>(rhs));
    return EC_Normal;
}
