#include "DcmUnicodeItem.h"

#include "CharsetConversion.h"
#include "DcmUnicodeItemInternal.h"
#include "DcmUtilities.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include <cstring>

using namespace tarnwick::unicode;

namespace {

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

namespace {

struct ValueChange {
    DcmElement* element;
    std::string oldValue;
    std::string newValue;
};

// Computes the re-encoded values of item without changing it.
void PlanConversion(DcmItem& item, DcmCharsetList source, DcmCharsetList& target, std::vector<ValueChange>& plan)
{
    for (DcmElement* element : ElementsOf(item)) {
        if (element->ident() == EVR_SQ) {
            for (DcmItem* nested : ItemsOf(*static_cast<DcmSequenceOfItems*>(element))) {
                // An item with its own (0008,0005) keeps its values consistent with it.
                if (!HasOwnCharset(*nested))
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

qsizetype UnwritableCharacterAt(const DcmTagKey& tag, const QString& value)
{
    const bool text = IsCharsetVR(DcmTag(tag).getEVR());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (!text) {
            if (c.unicode() > 0xFF)
                return i;
        } else if (c.isHighSurrogate() && i + 1 < value.size() && value.at(i + 1).isLowSurrogate()) {
            ++i;
        } else if (c.isSurrogate()) {
            return i;
        }
    }
    return -1;
}

OFCondition SwitchToUtf8(DcmItem& item)
{
    DcmItem* owner = CharsetItemOf(&item);
    DcmCharsetEntry utf8;
    LookupDefinedTerm("ISO_IR 192", utf8);
    return AddCharacterSet(owner != nullptr ? *owner : *OutermostItemOf(item), utf8);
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
                try {
                    DcmCharsetList trial = list;
                    bytes = vr == EVR_PN ? EncodePersonName(&item, value, trial) : EncodeValue(value, trial);
                    list = trial;
                } catch (const CharsetNotAllowedError&) {
                    // No set that can join the item's sets holds the text: UTF-8 holds it and
                    // every value already there. A text that not even UTF-8 holds (a lone
                    // surrogate) is refused before the item changes.
                    if (!CanRepresent("ISO_IR 192", value))
                        throw UnicodeItemError("Can not convert from unicode (no specific character set)");
                    const OFCondition switched = SwitchToUtf8(item);
                    if (switched.bad())
                        throw UnicodeItemError(switched.text());
                    list = CharsetListFor(item);
                    bytes = vr == EVR_PN ? EncodePersonName(nullptr, value, list) : EncodeValue(value, list);
                }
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
