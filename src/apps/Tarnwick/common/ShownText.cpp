/*
 * Cuts outside texts to a readable length and turns them into plain-text tool tips and medium
 * descriptions. PlainToolTip cuts with ShownText before converting, and DescribeMedium fills a
 * language format with the number and the names.
 */
#include "common/ShownText.h"

#include <QTextDocument>

namespace tarnwick::app {

QString ShownText(const QString& text, int limit)
{
    if (limit < 1 || text.size() <= limit)
        return text;
    qsizetype cut = limit;
    // With limit 5 and a surrogate pair at indexes 4 and 5, index 4 is a high surrogate, so cut
    // drops to 4 and no half pair comes before the ellipsis.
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

QString DescribeMedium(const QString& format, int mediaId, const QStringList& patientNames)
{
    constexpr qsizetype kShownNames = 3;
    QStringList shown = patientNames.mid(0, kShownNames);
    for (QString& name : shown)
        if (name.trimmed().isEmpty())
            name = QStringLiteral("?");
    QString names = shown.join(QStringLiteral("; "));
    if (patientNames.size() > kShownNames)
        names += QStringLiteral(" (+%1)").arg(patientNames.size() - kShownNames);
    // One arg call with both: a name holding "%1" is never taken as a place for the number.
    return format.arg(QString::number(mediaId), names);
}

} // namespace tarnwick::app
