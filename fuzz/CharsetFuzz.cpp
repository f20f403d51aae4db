// Character-set decode and write-back: a text value under any Specific Character Set is read as
// wide text and written back unchanged; reading it again must give the same text under the same
// sets, and a write that fails must leave the item as it was. The conversion of one set alone
// must also give back what it encoded.
//
// Input: one byte choosing the attribute (and whether it sits in a sequence item that inherits
// the sets), the (0008,0005) value up to the first line feed, then the value's bytes.
#include "FuzzSupport.h"

#include "Dicom/Model/CharsetConversion.h"
#include "Dicom/Model/DcmCharsetList.h"
#include "Dicom/Model/DcmUnicodeItem.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include <QString>

#include <cstdio>
#include <string>

namespace {

// One attribute of each text VR under the character set.
const DcmTagKey kTags[] = {DCM_PatientName,       DCM_InstitutionName,          DCM_StationName,
                           DCM_InstitutionAddress, DCM_AdditionalPatientHistory, DCM_TextValue,
                           DCM_LongCodeValue};

// Text for a finding's message: printable ASCII as it is, everything else as \uXXXX.
std::string Shown(const QString& text)
{
    std::string shown;
    char code[8];
    for (const QChar c : text) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7f) {
            shown += static_cast<char>(c.unicode());
        } else {
            std::snprintf(code, sizeof code, "\\u%04X", static_cast<unsigned>(c.unicode()));
            shown += code;
        }
    }
    return shown;
}

// Trailing spaces of each value are padding, which the toolkit may drop or keep as it reads.
QString Unpadded(const QString& text)
{
    QString result;
    QString pending;
    for (const QChar c : text) {
        if (c == u' ') {
            pending += c;
            continue;
        }
        if (c != u'\\')
            result += pending;
        pending.clear();
        result += c;
    }
    return result;
}

// Whether every term of a (0008,0005) value names a character set the program knows (the
// first may be empty: the default repertoire). Only then is a change of it a fault: a value
// under unknown sets may well be written under a set that names what it holds.
bool KnownTerms(const std::string& charsets)
{
    std::size_t start = 0;
    for (bool first = true;; first = false) {
        const std::size_t end = charsets.find('\\', start);
        std::string term = charsets.substr(start, end == std::string::npos ? std::string::npos : end - start);
        while (!term.empty() && term.back() == ' ')
            term.pop_back();
        while (!term.empty() && term.front() == ' ')
            term.erase(0, 1);
        if (term.find('\0') != std::string::npos)
            return false;
        if (term.empty()) {
            if (!first)
                return false;
        } else {
            DcmCharsetEntry entry;
            if (!LookupDefinedTerm(term.c_str(), entry))
                return false;
        }
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

std::string Raw(DcmItem& item, const DcmTagKey& tag)
{
    OFString value;
    item.findAndGetOFStringArray(tag, value);
    return std::string(value.c_str(), value.length());
}

// The single-set conversion: whatever it decodes strictly, it encodes and decodes again alike.
void CheckConversion(const std::string& charsets, const std::string& bytes)
{
    const std::string term = charsets.substr(0, charsets.find('\\'));
    CCharsetConversion conversion;
    try {
        conversion.SetCharacterSet(term);
    } catch (const CCharsetConversionException&) {
        return;
    }
    QString text;
    try {
        text = conversion.ToUnicodeStrict(bytes);
    } catch (const CCharsetConversionException&) {
        return;
    }
    const std::string encoded = conversion.FromUnicode(text);
    if (encoded.empty())
        return; // not representable as a whole: a caller looks for another set
    QString again;
    try {
        again = conversion.ToUnicodeStrict(encoded);
    } catch (const CCharsetConversionException&) {
        FUZZ_CHECK(false, "what " + term + " encoded does not decode");
    }
    FUZZ_CHECK(again == text, "text changed by " + term + ": " + Shown(text) + " -> " + Shown(again));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::QuietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t selector = data[0];
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t newline = rest.find('\n');
    if (newline == std::string::npos)
        return 0;
    const std::string charsets = rest.substr(0, newline);
    const std::string bytes = rest.substr(newline + 1);
    const DcmTagKey tag = kTags[(selector & 0x7f) % (sizeof(kTags) / sizeof(kTags[0]))];
    const bool nested = (selector & 0x80) != 0;

    CheckConversion(charsets, bytes);

    DcmItem top;
    if (!charsets.empty())
        top.putAndInsertOFStringArray(DCM_SpecificCharacterSet, OFString(charsets.data(), charsets.size()));
    DcmItem* item = &top;
    if (nested) {
        DcmItem* inner = nullptr;
        if (top.findOrCreateSequenceItem(DCM_ReferencedStudySequence, inner, -2).bad() || inner == nullptr)
            return 0;
        item = inner;
    }
    if (item->putAndInsertOFStringArray(tag, OFString(bytes.data(), bytes.size())).bad())
        return 0;
    const std::string name = tag.toString().c_str();

    QString text;
    if (FindAndGetUnicodeString(*item, tag, text).bad())
        return 0; // undecodable values may be refused
    bool strict = true;
    try {
        DcmCharsetList list = CharsetListFor(*item);
        DecodeValue(Raw(*item, tag), list, true);
    } catch (const std::exception&) {
        strict = false; // the text holds replacement characters
    }

    const std::string charsetsBefore = Raw(top, DCM_SpecificCharacterSet);
    const std::string bytesBefore = Raw(*item, tag);
    if (PutAndInsertUnicodeString(*item, DcmTag(tag), text).bad()) {
        FUZZ_CHECK(Raw(top, DCM_SpecificCharacterSet) == charsetsBefore, "failed write changed (0008,0005)");
        FUZZ_CHECK(Raw(*item, tag) == bytesBefore, "failed write changed " + name);
        return 0;
    }
    QString again;
    FUZZ_CHECK(FindAndGetUnicodeString(*item, tag, again).good(), "written value of " + name + " does not read");
    FUZZ_CHECK(Unpadded(again) == Unpadded(text), "value of " + name + " changed: " + Shown(text) + " -> " + Shown(again));
    if (strict && KnownTerms(charsets))
        FUZZ_CHECK(Raw(top, DCM_SpecificCharacterSet) == charsetsBefore,
                   "writing an unchanged value changed (0008,0005): " + charsetsBefore + " -> " +
                       Raw(top, DCM_SpecificCharacterSet));
    return 0;
}
