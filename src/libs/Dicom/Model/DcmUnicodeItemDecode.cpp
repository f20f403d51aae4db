#include "DcmUnicodeItem.h"

#include "CharsetConversion.h"
#include "DcmUnicodeItemInternal.h"

#include <stdexcept>

using namespace tarnwick::unicode;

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

std::vector<DcmEncodedSegment> SplitByEscapes(const std::string& bytes, const DcmCharsetList& list, bool lenient)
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

    // A lenient split reads an escape it cannot use (cut at the value's end, or designating a
    // set the value's sets do not know) as the start of unreadable bytes: a segment without a
    // term, which runs to the next escape or delimiter and reads as one replacement character.
    const DcmCharsetDesignation unreadable;
    DcmCharsetDesignation current = initial;
    std::string run;
    const auto flush = [&](std::string trailing) {
        if (!run.empty() || !trailing.empty() || current.IsEmpty())
            segments.push_back({run, current.term, std::move(trailing)});
        run.clear();
    };
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == kEsc) {
            DcmCharsetDesignation found;
            bool multiByte = false;
            std::string escape = bytes.substr(i, 3);
            bool known = escape.size() == 3 && list.FindByEscape(escape.c_str(), found, multiByte);
            if (!known && escape.size() == 3) {
                escape = bytes.substr(i, 4);
                known = escape.size() == 4 && list.FindByEscape(escape.c_str(), found, multiByte);
            }
            if (!known) {
                if (!lenient) {
                    if (bytes.size() - i < 3)
                        throw std::runtime_error("Invalid escape character (string end reached)");
                    throw std::runtime_error("Encountered invalid escape character (invalid escape specific "
                                             "character set information)");
                }
                if (!current.IsEmpty()) {
                    flush({});
                    current = unreadable;
                }
                // The escape's own bytes: intermediates (0x20 to 0x2F) and a final byte, but never
                // a delimiter, which still ends the component or value it stands in.
                std::size_t end = i + 1;
                while (end < bytes.size() && bytes[end] >= 0x20 && bytes[end] <= 0x2F)
                    ++end;
                if (end < bytes.size() && bytes[end] >= 0x30 && bytes[end] <= 0x7E && !IsDelimiter(bytes[end], true))
                    ++end;
                run += bytes.substr(i, end - i);
                i = end - 1;
                continue;
            }
            flush({});
            current = found;
            i += escape.size() - 1;
            continue;
        }
        // Inside a two-byte G0 set, "^", "=" and "\" are bytes of characters; the writer
        // designates ASCII back before a real delimiter. Control characters always end a line.
        const bool delimiter = IsG0MultiByte(current) ? (c == '\r' || c == '\n' || c == '\f') : IsDelimiter(c, true);
        if (delimiter) {
            flush(std::string(1, c));
            current = initial;
        } else {
            run.push_back(c);
        }
    }
    flush({});
    return segments;
}

QString DecodeValue(const std::string& bytes, DcmCharsetList& list, bool strict)
{
    try {
        AddMissingCharacterSets(bytes, list);
        ConverterCache converters;
        QString text;
        for (const DcmEncodedSegment& segment : SplitByEscapes(bytes, list, !strict)) {
            if (segment.term.empty()) {
                text += QChar(kReplacementCharacter);
                text += QString::fromLatin1(segment.trailing.data(), static_cast<qsizetype>(segment.trailing.size()));
                continue;
            }
            const CCharsetConversion& conversion = converters.Get(segment.term);
            text += strict ? conversion.ToUnicodeStrict(segment.bytes) : conversion.ToUnicodeReplacing(segment.bytes);
            // A delimiter is one ASCII byte, read as itself in every set.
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
