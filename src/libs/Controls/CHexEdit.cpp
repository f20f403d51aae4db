/*
 * Limits a line edit to hexadecimal digits with a regular-expression validator; HexValue turns up
 * to four leading digits into a number.
 */
#include "CHexEdit.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>

CHexEdit::CHexEdit(QWidget* parent)
    : QLineEdit(parent)
    , m_errorMessage(QStringLiteral("1-9 and a-f allowed only."))
{
    setObjectName(QStringLiteral("HexEdit"));
    // A validator filters typing, pasting and dropping alike; a refused paste changes nothing.
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Fa-f]*")), this));
}

// Each digit shifts the value by four bits: "1aB" gives 0x1, then 0x1a, then 0x1ab. The loop stops
// at the first non-digit or after four digits.
int CHexEdit::HexValue(const QString& text)
{
    int value = 0;
    for (qsizetype i = 0; i < text.size() && i < 4; ++i) {
        const char16_t c = text.at(i).unicode();
        int digit = 0;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            break;
        value = (value << 4) | digit;
    }
    return value;
}
