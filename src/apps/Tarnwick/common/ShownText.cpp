#include "common/ShownText.h"

#include <QTextDocument>

namespace tarnwick::app {

QString ShownText(const QString& text, int limit)
{
    if (limit < 1 || text.size() <= limit)
        return text;
    qsizetype cut = limit;
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QChar(0x2026);
}

QString PlainToolTip(const QString& text)
{
    if (text.isEmpty())
        return {};
    return Qt::convertFromPlainText(ShownText(text), Qt::WhiteSpacePre);
}

} // namespace tarnwick::app
