/*
 * Parses a tag typed in one of three layouts, choosing the digit positions from the text's length,
 * and formats a tag back as parenthesised lower-case hexadecimal.
 */
#include "ParseTagKey.h"

#include "Dicom/Model/DcmUtilities.h"

namespace {

bool IsHexDigit(QChar c)
{
    // Only ASCII hex digits pass; other Unicode digits are rejected.
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

// Four characters at pos, all hexadecimal digits; -1 otherwise. The digit check comes first
// so that punctuation, which the part parser would read as a digit, never counts.
int ReadPart(const QString& text, qsizetype pos)
{
    // Each length case below keeps pos + 3 inside the text, so at() never reads past the end.
    for (qsizetype i = pos; i < pos + 4; ++i) {
        if (!IsHexDigit(text.at(i)))
            return -1;
    }
    return ParseHexTagPart(text.mid(pos, 4));
}

} // namespace

DcmTagKey ParseTagKey(const QString& text)
{
    const DcmTagKey invalid(0xffff, 0xffff);
    qsizetype groupPos = 0;
    qsizetype elementPos = 0;
    // "(0010,0020)" has 11 characters, so the group is read at 1 and the element at 6, giving
    // group 0x0010 and element 0x0020. "0010,0020" reads them at 0 and 5.
    switch (text.size()) {
    case 8:
        groupPos = 0;
        elementPos = 4;
        break;
    case 9:
        if (text.at(4) != u',')
            return invalid;
        groupPos = 0;
        elementPos = 5;
        break;
    case 11:
        if (text.at(0) != u'(' || text.at(5) != u',' || text.at(10) != u')')
            return invalid;
        groupPos = 1;
        elementPos = 6;
        break;
    default:
        return invalid;
    }
    const int group = ReadPart(text, groupPos);
    const int element = ReadPart(text, elementPos);
    if (group < 0 || element < 0)
        return invalid;
    return DcmTagKey(static_cast<Uint16>(group), static_cast<Uint16>(element));
}

QString TagKeyToText(const DcmTagKey& tag)
{
    // Width 4, base 16 and '0' padding turn group 0x8 and element 0x10 into "(0008,0010)".
    return QStringLiteral("(%1,%2)")
        .arg(tag.getGroup(), 4, 16, QChar(u'0'))
        .arg(tag.getElement(), 4, 16, QChar(u'0'));
}
